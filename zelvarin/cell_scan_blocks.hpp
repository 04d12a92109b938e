// The block scan through plain cell lines, shared by every scan form but the portable one: the
// buffer goes by in blocks of one bit per byte of a mask, each block decided from its bits
// alone, with no step whose length follows the data; the few facts that cross a block's edge
// go on in a handful of carried bits. Every mark of a line that is not plain lies at or before
// its line feed, so the lines whose line feeds come before the first mark of a block are
// plain.
//
// A form supplies only its loads and compares (load, ends_a_line, line_ends and, where it looks
// back at the bytes before each byte itself, digits_before, on a Form made once a scan, which
// may hold the form's constants) and its mask type: a machine word, or a type of its own with
// the functions below (up, last_bit, and_not, none, add_run_ends, word), such as one kept in
// the processor's mask registers. Included by each form's file only, within the form's target
// (form_target.hpp), and, like cell_scan_line.hpp, in an unnamed namespace, so that each form
// gets a copy compiled for its own instruction set. The headers it reads are read before the
// target, so their inline functions stay compiled for the base set.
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
using WordMask = std::conditional_t<sizeof(void *) >= 8, std::uint64_t, std::uint32_t>;

template <class Mask>
concept MachineWord = std::is_unsigned_v<Mask>;

// x shifted up by n bits within the block; with before, the block before's last n bits below.
template <unsigned n, MachineWord Mask>
[[gnu::always_inline]] inline Mask up(Mask x) {
    return static_cast<Mask>(x << n);
}
template <unsigned n, MachineWord Mask>
[[gnu::always_inline]] inline Mask up(Mask x, Mask before) {
    return static_cast<Mask>(x << n | before >> (sizeof(Mask) * 8 - n));
}
// The last bit of a block, as the first of the next.
template <MachineWord Mask>
[[gnu::always_inline]] inline Mask last_bit(Mask x) {
    return static_cast<Mask>(x >> (sizeof(Mask) * 8 - 1));
}
template <MachineWord Mask>
[[gnu::always_inline]] inline Mask and_not(Mask a, Mask b) {
    return static_cast<Mask>(a & ~b);
}
template <MachineWord Mask>
[[gnu::always_inline]] inline bool none(Mask x) {
    return x == 0;
}
// The digits plus the first digit of each run (or the carry into the block's first byte):
// each first digit carries through its run to the byte after it. carry gets what goes out
// of the block.
template <MachineWord Mask>
[[gnu::always_inline]] inline Mask add_run_ends(Mask digits, Mask firsts, Mask &carry) {
    Mask sum;
    carry = __builtin_add_overflow(digits, firsts, &sum);
    return sum;
}
template <MachineWord Mask>
[[gnu::always_inline]] inline Mask word(Mask x) {
    return x;
}

inline unsigned lowest_bit(std::uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }
inline unsigned lowest_bit(std::uint32_t x) { return static_cast<unsigned>(__builtin_ctz(x)); }
inline unsigned highest_bit(std::uint64_t x) { return 63 - static_cast<unsigned>(__builtin_clzll(x)); }
inline unsigned highest_bit(std::uint32_t x) { return 31 - static_cast<unsigned>(__builtin_clz(x)); }
inline unsigned bit_count(std::uint64_t x) { return static_cast<unsigned>(__builtin_popcountll(x)); }
inline unsigned bit_count(std::uint32_t x) { return static_cast<unsigned>(__builtin_popcount(x)); }

// One bit per byte of a block, the block's first byte in the lowest bit.
template <class Mask>
struct BlockBits {
    Mask line_feeds;
    unsigned lines;         // the line feeds counted
    Mask end_of_file_bytes; // 0x1A
    Mask blanks;            // up to 0x20
    Mask digits;
    Mask signs; // a form that counts the digits itself gives only those that start a line
    // At the third of three digits, whether they are "214" or above (bytes other than digits
    // give anything): a run of ten digits that begins so needs the exact compare, which the
    // others never do. Found from the two bytes before each byte.
    Mask from_214;
    // Where the form looks back at the bytes before each byte itself (Form::looks_back), or at
    // the two bytes before (Form::finds_starts): the line starts (a line feed before) and the
    // bytes after a sign that starts a line.
    Mask starts;
    Mask after_sign;
    // Where the form counts the digits before each byte itself (Form::counts_digits): whether
    // the eleven bytes before each byte are digits, and whether the ten are, from "214" on.
    Mask eleven_digits;
    Mask ten_digits_from_214;
};

// Whether a form that does not look back finds the digits before each byte itself.
template <class Form>
constexpr bool counts_digits = requires {
    requires Form::counts_digits;
};

