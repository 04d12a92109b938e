// The AVX-512 form of the 32-bit build: blocks of 64 bytes, as on x86-64, with every mask of a
// block kept in the mask registers, which are 64 bits wide on a 32-bit target too. The word
// arithmetic of cell_scan_blocks.hpp would take each mask as a pair of general registers, of
// which this target has too few; here the ands, ors and the carry propagation's add are mask
// instructions, and only a block that stops the scan or holds the last line asked for brings
// its bits to the general registers. What a block needs of the bytes before it comes from
// loads of those bytes, not from masks carried over, so that a single bit goes on from block
// to block. Compiled for AVX-512F, BW and VL and the bit instructions; run only where the
// processor has them all and the system saves the mask registers.
#include "cell_scan_forms.hpp"
#include "cell_scan_line.hpp"

#include <immintrin.h>

namespace zelvarin {
namespace {

using Bits = __mmask64;

[[gnu::always_inline]] inline Bits both(Bits a, Bits b) { return _kand_mask64(a, b); }
[[gnu::always_inline]] inline Bits either(Bits a, Bits b) { return _kor_mask64(a, b); }
// The bits of b that are not in a.
[[gnu::always_inline]] inline Bits but_not(Bits a, Bits b) { return _kandn_mask64(a, b); }
[[gnu::always_inline]] inline bool none(Bits a) { return _kortestz_mask64_u8(a, a) != 0; }
// The last bit of a block, as the first of the next.
[[gnu::always_inline]] inline Bits last_of(Bits x) { return _kshiftri_mask64(x, 63); }

inline unsigned lowest(std::uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }
inline unsigned highest(std::uint64_t x) { return 63 - static_cast<unsigned>(__builtin_clzll(x)); }
inline unsigned count(std::uint64_t x) { return static_cast<unsigned>(__builtin_popcountll(x)); }

// With eight vector registers on this target, the compiler would make each constant anew at
// each use, two instructions; one it cannot see into it keeps on the stack, where the compare
// that uses it reads it.
[[gnu::always_inline]] inline __m512i kept(__m512i x) {
    asm("" : "+v"(x));
    return x;
}

[[gnu::always_inline]] inline __m256i kept_half(__m256i x) {
    asm("" : "+v"(x));
    return x;
}

// The bytes the compares look for, each in every lane.
struct Lanes {
    __m512i line_feed, stop, blank, less_zero, nine, plus, minus, one, two, three;
    __m256i half_line_feed;
};
[[gnu::always_inline]] inline Lanes make_lanes() {
    return {kept(_mm512_set1_epi8('\n')), kept(_mm512_set1_epi8(0x1A)),     kept(_mm512_set1_epi8(0x20)),
            kept(_mm512_set1_epi8(-'0')), kept(_mm512_set1_epi8(9)),        kept(_mm512_set1_epi8('+')),
            kept(_mm512_set1_epi8('-')),  kept(_mm512_set1_epi8('1')),      kept(_mm512_set1_epi8('2')),
            kept(_mm512_set1_epi8('3')),  kept_half(_mm256_set1_epi8('\n'))};
}

[[gnu::always_inline]] inline __m512i at(const unsigned char *bytes) { return _mm512_loadu_si512(bytes); }
[[gnu::always_inline]] inline __m256i half_at(const unsigned char *bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
}
[[gnu::always_inline]] inline Bits equal(__m512i x, __m512i c) { return _mm512_cmpeq_epu8_mask(x, c); }

// What a block holds: its line feeds, the marks of lines that are not plain, the ends of ten
// digits from "214" on, which only the exact compare decides, and what goes on to the next
// block: whether anything of a line reaches it, and the carry of the run-end sum.
struct Found {
    Bits line_feeds, marks, ten_from_214, reaches, sum_carry;
    // The line feeds counted.
    unsigned lines;
};

// The bits of the block at bytes, which reads the sixteen bytes before it too: a line starts
// after a line feed there, so the byte before the first line must be one. The look-backs take
// the bytes before each byte instead of shifting masks in from the block before, which would
// need more mask registers than there are.
[[gnu::always_inline]] inline Found block_bits(const unsigned char *bytes, Bits sum_carry, const Lanes &c) {
    // The bytes n before each byte, n from 1 to 16, by a shift within each 16-byte lane of the
    // block and of the 64 bytes 16 before it: one load for all of them, not one that crosses a
    // cache line for each.
    const __m512i x = at(bytes), lane_before = at(bytes - 16);
    const __m512i before = _mm512_alignr_epi8(x, lane_before, 15), two_before = _mm512_alignr_epi8(x, lane_before, 14);
    // The line feeds by halves, for their count: a general register takes 32 bits of a mask on
    // this target, and a 64-bit mask that is counted the compiler keeps in a pair of them,
    // through memory, all the way.
    const __mmask32 low_feeds = _mm256_cmpeq_epu8_mask(half_at(bytes), c.half_line_feed);
    const __mmask32 high_feeds = _mm256_cmpeq_epu8_mask(half_at(bytes + 32), c.half_line_feed);
    const Bits line_feeds = _mm512_kunpackd(high_feeds, low_feeds);
    const unsigned lines = static_cast<unsigned>(__builtin_popcount(_cvtmask32_u32(low_feeds)) +
                                                 __builtin_popcount(_cvtmask32_u32(high_feeds)));
    const Bits digits = _mm512_cmple_epu8_mask(_mm512_add_epi8(x, c.less_zero), c.nine);
    const Bits signs = either(equal(x, c.plus), equal(x, c.minus));
    const Bits starts = equal(before, c.line_feed);
    const Bits sign_starts = both(signs, starts);
    const Bits line_before = equal(two_before, c.line_feed);
    const Bits after_sign = either(_mm512_mask_cmpeq_epu8_mask(line_before, before, c.plus),
                                   _mm512_mask_cmpeq_epu8_mask(line_before, before, c.minus));
    const Bits first_digits = both(either(starts, after_sign), digits);
    // The byte after each token's digits: its first digit added to the digits carries through
    // the run to the byte after it. A run carried in from the block before has no first digit
    // here, that block's last byte being a digit.
    const Bits sum = _kadd_mask64(digits, either(first_digits, sum_carry));
    const Bits token_ends = but_not(digits, sum);
    // Marks of lines that are not plain, as in cell_scan_blocks.hpp.
    const Bits blanks = _mm512_cmple_epu8_mask(x, c.blank);
    Bits marks = either(either(but_not(either(signs, digits), starts), but_not(digits, after_sign)),
                        either(equal(x, c.stop), but_not(blanks, token_ends)));
    // The ten bytes before a byte are digits when the greatest of their values less '0' is 9
    // or less; so are the eleven.
    const __m512i values = _mm512_add_epi8(x, c.less_zero), values_before = _mm512_add_epi8(lane_before, c.less_zero);
    auto back = [&]<int n>() { return _mm512_alignr_epi8(values, values_before, 16 - n); };
    __m512i most = _mm512_max_epu8(back.operator()<1>(), back.operator()<2>());
    most = _mm512_max_epu8(most, _mm512_max_epu8(back.operator()<3>(), back.operator()<4>()));
    most = _mm512_max_epu8(most, _mm512_max_epu8(back.operator()<5>(), back.operator()<6>()));
    most = _mm512_max_epu8(most, _mm512_max_epu8(back.operator()<7>(), back.operator()<8>()));
    most = _mm512_max_epu8(most, _mm512_max_epu8(back.operator()<9>(), back.operator()<10>()));
    const Bits ten = _mm512_mask_cmple_epu8_mask(token_ends, most, c.nine);
    const Bits eleven = _mm512_mask_cmple_epu8_mask(ten, _mm512_alignr_epi8(values, values_before, 5), c.nine);
    // The first three of ten digits from "214" on.
    const __m512i first = _mm512_alignr_epi8(x, lane_before, 6), second = _mm512_alignr_epi8(x, lane_before, 7),
                  third = _mm512_alignr_epi8(x, lane_before, 8);
    const Bits exactly_ten = but_not(eleven, ten);
    const Bits first_2 = _mm512_mask_cmpeq_epu8_mask(exactly_ten, first, c.two);
    const Bits then_1 = _mm512_mask_cmpeq_epu8_mask(first_2, second, c.one);
    const Bits ten_from_214 = either(either(_mm512_mask_cmpgt_epu8_mask(exactly_ten, first, c.two),
                                            _mm512_mask_cmpgt_epu8_mask(first_2, second, c.one)),
                                     _mm512_mask_cmpgt_epu8_mask(then_1, third, c.three));
    marks = either(marks, eleven);
    const Bits carry = but_not(sum, digits);
    return {line_feeds,     marks, ten_from_214, last_of(either(either(line_feeds, sign_starts), carry)),
            last_of(carry), lines};
}

// After the last line feed from next up to pos: every line feed of a block the scan went
// through ends a line it took.
std::size_t after_last_line_feed(const unsigned char *buffer, std::size_t next, std::size_t pos) {
    while (pos > next && buffer[pos - 1] != '\n')
        --pos;
    return pos;
}

// A block that stops the scan or holds the last line asked for, in the general registers.
struct Cut {
    std::size_t taken; // its lines taken
    bool last;         // whether the scan stops here
    std::size_t next;  // then where the lines taken end
};

// The masks come through memory, stored straight from the mask registers: as a value, a mask
// of 64 bits is a pair of general registers on this target, and the compiler would keep the
// masks so in the scan's loop too.
[[gnu::noinline]] Cut cut_block(const unsigned char *buffer, std::size_t next, std::size_t pos, const Bits *masks,
                                std::size_t left) {
    std::uint64_t feeds = masks[0], stops = masks[1], undecided = masks[2];
    bool last = false;
    // The left-th line's line feed ends what counts; what follows it is not looked at.
    if (left < 64 && count(feeds) >= left) {
        std::uint64_t wanted = feeds;
        for (; left > 1; --left)
            wanted &= wanted - 1;
        const std::uint64_t up_to_it = (std::uint64_t{2} << lowest(wanted)) - 1;
        feeds &= up_to_it;
        stops &= up_to_it;
        undecided &= up_to_it;
        last = true;
    }
    for (; undecided != 0; undecided &= undecided - 1) {
        const unsigned end = lowest(undecided);
        // The ten digits may begin in the block before; the byte before them is a sign or a
        // line feed, unless they begin where the scan started.
        const unsigned char *run = buffer + pos + end - 10;
        if (!ten_digits_fit(run, run > buffer + next && run[-1] == '-'))
            stops |= std::uint64_t{1} << end;
    }
    if (stops != 0) {
        feeds &= (std::uint64_t{1} << lowest(stops)) - 1;
        last = true;
    }
    if (!last)
        return {count(feeds), false, 0};
    return {count(feeds), true, feeds != 0 ? pos + highest(feeds) + 1 : after_last_line_feed(buffer, next, pos)};
}

} // namespace

PlainLines avx512_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most) {
    constexpr std::size_t bits = 64;
    constexpr std::size_t looks_back = 16;
    const std::size_t wanted_here = most < filled - next ? static_cast<std::size_t>(most) : filled - next;
    if (wanted_here == 0)
        return {0, next, 0};
    std::size_t taken = 0;
    std::size_t steps = 0;
    // Whether anything of a line reaches the next block, and the carry of the run-end sum.
    Bits reaches = 0, sum_carry = 0;
    const Lanes c = make_lanes();

    std::size_t stopped_at = next;

    // Takes the lines of the block at pos (its bytes at bytes); true when the scan stops there.
    auto block_at = [&](const unsigned char *bytes, std::size_t pos) __attribute__((always_inline)) {
        const Found found = block_bits(bytes, sum_carry, c);
        reaches = found.reaches;
        sum_carry = found.sum_carry;
        if (none(either(found.marks, found.ten_from_214)) && wanted_here - taken >= bits) [[likely]] {
            taken += found.lines;
            return false;
        }
        Bits masks[3];
        _store_mask64(&masks[0], found.line_feeds);
        _store_mask64(&masks[1], found.marks);
        _store_mask64(&masks[2], found.ten_from_214);
        const Cut cut = cut_block(buffer, next, pos, masks, wanted_here - taken);
        taken += cut.taken;
        stopped_at = cut.next;
        return cut.last;
    };

    // A block that would read before the buffer or past the bytes filled is read from a copy:
    // a line feed before the first line and zeros before it, and 0x1A after the bytes filled,
    // which marks the line that reaches past them. The scan always stops in a block cut short
    // so. The first block is always read from a copy, the bytes before the first line being
    // anything.
    auto copied_block_at = [&](std::size_t pos) __attribute__((always_inline)) {
        alignas(64) unsigned char copy[looks_back + bits];
        const std::size_t from = pos - (pos - next < looks_back ? pos - next : looks_back);
        const std::size_t size = (filled - pos < bits ? filled : pos + bits) - from;
        __builtin_memset(copy, end_of_file_byte, sizeof copy);
        __builtin_memset(copy, 0, looks_back);
        copy[looks_back - 1] = '\n';
        __builtin_memcpy(copy + looks_back - (pos - from), buffer + from, size);
        ++steps;
        return block_at(copy + looks_back, pos);
    };

    std::size_t pos = next;
    if (copied_block_at(pos))
        return {taken, stopped_at, steps};
    pos += bits;
    for (; filled - pos >= bits; pos += bits) {
        ++steps;
        // Within a line's rest, a block without a line feed or a 0x1A holds nothing to decide
        // and nothing of it reaches the next block.
        if (none(reaches) && none(either(equal(at(buffer + pos), c.line_feed), equal(at(buffer + pos), c.stop))))
            continue;
        if (block_at(buffer + pos, pos))
            return {taken, stopped_at, steps};
    }
    if (pos < filled && copied_block_at(pos))
        return {taken, stopped_at, steps};
    return {taken, after_last_line_feed(buffer, next, pos), steps};
}

// As the x86-64 form's, 64 bytes a step, the last piece by a masked load that touches nothing
// past the bytes filled.
std::size_t avx512_find_line_end(const unsigned char *buffer, std::size_t from, std::size_t filled) {
    const __m512i line_feed = _mm512_set1_epi8('\n'), stop = _mm512_set1_epi8(0x1A);
    auto line_ends_in = [&](__m512i x) { return either(equal(x, line_feed), equal(x, stop)); };
    for (; from + 64 <= filled; from += 64)
        if (const Bits found = line_ends_in(at(buffer + from)); !none(found))
            return from + lowest(found);
    if (from == filled)
        return from;
    const Bits in_buffer = (std::uint64_t{1} << (filled - from)) - 1;
    const Bits found = both(line_ends_in(_mm512_maskz_loadu_epi8(in_buffer, buffer + from)), in_buffer);
    return !none(found) ? from + lowest(found) : filled;
}

} // namespace zelvarin
