// quilmo's query input and report held in memory, for the reader and query-run tests, the fuzz
// targets and the micro-benchmarks. The input is handed out in pieces, so that numbers cross
// buffer refills, ends in a read error when asked to, and counts what is asked of it after its
// end; the report keeps every write's size, and refuses them all when asked to; the lines about
// the run are kept by kind, in the order they came.
#pragma once

#include "byte_stream.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct MemoryInput {
    std::string text;
    std::size_t piece = SIZE_MAX; // the most one read hands out
    bool fails_at_end = false;    // the read at the end fails, with errno set to error
    int error = EIO;
    // When given, the most each read hands out in turn, cycled through; 0: all it is asked for.
    std::vector<std::size_t> pieces = {};

    std::size_t at = 0;
    std::size_t reads = 0;
    bool ended = false;
    int asked_after_end = 0;
};

inline long read_memory(void *context, char *buffer, std::size_t capacity) {
    MemoryInput &m = *static_cast<MemoryInput *>(context);
    if (m.ended) {
        ++m.asked_after_end;
        return 0;
    }
    std::size_t most = m.pieces.empty() ? m.piece : m.pieces[m.reads % m.pieces.size()];
    ++m.reads;
    const std::size_t size = std::min({most == 0 ? capacity : most, capacity, m.text.size() - m.at});
    if (size == 0) {
        m.ended = true;
        if (!m.fails_at_end)
            return 0;
        errno = m.error;
        return -1;
    }
    std::memcpy(buffer, m.text.data() + m.at, size);
    m.at += size;
    return static_cast<long>(size);
}

// A source over input; with its length known, as for a regular file, or not, as for a pipe.
inline quilmo::ByteSource memory_source(MemoryInput &input, bool length_known) {
    return {read_memory, &input, length_known ? input.text.size() : quilmo::unknown_length};
}

struct MemoryOutput {
    bool refuses = false; // every write fails, with errno set to ENOSPC
    std::string bytes;
    std::vector<std::size_t> writes; // the size of each write asked for, refused ones too
};

inline bool write_memory(void *context, const char *bytes, std::size_t size) {
    MemoryOutput &m = *static_cast<MemoryOutput *>(context);
    m.writes.push_back(size);
    if (m.refuses) {
        errno = ENOSPC;
        return false;
    }
    m.bytes.append(bytes, size);
    return true;
}

inline quilmo::ByteSink memory_sink(MemoryOutput &output) { return {write_memory, &output}; }

struct MemoryMessages {
    std::vector<std::string> diagnostics;
    std::vector<std::string> notes;
};

inline void write_message(void *context, quilmo::MessageKind kind, std::string_view line) {
    MemoryMessages &m = *static_cast<MemoryMessages *>(context);
    (kind == quilmo::MessageKind::diagnostic ? m.diagnostics : m.notes).emplace_back(line);
}

inline quilmo::MessageSink memory_messages(MemoryMessages &lines) { return {write_message, &lines}; }