// Of the token ends of a block, for a form that looks back at the bytes before each byte itself
// (Form::digits_before): those with eleven digits before them, and those with exactly ten,
// from "214" on.
template <class Mask>
struct DigitsBefore {
    Mask eleven;
    Mask ten_from_214;
};

// After the last line feed from next up to pos.
inline std::size_t after_last_line_feed(const unsigned char *buffer, std::size_t next, std::size_t pos) {
    while (pos > next && buffer[pos - 1] != '\n')
        --pos;
    return pos;
}

// What a block that stops the scan, or holds the last line asked for, gives.
struct BlockCut {
    std::size_t taken; // its lines taken
    bool last;         // whether the scan stops here
    std::size_t next;  // then where the lines taken end, or 0 where it took none
};

// The lines of such a block, with its masks as machine words: the left-th line's line feed
// (left is at least 1) ends what counts, the first mark the lines taken, and ten digits from "214" on mark their
// line where the exact compare says they are out of range. Out of line, so that the scan's
// loop keeps its registers.
template <MachineWord Word>
[[gnu::noinline]] BlockCut cut_block(const unsigned char *buffer, std::size_t next, std::size_t pos, Word feeds,
                                     Word marks, Word undecided, std::size_t left) {
    bool last = false;
    if (bit_count(feeds) >= left) {
        Word wanted = feeds;
        for (; left > 1; --left)
            wanted &= wanted - 1;
        const auto up_to_it = static_cast<Word>((Word{2} << lowest_bit(wanted)) - 1);
        feeds &= up_to_it;
        marks &= up_to_it;
        undecided &= up_to_it;
        last = true;
    }
    for (; undecided != 0; undecided &= undecided - 1) {
        const unsigned end = lowest_bit(undecided);
        // The ten digits may begin in the block before; the byte before them is a sign or a
        // line feed, unless they begin where the scan started.
        const unsigned char *run = buffer + pos + end - 10;
        if (!ten_digits_fit(run, run > buffer + next && run[-1] == '-'))
            marks |= Word{1} << end;
    }
    if (marks != 0) {
        feeds &= static_cast<Word>((Word{1} << lowest_bit(marks)) - 1);
        last = true;
    }
    if (!last)
        return {bit_count(feeds), false, 0};
    return {bit_count(feeds), true, feeds != 0 ? pos + highest_bit(feeds) + 1 : 0};
}

// One scan of plain_lines: its fields are what goes on from block to block.
template <class Form>
struct BlockScan {
    using Mask = typename Form::Mask;
    static constexpr unsigned bits = sizeof(Mask) * 8;
    // How many bytes before a block its form reads.
    static constexpr std::size_t looks_back = Form::looks_back || counts_digits<Form> ? 16 : 2;
    // Whether the line starts come from the bytes before each byte, not from bits carried over.
    static constexpr bool finds_starts = Form::looks_back || Form::finds_starts;

    const unsigned char *buffer;
    std::size_t next;   // where the scan started
    std::size_t filled; // the end of the bytes
    std::size_t wanted; // lines, in the target's word: a buffer holds fewer lines than bytes
    FastPathCounts &counts;
    Form form{};
    std::size_t left = wanted;  // lines still wanted: one register for both the count and the bound
    std::size_t steps = 0;      // the copied blocks; run adds the others from how far it went
    std::size_t stopped_at = 0; // where the lines taken end, once a block stops the scan
    // The end of the last block that took lines: the blocks after it hold no line feed, so
    // the last line taken ends within the block before it.
    std::size_t lines_end_bound = next;

    // Whether anything of a line reaches the next block, and the carry of the run-end sum;
    // for a form that does not look back itself, whether a line starts at the next block's
    // first byte and whether a sign at a line's start is its byte before, and the masks
    // whose last bits the look-backs shift in.
    Mask reaches{}, sum_carry{};
    Mask line_start_in{}, after_sign_in{};
    Mask digits_before{}, one_before{}, two_before{}, four_before{}, from_214_before{};

    // Marks of the block's lines that are not plain, and the ends of ten digits from "214" on,
    // which are out of range or not: the exact compare decides, where a block holds one.
    struct Marks {
        Mask not_plain;
        Mask ten_from_214;
    };

