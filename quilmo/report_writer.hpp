// The report's text: each reported value in decimal with a space after it, gathered in a
// buffer of report_buffer_size bytes that leaves in full pieces, never one write per value.
#pragma once

#include "byte_stream.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The two digits of 0 to 99, in pairs.
inline constexpr char digit_pairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                      "8081828384858687888990919293949596979899";
// The least number of each digit count from 2 to 10, and 0 for one digit.
inline constexpr std::uint32_t least_of_digits[10] = {0,      10,      100,      1000,      10000,
                                                      100000, 1000000, 10000000, 100000000, 1000000000};
// The two digits of 0 to 99 in a word that, stored, puts them in order.
inline std::uint16_t pair_of(std::uint32_t value) {
    std::uint16_t pair;
    std::memcpy(&pair, digit_pairs + 2 * value, 2);
    return pair;
}
// Four pairs in one word that, stored, puts them in this order.
inline std::uint64_t in_memory_order(std::uint64_t first, std::uint64_t second, std::uint64_t third,
                                     std::uint64_t fourth) {
    if constexpr (std::endian::native == std::endian::little)
        return first | second << 16 | third << 32 | fourth << 48;
    else
        return first << 48 | second << 32 | third << 16 | fourth;
}
// A word that, stored, starts with the bytes of word after its first count bytes.
inline std::uint64_t without_first_bytes(std::uint64_t word, unsigned count) {
    if constexpr (std::endian::native == std::endian::little)
        return word >> (8 * count);
    else
        return word << (8 * count);
}
// Bytes that put_value may write from where it starts: the sign, ten digits and the space.
inline constexpr std::size_t value_room = 12;

// Puts value in decimal and a space at out, with value_room bytes there, and returns the end of
// the text. Without a loop on the digit count, which random values would guess wrong half
// the time: all ten digits are worked out in pairs, side by side, in words, and the last ones
// stored (the branch below goes one way for all but the shortest numbers).
inline char *put_value(char *out, std::int32_t value) {
    const bool negative = value < 0;
    const std::uint32_t magnitude =
        negative ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    *out = '-';
    out += negative;
    // The bit length gives the digit count or one less: 1233 / 4096 is just above log10(2).
    const unsigned guess = static_cast<unsigned>(32 - std::countl_zero(magnitude | 1)) * 1233 >> 12;
    const unsigned length = guess + (magnitude >= least_of_digits[guess]);
    const std::uint32_t high = magnitude / 100000000, low = magnitude % 100000000;
    const std::uint32_t upper = low / 10000, lower = low % 10000;
    // The last eight digits in one word, in the order they lie in memory.
    const std::uint64_t last_eight =
        in_memory_order(pair_of(upper / 100), pair_of(upper % 100), pair_of(lower / 100), pair_of(lower % 100));
    if (length >= 8) {
        const unsigned dropped = 10 - length;
        const auto first_two = static_cast<std::uint16_t>(without_first_bytes(pair_of(high), dropped));
        std::memcpy(out, &first_two, 2);
        std::memcpy(out + 2 - dropped, &last_eight, 8);
    } else {
        const std::uint64_t digits = without_first_bytes(last_eight, 8 - length);
        std::memcpy(out, &digits, 8);
    }
    out[length] = ' ';
    return out + length + 1;
}

// Inline: the query loop reports most values without a call.
inline void report_value(ReportWriter &writer, std::int32_t value) {
    if (report_buffer_size - writer.used >= value_room) {
        writer.used = static_cast<std::size_t>(put_value(writer.buffer + writer.used, value) - writer.buffer);
        return;
    }
    // Near the end of the buffer the text is split so that every piece but the last is full.
    char text[value_room];
    append(writer, text, static_cast<std::size_t>(put_value(text, value) - text));
}

} // namespace quilmo
