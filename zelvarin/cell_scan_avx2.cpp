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

    static __m256i at(const unsigned char *bytes) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
    }
    static Mask mask(__m256i x, unsigned part) {
        return static_cast<Mask>(static_cast<Mask>(static_cast<std::uint32_t>(_mm256_movemask_epi8(x))) << (32 * part));
    }

    static bool ends_a_line(const unsigned char *bytes) {
        const __m256i line_feed = _mm256_set1_epi8('\n'), stop = _mm256_set1_epi8(0x1A);
        __m256i found = _mm256_setzero_si256();
        for (unsigned part = 0; part < sizeof(Mask) * 8 / 32; ++part) {
            const __m256i x = at(bytes + 32 * part);
            found =
                _mm256_or_si256(found, _mm256_or_si256(_mm256_cmpeq_epi8(x, line_feed), _mm256_cmpeq_epi8(x, stop)));
        }
        return !_mm256_testz_si256(found, found);
    }

    static BlockBits<Mask> load(const unsigned char *bytes) {
        BlockBits<Mask> block{};
        const __m256i line_feed = _mm256_set1_epi8('\n'), stop = _mm256_set1_epi8(0x1A);
        const __m256i blank = _mm256_set1_epi8(0x20), zero = _mm256_set1_epi8('0'), nine = _mm256_set1_epi8(9);
        const __m256i plus = _mm256_set1_epi8('+'), minus = _mm256_set1_epi8('-');
        const __m256i one = _mm256_set1_epi8('1'), two = _mm256_set1_epi8('2'), three = _mm256_set1_epi8('3');
        for (unsigned part = 0; part < sizeof(Mask) * 8 / 32; ++part) {
            const unsigned char *p = bytes + 32 * part;
            const __m256i x = at(p), before = at(p - 1), two_before = at(p - 2);
            const __m256i value = _mm256_sub_epi8(x, zero);
            const __m256i first_two = _mm256_cmpeq_epi8(two_before, two);
            const __m256i second_one = _mm256_cmpeq_epi8(before, one);
            block.line_feeds |= mask(_mm256_cmpeq_epi8(x, line_feed), part);
            block.stops |= mask(_mm256_cmpeq_epi8(x, stop), part);
            block.blanks |= mask(_mm256_cmpeq_epi8(_mm256_min_epu8(x, blank), x), part);
            block.digits |= mask(_mm256_cmpeq_epi8(_mm256_min_epu8(value, nine), value), part);
            block.signs |= mask(_mm256_or_si256(_mm256_cmpeq_epi8(x, plus), _mm256_cmpeq_epi8(x, minus)), part);
            block.from_214 |=
                mask(_mm256_or_si256(
                         _mm256_cmpgt_epi8(two_before, two),
                         _mm256_and_si256(first_two,
                                          _mm256_or_si256(_mm256_cmpgt_epi8(before, one),
                                                          _mm256_and_si256(second_one, _mm256_cmpgt_epi8(x, three))))),
                     part);
        }
        return block;
    }

    static unsigned count(Mask x) { return static_cast<unsigned>(__builtin_popcountll(x)); }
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
