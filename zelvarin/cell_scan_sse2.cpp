// The SSE2 scan form: the bits of each block found 16 bytes to a compare, the lines decided by
// cell_scan_blocks.hpp. SSE2 is in the base set of x86-64 and of the 32-bit Windows build.
#if defined(__x86_64__) || defined(__i386__)

#include "cell_scan.hpp"
#include "form_target.hpp"

#include <cstring>
#include <emmintrin.h>
#include <type_traits>

// Turns blocks of input bytes into bit masks, one bit per byte, from which whole lines can be
// judged without a branch per byte. Sse2 supplies the SSE2 steps and the block_ templates drive
// them over the buffer. Its load classifies the bytes of a block in one pass, while ends_a_line
// and line_ends serve the search for a line's end. Sse2 keeps no state: position and limits come
// in as arguments.
PROCESSOR_FORM_TARGET("sse2")

#include "cell_scan_blocks.hpp"

namespace zelvarin {
namespace {

struct Sse2 {
    using Mask = WordMask;
    static constexpr bool looks_back = false;
    static constexpr bool finds_starts = false;
    // A 64-bit Mask takes four 16-byte parts, a 32-bit one two.
    static constexpr unsigned parts = sizeof(Mask) * 8 / 16;

    [[gnu::always_inline]] static __m128i load_at(const unsigned char *bytes) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    }
    // Byte i of a part lands at bit 16 * part + i, so byte 3 of part 1 is bit 19. Widening to Mask
    // before the shift keeps the upper parts from being lost.
    [[gnu::always_inline]] static Mask mask(__m128i x, unsigned part) {
        return static_cast<Mask>(static_cast<Mask>(static_cast<unsigned>(_mm_movemask_epi8(x))) << (16 * part));
    }
    [[gnu::always_inline]] static __m128i line_ends_of(__m128i x) {
        return _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')),
                            _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(end_of_file_byte))));
    }

    // Merges the parts before a single movemask, so it tells whether a line ends in the block but
    // not where; line_ends gives the places.
    [[gnu::always_inline]] static bool ends_a_line(const unsigned char *bytes) {
        __m128i found = _mm_setzero_si128();
        for (unsigned part = 0; part < parts; ++part)
            found = _mm_or_si128(found, line_ends_of(load_at(bytes + 16 * part)));
        return _mm_movemask_epi8(found) != 0;
    }

    [[gnu::always_inline]] static Mask line_ends(const unsigned char *bytes) {
        Mask found = 0;
        for (unsigned part = 0; part < parts; ++part)
            found |= mask(line_ends_of(load_at(bytes + 16 * part)), part);
        return found;
    }

    // Reads from two bytes before the block, so bytes - 2 must be readable too.
    [[gnu::always_inline]] static BlockBits<Mask> load(const unsigned char *bytes) {
        BlockBits<Mask> block{};
        const __m128i line_feed = _mm_set1_epi8('\n'), eof = _mm_set1_epi8(static_cast<char>(end_of_file_byte)),
                      blank = _mm_set1_epi8(0x20);
        const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
        const __m128i plus = _mm_set1_epi8('+'), minus = _mm_set1_epi8('-');
        const __m128i one = _mm_set1_epi8('1'), two = _mm_set1_epi8('2'), three = _mm_set1_epi8('3');
        for (unsigned part = 0; part < parts; ++part) {
            const unsigned char *p = bytes + 16 * part;
            const __m128i x = load_at(p), before = load_at(p - 1), two_before = load_at(p - 2);
            const __m128i value = _mm_sub_epi8(x, zero);
            const __m128i first_two = _mm_cmpeq_epi8(two_before, two), second_one = _mm_cmpeq_epi8(before, one);
            block.line_feeds |= mask(_mm_cmpeq_epi8(x, line_feed), part);
            block.end_of_file_bytes |= mask(_mm_cmpeq_epi8(x, eof), part);
            // SSE2 has no unsigned byte compare: min(x, limit) == x stands for x <= limit. Line
            // feeds therefore count as blanks too.
            block.blanks |= mask(_mm_cmpeq_epi8(_mm_min_epu8(x, blank), x), part);
            // Bytes below '0' wrap round to large values, as '/' to 0xFF, and fail the same test
            // against 9.
            block.digits |= mask(_mm_cmpeq_epi8(_mm_min_epu8(value, nine), value), part);
            block.signs |= mask(_mm_or_si128(_mm_cmpeq_epi8(x, plus), _mm_cmpeq_epi8(x, minus)), part);
            // Set at the third of three digits that read 214 or more: "214" passes by 4 > 3, "213"
            // does not. A ten-digit number with this bit clear is at most 2139999999, so it fits
            // without the exact compare. The compares are signed, and the bit means this only
            // where all three bytes are digits.
            block.from_214 |=
                mask(_mm_or_si128(
                         _mm_cmpgt_epi8(two_before, two),
                         _mm_and_si128(first_two, _mm_or_si128(_mm_cmpgt_epi8(before, one),
                                                               _mm_and_si128(second_one, _mm_cmpgt_epi8(x, three))))),
                     part);
        }
        block.lines = count(block.line_feeds);
        return block;
    }

    // Without a population count instruction in the base set, the library call would cost more.
    [[gnu::always_inline]] static unsigned count(Mask x) {
        constexpr Mask ones = static_cast<Mask>(~Mask{0}) / 0xFF;
        // Sums bits in pairs, then fours, then bytes: 0xFF becomes 0xAA, 0x44, 0x08.
        x -= x >> 1 & ones * 0x55;
        x = (x & ones * 0x33) + (x >> 2 & ones * 0x33);
        x = (x + (x >> 4)) & ones * 0x0F;
        // The product gathers all byte sums in the top byte, where even 64 fits.
        return static_cast<unsigned>(static_cast<Mask>(x * ones) >> (sizeof(Mask) * 8 - 8));
    }
};

} // namespace

PlainLines sse2_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most,
                            FastPathCounts &counts) {
    return block_plain_lines<Sse2>(buffer, next, filled, most, counts);
}

// The 32-bit x86 table pairs this search with sse2_block_plain_lines, so a change here reaches
// that form too.
std::size_t sse2_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled) {
    return block_find_line_end<Sse2>(buffer, at, filled);
}

PROCESSOR_FORM_TARGET_END

extern constinit const ScanForm sse2_scan_form = {.name = "sse2",
                                                  .needs = form_needs,
                                                  .block_size = 8 * sizeof(Sse2::Mask),
                                                  .hand_over = 0,
                                                  .plain_lines = sse2_plain_lines,
                                                  .find_line_end = sse2_find_line_end};

} // namespace zelvarin

#endif
