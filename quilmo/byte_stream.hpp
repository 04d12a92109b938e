// Where the query input comes from and where the report goes: a function and its context each,
// so the query run works alike on files, descriptors and memory.
#pragma once

#include <cstddef>
#include <cstdint>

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

} // namespace quilmo
