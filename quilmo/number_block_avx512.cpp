// The AVX-512 form of the quick ways, for x86-64 processors with AVX-512 VBMI and VBMI2: the
// numbers of a 64-byte window converted eight at a time. Compares into mask registers give the
// window's white space, the bit instructions its token starts and ends, and compresses list
// where each token starts and ends. One byte permute (VBMI) then moves the digits of each of
// four numbers to the end of a 16-byte lane, and the multiply-adds of the SSSE3 form sum them,
// for two such registers at once. A window holds only whole tokens: it starts where the last
// token it could not hold starts, so one register holds every byte that a permute takes.
#if defined(__x86_64__)

#include "form_target.hpp"
#include "number_forms.hpp"

// GCC 12's AVX-512 intrinsics pass an undefined value as the source of the lanes that a mask
// leaves, and once they are inlined its uninitialized-value warnings take that for a read of an
// unset value, though every lane is written. The warnings are off for the headers' own lines only.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

namespace quilmo {

PROCESSOR_FORM_TARGET("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vbmi2,bmi,bmi2,lzcnt,popcnt")

namespace {

constexpr std::size_t window_size = 64;

// Bytes that each lane of a register repeats.
inline __m512i each_lane(char b0, char b1, char b2, char b3, char b4, char b5, char b6, char b7, char b8, char b9,
                         char b10, char b11, char b12, char b13, char b14, char b15) {
    return _mm512_broadcast_i32x4(_mm_setr_epi8(b0, b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15));
}

// The constants of the loop, made once a call. GCC makes each of them again in every window, a
// broadcast from a general register each; as an empty asm's operands they can only be kept in
// registers (docs/benchmarks.md, "quilmo's AVX-512 read form").
struct Constants {
    __m512i white_of_low_half, zero, nine, one, minus, plus, sixteen_back, tens, hundreds, ten_thousands,
        hundred_million, half_range, high_halves, nothing;
};

template <class... Values>
inline void keep_in_registers(Values &...values) {
    (..., [](__m512i &value) { __asm__("" : "+v"(value)); }(values));
}

// One bit for each white space byte.
inline std::uint64_t white_of(__m512i bytes, const Constants &c) {
    return _mm512_cmpeq_epi8_mask(_mm512_shuffle_epi8(c.white_of_low_half, bytes), bytes);
}

// The magnitudes of up to eight numbers of a window: each of the sixteen bytes of a lane takes
// the byte 16 places before the end of its number, and keeps it where that is at or after the
// number's first digit. lanes names, for each lane, the number whose digits it takes (all its
// bytes the same); ends and first_digits list each number's end and first digit.
inline __m512i digits_of(__m512i lanes, __m512i ends, __m512i first_digits, __m512i values, const Constants &c) {
    const __m512i at = _mm512_add_epi8(_mm512_permutexvar_epi8(lanes, ends), c.sixteen_back);
    const __mmask64 kept = _mm512_cmpge_epi8_mask(at, _mm512_permutexvar_epi8(lanes, first_digits));
    const __m512i digits = _mm512_maskz_permutexvar_epi8(kept, at, values);
    // Pairs, then fours of digits in each 32-bit word, as the SSSE3 form sums them.
    return _mm512_madd_epi16(_mm512_maddubs_epi16(digits, c.tens), c.hundreds);
}

// The values of eight numbers, one to a 64-bit lane, in order: the even ones' digits in lanes,
// the odd ones' in odd_lanes. Their fours are packed side by side (four digits fit 16 bits),
// summed to eights, and the high eight digits taken times 10^8 with the low eight added.
inline __m512i values_of(__m512i lanes, __m512i odd_lanes, __m512i ends, __m512i first_digits, __m512i values,
                         __mmask8 negative, const Constants &c) {
    const __m512i fours = _mm512_packs_epi32(digits_of(lanes, ends, first_digits, values, c),
                                             digits_of(odd_lanes, ends, first_digits, values, c));
    const __m512i eights = _mm512_madd_epi16(fours, c.ten_thousands);
    const __m512i magnitudes =
        _mm512_add_epi64(_mm512_mul_epu32(eights, c.hundred_million), _mm512_srli_epi64(eights, 32));
    return _mm512_mask_sub_epi64(magnitudes, negative, c.nothing, magnitudes);
}

// The index of the n-th set bit of bits (n counted from 0).
inline unsigned place_of(std::uint64_t bits, unsigned n) {
    return static_cast<unsigned>(_tzcnt_u64(_pdep_u64(std::uint64_t{1} << n, bits)));
}

// The number whose first byte is at, as read_one describes it: the sixteen bytes from there, of
// which the digits are moved to the end of the lane by one permute.
inline const char *read_at(const char *at, std::int32_t &target) {
    const __m128i values = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), _mm_set1_epi8('0'));
    const unsigned negative = *at == '-';
    const unsigned sign = negative | (*at == '+');
    // Bit 16 stops the count when all sixteen bytes are digits.
    const unsigned not_digits = (_mm_cmpgt_epu8_mask(values, _mm_set1_epi8(9)) | 0x10000u) >> sign;
    const unsigned count = _tzcnt_u32(not_digits);
    if (count - 1 >= 10) // none, or eleven or more
        return nullptr;
    const __m128i from_end =
        _mm_add_epi8(_mm_setr_epi8(-16, -15, -14, -13, -12, -11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1),
                     _mm_set1_epi8(static_cast<char>(sign + count)));
    const __m128i aligned =
        _mm_maskz_permutexvar_epi8(static_cast<__mmask16>(0xFFFFu << (16 - count)), from_end, values);
    const __m128i pairs =
        _mm_maddubs_epi16(aligned, _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1));
    const __m128i fours = _mm_madd_epi16(pairs, _mm_set1_epi32(1 << 16 | 100));
    const __m128i eights = _mm_madd_epi16(_mm_packs_epi32(fours, fours), _mm_set1_epi32(1 << 16 | 10000));
    const auto high = static_cast<std::uint32_t>(_mm_cvtsi128_si32(eights));
    const auto low = static_cast<std::uint32_t>(_mm_extract_epi32(eights, 1));
    // Ten digits leave at most 99 above the low eight; 21 and more are out of range anyway.
    const std::uint32_t magnitude = high * 100000000u + low;
    if (high > 21 || magnitude > 0x7FFFFFFFu + negative)
        return nullptr;
    target = static_cast<std::int32_t>(negative ? 0u - magnitude : magnitude);
    return at + sign + count;
}