    // The marks of the block at bytes; brings what goes on to the next block up to it.
    [[gnu::always_inline]] Marks marks_of(const unsigned char *bytes, const BlockBits<Mask> &block) {
        const Mask digits = block.digits;
        Mask starts, after_sign;
        if constexpr (finds_starts) {
            starts = block.starts;
            after_sign = block.after_sign;
        } else {
            starts = up<1>(block.line_feeds) | line_start_in;
            after_sign = up<1>(block.signs & starts) | after_sign_in;
        }
        const Mask sign_starts = counts_digits<Form> ? block.signs : block.signs & starts; // see BlockBits
        const Mask first_digits = (starts | after_sign) & digits;
        Mask carry_out;
        const Mask sum = add_run_ends(digits, first_digits | sum_carry, carry_out);
        const Mask token_ends = and_not(sum, digits);
        reaches = last_bit(block.line_feeds | sign_starts) | carry_out;
        // In a general register: left to itself, the compiler keeps this in a mask register for
        // the next block's test, where moving it in and testing it take the units that a form
        // counting in the vector registers runs short of.
        if constexpr (counts_digits<Form> && sizeof(void *) >= 8)
            asm("" : "+r"(reaches));
        sum_carry = carry_out;
        // A line that starts with neither sign nor digit, a sign without a digit after it, any
        // 0x1A, a token whose digits end with a byte above 0x20, more than ten digits.
        const Mask marks = and_not(starts, block.signs | digits) | and_not(after_sign, digits) |
                           block.end_of_file_bytes | and_not(token_ends, block.blanks);
        if constexpr (Form::looks_back) {
            const DigitsBefore<Mask> before = form.digits_before(bytes, token_ends);
            return {marks | before.eleven, before.ten_from_214};
        } else {
            if constexpr (!finds_starts) {
                line_start_in = last_bit(block.line_feeds);
                after_sign_in = last_bit(sign_starts);
            }
            return doubled_marks(block, token_ends, marks);
        }
    }

    // For a form that does not look back itself: the digits in each of the n bytes before a
    // place, from the form's counts or by doubling, with the last bits of the block before
    // shifted in.
    [[gnu::always_inline]] Marks doubled_marks(const BlockBits<Mask> &block, Mask token_ends, Mask marks) {
        if constexpr (counts_digits<Form>) {
            const Mask eleven = token_ends & block.eleven_digits;
            return {marks | eleven, and_not(token_ends & block.ten_digits_from_214, eleven)};
        } else {
            const Mask digits = block.digits;
            const Mask one = up<1>(digits, digits_before);
            const Mask two = one & up<1>(one, one_before);
            const Mask four = two & up<2>(two, two_before);
            const Mask ten = token_ends & four & up<4>(four, four_before) & up<8>(two, two_before);
            const Mask eleven = ten & up<11>(digits, digits_before);
            const Mask ten_from_214 = and_not(ten, eleven) & up<8>(block.from_214, from_214_before);
            digits_before = digits;
            one_before = one;
            two_before = two;
            four_before = four;
            from_214_before = block.from_214;
            return {marks | eleven, ten_from_214};
        }
    }

    // Whether the block at bytes holds a line feed or a 0x1A, by the form's own test where it
    // has one (Form::holds_a_line_end).
    [[gnu::always_inline]] bool holds_a_line_end(const unsigned char *bytes) const {
        if constexpr (requires { form.holds_a_line_end(bytes); })
            return form.holds_a_line_end(bytes);
        else
            return form.ends_a_line(bytes);
    }

    // Takes the lines of the block at pos (its bytes at bytes); true when the scan stops there.
    [[gnu::always_inline]] bool take_block(const unsigned char *bytes, std::size_t pos) {
        const BlockBits<Mask> block = form.load(bytes);
        const Marks marks = marks_of(bytes, block);
        if (none(marks.not_plain | marks.ten_from_214) && block.lines < left) [[likely]] {
            left -= block.lines;
            lines_end_bound = block.lines != 0 ? pos + bits : lines_end_bound;
            return false;
        }
        const BlockCut cut =
            cut_block(buffer, next, pos, word(block.line_feeds), word(marks.not_plain), word(marks.ten_from_214), left);
        left -= cut.taken;
        if (!cut.last) {
            lines_end_bound = cut.taken != 0 ? pos + bits : lines_end_bound;
            return false;
        }
        stopped_at = cut.next != 0 ? cut.next : after_last_line_feed(buffer, next, lines_end_bound);
        return true;
    }

    // A block that would read before the buffer or past the bytes filled is read from a copy:
    // a line feed before the first line and zeros before it, and 0x1A after the bytes filled,
    // which marks the line that reaches past them. The scan always stops in a block cut short
    // so.
    [[gnu::always_inline]] bool take_copied_block(std::size_t pos) {
        alignas(64) unsigned char copy[looks_back + bits];
        const std::size_t from = pos - (pos - next < looks_back ? pos - next : looks_back);
        const std::size_t size = (filled - pos < bits ? filled : pos + bits) - from;
        __builtin_memset(copy, end_of_file_byte, sizeof copy);
        __builtin_memset(copy, 0, looks_back - 1);
        copy[looks_back - 1] = '\n';
        __builtin_memcpy(copy + looks_back - (pos - from), buffer + from, size);
        ++steps;
        return take_block(copy + looks_back, pos);
    }

