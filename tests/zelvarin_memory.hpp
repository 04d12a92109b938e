// A platform for zelvarin's run-time layer over a byte string, for tests and fuzz targets:
// input handed out in pieces of any size, standard output and the report collected, and the
// system's failures made to order.
#pragma once

#include "platform.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

struct MemoryStreams {
    std::string input;
    std::size_t piece = std::size_t{1} << 20; // the most one read hands out
    int error_at_end = 0;                     // reads past the input fail with this instead of ending
    bool input_available = true;
    bool output_available = true;
    std::size_t output_room = std::string::npos;  // bytes standard output takes before failing
    std::size_t output_piece = std::string::npos; // the most one write takes
    int write_error = 0;                          // what a write that takes nothing says (0: nothing)
    bool system_codes_have_messages = false;

    // What the run did.
    std::size_t at = 0;
    std::size_t reads = 0;
    std::size_t smallest_capacity = std::string::npos;
    std::size_t writes = 0;
    bool console_mode = false;
    std::string out;
    std::string err;
};

// Streams over input, handed out piece bytes at a time.
inline MemoryStreams memory_streams(std::string_view input, std::size_t piece) {
    MemoryStreams streams;
    streams.input = input;
    streams.piece = piece;
    return streams;
}

inline zelvarin::Platform memory_platform(MemoryStreams &streams) {
    zelvarin::Platform platform{};
    platform.context = &streams;
    platform.console_mode = [](void *c) { static_cast<MemoryStreams *>(c)->console_mode = true; };
    platform.open_input = [](void *c) { return static_cast<MemoryStreams *>(c)->input_available; };
    platform.read_input = [](void *c, char *buffer, std::size_t capacity, int *error) -> long {
        MemoryStreams &m = *static_cast<MemoryStreams *>(c);
        ++m.reads;
        m.smallest_capacity = std::min(m.smallest_capacity, capacity);
        const std::size_t size = std::min({capacity, m.piece, m.input.size() - m.at});
        if (size == 0 && m.error_at_end != 0) {
            *error = m.error_at_end;
            return -1;
        }
        std::memcpy(buffer, m.input.data() + m.at, size);
        m.at += size;
        return static_cast<long>(size);
    };
    platform.open_output = [](void *c) { return static_cast<MemoryStreams *>(c)->output_available; };
    platform.write_output = [](void *c, const char *bytes, std::size_t size, int *error) {
        MemoryStreams &m = *static_cast<MemoryStreams *>(c);
        ++m.writes;
        const std::size_t taken = std::min({size, m.output_room, m.output_piece});
        m.out.append(bytes, taken);
        m.output_room -= m.output_room == std::string::npos ? 0 : taken;
        if (taken == 0)
            *error = m.write_error;
        return taken;
    };
    platform.write_report = [](void *c, const char *text, std::size_t size) {
        static_cast<MemoryStreams *>(c)->err.append(text, size);
    };
    platform.module_name = [](void *) { return std::string("zelvarin"); };
    platform.system_codes_have_messages = streams.system_codes_have_messages;
    return platform;
}
