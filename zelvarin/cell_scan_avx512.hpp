// The AVX-512 scan form's code, in the two shapes that a 64-bit and a 32-bit target take (see
// cell_scan_avx512.cpp). The form's file builds the shape of its target; the tests build the
// other one from this same code, so that both run wherever the tests do. Included, like
// cell_scan_blocks.hpp, within the form's target, by a file that reads the standard headers
// named here before the target.
#pragma once

#include "cell_scan_blocks.hpp"

#include <cstdint>
#include <immintrin.h>
#include <type_traits>

namespace zelvarin {
namespace {

// A mask in a mask register, with the functions the block scan asks of a mask: the shape that
// looks back has them (the 32-bit target's; the other shape leaves them unused).
struct MaskRegister {
    __mmask64 bits;
};

[[gnu::always_inline, maybe_unused]] inline MaskRegister operator&(MaskRegister a, MaskRegister b) {
    return {_kand_mask64(a.bits, b.bits)};
}
[[gnu::always_inline, maybe_unused]] inline MaskRegister operator|(MaskRegister a, MaskRegister b) {
    return {_kor_mask64(a.bits, b.bits)};
}
template <unsigned n>
[[gnu::always_inline]] inline MaskRegister up(MaskRegister x) {
    return {_kshiftli_mask64(x.bits, n)};
}
[[gnu::always_inline, maybe_unused]] inline MaskRegister last_bit(MaskRegister x) {
    return {_kshiftri_mask64(x.bits, 63)};
}
[[gnu::always_inline, maybe_unused]] inline MaskRegister and_not(MaskRegister a, MaskRegister b) {
    return {_kandn_mask64(b.bits, a.bits)};
}
[[gnu::always_inline, maybe_unused]] inline bool none(MaskRegister x) {
    return _kortestz_mask64_u8(x.bits, x.bits) != 0;
}
// The carry out of the top bit is where the top byte is a digit and its sum bit is clear: a
// run's first digit never has a digit before it, so no bit takes a carry from both.
[[gnu::always_inline, maybe_unused]] inline MaskRegister add_run_ends(MaskRegister digits, MaskRegister firsts,
                                                                      MaskRegister &carry) {
    const MaskRegister sum{_kadd_mask64(digits.bits, firsts.bits)};
    carry = last_bit(and_not(digits, sum));
    return sum;
}
// Stored straight from the mask register: as a value, a 64-bit mask is a pair of general
// registers on a 32-bit target, and the compiler would keep the masks so in the scan's loop.
[[gnu::always_inline, maybe_unused]] inline std::uint64_t word(MaskRegister x) {
    __mmask64 stored;
    _store_mask64(&stored, x.bits);
    return stored;
}

// With eight vector registers on a 32-bit target, the compiler would make each constant anew
// at each use, two instructions; one it cannot see into it keeps on the stack, where the
// compare that uses it reads it.
[[gnu::always_inline]] inline __m512i kept(__m512i x) {
    asm("" : "+v"(x));
    return x;
}

[[gnu::always_inline]] inline __m256i kept_half(__m256i x) {
    asm("" : "+v"(x));
    return x;
}

[[gnu::always_inline]] inline __m512i load_at(const unsigned char *bytes) { return _mm512_loadu_si512(bytes); }
[[gnu::always_inline, maybe_unused]] inline __m256i half_load_at(const unsigned char *bytes) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
}
[[gnu::always_inline]] inline __mmask64 equal(__m512i x, __m512i c) { return _mm512_cmpeq_epu8_mask(x, c); }

// The bytes n before each byte of a block, n from 1 to 16, from the block and the 64 bytes 16
// before it: a shift within each 16-byte lane.
template <int n>
[[gnu::always_inline]] inline __m512i back(__m512i block, __m512i sixteen_before) {
    return _mm512_alignr_epi8(block, sixteen_before, 16 - n);
}

// A table of 16 bytes in each 16-byte lane, for a lookup by the low four bits of each byte (with
// a mask that takes every lane: the plain intrinsic's undefined source trips GCC's warning).
[[gnu::always_inline]] inline __m512i lane_table(const unsigned char (&bytes)[16]) {
    return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes)));
}

