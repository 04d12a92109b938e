// The AVX-512 scan form: blocks of 64 bytes, the bits of each found by compares straight into
// mask registers. On a 32-bit target every mask of a block stays in the mask registers, which
// are 64 bits wide there too, where a 64-bit mask in general registers would take a pair of
// them, of which that target has too few: the ands, ors and the run-end sum are mask
// instructions, and only a block that stops the scan brings its bits to the general
// registers. What a block needs of the bytes before it comes from loads of those bytes, not
// from masks carried over, so that a single bit goes on from block to block. Compiled for
// AVX-512F, BW and VL and the bit instructions; run only where the processor has them all
// and the system saves the mask registers.
#if defined(__x86_64__) || defined(__i386__)

#include "cell_scan.hpp"
#include "form_target.hpp"

#include <cstring>
#include <immintrin.h>
#include <type_traits>

PROCESSOR_FORM_TARGET("avx512f,avx512bw,avx512vl,bmi,bmi2,lzcnt,popcnt")

#include "cell_scan_blocks.hpp"

namespace zelvarin {
namespace {

// A mask in a mask register, with the functions the block scan asks of a mask: the 32-bit
// target's (a 64-bit one leaves them unused).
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

// A 64-bit target keeps a mask in one general register, which costs less there than the mask
// instructions do, and finds the digits before a place by doubling their bits, which costs less
// than the shifts of the bytes before each byte that a 32-bit target needs to keep its masks
// in the mask registers.
using Avx512Mask = std::conditional_t<sizeof(void *) >= 8, std::uint64_t, MaskRegister>;
constexpr bool avx512_looks_back = sizeof(void *) < 8;

template <class Mask>
[[gnu::always_inline]] inline Mask as_mask(__mmask64 bits) {
    return Mask{bits};
}
[[gnu::always_inline, maybe_unused]] inline __mmask64 mask_bits(MaskRegister x) { return x.bits; }
[[gnu::always_inline, maybe_unused]] inline __mmask64 mask_bits(std::uint64_t x) { return x; }

struct Avx512 {
    using Mask = Avx512Mask;
    static constexpr bool looks_back = avx512_looks_back;
    // The line starts come from the bytes one and two before each byte, which the 214 compares
    // load anyway: fewer bits to carry over than the general registers could hold.
    static constexpr bool finds_starts = true;

    // The bytes the compares look for, each in every lane, made once a scan.
    __m512i line_feed = kept(_mm512_set1_epi8('\n')), eof = kept(_mm512_set1_epi8(static_cast<char>(end_of_file_byte)));
    __m512i blank = kept(_mm512_set1_epi8(0x20)), less_zero = kept(_mm512_set1_epi8(-'0'));
    __m512i nine = kept(_mm512_set1_epi8(9)), plus = kept(_mm512_set1_epi8('+'));
    __m512i minus = kept(_mm512_set1_epi8('-')), one = kept(_mm512_set1_epi8('1'));
    __m512i two = kept(_mm512_set1_epi8('2')), three = kept(_mm512_set1_epi8('3'));
    __m256i half_line_feed = kept_half(_mm256_set1_epi8('\n'));

    [[gnu::always_inline]] Mask line_ends(const unsigned char *bytes) const {
        const __m512i x = load_at(bytes);
        return as_mask<Mask>(_kor_mask64(equal(x, line_feed), equal(x, eof)));
    }
    [[gnu::always_inline]] bool ends_a_line(const unsigned char *bytes) const { return !none(line_ends(bytes)); }

    [[gnu::always_inline]] BlockBits<Mask> load(const unsigned char *bytes) const {
        if constexpr (looks_back)
            return load_looking_back(bytes);
        else
            return load_for_doubling(bytes);
    }