    // The scan's result, where its lines taken end; the counts get what it took.
    PlainLines end_at(std::size_t lines_end) {
        counts.bulk_lines += wanted - left;
        counts.scan_steps += steps;
        return {wanted - left, lines_end};
    }

    PlainLines run() {
        if (wanted == 0)
            return {0, next};
        // The first line starts at next. A form that finds the line starts from the bytes before
        // reads its first block from a copy, since the bytes before the first line may be
        // anything; the others take nothing from the two bytes they read before it.
        line_start_in = Mask{1};
        reaches = Mask{1};
        std::size_t pos = next;
        if (finds_starts || pos < looks_back || filled - pos < bits) {
            if (take_copied_block(pos))
                return end_at(stopped_at);
            pos += bits;
        }
        // The steps of this loop are counted from how far it went, not in it.
        const std::size_t loop_from = pos;
        while (filled - pos >= bits) {
            // Within a line's rest, a block without a line feed or a 0x1A holds nothing to
            // decide and nothing of it reaches the next block.
            for (; filled - pos >= bits; pos += bits) {
                if (none(reaches) && !form.ends_a_line(buffer + pos)) {
                    digits_before = one_before = two_before = four_before = Mask{};
                    break;
                }
                if (take_block(buffer + pos, pos)) {
                    steps += (pos - loop_from) / bits + 1;
                    return end_at(stopped_at);
                }
            }
            // From a block passed so on, while at most about half the blocks hold a line end:
            // which blocks of a stretch of 63 hold one is found first, without a branch, and
            // the block to take next comes from those bits, so that a rest of one to three
            // blocks costs no branch that follows its length ("zelvarin's pass over rests" in
            // docs/benchmarks.md). The bit after the stretch's last block stops the walk.
            bool sparse = true;
            while (sparse && filled - pos >= bits) {
                const unsigned blocks = filled - pos >= 63 * bits ? 63u : static_cast<unsigned>((filled - pos) / bits);
                std::uint64_t ends = std::uint64_t{1} << blocks;
                for (unsigned b = 0; b < blocks; ++b)
                    ends |= std::uint64_t{holds_a_line_end(buffer + pos + std::size_t{b} * bits)} << b;
                unsigned k = none(reaches) ? lowest_bit(ends) : 0u;
                if (k != 0)
                    digits_before = one_before = two_before = four_before = Mask{};
                while (k < blocks) {
                    const std::size_t at = pos + std::size_t{k} * bits;
                    if (take_block(buffer + at, at)) {
                        steps += (at - loop_from) / bits + 1;
                        return end_at(stopped_at);
                    }
                    // The next block that holds a line end, or the next one where something
                    // of this block reaches it.
                    unsigned after = k + 1 + lowest_bit(ends >> (k + 1));
                    if (after != k + 1 && !none(reaches)) [[unlikely]]
                        after = k + 1;
                    if constexpr (!counts_digits<Form> && !Form::looks_back) {
                        const Mask kept = after != k + 1 ? Mask{} : ~Mask{};
                        digits_before &= kept;
                        one_before &= kept;
                        two_before &= kept;
                        four_before &= kept;
                    }
                    k = after;
                }
                pos += std::size_t{blocks} * bits;
                sparse = 2 * bit_count(ends) <= blocks + 2;
            }
        }
        steps += (pos - loop_from) / bits;
        if (pos < filled && take_copied_block(pos))
            return end_at(stopped_at);
        return end_at(after_last_line_feed(buffer, next, lines_end_bound));
    }
};

template <class Form>
PlainLines block_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most,
                             FastPathCounts &counts) {
    const std::size_t wanted = most < filled - next ? static_cast<std::size_t>(most) : filled - next;
    return BlockScan<Form>{buffer, next, filled, wanted, counts}.run();
}

// The first line feed or 0x1A from at on, or filled when there is none before it.
template <class Form>
std::size_t block_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled) {
    const Form form{};
    for (; filled - at >= sizeof(typename Form::Mask) * 8; at += sizeof(typename Form::Mask) * 8)
        if (const auto found = word(form.line_ends(buffer + at)); found != 0)
            return at + lowest_bit(found);
    while (at < filled && buffer[at] != '\n' && buffer[at] != end_of_file_byte)
        ++at;
    return at;
}

} // namespace
} // namespace zelvarin
