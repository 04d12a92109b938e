// Where the query input comes from, where the report goes and where the lines about the run go:
// a function and its context each, so the query run works alike on files, descriptors and
// memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quilmo {

inline constexpr std::uint64_t unknown_length = UINT64_MAX;

// read returns how many bytes it put into buffer, 0 at the end of the input and -1 on a read
// error, with errno set. length is what the system gave for a regular file when it was
// opened: it guides the sizing of the storage, but the input is read to its real end, which
// may lie past it (files under /proc give 0, a file may grow after it was opened).
struct ByteSource {
    long (*read)(void *context, char *buffer, std::size_t capacity);
    void *context;
    std::uint64_t length = unknown_length;
};

// write returns false on failure, with errno set.
struct ByteSink {
    bool (*write)(void *context, const char *bytes, std::size_t size);
    void *context;
};

// A diagnostic says that something is wrong; a note says how the run goes when nothing is (the
// answers stay the same).
enum class MessageKind { diagnostic, note };

// Each message is written once, as soon as it is known, without the program's name in front.
// A view, so that a message of fixed text reaches the sink without taking storage.
struct MessageSink {
    void (*write)(void *context, MessageKind kind, std::string_view message);
    void *context;
};

} // namespace quilmo
