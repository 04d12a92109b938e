#include "runtime.hpp"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

// The SSE2 form of the clean-line scan; ZELVARIN_PORTABLE_SCAN builds the form every other
// target (the 32-bit Windows build among them) runs, so that it is tested here too.
#if defined(__SSE2__) && !defined(ZELVARIN_PORTABLE_SCAN)
#define ZELVARIN_SSE2_SCAN 1
#include <emmintrin.h>
#endif

namespace zelvarin {
namespace {

constexpr unsigned char end_of_file_byte = 0x1A;

void fail_with_own_code(Runtime &runtime, int code) {
    runtime.pending_error = code;
    runtime.pending_error_from_system = false;
}

void fail_with_system_code(Runtime &runtime, int code) {
    runtime.pending_error = code;
    runtime.pending_error_from_system = true;
}

bool ensure_input_open(Runtime &runtime) {
    if (!runtime.input_open) {
        if (!runtime.platform->open_input(runtime.platform->context)) {
            fail_with_own_code(runtime, error_input_unavailable);
            return false;
        }
        runtime.input_open = true;
    }
    return true;
}

// The next input byte without consuming it, or -1 at the end of input or when the read
// failed (which is not sticky: the next call reads again).
int peek_input(Runtime &runtime) {
    if (runtime.end_of_input)
        return -1;
    if (runtime.input_next == runtime.input_filled) {
        int error = 0;
        long got = runtime.platform->read_input(runtime.platform->context, runtime.input_buffer,
                                                sizeof runtime.input_buffer, &error);
        if (got < 0) {
            fail_with_system_code(runtime, error);
            return -1;
        }
        if (got == 0) {
            runtime.end_of_input = true;
            return -1;
        }
        runtime.input_next = 0;
        runtime.input_filled = static_cast<std::size_t>(got);
    }
    auto byte = static_cast<unsigned char>(runtime.input_buffer[runtime.input_next]);
    if (byte == end_of_file_byte) {
        runtime.end_of_input = true;
        return -1;
    }
    return byte;
}

bool ensure_output_open(Runtime &runtime) {
    if (!runtime.output_open) {
        if (!runtime.platform->open_output(runtime.platform->context)) {
            fail_with_own_code(runtime, error_output_unavailable);
            return false;
        }
        runtime.output_open = true;
    }
    return true;
}

void flush_output(Runtime &runtime) {
    if (!runtime.output_open || runtime.output_filled == 0)
        return;
    int error = 0;
    std::size_t written =
        runtime.platform->write_output(runtime.platform->context, runtime.output_buffer, runtime.output_filled, &error);
    if (written < runtime.output_filled) {
        // A write that took fewer bytes without a reason from the system ran out of room.
        if (error != 0)
            fail_with_system_code(runtime, error);
        else
            fail_with_own_code(runtime, error_disk_full);
    }
    runtime.output_filled = 0;
}

void append_output(Runtime &runtime, const char *bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        runtime.output_buffer[runtime.output_filled++] = bytes[i];
        if (runtime.output_filled == sizeof runtime.output_buffer)
            flush_output(runtime);
    }
}

void close_standard_files(Runtime &runtime) {
    runtime.input_open = false;
    flush_output(runtime);
    runtime.output_open = false;
    // Standard error is written unbuffered: closing it leaves nothing to do.
}

int hex_digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Any token, from its first byte at input_next == at. Kept out of number_read so that the
// common case there needs no room for a gathered token.
[[gnu::noinline]] std::int32_t read_general_token(Runtime &runtime, std::size_t at) {
    // A token that runs past the end of the buffer is gathered piece by piece. The 33rd
    // byte stays unread and begins the next token.
    char gathered[max_token_length];
    std::size_t length = 0;
    const auto *buffer = reinterpret_cast<const unsigned char *>(runtime.input_buffer);
    const char *token = runtime.input_buffer + at;
    for (;;) {
        std::size_t start = runtime.input_next;
        std::size_t limit = std::min(runtime.input_filled - start, max_token_length - length);
        std::size_t taken = 0;
        while (taken < limit && buffer[start + taken] > 0x20)
            ++taken;
        runtime.input_next = start + taken;
        if (length == 0 && (taken < limit || taken == max_token_length)) {
            length = taken; // whole in the buffer
            break;
        }
        std::memcpy(gathered + length, runtime.input_buffer + start, taken);
        length += taken;
        token = gathered;
        if (length == max_token_length || taken < limit || peek_input(runtime) <= 0x20)
            break;
    }
    std::int32_t value = 0;
    if (!convert_number_token({token, length}, value)) {
        fail_with_own_code(runtime, error_invalid_number);
        return 0;
    }
    return value;
}

// A decimal token of exactly ten digits is in range when it is not above 2147483647, or
// 2147483648 after a '-': for digit strings of one length the byte order is the value order.
[[gnu::noinline]] bool ten_digits_fit(const unsigned char *digits, bool negative) {
    return std::memcmp(digits, negative ? "2147483648" : "2147483647", 10) <= 0;
}

// The first line feed or 0x1A from at on, or filled when there is none before it.
std::size_t find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled) {
#if defined(ZELVARIN_SSE2_SCAN)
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
#else
    // A word at a time: a byte equal to the one sought leaves a zero byte in the word's XOR.
    using Word = std::size_t;
    constexpr Word ones = ~Word{0} / 0xFF;
    constexpr Word highs = ones * 0x80;
    auto has_zero_byte = [](Word v) { return ((v - ones) & ~v & highs) != 0; };
    for (; at + sizeof(Word) <= filled; at += sizeof(Word)) {
        Word word;
        std::memcpy(&word, buffer + at, sizeof word);
        if (has_zero_byte(word ^ (ones * '\n')) || has_zero_byte(word ^ (ones * end_of_file_byte)))
            break;
    }
#endif
    while (at < filled && buffer[at] != '\n' && buffer[at] != end_of_file_byte)
        ++at;
    return at;
}

