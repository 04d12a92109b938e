#include "runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace zelvarin {
namespace {

void fail_with_own_code(Runtime &runtime, int code) {
    runtime.pending_error = code;
    runtime.pending_error_from_system = false;
}

void fail_with_system_code(Runtime &runtime, int code) {
    runtime.pending_error = code;
    runtime.pending_error_from_system = true;
}

// A standard file is opened by its first use; when it cannot be, code is pending and the next
// use tries again.
bool ensure_open(Runtime &runtime, bool &open, bool (*open_file)(void *context), int code) {
    if (!open) {
        if (!open_file(runtime.platform->context)) {
            fail_with_own_code(runtime, code);
            return false;
        }
        open = true;
    }
    return true;
}

bool ensure_input_open(Runtime &runtime) {
    return ensure_open(runtime, runtime.input_open, runtime.platform->open_input, error_input_unavailable);
}

bool ensure_output_open(Runtime &runtime) {
    return ensure_open(runtime, runtime.output_open, runtime.platform->open_output, error_output_unavailable);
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

// Writes the buffer out, write after write while each takes some of it. A write that takes
// nothing without a reason from the system has no room, and it is not tried again: on a
// handle that never takes a byte that would never end.
void flush_output(Runtime &runtime) {
    if (!runtime.output_open || runtime.output_filled == 0)
        return;
    const Platform &platform = *runtime.platform;
    for (std::size_t done = 0; done < runtime.output_filled;) {
        int error = 0;
        const std::size_t written =
            platform.write_output(platform.context, runtime.output_buffer + done, runtime.output_filled - done, &error);
        if (written == 0) {
            if (error != 0)
                fail_with_system_code(runtime, error);
            else
                fail_with_own_code(runtime, error_disk_full);
            break;
        }
        done += written;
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

// The report's text, in room for the longest: a module name the system allows (at most 260
// bytes) and every fixed part. Anything longer is cut off.
struct ReportText {
    char bytes[512];
    std::size_t size = 0;
};

void add(ReportText &text, const char *piece) {
    const std::size_t length = std::min(std::strlen(piece), sizeof text.bytes - text.size);
    std::memcpy(text.bytes + text.size, piece, length);
    text.size += length;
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
    runtime.counts = {};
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
    const auto *buffer = reinterpret_cast<const unsigned char *>(runtime.input_buffer);
    for (;;) {
        const std::size_t filled = runtime.input_filled;
        const std::size_t at = runtime.input_next;
        // The scan form's search, for the line feed or a 0x1A before it; most lines end right
        // where the number read stopped, which one byte settles without a call.
        const std::size_t end =
            at < filled && buffer[at] == '\n' ? at : runtime.scan->find_line_end(buffer, at, filled);
        if (end < filled) {
            // A 0x1A before the line feed ends the input where it stands.
            if (buffer[end] == '\n') {
                runtime.input_next = end + 1;
            } else {
                runtime.input_next = end;
                runtime.end_of_input = true;
            }
            return;
        }
        runtime.input_next = filled;
        if (peek_input(runtime) < 0)
            return;
    }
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

ErrorMessage error_message(int code, bool from_system, bool system_codes_have_messages) {
    const char *fixed = nullptr;
    if (!from_system || system_codes_have_messages) {
        switch (code) {
        case 2:
            fixed = "File not found";
            break;
        case 3:
            fixed = "Invalid filename";
            break;
        case 4:
            fixed = "Too many open files";
            break;
        case 5:
            fixed = "File access denied";
            break;
        case 100:
            fixed = "Read beyond end of file";
            break;
        case 101:
            fixed = "Disk full";
            break;
        case 106:
            fixed = "Invalid numeric input";
            break;
        default:
            break;
        }
    }
    ErrorMessage message;
    if (fixed != nullptr)
        std::snprintf(message.text, sizeof message.text, "%s", fixed);
    else
        std::snprintf(message.text, sizeof message.text, "I/O error %d", code);
    return message;
}

bool report_pending_error(Runtime &runtime, std::uint32_t position) {
    if (runtime.pending_error == 0)
        return true;
    int code = runtime.pending_error;
    bool from_system = runtime.pending_error_from_system;
    runtime.pending_error = 0;

    flush_output(runtime);

    // The text is put together in place: a report needs no storage that could be missing.
    const Platform &platform = *runtime.platform;
    const ErrorMessage message = error_message(code, from_system, platform.system_codes_have_messages);
    const std::string name = platform.module_name(platform.context);
    char where[9];
    std::snprintf(where, sizeof where, "%08X", static_cast<unsigned>(position));
    ReportText text;
    add(text, "Exception EInOutError in module ");
    add(text, name.c_str());
    add(text, " at ");
    add(text, where);
    add(text, ".\r\n");
    add(text, message.text);
    const std::size_t message_length = std::strlen(message.text);
    if (message_length == 0 || message.text[message_length - 1] != '.')
        add(text, ".");
    add(text, "\r\n\r\n");
    platform.write_report(platform.context, text.bytes, text.size);

    close_standard_files(runtime);
    return false;
}

int normal_end(Runtime &runtime) {
    close_standard_files(runtime);
    return 0;
}

} // namespace zelvarin
