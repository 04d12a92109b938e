// The AVX2 scan form: the bits of each block found 32 bytes to a compare, the lines decided by
// cell_scan_blocks.hpp. Compiled for AVX2 and the bit instructions that come with it (BMI1,
// BMI2, LZCNT, POPCNT); run only where the processor has them all.
#if defined(__x86_64__) || defined(__i386__)

#include "cell_scan.hpp"
#include "form_target.hpp"

#include <cstring>
#include <immintrin.h>
#include <type_traits>

PROCESSOR_FORM_TARGET("avx2,bmi,bmi2,lzcnt,popcnt")

#include "cell_scan_blocks.hpp"

namespace zelvarin {
namespace {

struct Avx2 {
    using Mask = WordMask;
    static constexpr unsigned parts = sizeof(Mask) * 8 / 32;
    // The digits before each byte are found here, by the bytes' least and greatest values, so
    // that less bit work is left for the few registers of a 32-bit target.
    static constexpr bool looks_back = true;
    static constexpr bool finds_starts = false;

    [[gnu::always_inline]] static __m256i load_at(const unsigned char *bytes) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
    }
    [[gnu::always_inline]] static Mask mask(__m256i x, unsigned part) {
        return static_cast<Mask>(static_cast<Mask>(static_cast<std::uint32_t>(_mm256_movemask_epi8(x))) << (32 * part));
    }

    [[gnu::always_inline]] static __m256i line_ends_of(__m256i x) {
        return _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n')),
                               _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(end_of_file_byte))));
    }

    [[gnu::always_inline]] static bool ends_a_line(const unsigned char *bytes) {
        __m256i found = _mm256_setzero_si256();
        for (unsigned part = 0; part < parts; ++part)
            found = _mm256_or_si256(found, line_ends_of(load_at(bytes + 32 * part)));
        return !_mm256_testz_si256(found, found);
    }

    [[gnu::always_inline]] static Mask line_ends(const unsigned char *bytes) {
        Mask found = 0;
        for (unsigned part = 0; part < parts; ++part)
            found |= mask(line_ends_of(load_at(bytes + 32 * part)), part);
        return found;
    }

    // Whether bytes are within from to to, by their smallest and largest values.
    [[gnu::always_inline]] static __m256i within(__m256i least, __m256i most, __m256i from, __m256i to) {
        return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(least, from), least),
                                _mm256_cmpeq_epi8(_mm256_min_epu8(most, to), most));
    }

    [[gnu::always_inline]] static BlockBits<Mask> load(const unsigned char *bytes) {
        BlockBits<Mask> block{};
        const __m256i line_feed = _mm256_set1_epi8('\n'), eof = _mm256_set1_epi8(static_cast<char>(end_of_file_byte));
        const __m256i blank = _mm256_set1_epi8(0x20), zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8('9');
        const __m256i plus = _mm256_set1_epi8('+'), minus = _mm256_set1_epi8('-');
        for (unsigned part = 0; part < parts; ++part) {
            const unsigned char *p = bytes + 32 * part;
            const __m256i x = load_at(p);
            block.line_feeds |= mask(_mm256_cmpeq_epi8(x, line_feed), part);
            block.end_of_file_bytes |= mask(_mm256_cmpeq_epi8(x, eof), part);
            block.blanks |= mask(_mm256_cmpeq_epi8(_mm256_min_epu8(x, blank), x), part);
            block.digits |= mask(within(x, x, zero, nine), part);
            block.signs |= mask(_mm256_or_si256(_mm256_cmpeq_epi8(x, plus), _mm256_cmpeq_epi8(x, minus)), part);
            const __m256i before = load_at(p - 1);
            block.starts |= mask(_mm256_cmpeq_epi8(before, line_feed), part);
            block.after_sign |= mask(
                _mm256_and_si256(_mm256_cmpeq_epi8(load_at(p - 2), line_feed),
                                 _mm256_or_si256(_mm256_cmpeq_epi8(before, plus), _mm256_cmpeq_epi8(before, minus))),
                part);
        }
        block.lines = bit_count(block.line_feeds);
        return block;
    }

    // Whether the ten bytes before each token end are digits, by their least and greatest
    // values, and the eleventh; and whether ten of them are "214" or above.
    [[gnu::always_inline]] static DigitsBefore<Mask> digits_before(const unsigned char *bytes, Mask token_ends) {
        const __m256i zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8('9');
        const __m256i one = _mm256_set1_epi8('1'), two = _mm256_set1_epi8('2'), three = _mm256_set1_epi8('3');
        DigitsBefore<Mask> before{};
        for (unsigned part = 0; part < parts; ++part) {
            const unsigned char *p = bytes + 32 * part;
            // The ten bytes before each byte are digits when the least of them is '0' or more
            // and the greatest '9' or less.
            __m256i least = load_at(p - 1), most = least;
#pragma GCC unroll 10
            for (unsigned back = 2; back <= 10; ++back) {
                const __m256i y = load_at(p - back);
                least = _mm256_min_epu8(least, y);
                most = _mm256_max_epu8(most, y);
            }
            const __m256i ten = within(least, most, zero, nine);
            const __m256i eleventh = load_at(p - 11);
            const __m256i eleven = within(eleventh, eleventh, zero, nine);
            const __m256i first = load_at(p - 10), second = load_at(p - 9), third = load_at(p - 8);
            const __m256i from_214 =
                _mm256_or_si256(_mm256_cmpgt_epi8(first, two),
                                _mm256_and_si256(_mm256_cmpeq_epi8(first, two),
                                                 _mm256_or_si256(_mm256_cmpgt_epi8(second, one),
                                                                 _mm256_and_si256(_mm256_cmpeq_epi8(second, one),
                                                                                  _mm256_cmpgt_epi8(third, three)))));
            before.eleven |= mask(_mm256_and_si256(ten, eleven), part);
            before.ten_from_214 |= mask(_mm256_andnot_si256(eleven, _mm256_and_si256(ten, from_214)), part);
        }
        before.eleven &= token_ends;
        before.ten_from_214 &= token_ends;
        return before;
    }
};

} // namespace

PlainLines avx2_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most,
                            FastPathCounts &counts) {
    return block_plain_lines<Avx2>(buffer, next, filled, most, counts);
}

std::size_t avx2_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled) {
    return block_find_line_end<Avx2>(buffer, at, filled);
}

PROCESSOR_FORM_TARGET_END

extern constinit const ScanForm avx2_scan_form = {.name = "avx2",
                                                  .needs = form_needs,
                                                  .block_size = 8 * sizeof(Avx2::Mask),
                                                  .hand_over = 0,
                                                  .plain_lines = avx2_plain_lines,
                                                  .find_line_end = avx2_find_line_end};

} // namespace zelvarin

#endif