#if defined(ZELVARIN_SSE2_SCAN)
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

// Whether the line of the window from start up to end (its line feed, or the window's end
// for a line that runs on) is plain: a sign or none, one to ten digits within range, then
// end or a plain rest.
bool clean_line(const unsigned char *bytes, const Window &window, unsigned start, unsigned end) {
    const unsigned char first = bytes[start];
    const unsigned digits_from = start + (first == '-' || first == '+' ? 1 : 0);
    // The shift brings in zeros, so a run stops at the window's end at the latest.
    const auto run = static_cast<unsigned>(std::countr_zero(~window.digits >> digits_from));
    const unsigned after = digits_from + run;
    if (run - 1 >= 10 || (after != end && !plain_rest(bytes, after, end)))
        return false;
    return run < 10 || ten_digits_fit(bytes + digits_from, first == '-');
}
#endif

// How many digits follow from, eleven at most; 16 bytes from at must lie in the buffer.
std::size_t digit_run(const unsigned char *buffer, std::size_t from) {
#if defined(ZELVARIN_SSE2_SCAN)
    const __m128i value =
        _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(buffer + from)), _mm_set1_epi8('0'));
    const auto digits =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(value, _mm_set1_epi8(9)), value)));
    return std::min<std::size_t>(static_cast<std::size_t>(std::countr_zero(~digits)), 11);
#else
    std::size_t run = 0;
    while (run <= 10 && static_cast<unsigned>(buffer[from + run]) - '0' <= 9)
        ++run;
    return run;
#endif
}

// One line from at, where the sign, ten digits and the byte after them lie within the
// buffer (16 bytes for the SSE2 form): where the next line starts when the line is plain,
// otherwise 0.
std::size_t plain_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled) {
    const unsigned char first = buffer[at];
    const std::size_t digits_from = at + (first == '-' || first == '+' ? 1 : 0);
    const std::size_t run = digit_run(buffer, digits_from);
    std::size_t after = digits_from + run;
    if (run == 0 || run > 10 || (run == 10 && !ten_digits_fit(buffer + digits_from, first == '-')))
        return 0;
    if (buffer[after] != '\n') {
        if (buffer[after] > 0x20 || (after = find_line_end(buffer, after, filled)) == filled || buffer[after] != '\n')
            return 0;
    }
    return after + 1;
}

} // namespace

void console_mode(Runtime &runtime) { runtime.platform->console_mode(runtime.platform->context); }

void start_up(Runtime &runtime) {
    runtime.pending_error = 0;
    runtime.pending_error_from_system = false;
    runtime.input_open = false;
    runtime.end_of_input = false;
    runtime.input_next = 0;
    runtime.input_filled = 0;
    runtime.output_open = false;
    runtime.output_filled = 0;
}

