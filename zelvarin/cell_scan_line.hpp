// One plain line at a time, the way the portable form decides its lines, and the exact range
// compare of ten digits that the block forms share. Included by each form's file only: the
// unnamed namespace gives each form a copy of its own, compiled for that form's instruction
// set, so no form ever calls into code built for another.
#pragma once

#include "cell_scan.hpp"

#include <cstddef>
#include <cstring>

namespace zelvarin {
namespace {

// A decimal token of exactly ten digits is in range when it is not above 2147483647, or
// 2147483648 after a '-': for digit strings of one length the byte order is the value order.
[[gnu::noinline]] bool ten_digits_fit(const unsigned char *digits, bool negative) {
    return std::memcmp(digits, negative ? "2147483648" : "2147483647", 10) <= 0;
}

// One line from at, where the sign, ten digits and the byte after them lie within the buffer
// (and as much beyond them as digit_run reads): where the next line starts when the line is
// plain, otherwise 0. digit_run gives how many digits follow a place, eleven at most.
template <std::size_t (*digit_run)(const unsigned char *, std::size_t),
          std::size_t (*find_line_end)(const unsigned char *, std::size_t, std::size_t)>
std::size_t plain_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled) {
    const unsigned char first = buffer[at];
    const std::size_t digits_from = at + (first == '-' || first == '+' ? 1 : 0);
    const std::size_t run = digit_run(buffer, digits_from);
    std::size_t after = digits_from + run;
    if (run == 0 || run > 10 || (run == 10 && !ten_digits_fit(buffer + digits_from, first == '-')))
        return 0;
    if (buffer[after] != '\n') {
        if (buffer[after] > 0x20 || (after = find_line_end(buffer, after, filled)) == filled || buffer[after] != '\n')
            return 0;
    }
    return after + 1;
}

} // namespace
} // namespace zelvarin