// By a byte's low four bits, the sign that has them ('+' is 0x2B, '-' 0x2D), and 0xFF for
// the others, which no byte below 0x80 equals; a lookup gives 0 for a byte from 0x80 on.
inline constexpr unsigned char sign_by_low_bits[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0xFF, '+',  0xFF, '-',  0xFF, 0xFF};
// Three digits d1 d2 d3 are "214" or above when 15 min(d1, 3) + 5 min(d2, 2) + min(d3, 4) is
// 39 or more: each part is below the next one's step, so the weights keep the order of the
// digit strings, and none of them is past 255. A digit's low four bits are its value; bytes
// other than digits give anything.
inline constexpr unsigned char first_digit_weight[16] = {0, 15, 30, 45, 45, 45, 45, 45, 45, 45};
inline constexpr unsigned char second_digit_weight[16] = {0, 5, 10, 10, 10, 10, 10, 10, 10, 10};
inline constexpr unsigned char third_digit_weight[16] = {0, 1, 2, 3, 4, 4, 4, 4, 4, 4};
inline constexpr char weight_of_214 = 15 * 2 + 5 * 1 + 4;

// A mask moved to a general register where it is made, for the shape that does not look back:
// left to itself, the compiler does some of the block scan's ors and ands of these in the mask
// registers and moves the results again, or moves a mask twice; each of those takes the units
// that bound the loop (see load_for_doubling).
[[gnu::always_inline]] inline std::uint64_t in_word(__mmask64 bits) {
    std::uint64_t word = _cvtmask64_u64(bits);
    if constexpr (sizeof(void *) >= 8)
        asm("" : "+r"(word));
    return word;
}

// The bytes of a block shifted up by whole 8- or 4-byte words, with the last words of the block
// before shifted in: a shift across the 16-byte lanes. Written with a mask that takes every
// word, since the plain intrinsics' undefined source trips GCC's warning about values used
// before they are set; the instruction is the same.
template <int n>
[[gnu::always_inline]] inline __m512i quads_up(__m512i block, __m512i before) {
    return _mm512_maskz_alignr_epi64(0xFF, block, before, 8 - n);
}
template <int n>
[[gnu::always_inline]] inline __m512i dwords_up(__m512i block, __m512i before) {
    return _mm512_maskz_alignr_epi32(0xFFFF, block, before, 16 - n);
}

// The shape a target takes. A 64-bit target keeps a mask in one general register, which costs
// less there than the mask instructions do, and finds the digits before a place by doubling in
// the vector registers, of which it has 32, which costs less than the shifts of the bytes before
// each byte that a 32-bit target needs to keep its masks in the mask registers.
constexpr bool avx512_looks_back = sizeof(void *) < 8;

template <class Mask>
[[gnu::always_inline]] inline Mask as_mask(__mmask64 bits) {
    return Mask{bits};
}
[[gnu::always_inline, maybe_unused]] inline __mmask64 mask_bits(MaskRegister x) { return x.bits; }
[[gnu::always_inline, maybe_unused]] inline __mmask64 mask_bits(std::uint64_t x) { return x; }

// The form in one shape or the other: masks in the mask registers and the digits before a place
// from the bytes before it (looking back), or masks in general registers and the digits found
// by doubling in the vector registers.
template <bool looking_back>
struct Avx512 {
    using Mask = std::conditional_t<looking_back, MaskRegister, std::uint64_t>;
    static constexpr bool looks_back = looking_back;
    // The line starts come from the bytes one and two before each byte, which the test of "214"
    // loads anyway: fewer bits to carry over than the general registers could hold.
    static constexpr bool finds_starts = true;
    // The shape that does not look back finds the digits before each byte by doubling in the
    // vector registers, which hold what goes on to the next block without taking any of the
    // general registers the scan's loop needs.
    static constexpr bool counts_digits = !looking_back;

