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

__mmask64 line_ends_in(__m512i bytes) {
    return _mm512_cmpeq_epu8_mask(bytes, _mm512_set1_epi8('\n')) |
           _mm512_cmpeq_epu8_mask(bytes, _mm512_set1_epi8(0x1A));
}

struct Avx512Blocks {
    using Mask = BlockMask;
    // The digits before each byte found by compares too on a 32-bit target, where the bit work
    // is short of registers; on a 64-bit one the doubling of the digits' bits costs less.
    static constexpr bool looks_back = sizeof(Mask) == 4;

    // The compares of a block of 64 bytes, or of 32 for a target of 32-bit words.
    template <class Vector, class Bits>
    [[gnu::always_inline]] static BlockBits<Mask> load_with(const unsigned char *bytes) {
        constexpr bool wide = sizeof(Mask) == 8;
        auto at = [](const unsigned char *p) -> Vector {
            if constexpr (wide)
                return _mm512_loadu_si512(p);
            else
                return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        };
        auto each = [](char c) -> Vector {
            if constexpr (wide)
                return _mm512_set1_epi8(c);
            else
                return _mm256_set1_epi8(c);
        };
        // Of the bytes where in has its bits, those equal to c, above c, up to c.
        auto equal = [](Bits in, Vector a, char c) -> Bits {
            if constexpr (wide)
                return _mm512_mask_cmpeq_epu8_mask(in, a, _mm512_set1_epi8(c));
            else
                return _mm256_mask_cmpeq_epu8_mask(in, a, _mm256_set1_epi8(c));
        };
        auto above = [](Bits in, Vector a, char c) -> Bits {
            if constexpr (wide)
                return _mm512_mask_cmpgt_epu8_mask(in, a, _mm512_set1_epi8(c));
            else
                return _mm256_mask_cmpgt_epu8_mask(in, a, _mm256_set1_epi8(c));
        };
        auto up_to = [](Bits in, Vector a, char c) -> Bits {
            if constexpr (wide)
                return _mm512_mask_cmple_epu8_mask(in, a, _mm512_set1_epi8(c));
            else
                return _mm256_mask_cmple_epu8_mask(in, a, _mm256_set1_epi8(c));
        };
        auto digits_of = [&](Bits in, Vector a) -> Bits {
            if constexpr (wide)
                return up_to(in, _mm512_sub_epi8(a, each('0')), 9);
            else
                return up_to(in, _mm256_sub_epi8(a, each('0')), 9);
        };
        const auto all = static_cast<Bits>(~Mask{0});
        const Vector x = at(bytes);
        BlockBits<Mask> block{};
        block.line_feeds = equal(all, x, '\n');
        block.stops = equal(all, x, 0x1A);
        block.blanks = up_to(all, x, 0x20);
        block.digits = digits_of(all, x);
        block.signs = static_cast<Mask>(equal(all, x, '+') | equal(all, x, '-'));
        if constexpr (looks_back) {
            // Digits in each of the ten and eleven bytes before each byte; the first three of
            // ten from "214" on.
            Bits ten = all;
#pragma GCC unroll 10
            for (unsigned back = 1; back <= 10; ++back)
                ten = digits_of(ten, at(bytes - back));
            const Bits eleven = digits_of(ten, at(bytes - 11));
            const Vector first = at(bytes - 10), second = at(bytes - 9), third = at(bytes - 8);
            const Bits first_2 = equal(all, first, '2'), then_1 = equal(first_2, second, '1');
            const Bits from_214 = above(all, first, '2') | above(first_2, second, '1') | above(then_1, third, '3');
            block.eleven_digits_before = eleven;
            block.ten_from_214_before = static_cast<Mask>(ten & ~eleven & from_214);
        } else {
            const Vector first = at(bytes - 2), second = at(bytes - 1);
            const Bits first_2 = equal(all, first, '2'), then_1 = equal(first_2, second, '1');
            block.from_214 =
                static_cast<Mask>(above(all, first, '2') | above(first_2, second, '1') | above(then_1, x, '3'));
        }
        return block;
    }

    [[gnu::always_inline]] static bool ends_a_line(const unsigned char *bytes) {
        if constexpr (sizeof(Mask) == 8) {
            return line_ends_in(_mm512_loadu_si512(bytes)) != 0;
        } else {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(bytes));
            return (_mm256_cmpeq_epu8_mask(x, _mm256_set1_epi8('\n')) |
                    _mm256_cmpeq_epu8_mask(x, _mm256_set1_epi8(0x1A))) != 0;
        }
    }

    [[gnu::always_inline]] static BlockBits<Mask> load(const unsigned char *bytes) {
        if constexpr (sizeof(Mask) == 8)
            return load_with<__m512i, __mmask64>(bytes);
        else
            return load_with<__m256i, __mmask32>(bytes);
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