bool convert_number_token(std::string_view token, std::int32_t &value) {
    std::size_t at = 0;
    bool negative = false;
    if (at < token.size() && (token[at] == '+' || token[at] == '-')) {
        negative = token[at] == '-';
        ++at;
    }
    bool hexadecimal = false;
    if (at < token.size() && (token[at] == '$' || token[at] == 'x' || token[at] == 'X')) {
        hexadecimal = true;
        at += 1;
    } else if (at + 1 < token.size() && token[at] == '0' && (token[at + 1] == 'x' || token[at + 1] == 'X')) {
        hexadecimal = true;
        at += 2;
    }
    if (at == token.size())
        return false;

    if (hexadecimal) {
        std::uint32_t bits = 0;
        int significant = 0;
        for (; at < token.size(); ++at) {
            int digit = hex_digit_value(token[at]);
            if (digit < 0)
                return false;
            if (significant > 0 || digit != 0)
                ++significant;
            if (significant > 8)
                return false;
            bits = (bits << 4) | static_cast<std::uint32_t>(digit);
        }
        if (negative)
            bits = 0u - bits;
        value = static_cast<std::int32_t>(bits);
        return true;
    }

    // The magnitude may reach 2^31 for the negative bound; anything above it cannot fit.
    std::uint64_t magnitude = 0;
    for (; at < token.size(); ++at) {
        char c = token[at];
        if (c < '0' || c > '9')
            return false;
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        if (magnitude > (std::uint64_t{1} << 31))
            return false;
    }
    if (!negative && magnitude > 0x7FFFFFFFu)
        return false;
    value = negative ? static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(magnitude))
                     : static_cast<std::int32_t>(magnitude);
    return true;
}

std::int32_t number_read(Runtime &runtime) {
    // An input that cannot be opened reads as its end; the next read tries again.
    if (!ensure_input_open(runtime))
        return 0;
    const auto *buffer = reinterpret_cast<const unsigned char *>(runtime.input_buffer);
    std::size_t at = runtime.input_next;
    for (;;) {
        while (at < runtime.input_filled && buffer[at] <= 0x20 && buffer[at] != end_of_file_byte)
            ++at;
        runtime.input_next = at;
        if (at < runtime.input_filled)
            break;
        if (peek_input(runtime) < 0)
            return 0;
        at = runtime.input_next;
    }
    if (buffer[at] == end_of_file_byte) {
        runtime.end_of_input = true;
        return 0;
    }

    // The common token, a short decimal number followed by its separator within the buffer,
    // is converted as it is scanned. Eleven digits at most keep the value within 64 bits and
    // the token far below 32 bytes; anything else takes the general way below.
    std::size_t end = at;
    bool negative = buffer[end] == '-';
    if (negative || buffer[end] == '+')
        ++end;
    const std::size_t digits = end;
    std::uint64_t magnitude = 0;
    for (unsigned digit;
         end < runtime.input_filled && end - digits < 11 && (digit = static_cast<unsigned>(buffer[end]) - '0') <= 9;
         ++end)
        magnitude = magnitude * 10 + digit;
    if (end > digits && end < runtime.input_filled && buffer[end] <= 0x20 &&
        magnitude <= (negative ? std::uint64_t{0x80000000} : std::uint64_t{0x7FFFFFFF})) {
        runtime.input_next = end;
        auto bits = static_cast<std::uint32_t>(magnitude);
        return static_cast<std::int32_t>(negative ? 0u - bits : bits);
    }

    return read_general_token(runtime, at);
}

