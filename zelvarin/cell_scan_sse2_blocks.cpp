// The SSE2 form in blocks, for the 32-bit Windows build, whose base set SSE2 is: the bits of
// each block found 16 bytes to a compare, the lines decided by cell_scan_blocks.hpp. There it
// takes short lines half as fast again as the window form of cell_scan_sse2.cpp, whose 64-bit
// masks cost two words of work each; on x86-64 the window form is as fast on short lines and
// faster on long rests.
#include "cell_scan_blocks.hpp"
#include "cell_scan_forms.hpp"

#include <emmintrin.h>

namespace zelvarin {
namespace {

struct Sse2Blocks {
    using Mask = BlockMask;
    static constexpr bool looks_back = false;

    [[gnu::always_inline]] static __m128i at(const unsigned char *bytes) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    }
    [[gnu::always_inline]] static Mask mask(__m128i x, unsigned part) {
        return static_cast<Mask>(static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(x))) << (16 * part));
    }

    [[gnu::always_inline]] static bool ends_a_line(const unsigned char *bytes) {
        const __m128i line_feed = _mm_set1_epi8('\n'), stop = _mm_set1_epi8(0x1A);
        __m128i found = _mm_setzero_si128();
        for (unsigned part = 0; part < sizeof(Mask) * 8 / 16; ++part) {
            const __m128i x = at(bytes + 16 * part);
            found = _mm_or_si128(found, _mm_or_si128(_mm_cmpeq_epi8(x, line_feed), _mm_cmpeq_epi8(x, stop)));
        }
        return _mm_movemask_epi8(found) != 0;
    }

    [[gnu::always_inline]] static BlockBits<Mask> load(const unsigned char *bytes) {
        BlockBits<Mask> block{};
        const __m128i line_feed = _mm_set1_epi8('\n'), stop = _mm_set1_epi8(0x1A), blank = _mm_set1_epi8(0x20);
        const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
        const __m128i plus = _mm_set1_epi8('+'), minus = _mm_set1_epi8('-');
        const __m128i one = _mm_set1_epi8('1'), two = _mm_set1_epi8('2'), three = _mm_set1_epi8('3');
        for (unsigned part = 0; part < sizeof(Mask) * 8 / 16; ++part) {
            const unsigned char *p = bytes + 16 * part;
            const __m128i x = at(p), before = at(p - 1), two_before = at(p - 2);
            const __m128i value = _mm_sub_epi8(x, zero);
            const __m128i first_two = _mm_cmpeq_epi8(two_before, two), second_one = _mm_cmpeq_epi8(before, one);
            block.line_feeds |= mask(_mm_cmpeq_epi8(x, line_feed), part);
            block.stops |= mask(_mm_cmpeq_epi8(x, stop), part);
            block.blanks |= mask(_mm_cmpeq_epi8(_mm_min_epu8(x, blank), x), part);
            block.digits |= mask(_mm_cmpeq_epi8(_mm_min_epu8(value, nine), value), part);
            block.signs |= mask(_mm_or_si128(_mm_cmpeq_epi8(x, plus), _mm_cmpeq_epi8(x, minus)), part);
            block.from_214 |=
                mask(_mm_or_si128(
                         _mm_cmpgt_epi8(two_before, two),
                         _mm_and_si128(first_two, _mm_or_si128(_mm_cmpgt_epi8(before, one),
                                                               _mm_and_si128(second_one, _mm_cmpgt_epi8(x, three))))),
                     part);
        }
        return block;
    }

    // Without a population count instruction in the base set, the library call would cost more.
    [[gnu::always_inline]] static unsigned count(Mask x) {
        constexpr Mask ones = static_cast<Mask>(~Mask{0}) / 0xFF;
        x -= x >> 1 & ones * 0x55;
        x = (x & ones * 0x33) + (x >> 2 & ones * 0x33);
        x = (x + (x >> 4)) & ones * 0x0F;
        return static_cast<unsigned>(static_cast<Mask>(x * ones) >> (sizeof(Mask) * 8 - 8));
    }
};

} // namespace

PlainLines sse2_block_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled,
                                  std::uint64_t most) {
    return block_plain_lines<Sse2Blocks>(buffer, next, filled, most);
}

} // namespace zelvarin