    // The bytes the compares look for, each in every lane, made once a scan.
    __m512i line_feed = kept(_mm512_set1_epi8('\n')), eof = kept(_mm512_set1_epi8(static_cast<char>(end_of_file_byte)));
    __m512i blank = kept(_mm512_set1_epi8(0x20)), less_zero = kept(_mm512_set1_epi8(-'0'));
    __m512i nine = kept(_mm512_set1_epi8(9)), plus = kept(_mm512_set1_epi8('+'));
    __m512i minus = kept(_mm512_set1_epi8('-')), one = kept(_mm512_set1_epi8('1'));
    __m512i two = kept(_mm512_set1_epi8('2')), three = kept(_mm512_set1_epi8('3'));
    __m256i half_line_feed = kept_half(_mm256_set1_epi8('\n'));
    // Tables by a byte's low four bits, for the shape that does not look back (see
    // load_for_doubling): the sign with those bits, and the parts of the weight of three digits.
    __m512i sign_of = kept(lane_table(sign_by_low_bits)), first_weight = kept(lane_table(first_digit_weight));
    __m512i second_weight = kept(lane_table(second_digit_weight)), third_weight = kept(lane_table(third_digit_weight));
    __m512i weight_214 = kept(_mm512_set1_epi8(weight_of_214));
    // What the shape that does not look back takes from the block before: the greatest of the
    // values less '0' of each two and of each four bytes before each byte (no digit before the
    // first block), and the weights of each three.
    __m512i most_of_two_before = _mm512_set1_epi8(-1), most_of_four_before = most_of_two_before;
    __m512i weight_before = _mm512_setzero_si512();
    // For the 32-bit shape's arithmetic (load_looking_back, digits_before).
    __m512i all_but_second = kept(_mm512_set1_epi8(static_cast<char>(0xFD))), twenty_one = kept(_mm512_set1_epi8(21));
    __m512i three_units = kept(_mm512_set1_epi8(3));

    [[gnu::always_inline]] Mask line_ends(const unsigned char *bytes) const {
        const __m512i x = load_at(bytes);
        return as_mask<Mask>(_kor_mask64(equal(x, line_feed), equal(x, eof)));
    }
    [[gnu::always_inline]] bool ends_a_line(const unsigned char *bytes) const { return !none(line_ends(bytes)); }
    // ends_a_line with one test into a mask register, not two compares and an or: the least of
    // each byte's differences from a line feed and from 0x1A is 0 at a line end.
    [[gnu::always_inline]] bool holds_a_line_end(const unsigned char *bytes) const {
        const __m512i x = load_at(bytes);
        const __m512i nearest = _mm512_min_epu8(_mm512_xor_si512(x, line_feed), _mm512_xor_si512(x, eof));
        return _mm512_testn_epi8_mask(nearest, nearest) != 0;
    }

    [[gnu::always_inline]] BlockBits<Mask> load(const unsigned char *bytes) {
        if constexpr (looks_back)
            return load_looking_back(bytes);
        else
            return load_for_doubling(bytes);
    }

