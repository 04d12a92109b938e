// The block way through plain cell lines, shared by the scan forms that find a block's bits
// with vector compares: the buffer goes by in blocks of one bit per byte of a mask word, each
// block decided from its bits alone, with no step whose length follows the data; the few facts
// that cross a block's edge go on in a handful of carried bits. Every mark of a line that is
// not plain lies at or before its line feed, so the lines whose line feeds come before the
// first mark of a block are plain. Included by each form's file only and, like
// cell_scan_line.hpp, in an unnamed namespace, so that each form gets a copy compiled for its
// own instruction set. Builtins only: an inline function of the standard library would be
// emitted once for every form and the linker would keep any one of the copies.
#pragma once

#include "cell_scan.hpp"
#include "cell_scan_line.hpp"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace zelvarin {
namespace {

// A block is as many bytes as its masks have bits: a machine word's, since a mask of two words
// costs twice the instructions and more registers than a 32-bit target has.
using BlockMask = std::conditional_t<sizeof(void *) >= 8, std::uint64_t, std::uint32_t>;

// One bit per byte of a block, the block's first byte in the lowest bit.
template <class Mask>
struct BlockBits {
    Mask line_feeds;
    Mask stops;  // 0x1A
    Mask blanks; // up to 0x20
    Mask digits;
    Mask signs;
    // At the third of three digits, whether they are "214" or above (bytes other than digits
    // give anything): a run of ten digits that begins so needs the exact compare, which the
    // others never do. Found from the two bytes before each byte.
    Mask from_214;
    // Where the form looks back at the digits itself (Form::looks_back), whether the eleven
    // bytes before a place are digits, and whether exactly ten are, from "214" on.
    Mask eleven_digits_before;
    Mask ten_from_214_before;
};

inline unsigned lowest_bit(std::uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }
inline unsigned lowest_bit(std::uint32_t x) { return static_cast<unsigned>(__builtin_ctz(x)); }
inline unsigned highest_bit(std::uint64_t x) { return 63 - static_cast<unsigned>(__builtin_clzll(x)); }
inline unsigned highest_bit(std::uint32_t x) { return 31 - static_cast<unsigned>(__builtin_clz(x)); }

// A form's way with its block: Form::load(bytes) gives the bits of the block at bytes (it reads
// the two bytes before it too, or sixteen where Form::looks_back), Form::ends_a_line(bytes)
// whether it holds a line feed or a 0x1A, Form::count(mask) the bits set.
template <class Form>
PlainLines block_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most) {
    using Mask = typename Form::Mask;
    constexpr unsigned bits = sizeof(Mask) * 8;
    // How many bytes before a block its form reads.
    constexpr std::size_t looks_back = Form::looks_back ? 16 : 2;
    // Counts in the target's word: a buffer holds fewer lines than it has bytes.
    const std::size_t wanted_here = most < filled - next ? static_cast<std::size_t>(most) : filled - next;
    if (wanted_here == 0)
        return {0, next, 0};
    std::size_t at = next; // the start of the first line not taken
    std::size_t taken = 0;
    std::size_t steps = 0;

    // Carried from one block to the next: whether a line starts at the next block's first byte
    // and whether a sign at a line's start is its byte before, the carry of the run-end sum,
    // and the masks whose last bits the look-backs below shift in.
    Mask line_start_in = 1, after_sign_in = 0, sum_carry = 0;
    Mask digits_before = 0, one_before = 0, two_before = 0, four_before = 0, from_214_before = 0;
    // x shifted up by n within the block, the last n bits of the block before it below.
    auto back = [](Mask x, Mask before, unsigned n) { return static_cast<Mask>(x << n | before >> (bits - n)); };

    // Takes the lines of the block at pos (its bytes at bytes); true when the scan stops there.
    auto block_at = [&](const unsigned char *bytes, std::size_t pos) __attribute__((always_inline)) {
        const BlockBits<Mask> block = Form::load(bytes);
        const Mask digits = block.digits;
        const Mask starts = static_cast<Mask>(block.line_feeds << 1 | line_start_in);
        const Mask sign_starts = block.signs & starts;
        const Mask after_sign = static_cast<Mask>(sign_starts << 1 | after_sign_in);
        const Mask first_digits = (starts | after_sign) & digits;
        // The byte after each token's digits: its first digit added to the digits carries
        // through the run to the byte after it.
        Mask sum;
        const bool out1 = __builtin_add_overflow(digits, first_digits, &sum);
        const bool out2 = __builtin_add_overflow(sum, sum_carry, &sum);
        const Mask token_ends = sum & ~digits;
        // Marks of lines that are not plain: one that starts with neither sign nor digit, a
        // sign without a digit after it, any 0x1A, a token whose digits end with a byte above
        // 0x20, more than ten digits. Ten digits from "214" on are out of range or not: the
        // exact compare decides, where a block holds such a mark.
        Mask marks =
            (starts & ~(block.signs | digits)) | (after_sign & ~digits) | block.stops | (token_ends & ~block.blanks);
        Mask ten_from_214;
        Mask one = 0, two = 0, four = 0;
        if constexpr (Form::looks_back) {
            marks |= token_ends & block.eleven_digits_before;
            ten_from_214 = token_ends & block.ten_from_214_before;
        } else {
            // Digits in each of the n bytes before a place, by doubling.
            one = back(digits, digits_before, 1);
            two = one & back(one, one_before, 1);
            four = two & back(two, two_before, 2);
            const Mask ten = token_ends & four & back(four, four_before, 4) & back(two, two_before, 8);
            const Mask eleven = ten & back(digits, digits_before, 11);
            marks |= eleven;
            ten_from_214 = ten & ~eleven & back(block.from_214, from_214_before, 8);
        }
        Mask line_feeds = block.line_feeds;
        bool last = false;
        // The most-th line's line feed ends what counts; what follows it is not looked at.
        if (wanted_here - taken < bits && Form::count(line_feeds) >= wanted_here - taken) [[unlikely]] {
            Mask wanted = line_feeds;
            for (std::size_t left = wanted_here - taken; left > 1; --left)
                wanted &= wanted - 1;
            const auto up_to_it = static_cast<Mask>((Mask{2} << lowest_bit(wanted)) - 1);
            line_feeds &= up_to_it;
            marks &= up_to_it;
            ten_from_214 &= up_to_it;
            last = true;
        }
        if ((marks | ten_from_214) != 0) [[unlikely]] {
            for (Mask undecided = ten_from_214; undecided != 0; undecided &= undecided - 1) {
                const unsigned end = lowest_bit(undecided);
                // The ten digits may begin in the block before; the byte before them is a sign
                // or a line feed, unless they begin where the scan started.
                const unsigned char *run = buffer + pos + end - 10;
                if (!ten_digits_fit(run, run > buffer + next && run[-1] == '-'))
                    marks |= Mask{1} << end;
            }
            if (marks != 0) {
                line_feeds &= static_cast<Mask>((Mask{1} << lowest_bit(marks)) - 1);
                last = true;
            }
        }
        taken += Form::count(line_feeds);
        at = line_feeds != 0 ? pos + highest_bit(line_feeds) + 1 : at;

        line_start_in = block.line_feeds >> (bits - 1);
        after_sign_in = sign_starts >> (bits - 1);
        sum_carry = out1 || out2;
        digits_before = digits;
        one_before = one;
        two_before = two;
        four_before = four;
        from_214_before = block.from_214;
        return last;
    };

    // A block that would read before the buffer or past the bytes filled is read from a copy:
    // zeros before the first line, and 0x1A after the bytes filled, which marks the line that
    // reaches past them. The scan always stops in a block cut short so. A form that looks back
    // at digits reads its first block from a copy too, since the bytes before the first line
    // may be digits; the others take nothing from the two bytes they read before it.
    auto copied_block_at = [&](std::size_t pos) {
        alignas(64) unsigned char copy[looks_back + bits];
        const std::size_t from = pos - (pos - next < looks_back ? pos - next : looks_back);
        const std::size_t size = (filled - pos < bits ? filled : pos + bits) - from;
        __builtin_memset(copy, end_of_file_byte, sizeof copy);
        __builtin_memset(copy, 0, looks_back);
        __builtin_memcpy(copy + looks_back - (pos - from), buffer + from, size);
        ++steps;
        return block_at(copy + looks_back, pos);
    };

    std::size_t pos = next;
    if (Form::looks_back || pos < looks_back || filled - pos < bits) {
        if (copied_block_at(pos))
            return {taken, at, steps};
        pos += bits;
    }
    for (; filled - pos >= bits; pos += bits) {
        ++steps;
        // Within a line's rest, a block without a line feed or a 0x1A holds nothing to decide
        // and nothing of it reaches the next block.
        if ((line_start_in | after_sign_in | sum_carry) == 0 && !Form::ends_a_line(buffer + pos)) {
            digits_before = one_before = two_before = four_before = 0;
            continue;
        }
        if (block_at(buffer + pos, pos))
            return {taken, at, steps};
    }
    if (pos < filled)
        copied_block_at(pos);
    return {taken, at, steps};
}

} // namespace
} // namespace zelvarin
