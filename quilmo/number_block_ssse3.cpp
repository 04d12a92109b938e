// The SSSE3 form of the quick ways, for x86 processors that have it: the white space of 64
// bytes found by a table shuffle and a compare, and each number taken from one 16-byte load,
// its digits moved to the end by a shuffle and summed by multiply-adds.
#if defined(__x86_64__) || defined(__i386__)

#include "form_target.hpp"
#include "number_forms.hpp"

#include <bit>
#include <tmmintrin.h>

namespace quilmo {

PROCESSOR_FORM_TARGET("ssse3")

namespace {

// shuffles.of[n][s] moves bytes s to s+n-1 of a load to bytes 16-n to 15 and clears the
// others: the n digits after a sign (s = 1) or none (s = 0), to the end.
struct alignas(16) Shuffles {
    unsigned char of[11][2][16];
};

constexpr Shuffles make_shuffles() {
    Shuffles shuffles{};
    for (int n = 0; n <= 10; ++n)
        for (int s = 0; s < 2; ++s)
            for (int i = 0; i < 16; ++i)
                shuffles.of[n][s][i] = i >= 16 - n ? static_cast<unsigned char>(s + i - (16 - n)) : 0x80;
    return shuffles;
}

constexpr Shuffles shuffles = make_shuffles();

// The number whose first byte is token, as read_one describes it; after gets the byte after
// its digits.
[[gnu::always_inline]] inline bool read_at(const char *token, std::int32_t &target, const char *&after) {
    const __m128i values = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(token)), _mm_set1_epi8('0'));
    const __m128i digits = _mm_cmpeq_epi8(_mm_min_epu8(values, _mm_set1_epi8(9)), values);
    const unsigned negative = *token == '-';
    const unsigned sign = negative | (*token == '+');
    // Bit 16 stops the count when all sixteen bytes are digits.
    const unsigned not_digits = (static_cast<unsigned>(_mm_movemask_epi8(digits)) ^ 0x1FFFFu) >> sign;
    const unsigned count = static_cast<unsigned>(std::countr_zero(not_digits));
    if (count - 1 >= 10) // none, or eleven or more
        return false;
    const __m128i aligned =
        _mm_shuffle_epi8(values, _mm_load_si128(reinterpret_cast<const __m128i *>(shuffles.of[count][sign])));
    const __m128i pairs =
        _mm_maddubs_epi16(aligned, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
    // Four digits fit a 16-bit lane, so signed packing loses nothing.
    const __m128i eights =
        _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
    const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
    const auto low = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(eights, 4)));
    // Ten digits leave at most 99 above the low eight; 21 and more are out of range anyway,
    // and below that the sum fits 32 bits, which a 32-bit target counts in one register.
    const std::uint32_t magnitude = high * 100000000u + low;
    if (high > 21 || magnitude > 0x7FFFFFFFu + negative)
        return false;
    target = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
    after = token + sign + count;
    return true;
}

// The white space bits of a step are taken a machine word at a time: 64 bytes on a 64-bit
// target, 32 on a 32-bit one, whose 64-bit shifts and counts would go through the stack.
using Bits = std::size_t;
constexpr unsigned bits_size = 8 * sizeof(Bits);
static_assert(block_size % bits_size == 0);

// One bit for each white space byte of the bits_size from at, the first byte lowest.
[[gnu::always_inline]] inline Bits white_bits(const char *at) {
    Bits bits = 0;
    for (unsigned i = 0; i < bits_size / 16; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16 * i));
        // Each white space byte has a low half of its own: the table gives, for each low
        // half, the white byte that has it, or a byte that has another (a byte with its top
        // bit set gets 0).
        const __m128i white_of_low_half =
            _mm_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0);
        const __m128i white = _mm_cmpeq_epi8(_mm_shuffle_epi8(white_of_low_half, bytes), bytes);
        bits |= Bits{static_cast<std::uint16_t>(_mm_movemask_epi8(white))} << (16 * i);
    }
    return bits;
}

} // namespace

const char *ssse3_read_one(const char *at, std::int32_t &target) {
    const char *after = nullptr;
    return read_at(at, target, after) ? after : nullptr;
}

BlockRun ssse3_read_block(const char *buffer, std::size_t next, std::size_t filled, std::int32_t *targets,
                          std::size_t most) {
    const char *const end = buffer + filled;
    const char *block = buffer + next;
    std::int32_t *target = targets;
    std::int32_t *const targets_end = targets + most;
    // A number may start at next itself: whatever ended the one before is not part of it.
    Bits white_before = 1;
    for (; end - block >= block_room; block += block_size) {
        for (const char *part = block; part != block + block_size; part += bits_size) {
            const Bits white = white_bits(part);
            Bits starts = ~white & (white << 1 | white_before);
            white_before = white >> (bits_size - 1);
            while (starts != 0) {
                const char *token = part + std::countr_zero(starts);
                starts &= starts - 1;
                std::int32_t value;
                const char *after;
                if (!read_at(token, value, after) || !is_white(*after))
                    return {static_cast<std::size_t>(target - targets), static_cast<std::size_t>(token - buffer)};
                *target = value;
                if (++target == targets_end)
                    return {most, static_cast<std::size_t>(after - buffer)};
            }
        }
    }
    // A number read may run on into block: it ends at the first white space byte.
    if (white_before == 0)
        while (!is_white(*block))
            ++block;
    return {static_cast<std::size_t>(target - targets), static_cast<std::size_t>(block - buffer)};
}

PROCESSOR_FORM_TARGET_END

extern constinit const ReadForm ssse3_read_form = {
    .name = "ssse3", .needs = form_needs, .read_one = ssse3_read_one, .read_block = ssse3_read_block};

} // namespace quilmo

#endif