    // The masks of the block itself, the line starts and the bytes after a starting sign from
    // the bytes one and two before each byte, and of the token ends, whether eleven digits come
    // before, or ten from "214" on. Those are what takes the loop's time: every compare into a
    // mask register, every operation on one and every move of one to a general register run on
    // the same few units, where the other vector instructions have more. So a byte's kind comes
    // from as few compares as can be, and the digits before each byte from a doubling in the
    // vector registers, which also keeps what goes on to the next block out of the general
    // registers: ten bytes are digits when the greatest of their values less '0' is 9 or less
    // (a byte below '0' wraps to a large value), the greatest of the n bytes before each byte
    // coming from the greatest of n / 2 shifted. The first shifts come from loads, the others
    // across the 16-byte lanes by whole words, with the block before's words shifted in.
    [[gnu::always_inline]] BlockBits<Mask> load_for_doubling(const unsigned char *bytes) {
        const __m512i x = load_at(bytes), before = load_at(bytes - 1), two_before = load_at(bytes - 2);
        BlockBits<Mask> block{};
        block.line_feeds = in_word(equal(x, line_feed));
        block.lines = bit_count(word(block.line_feeds));
        block.end_of_file_bytes = as_mask<Mask>(equal(x, eof));
        block.blanks = as_mask<Mask>(_mm512_cmple_epu8_mask(x, blank));
        block.digits = as_mask<Mask>(_mm512_cmple_epu8_mask(_mm512_add_epi8(x, less_zero), nine));
        // A byte is a sign when it equals the sign its low bits look up; only the signs that
        // start a line count, each found by one compare that takes only the line starts.
        const __mmask64 line_before = equal(two_before, line_feed), starts = equal(before, line_feed);
        block.starts = in_word(starts);
        block.signs = in_word(_mm512_mask_cmpeq_epu8_mask(starts, x, _mm512_shuffle_epi8(sign_of, x)));
        block.after_sign =
            in_word(_mm512_mask_cmpeq_epu8_mask(line_before, before, _mm512_shuffle_epi8(sign_of, before)));
        const __m512i most_of_two =
            _mm512_max_epu8(_mm512_add_epi8(before, less_zero), _mm512_add_epi8(two_before, less_zero));
        const __m512i most_of_four =
            _mm512_max_epu8(most_of_two, _mm512_max_epu8(_mm512_add_epi8(load_at(bytes - 3), less_zero),
                                                         _mm512_add_epi8(load_at(bytes - 4), less_zero)));
        const __m512i most_of_eight = _mm512_max_epu8(most_of_four, dwords_up<1>(most_of_four, most_of_four_before));
        const __m512i most_of_ten = _mm512_max_epu8(most_of_eight, quads_up<1>(most_of_two, most_of_two_before));
        const __mmask64 ten = _mm512_cmple_epu8_mask(most_of_ten, nine);
        block.eleven_digits =
            as_mask<Mask>(_mm512_mask_cmple_epu8_mask(ten, _mm512_add_epi8(load_at(bytes - 11), less_zero), nine));
        // The weight of the three bytes up to each byte (see first_digit_weight), and so of
        // the first three of ten digits before each byte, eight bytes on.
        const __m512i weight = _mm512_add_epi8(
            _mm512_add_epi8(_mm512_shuffle_epi8(first_weight, two_before), _mm512_shuffle_epi8(second_weight, before)),
            _mm512_shuffle_epi8(third_weight, x));
        block.ten_digits_from_214 =
            as_mask<Mask>(_mm512_mask_cmpge_epu8_mask(ten, quads_up<1>(weight, weight_before), weight_214));
        most_of_two_before = most_of_two;
        most_of_four_before = most_of_four;
        weight_before = weight;
        return block;
    }

    // Reads the sixteen bytes before the block too. The bytes n before each byte, n from 1 to
    // 16, come by a shift within each 16-byte lane of the block and of the 64 bytes 16 before
    // it: one load for all of them, not one that crosses a cache line for each.
    [[gnu::always_inline]] BlockBits<Mask> load_looking_back(const unsigned char *bytes) const {
        const __m512i x = load_at(bytes), lane_before = load_at(bytes - 16);
        const __m512i before = _mm512_alignr_epi8(x, lane_before, 15),
                      two_before = _mm512_alignr_epi8(x, lane_before, 14);
        BlockBits<Mask> block{};
        // The line feeds by halves, for their count: a general register takes 32 bits of a
        // mask on a 32-bit target, and a 64-bit mask that is counted the compiler keeps in a
        // pair of them, through memory, all the way.
        const __mmask32 low = _mm256_cmpeq_epu8_mask(half_load_at(bytes), half_line_feed);
        const __mmask32 high = _mm256_cmpeq_epu8_mask(half_load_at(bytes + 32), half_line_feed);
        block.line_feeds = as_mask<Mask>(_mm512_kunpackd(high, low));
        block.lines = bit_count(_cvtmask32_u32(low)) + bit_count(_cvtmask32_u32(high));
        block.end_of_file_bytes = as_mask<Mask>(equal(x, eof));
        block.blanks = as_mask<Mask>(_mm512_cmple_epu8_mask(x, blank));
        block.digits = as_mask<Mask>(_mm512_cmple_epu8_mask(_mm512_add_epi8(x, less_zero), nine));
        // A sign is a byte whose distance above '+' has no bit but the second ('+' or '-'): one
        // test in place of two compares, which are what this shape has most of.
        block.signs = as_mask<Mask>(_mm512_testn_epi8_mask(_mm512_sub_epi8(x, plus), all_but_second));
        block.starts = as_mask<Mask>(equal(before, line_feed));
        const __mmask64 line_before = equal(two_before, line_feed);
        block.after_sign =
            as_mask<Mask>(_mm512_mask_testn_epi8_mask(line_before, _mm512_sub_epi8(before, plus), all_but_second));
        return block;
    }

