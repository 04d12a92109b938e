// The SSE2 scan form: 64 bytes of the buffer a step, the line feeds, digits and signs found
// with SSE2 and every line of the step checked from those bits at once; long lines one by one,
// their rests searched 64 bytes at a time.
#include "cell_scan_forms.hpp"
#include "cell_scan_line.hpp"

#include <algorithm>
#include <bit>
#include <emmintrin.h>

namespace zelvarin {
namespace {

constexpr unsigned window_size = 64;

// One bit for each of the 64 bytes from a place in the buffer.
struct Window {
    std::uint64_t line_feeds;
    std::uint64_t digits;
    std::uint64_t signs;
    std::uint64_t high_digits; // 2 to 9
};

std::uint64_t mask_of(const __m128i (&parts)[4]) {
    auto half = [&](int i) {
        return static_cast<std::uint32_t>(_mm_movemask_epi8(parts[i])) |
               static_cast<std::uint32_t>(_mm_movemask_epi8(parts[i + 1])) << 16;
    };
    return half(0) | std::uint64_t{half(2)} << 32;
}

Window window_at(const unsigned char *bytes) {
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_set1_epi8('0');
    const __m128i nine = _mm_set1_epi8(9);
    const __m128i one = _mm_set1_epi8(1);
    const __m128i minus = _mm_set1_epi8('-');
    const __m128i plus = _mm_set1_epi8('+');
    __m128i line_feeds[4], digits[4], signs[4], high_digits[4];
    for (int i = 0; i < 4; ++i) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * i));
        const __m128i value = _mm_sub_epi8(x, zero);
        line_feeds[i] = _mm_cmpeq_epi8(x, line_feed);
        digits[i] = _mm_cmpeq_epi8(_mm_min_epu8(value, nine), value);
        signs[i] = _mm_or_si128(_mm_cmpeq_epi8(x, minus), _mm_cmpeq_epi8(x, plus));
        high_digits[i] = _mm_and_si128(digits[i], _mm_cmpgt_epi8(value, one));
    }
    return {mask_of(line_feeds), mask_of(digits), mask_of(signs), mask_of(high_digits)};
}

std::uint64_t stops_in(const unsigned char *bytes) {
    const __m128i stop = _mm_set1_epi8(static_cast<char>(end_of_file_byte));
    __m128i stops[4];
    for (int i = 0; i < 4; ++i)
        stops[i] = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * i)), stop);
    return mask_of(stops);
}

// Without a population count instruction in the base set, the library call would cost more.
unsigned bits_set(std::uint64_t x) {
    x -= x >> 1 & 0x5555555555555555u;
    x = (x & 0x3333333333333333u) + (x >> 2 & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<unsigned>((x * 0x0101010101010101u) >> 56);
}

std::uint64_t bits_below(unsigned n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// The lines of the window that end at one of its line feeds and are surely plain by the bits
// alone: a sign or none, one to ten digits that cannot be out of range, the line feed. Gives
// a bit at every place where a line is not, so those before the first of them are plain.
std::uint64_t not_plain(const Window &window) {
    const std::uint64_t line_feeds = window.line_feeds;
    const std::uint64_t digits = window.digits;
    const std::uint64_t signs = window.signs;
    const std::uint64_t starts = line_feeds << 1 | 1;
    std::uint64_t runs = digits & digits >> 1;             // runs of 2
    runs &= runs >> 2;                                     // of 4
    runs &= runs >> 4;                                     // of 8
    runs &= runs >> 2;                                     // of 10
    return (~(digits | line_feeds | signs))                // a byte of another kind
           | (signs & ~starts)                             // a sign after the start
           | (starts & ~signs & ~digits)                   // no digit first
           | (signs << 1 & ~digits)                        // no digit after the sign
           | (runs & digits >> 10)                         // eleven digits or more
           | (runs & ~(digits << 1) & window.high_digits); // ten digits from a 2 on
}

// A rest after the token: it begins with a blank and holds no 0x1A up to end.
[[gnu::noinline]] bool plain_rest(const unsigned char *bytes, unsigned after, unsigned end) {
    return bytes[after] <= 0x20 && (stops_in(bytes) & bits_below(end) & ~bits_below(after)) == 0;
}

// Whether the line of the window from start up to end (its line feed) is plain: a sign or
// none, one to ten digits within range, then end or a plain rest.
bool plain_window_line(const unsigned char *bytes, const Window &window, unsigned start, unsigned end) {
    const unsigned char first = bytes[start];
    const unsigned digits_from = start + (first == '-' || first == '+' ? 1 : 0);
    // The shift brings in zeros, so a run stops at the window's end at the latest.
    const auto run = static_cast<unsigned>(std::countr_zero(~window.digits >> digits_from));
    const unsigned after = digits_from + run;
    if (run - 1 >= 10 || (after != end && !plain_rest(bytes, after, end)))
        return false;
    return run < 10 || ten_digits_fit(bytes + digits_from, first == '-');
}

// How many digits follow from, eleven at most; 16 bytes from there must lie in the buffer.
std::size_t digit_run(const unsigned char *buffer, std::size_t from) {
    const __m128i value =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(buffer + from)), _mm_set1_epi8('0'));
    const auto digits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value)));
    return std::min<std::size_t>(static_cast<std::size_t>(std::countr_zero(~digits)), 11);
}

} // namespace

