// The AVX2 form: the bits of each block found 32 bytes to a compare, the lines decided by
// cell_scan_blocks.hpp; long rests searched 64 bytes a step. Compiled for AVX2 and the bit
// instructions that come with it (BMI1, BMI2, LZCNT, POPCNT); run only where the processor
// has them all.
#include "cell_scan_blocks.hpp"
#include "cell_scan_forms.hpp"

#include <immintrin.h>

namespace zelvarin {
namespace {

struct Avx2Blocks {
    using Mask = BlockMask;
    // The digits before each byte are found here, by the bytes' least and greatest values, so
    // that less bit work is left for the few registers of a 32-bit target.
    static constexpr bool looks_back = true;

    [[gnu::always_inline]] static __m256i at(const unsigned char *bytes) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
    }
    [[gnu::always_inline]] static Mask mask(__m256i x, unsigned part) {
        return static_cast<Mask>(static_cast<Mask>(static_cast<std::uint32_t>(_mm256_movemask_epi8(x))) << (32 * part));
    }

    [[gnu::always_inline]] static bool ends_a_line(const unsigned char *bytes) {
        const __m256i line_feed = _mm256_set1_epi8('\n'), stop = _mm256_set1_epi8(0x1A);
        __m256i found = _mm256_setzero_si256();
        for (unsigned part = 0; part < sizeof(Mask) * 8 / 32; ++part) {
            const __m256i x = at(bytes + 32 * part);
            found =
                _mm256_or_si256(found, _mm256_or_si256(_mm256_cmpeq_epi8(x, line_feed), _mm256_cmpeq_epi8(x, stop)));
        }
        return !_mm256_testz_si256(found, found);
    }

    [[gnu::always_inline]] static BlockBits<Mask> load(const unsigned char *bytes) {
        BlockBits<Mask> block{};
        const __m256i line_feed = _mm256_set1_epi8('\n'), stop = _mm256_set1_epi8(0x1A);
        const __m256i blank = _mm256_set1_epi8(0x20), zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8('9');
        const __m256i plus = _mm256_set1_epi8('+'), minus = _mm256_set1_epi8('-');
        const __m256i one = _mm256_set1_epi8('1'), two = _mm256_set1_epi8('2'), three = _mm256_set1_epi8('3');
        // Whether bytes are within from to to, by their smallest and largest values.
        auto within = [](__m256i least, __m256i most, __m256i from, __m256i to) {
            return _mm256_and_si256(_mm256_cmpeq_epi8(_mm256_max_epu8(least, from), least),
                                    _mm256_cmpeq_epi8(_mm256_min_epu8(most, to), most));
        };
        for (unsigned part = 0; part < sizeof(Mask) * 8 / 32; ++part) {
            const unsigned char *p = bytes + 32 * part;
            const __m256i x = at(p);
            block.line_feeds |= mask(_mm256_cmpeq_epi8(x, line_feed), part);
            block.stops |= mask(_mm256_cmpeq_epi8(x, stop), part);
            block.blanks |= mask(_mm256_cmpeq_epi8(_mm256_min_epu8(x, blank), x), part);
            block.digits |= mask(within(x, x, zero, nine), part);
            block.signs |= mask(_mm256_or_si256(_mm256_cmpeq_epi8(x, plus), _mm256_cmpeq_epi8(x, minus)), part);
            // The ten bytes before each byte are digits when the least of them is '0' or more
            // and the greatest '9' or less.
            __m256i least = at(p - 1), most = least;
#pragma GCC unroll 10
            for (unsigned back = 2; back <= 10; ++back) {
                const __m256i y = at(p - back);
                least = _mm256_min_epu8(least, y);
                most = _mm256_max_epu8(most, y);
            }
            const __m256i ten = within(least, most, zero, nine);
            const __m256i eleventh = at(p - 11);
            const __m256i eleven = within(eleventh, eleventh, zero, nine);
            const __m256i first = at(p - 10), second = at(p - 9), third = at(p - 8);
            const __m256i from_214 =
                _mm256_or_si256(_mm256_cmpgt_epi8(first, two),
                                _mm256_and_si256(_mm256_cmpeq_epi8(first, two),
                                                 _mm256_or_si256(_mm256_cmpgt_epi8(second, one),
                                                                 _mm256_and_si256(_mm256_cmpeq_epi8(second, one),
                                                                                  _mm256_cmpgt_epi8(third, three)))));
            block.eleven_digits_before |= mask(_mm256_and_si256(ten, eleven), part);
            block.ten_from_214_before |= mask(_mm256_andnot_si256(eleven, _mm256_and_si256(ten, from_214)), part);
        }
        return block;
    }

    [[gnu::always_inline]] static unsigned count(Mask x) { return static_cast<unsigned>(__builtin_popcountll(x)); }
};

} // namespace

PlainLines avx2_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most) {
    return block_plain_lines<Avx2Blocks>(buffer, next, filled, most);
}

std::size_t avx2_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled) {
    const __m256i line_feed = _mm256_set1_epi8('\n'), stop = _mm256_set1_epi8(0x1A);
    auto hits = [&](std::size_t from) {
        const __m256i bytes = Avx2Blocks::at(buffer + from);
        return _mm256_or_si256(_mm256_cmpeq_epi8(bytes, line_feed), _mm256_cmpeq_epi8(bytes, stop));
    };
    for (; at + 64 <= filled; at += 64) {
        const __m256i first = hits(at), second = hits(at + 32);
        if (!_mm256_testz_si256(_mm256_or_si256(first, second), _mm256_or_si256(first, second))) {
            const auto low = static_cast<std::uint32_t>(_mm256_movemask_epi8(first));
            if (low != 0)
                return at + lowest_bit(low);
            return at + 32 + lowest_bit(static_cast<std::uint32_t>(_mm256_movemask_epi8(second)));
        }
    }
    for (; at + 32 <= filled; at += 32)
        if (const auto found = static_cast<std::uint32_t>(_mm256_movemask_epi8(hits(at))))
            return at + lowest_bit(found);
    while (at < filled && buffer[at] != '\n' && buffer[at] != end_of_file_byte)
        ++at;
    return at;
}

} // namespace zelvarin
