// The report's text: each reported value in decimal with a space after it, gathered in a
// buffer of report_buffer_size bytes that leaves in full pieces, never one write per value.
#pragma once

#include "byte_stream.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>

namespace quilmo {

inline constexpr std::size_t report_buffer_size = std::size_t{1} << 16;

struct ReportWriter {
    ByteSink sink;
    char *buffer; // report_buffer_size bytes
    std::size_t used = 0;
    bool failed = false; // the sink refused bytes; later text is dropped
};

// Hands what the buffer holds to the sink.
void write_out(ReportWriter &writer);
// Puts size bytes into the buffer, handing each full buffer to the sink.
void append(ReportWriter &writer, const char *bytes, std::size_t size);

// Inline: the query loop reports most values without a call.
inline void report_value(ReportWriter &writer, std::int32_t value) {
    constexpr std::size_t longest = 12; // "-2147483648 "
    if (report_buffer_size - writer.used >= longest) {
        char *end = std::to_chars(writer.buffer + writer.used, writer.buffer + report_buffer_size, value).ptr;
        *end++ = ' ';
        writer.used = static_cast<std::size_t>(end - writer.buffer);
        return;
    }
    // Near the end of the buffer the text is split so that every piece but the last is full.
    char text[16];
    char *end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end++ = ' ';
    append(writer, text, static_cast<std::size_t>(end - text));
}

} // namespace quilmo
