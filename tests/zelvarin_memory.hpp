// A platform for zelvarin's run-time layer over a byte string, for tests and fuzz targets:
// input in pieces (small by default), output and report collected, no system failures.
#pragma once

#include "platform.hpp"

#include <cstring>
#include <string>

struct MemoryStreams {
    const char *input;
    std::size_t size;
    std::size_t at = 0;
    std::string out;
    std::string err;
    std::size_t piece = 5; // the most one read hands out: tokens and lines cross refills
};

inline zelvarin::Platform memory_platform(MemoryStreams &streams) {
    zelvarin::Platform platform{};
    platform.context = &streams;
    platform.console_mode = [](void *) {};
    platform.open_input = [](void *) { return true; };
    platform.read_input = [](void *context, char *buffer, std::size_t capacity, int *) -> long {
        auto &m = *static_cast<MemoryStreams *>(context);
        std::size_t size = m.size - m.at;
        size = size < capacity ? size : capacity;
        size = size < m.piece ? size : m.piece;
        std::memcpy(buffer, m.input + m.at, size);
        m.at += size;
        return static_cast<long>(size);
    };
    platform.open_output = [](void *) { return true; };
    platform.write_output = [](void *context, const char *bytes, std::size_t size, int *) {
        static_cast<MemoryStreams *>(context)->out.append(bytes, size);
        return size;
    };
    platform.write_report = [](void *context, const char *text, std::size_t size) {
        static_cast<MemoryStreams *>(context)->err.append(text, size);
    };
    platform.module_name = [](void *) { return std::string("zelvarin"); };
    platform.system_codes_have_messages = false;
    return platform;
}