    // The masks of the block itself, and from the two bytes before each byte whether three
    // digits are "214" or above: the block scan finds the digits before a place by doubling.
    [[gnu::always_inline]] BlockBits<Mask> load_for_doubling(const unsigned char *bytes) const {
        const __m512i x = load_at(bytes), before = load_at(bytes - 1), two_before = load_at(bytes - 2);
        BlockBits<Mask> block{};
        block.line_feeds = as_mask<Mask>(equal(x, line_feed));
        block.lines = bit_count(word(block.line_feeds));
        block.end_of_file_bytes = as_mask<Mask>(equal(x, eof));
        block.blanks = as_mask<Mask>(_mm512_cmple_epu8_mask(x, blank));
        block.digits = as_mask<Mask>(_mm512_cmple_epu8_mask(_mm512_add_epi8(x, less_zero), nine));
        block.signs = as_mask<Mask>(_kor_mask64(equal(x, plus), equal(x, minus)));
        const __mmask64 first_2 = equal(two_before, two), then_1 = _mm512_mask_cmpeq_epu8_mask(first_2, before, one);
        block.from_214 = as_mask<Mask>(_kor_mask64(
            _kor_mask64(_mm512_cmpgt_epu8_mask(two_before, two), _mm512_mask_cmpgt_epu8_mask(first_2, before, one)),
            _mm512_mask_cmpgt_epu8_mask(then_1, x, three)));
        const __mmask64 line_before = equal(two_before, line_feed);
        block.starts = as_mask<Mask>(equal(before, line_feed));
        block.after_sign = as_mask<Mask>(_kor_mask64(_mm512_mask_cmpeq_epu8_mask(line_before, before, plus),
                                                     _mm512_mask_cmpeq_epu8_mask(line_before, before, minus)));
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
        block.signs = as_mask<Mask>(_kor_mask64(equal(x, plus), equal(x, minus)));
        block.starts = as_mask<Mask>(equal(before, line_feed));
        const __mmask64 line_before = equal(two_before, line_feed);
        block.after_sign = as_mask<Mask>(_kor_mask64(_mm512_mask_cmpeq_epu8_mask(line_before, before, plus),
                                                     _mm512_mask_cmpeq_epu8_mask(line_before, before, minus)));
        return block;
    }

    // Of the token ends: the ten bytes before one are digits when the greatest of their values
    // less '0' is 9 or less, and so are the eleven; and whether exactly ten are "214" or above.
    // Each compare takes only the places the one before it leaves.
    [[gnu::always_inline]] DigitsBefore<Mask> digits_before(const unsigned char *bytes, Mask token_ends) const {
        const __m512i x = load_at(bytes), lane_before = load_at(bytes - 16);
        const __m512i values = _mm512_add_epi8(x, less_zero), values_before = _mm512_add_epi8(lane_before, less_zero);
        auto back = [&]<int n>() { return _mm512_alignr_epi8(values, values_before, 16 - n); };
        __m512i most = _mm512_max_epu8(back.operator()<1>(), back.operator()<2>());
        most = _mm512_max_epu8(most, _mm512_max_epu8(back.operator()<3>(), back.operator()<4>()));
        most = _mm512_max_epu8(most, _mm512_max_epu8(back.operator()<5>(), back.operator()<6>()));
        most = _mm512_max_epu8(most, _mm512_max_epu8(back.operator()<7>(), back.operator()<8>()));
        most = _mm512_max_epu8(most, _mm512_max_epu8(back.operator()<9>(), back.operator()<10>()));
        const __mmask64 ten = _mm512_mask_cmple_epu8_mask(mask_bits(token_ends), most, nine);
        const __mmask64 eleven = _mm512_mask_cmple_epu8_mask(ten, back.operator()<11>(), nine);
        // The first three of exactly ten digits.
        const __m512i first = _mm512_alignr_epi8(x, lane_before, 6), second = _mm512_alignr_epi8(x, lane_before, 7),
                      third = _mm512_alignr_epi8(x, lane_before, 8);
        const __mmask64 exactly_ten = _kandn_mask64(eleven, ten);
        const __mmask64 first_2 = _mm512_mask_cmpeq_epu8_mask(exactly_ten, first, two);
        const __mmask64 then_1 = _mm512_mask_cmpeq_epu8_mask(first_2, second, one);
        return {as_mask<Mask>(eleven),
                as_mask<Mask>(_kor_mask64(_kor_mask64(_mm512_mask_cmpgt_epu8_mask(exactly_ten, first, two),
                                                      _mm512_mask_cmpgt_epu8_mask(first_2, second, one)),
                                          _mm512_mask_cmpgt_epu8_mask(then_1, third, three)))};
    }
};

} // namespace

PlainLines avx512_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most,
                              FastPathCounts &counts) {
    return block_plain_lines<Avx512>(buffer, next, filled, most, counts);
}

std::size_t avx512_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled) {
    return block_find_line_end<Avx512>(buffer, at, filled);
}

PROCESSOR_FORM_TARGET_END

extern constinit const ScanForm avx512_scan_form = {.name = "avx512",
                                                    .needs = form_needs,
                                                    .block_size = 64,
                                                    .hand_over = 0,
                                                    .plain_lines = avx512_plain_lines,
                                                    .find_line_end = avx512_find_line_end};

} // namespace zelvarin

#endif
