// The AVX-512 form of the x86-64 build (the 32-bit build has its own, cell_scan_avx512_masks.cpp):
// the bits of each block found by compares straight into mask registers, the lines decided by
// cell_scan_blocks.hpp; long rests searched 64 bytes a step, the last piece by a masked load that
// touches nothing past the bytes filled. Compiled for AVX-512F, BW and VL and the bit instructions
// (BMI1, BMI2, LZCNT, POPCNT); run only where the processor has them all and the system saves the
// mask registers.
#include "cell_scan_blocks.hpp"
#include "cell_scan_forms.hpp"

#include <immintrin.h>

namespace zelvarin {
namespace {

__mmask64 line_ends_in(__m512i bytes) {
    return _mm512_cmpeq_epu8_mask(bytes, _mm512_set1_epi8('\n')) |
           _mm512_cmpeq_epu8_mask(bytes, _mm512_set1_epi8(0x1A));
}

struct Avx512Blocks {
    using Mask = std::uint64_t;
    // The doubling of the digits' bits costs less than compares of the bytes before each byte.
    static constexpr bool looks_back = false;

    [[gnu::always_inline]] static BlockBits<Mask> load(const unsigned char *bytes) {
        auto equal = [](__mmask64 in, __m512i a, char c) {
            return _mm512_mask_cmpeq_epu8_mask(in, a, _mm512_set1_epi8(c));
        };
        auto above = [](__mmask64 in, __m512i a, char c) {
            return _mm512_mask_cmpgt_epu8_mask(in, a, _mm512_set1_epi8(c));
        };
        auto up_to = [](__mmask64 in, __m512i a, char c) {
            return _mm512_mask_cmple_epu8_mask(in, a, _mm512_set1_epi8(c));
        };
        const __mmask64 all = ~__mmask64{0};
        const __m512i x = _mm512_loadu_si512(bytes);
        BlockBits<Mask> block{};
        block.line_feeds = equal(all, x, '\n');
        block.stops = equal(all, x, 0x1A);
        block.blanks = up_to(all, x, 0x20);
        block.digits = up_to(all, _mm512_sub_epi8(x, _mm512_set1_epi8('0')), 9);
        block.signs = equal(all, x, '+') | equal(all, x, '-');
        // Whether the two bytes before each byte and the byte itself are "214" or above.
        const __m512i first = _mm512_loadu_si512(bytes - 2), second = _mm512_loadu_si512(bytes - 1);
        const __mmask64 first_2 = equal(all, first, '2'), then_1 = equal(first_2, second, '1');
        block.from_214 = above(all, first, '2') | above(first_2, second, '1') | above(then_1, x, '3');
        return block;
    }

    [[gnu::always_inline]] static bool ends_a_line(const unsigned char *bytes) {
        return line_ends_in(_mm512_loadu_si512(bytes)) != 0;
    }

    [[gnu::always_inline]] static unsigned count(Mask x) { return static_cast<unsigned>(__builtin_popcountll(x)); }
};

} // namespace

PlainLines avx512_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most) {
    return block_plain_lines<Avx512Blocks>(buffer, next, filled, most);
}

std::size_t avx512_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled) {
    for (; at + 64 <= filled; at += 64)
        if (const __mmask64 found = line_ends_in(_mm512_loadu_si512(buffer + at)))
            return at + lowest_bit(static_cast<std::uint64_t>(found));
    if (at == filled)
        return at;
    const __mmask64 in_buffer = (std::uint64_t{1} << (filled - at)) - 1;
    const __mmask64 found = line_ends_in(_mm512_maskz_loadu_epi8(in_buffer, buffer + at)) & in_buffer;
    return found != 0 ? at + lowest_bit(static_cast<std::uint64_t>(found)) : filled;
}

} // namespace zelvarin