std::size_t sse2_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled) {
    const __m128i line_feed = _mm_set1_epi8('\n');
    const __m128i stop = _mm_set1_epi8(static_cast<char>(end_of_file_byte));
    auto hits = [&](std::size_t from) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(buffer + from));
        return _mm_or_si128(_mm_cmpeq_epi8(bytes, line_feed), _mm_cmpeq_epi8(bytes, stop));
    };
    // Long rests go 64 bytes a step, near the end of the buffer 16.
    for (; at + 64 <= filled; at += 64) {
        const __m128i first = hits(at), second = hits(at + 16), third = hits(at + 32), fourth = hits(at + 48);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(first, second), _mm_or_si128(third, fourth))) != 0) {
            const std::uint64_t found = (static_cast<std::uint32_t>(_mm_movemask_epi8(first)) |
                                         static_cast<std::uint32_t>(_mm_movemask_epi8(second)) << 16) |
                                        std::uint64_t{static_cast<std::uint32_t>(_mm_movemask_epi8(third)) |
                                                      static_cast<std::uint32_t>(_mm_movemask_epi8(fourth)) << 16}
                                            << 32;
            return at + static_cast<std::size_t>(std::countr_zero(found));
        }
    }
    for (; at + 16 <= filled; at += 16) {
        if (unsigned found = static_cast<unsigned>(_mm_movemask_epi8(hits(at))))
            return at + static_cast<std::size_t>(std::countr_zero(found));
    }
    while (at < filled && buffer[at] != '\n' && buffer[at] != end_of_file_byte)
        ++at;
    return at;
}

PlainLines sse2_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most) {
    std::size_t at = next;
    std::uint64_t taken = 0;
    std::uint64_t steps = 0;
    // A window of 64 bytes a step: the lines that end in it and are plain by its bits are
    // taken at once, every other one is decided on its own. Long lines go one by one without
    // windows, until a short one comes again.
    bool long_lines = false;
    while (taken < most && filled - at >= window_size) {
        ++steps;
        if (long_lines) {
            const std::size_t end = plain_line_end<digit_run, sse2_find_line_end>(buffer, at, filled);
            if (end == 0)
                break;
            long_lines = end - at > window_size;
            at = end;
            ++taken;
            continue;
        }
        const unsigned char *bytes = buffer + at;
        const Window window = window_at(bytes);
        std::uint64_t line_feeds = window.line_feeds;
        if (line_feeds == 0) {
            long_lines = true;
            continue;
        }
        std::uint64_t stops = not_plain(window);
        unsigned done = 0; // bytes of the window taken
        for (;;) {
            std::uint64_t plain =
                stops != 0 ? line_feeds & bits_below(static_cast<unsigned>(std::countr_zero(stops))) : line_feeds;
            if (plain != 0) {
                unsigned count = bits_set(plain);
                // Near the last cell the lines beyond it stay for the probe count.
                for (; count > most - taken; --count)
                    plain &= ~(std::uint64_t{1} << (63 - std::countl_zero(plain)));
                done = static_cast<unsigned>(64 - std::countl_zero(plain));
                taken += count;
                line_feeds &= ~bits_below(done);
                if (taken == most)
                    break;
            }
            if (line_feeds == 0)
                break;
            const auto end = static_cast<unsigned>(std::countr_zero(line_feeds));
            ++steps;
            if (!plain_window_line(bytes, window, done, end))
                return {taken, at + done, steps};
            ++taken;
            done = end + 1;
            line_feeds &= line_feeds - 1;
            stops &= ~bits_below(done);
            if (taken == most || line_feeds == 0)
                break;
        }
        at += done;
    }
    return {taken, at, steps};
}

} // namespace zelvarin