void line_skip(Runtime &runtime) {
    if (!ensure_input_open(runtime) || runtime.end_of_input)
        return;
    const char *buffer = runtime.input_buffer;
    for (;;) {
        std::size_t at = runtime.input_next;
        const std::size_t filled = runtime.input_filled;
        // Most lines end within a few bytes; a long rest is searched with memchr, for the
        // line feed and then for a 0x1A before it (which ends the input there).
        for (const std::size_t near = std::min(filled, at + 16); at < near; ++at) {
            if (buffer[at] == '\n') {
                runtime.input_next = at + 1;
                return;
            }
            if (buffer[at] == static_cast<char>(end_of_file_byte)) {
                runtime.input_next = at;
                runtime.end_of_input = true;
                return;
            }
        }
        if (at < filled) {
            const void *line_feed = std::memchr(buffer + at, '\n', filled - at);
            std::size_t span = line_feed != nullptr
                                   ? static_cast<std::size_t>(static_cast<const char *>(line_feed) - (buffer + at))
                                   : filled - at;
            if (const void *stop = std::memchr(buffer + at, end_of_file_byte, span)) {
                runtime.input_next = static_cast<std::size_t>(static_cast<const char *>(stop) - buffer);
                runtime.end_of_input = true;
                return;
            }
            if (line_feed != nullptr) {
                runtime.input_next = at + span + 1;
                return;
            }
        }
        runtime.input_next = filled;
        if (peek_input(runtime) < 0)
            return;
    }
}

std::uint64_t clean_cell_lines(Runtime &runtime, std::uint64_t most) {
    if (!runtime.input_open || runtime.end_of_input)
        return 0;
    const auto *buffer = reinterpret_cast<const unsigned char *>(runtime.input_buffer);
    const std::size_t filled = runtime.input_filled;
    std::size_t at = runtime.input_next;
    std::uint64_t taken = 0;
#if defined(ZELVARIN_SSE2_SCAN)
    // A window of 64 bytes a step: the lines that end in it and are plain by its bits are
    // taken at once, every other one is decided on its own. Long lines go one by one without
    // windows, until a short one comes again.
    bool long_lines = false;
    while (taken < most && filled - at >= window_size) {
        if (long_lines) {
            const std::size_t end = plain_line_end(buffer, at, filled);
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
            if (!clean_line(bytes, window, done, end)) {
                runtime.input_next = at + done;
                return taken;
            }
            ++taken;
            done = end + 1;
            line_feeds &= line_feeds - 1;
            stops &= ~bits_below(done);
            if (taken == most || line_feeds == 0)
                break;
        }
        at += done;
    }
#else
    while (taken < most && filled - at >= 16) {
        const std::size_t end = plain_line_end(buffer, at, filled);
        if (end == 0)
            break;
        at = end;
        ++taken;
    }
#endif
    runtime.input_next = at;
    return taken;
}

void integer_write(Runtime &runtime, std::int32_t value) {
    if (!ensure_output_open(runtime))
        return;
    char digits[11];
    std::size_t start = sizeof digits;
    // Through unsigned, so the lowest value has a magnitude too.
    std::uint32_t magnitude = value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    do {
        digits[--start] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[--start] = '-';
    append_output(runtime, digits + start, sizeof digits - start);
}

void line_end_write(Runtime &runtime) {
    if (!ensure_output_open(runtime))
        return;
    append_output(runtime, "\r\n", 2);
    // Every line goes out at its end, whatever standard output is, so a reader waiting for
    // the reply gets it before it sends the final line.
    flush_output(runtime);
}

std::string error_message(int code, bool from_system, bool system_codes_have_messages) {
    if (!from_system || system_codes_have_messages) {
        switch (code) {
        case 2:
            return "File not found";
        case 3:
            return "Invalid filename";
        case 4:
            return "Too many open files";
        case 5:
            return "File access denied";
        case 100:
            return "Read beyond end of file";
        case 101:
            return "Disk full";
        case 106:
            return "Invalid numeric input";
        default:
            break;
        }
    }
    return "I/O error " + std::to_string(code);
}

bool report_pending_error(Runtime &runtime, std::uint32_t position) {
    if (runtime.pending_error == 0)
        return true;
    int code = runtime.pending_error;
    bool from_system = runtime.pending_error_from_system;
    runtime.pending_error = 0;

    flush_output(runtime);

    const Platform &platform = *runtime.platform;
    std::string message = error_message(code, from_system, platform.system_codes_have_messages);
    if (message.empty() || message.back() != '.')
        message += '.';
    char where[9];
    std::snprintf(where, sizeof where, "%08X", static_cast<unsigned>(position));
    std::string text = "Exception EInOutError in module " + platform.module_name(platform.context) + " at " + where +
                       ".\r\n" + message + "\r\n\r\n";
    platform.write_report(platform.context, text.data(), text.size());

    close_standard_files(runtime);
    return false;
}

int normal_end(Runtime &runtime) {
    close_standard_files(runtime);
    return 0;
}

} // namespace zelvarin
