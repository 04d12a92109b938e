// The AVX-512 form: the bits of each block found by compares straight into mask registers,
// the lines decided by cell_scan_blocks.hpp; long rests searched 64 bytes a step, the last
// piece by a masked load that touches nothing past the bytes filled. Compiled for AVX-512F,
// BW and VL and the bit instructions (BMI1, BMI2, LZCNT, POPCNT); run only where the
// processor has them all and the system saves the mask registers.
#include "cell_scan_blocks.hpp"
#include "cell_scan_forms.hpp"

#include <immintrin.h>

namespace zelvarin {
namespace {

struct Avx512Blocks {
    using Mask = BlockMask;

    // The compares of a block of 64 bytes, or of 32 for a target of 32-bit words.
    template <class Vector, class Bits>
    static BlockBits<Mask> load_with(const unsigned char *bytes) {
        Vector x, before, two_before;
        if constexpr (sizeof(Mask) == 8) {
            x = _mm512_loadu_si512(bytes);
            before = _mm512_loadu_si512(bytes - 1);
            two_before = _mm512_loadu_si512(bytes - 2);
        } else {
            x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
            before = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes - 1));
            two_before = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes - 2));
        }
        auto each = [](char c) {
            if constexpr (sizeof(Mask) == 8)
                return _mm512_set1_epi8(c);
            else
                return _mm256_set1_epi8(c);
        };
        auto equal = [](Bits in, Vector a, Vector b) -> Bits {
            if constexpr (sizeof(Mask) == 8)
                return _mm512_mask_cmpeq_epu8_mask(in, a, b);
            else
                return _mm256_mask_cmpeq_epu8_mask(in, a, b);
        };
        auto above = [](Bits in, Vector a, Vector b) -> Bits {
            if constexpr (sizeof(Mask) == 8)
                return _mm512_mask_cmpgt_epu8_mask(in, a, b);
            else
                return _mm256_mask_cmpgt_epu8_mask(in, a, b);
        };
        auto up_to = [](Vector a, Vector b) -> Bits {
            if constexpr (sizeof(Mask) == 8)
                return _mm512_cmple_epu8_mask(a, b);
            else
                return _mm256_cmple_epu8_mask(a, b);
        };
        Vector value;
        if constexpr (sizeof(Mask) == 8)
            value = _mm512_sub_epi8(x, each('0'));
        else
            value = _mm256_sub_epi8(x, each('0'));
        const auto all = static_cast<Bits>(~Mask{0});
        const Bits first_two = equal(all, two_before, each('2'));
        const Bits then_one = equal(first_two, before, each('1'));
        BlockBits<Mask> block;
        block.line_feeds = equal(all, x, each('\n'));
        block.stops = equal(all, x, each(0x1A));
        block.blanks = up_to(x, each(0x20));
        block.digits = up_to(value, each(9));
        block.signs = static_cast<Mask>(equal(all, x, each('+')) | equal(all, x, each('-')));
        block.from_214 = static_cast<Mask>(above(all, two_before, each('2')) | above(first_two, before, each('1')) |
                                           above(then_one, x, each('3')));
        return block;
    }

    static bool ends_a_line(const unsigned char *bytes);

    static BlockBits<Mask> load(const unsigned char *bytes) {
        if constexpr (sizeof(Mask) == 8)
            return load_with<__m512i, __mmask64>(bytes);
        else
            return load_with<__m256i, __mmask32>(bytes);
    }

    static unsigned count(Mask x) { return static_cast<unsigned>(__builtin_popcountll(x)); }
};

__mmask64 line_ends_in(__m512i bytes) {
    return _mm512_cmpeq_epu8_mask(bytes, _mm512_set1_epi8('\n')) |
           _mm512_cmpeq_epu8_mask(bytes, _mm512_set1_epi8(0x1A));
}

bool Avx512Blocks::ends_a_line(const unsigned char *bytes) {
    if constexpr (sizeof(Mask) == 8) {
        return line_ends_in(_mm512_loadu_si512(bytes)) != 0;
    } else {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
        return (_mm256_cmpeq_epu8_mask(x, _mm256_set1_epi8('\n')) |
                _mm256_cmpeq_epu8_mask(x, _mm256_set1_epi8(0x1A))) != 0;
    }
}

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