    // Of the token ends: the ten bytes before one are digits when the greatest of their values
    // less '0' is 9 or less, and so are the eleven; and whether exactly ten are "214" or above.
    // The greatest values come by doubling: m2 and m4 at a byte are the greatest of the 2 and 4
    // bytes up to it, within the block (_b) and within the 16 bytes before each of its
    // lanes (_a), where a shift within the lane leaves the first bytes short but only the last
    // nine count: eight shifts where one for each byte before took eleven. On this shape the
    // shifts and the compares take the time, so the rest is arithmetic where it can be.
    [[gnu::always_inline]] DigitsBefore<Mask> digits_before(const unsigned char *bytes, Mask token_ends) const {
        const __m512i values = _mm512_add_epi8(load_at(bytes), less_zero),
                      values_before = _mm512_add_epi8(load_at(bytes - 16), less_zero);
        const __m512i m2_b = _mm512_max_epu8(values, back<1>(values, values_before));
        const __m512i m2_a = _mm512_max_epu8(values_before, _mm512_bslli_epi128(values_before, 1));
        const __m512i m4_b = _mm512_max_epu8(m2_b, back<2>(m2_b, m2_a));
        const __m512i m4_a = _mm512_max_epu8(m2_a, _mm512_bslli_epi128(m2_a, 2));
        // The bytes 10 to 1 before, and 11 to 8 before.
        const __m512i ten_before =
            _mm512_max_epu8(_mm512_max_epu8(back<1>(m4_b, m4_a), back<5>(m4_b, m4_a)), back<9>(m2_b, m2_a));
        const __mmask64 ten = _mm512_mask_cmple_epu8_mask(mask_bits(token_ends), ten_before, nine);
        const __mmask64 eleven = _mm512_mask_cmple_epu8_mask(ten, back<8>(m4_b, m4_a), nine);
        // The first three of exactly ten digits, f, s and t, are "214" or above when
        // 10 × (10f + s - 21) + t is above 3: added with saturation, a sum of bytes keeps its
        // sign, and t moves it by less than 10.
        const __m512i first = back<10>(values, values_before), second = back<9>(values, values_before),
                      third = back<8>(values, values_before);
        const __m512i first_2 = _mm512_add_epi8(first, first), first_4 = _mm512_add_epi8(first_2, first_2);
        const __m512i first_8 = _mm512_add_epi8(first_4, first_4);
        const __m512i over_21 = _mm512_sub_epi8(_mm512_add_epi8(_mm512_add_epi8(first_8, first_2), second), twenty_one);
        const __m512i over_21_2 = _mm512_adds_epi8(over_21, over_21),
                      over_21_4 = _mm512_adds_epi8(over_21_2, over_21_2);
        const __m512i over_21_8 = _mm512_adds_epi8(over_21_4, over_21_4);
        const __m512i from_214 = _mm512_adds_epi8(_mm512_adds_epi8(over_21_8, over_21_2), third);
        return {as_mask<Mask>(eleven),
                as_mask<Mask>(_mm512_mask_cmpgt_epi8_mask(_kandn_mask64(eleven, ten), from_214, three_units))};
    }
};

} // namespace
} // namespace zelvarin