// The whole tokens of a window as numbers, in the window's order.
struct WindowNumbers {
    std::uint64_t starts, ends; // each token's first byte, and the white space byte after it
    std::uint64_t negative;     // by number: whether it starts with '-'
    std::uint64_t whole;        // the tokens that end in the window
    std::uint64_t read;         // of them, those from the first on that the quick way reads
    __m512i end_places, first_digits, values;
};

// The numbers of the window of bytes, whose white space is white.
[[gnu::always_inline]] inline WindowNumbers numbers_of(__m512i bytes, std::uint64_t white, __m512i places,
                                                       const Constants &c) {
    const std::uint64_t token = ~white;
    const std::uint64_t starts = token & ~(token << 1);
    const std::uint64_t ends = white & token << 1; // the white space byte after each token
    const __m512i values = _mm512_sub_epi8(bytes, c.zero);
    const std::uint64_t digits = _mm512_cmple_epu8_mask(values, c.nine);
    const std::uint64_t signs = _mm512_cmpeq_epi8_mask(bytes, c.minus) | _mm512_cmpeq_epi8_mask(bytes, c.plus);
    const std::uint64_t minus = _mm512_cmpeq_epi8_mask(bytes, c.minus);
    // A byte that is none of white space, a digit or a sign that starts a token spoils its
    // token. Its bit added to the tokens' bits carries through the rest of the token and sets
    // the bit of the white space byte after it.
    const std::uint64_t spoilt = token & ~digits & ~(starts & signs);
    const std::uint64_t spoilt_ends = (token + spoilt) & white;
    const std::uint64_t signed_numbers = _pext_u64(signs, starts);
    const __m512i start_places = _mm512_maskz_compress_epi8(starts, places);
    const __m512i end_places = _mm512_maskz_compress_epi8(ends, places);
    const __m512i first_digits = _mm512_mask_add_epi8(start_places, signed_numbers, start_places, c.one);
    // Past the last whole token both lists hold zeros, or the start of the token the window
    // cuts: a count of 0 or from 192 up, which is no count of one to ten digits.
    const __m512i digit_counts = _mm512_sub_epi8(end_places, first_digits);
    const std::uint64_t good =
        _mm512_cmple_epu8_mask(_mm512_sub_epi8(digit_counts, c.one), c.nine) & ~_pext_u64(spoilt_ends, ends);
    const std::uint64_t whole = _mm_popcnt_u64(ends);
    std::uint64_t read = _tzcnt_u64(~good);
    if (read > whole)
        read = whole;
    return {starts, ends, _pext_u64(minus, starts), whole, read, end_places, first_digits, values};
}

// The loop's constants, made once a call.
[[gnu::always_inline]] inline Constants make_constants() {
    return {
        // For each low half of a byte, the white space byte that has it, or a byte that has
        // another (a byte with its top bit set gets 0): each white space byte has a low half of
        // its own.
        .white_of_low_half = each_lane(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0),
        .zero = _mm512_set1_epi8('0'),
        .nine = _mm512_set1_epi8(9),
        .one = _mm512_set1_epi8(1),
        .minus = _mm512_set1_epi8('-'),
        .plus = _mm512_set1_epi8('+'),
        .sixteen_back = each_lane(-16, -15, -14, -13, -12, -11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1),
        // The multiply-adds' place values.
        .tens = each_lane(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1),
        .hundreds = _mm512_set1_epi32(1 << 16 | 100),
        .ten_thousands = _mm512_set1_epi32(1 << 16 | 10000),
        .hundred_million = _mm512_set1_epi64(100000000),
        .half_range = _mm512_set1_epi64(std::int64_t{1} << 31),
        .high_halves = _mm512_set1_epi64(static_cast<std::int64_t>(0xFFFFFFFF00000000u)),
        .nothing = _mm512_setzero_si512(),
    };
}

} // namespace

const char *avx512_read_one(const char *at, std::int32_t &target) { return read_at(at, target); }

BlockRun avx512_read_block(const char *buffer, std::size_t next, std::size_t filled, std::int32_t *targets,
                           std::size_t most) {
    const char *const end = buffer + filled;
    const char *window = buffer + next;
    std::size_t taken = 0;
    const __m512i places =
        _mm512_set_epi8(63, 62, 61, 60, 59, 58, 57, 56, 55, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 43, 42, 41, 40,
                        39, 38, 37, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16,
                        15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    // Lane l of the first register of a group of eight takes number 2l, of the second 2l + 1.
    constexpr long long each_byte = 0x0101010101010101;
    const __m512i lane_numbers = _mm512_set_epi64(6 * each_byte, 6 * each_byte, 4 * each_byte, 4 * each_byte,
                                                  2 * each_byte, 2 * each_byte, 0, 0);
    const __m512i odd_lane_numbers = _mm512_add_epi8(lane_numbers, _mm512_set1_epi8(1));
    Constants c = make_constants();
    keep_in_registers(c.white_of_low_half, c.zero, c.nine, c.one, c.minus, c.plus, c.sixteen_back, c.tens, c.hundreds,
                      c.ten_thousands, c.hundred_million, c.half_range, c.high_halves, c.nothing);
    // A window starts at a token's first byte or at white space: nothing before it is part of
    // a token that starts in it.
    while (taken < most && end - window >= static_cast<std::ptrdiff_t>(window_size)) {
        const __m512i bytes = _mm512_loadu_si512(window);
        const std::uint64_t white = white_of(bytes, c);
        if (white == 0)
            break; // a token of 64 bytes or more, which is no number for the quick ways
        const WindowNumbers w = numbers_of(bytes, white, places, c);
        std::uint64_t read = w.read;
        if (read > most - taken)
            read = most - taken;
        const std::uint64_t negative = w.negative;
        const std::uint64_t starts = w.starts, ends = w.ends, whole = w.whole;
        const __m512i end_places = w.end_places, first_digits = w.first_digits, values = w.values;
        for (std::uint64_t group = 0; group < read; group += 8) {
            const __m512i group_at = _mm512_set1_epi8(static_cast<char>(group));
            const __m512i numbers =
                values_of(_mm512_add_epi8(lane_numbers, group_at), _mm512_add_epi8(odd_lane_numbers, group_at),
                          end_places, first_digits, values, static_cast<__mmask8>(negative >> group), c);
            // In range where adding 2^31 leaves the high 32 bits clear.
            const std::uint64_t out_of_range =
                _mm512_test_epi64_mask(_mm512_add_epi64(numbers, c.half_range), c.high_halves);
            std::uint64_t stored = read - group < 8 ? read - group : 8;
            if (const std::uint64_t first_out = _tzcnt_u64(out_of_range); first_out < stored) {
                stored = first_out;
                read = group + stored;
            }
            _mm512_mask_storeu_epi32(targets + taken + group, static_cast<__mmask16>(_bzhi_u32(0xFF, stored)),
                                     _mm512_castsi256_si512(_mm512_cvtepi64_epi32(numbers)));
        }
        taken += read;
        if (taken == most)
            return {taken, static_cast<std::size_t>(window - buffer) + place_of(ends, static_cast<unsigned>(read - 1))};
        if (read < whole) // a token that is not for the quick ways: the general way reads it whole
            return {taken, static_cast<std::size_t>(window - buffer) + place_of(starts, static_cast<unsigned>(read))};
        // On from the first byte of the token the window cuts, or past the window.
        window += window_size - _lzcnt_u64(white);
    }
    return {taken, static_cast<std::size_t>(window - buffer)};
}

PROCESSOR_FORM_TARGET_END

extern constinit const ReadForm avx512_read_form = {
    .name = "avx512", .needs = form_needs, .read_one = avx512_read_one, .read_block = avx512_read_block};

} // namespace quilmo

#endif
