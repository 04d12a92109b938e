// The run-time layer under zelvarin's entry routine: number read and line skip on standard
// input, integer and line-end writes on standard output, the input/output check with its
// error report, and the normal end. Plain functions over one Runtime value; every system
// call goes through its Platform.
#pragma once

#include "cell_scan.hpp"
#include "platform.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvarin {

inline constexpr std::size_t input_buffer_size = std::size_t{1} << 18;
inline constexpr std::size_t output_buffer_size = 128;
inline constexpr std::size_t max_token_length = 32;

// The layer's own error codes; any other code comes from the system.
inline constexpr int error_disk_full = 101;
inline constexpr int error_input_unavailable = 104;
inline constexpr int error_output_unavailable = 105;
inline constexpr int error_invalid_number = 106;

inline constexpr int error_exit_status = 1;

// The state of one run; start_up sets every field from pending_error to output_filled, and
// counts, so that one Runtime can run again.
struct Runtime {
    const Platform *platform = nullptr;

    // The last failure since the previous check; 0 when none.
    int pending_error;
    bool pending_error_from_system;

    bool input_open;
    // Sticky: no bytes, or the next byte is 0x1A (which is never consumed).
    bool end_of_input;
    std::size_t input_next;
    std::size_t input_filled;

    bool output_open;
    std::size_t output_filled;

    char input_buffer[input_buffer_size];
    char output_buffer[output_buffer_size];

    // Plain cell lines and line ends are found the way of this form.
    const ScanForm *scan = chosen_scan_form().form;
    // What the scan took since the start-up, for the tests.
    FastPathCounts counts;
};

void console_mode(Runtime &runtime);
// Leaves every standard file closed, to be opened by its first use.
void start_up(Runtime &runtime);

// Skips bytes up to 0x20 across lines and converts the next token of at most 32 bytes. At the
// end of input the result is 0 and nothing fails; a bad token leaves code 106 pending.
std::int32_t number_read(Runtime &runtime);
// Discards input through the next line feed or up to the end of input.
void line_skip(Runtime &runtime);
inline bool at_end_of_input(const Runtime &runtime) { return runtime.end_of_input; }
// Takes up to most cell lines straight from the buffer, each exactly as a number read and a
// line skip would, as long as they are plain: a short decimal number that is valid, then the
// line feed or a blank and a rest without 0x1A, all within the buffer. Returns how many it
// took and stops at the start of the first line that is anything else; such a line, or one
// that crosses a refill or starts near the buffer's end, is left to number_read and
// line_skip. None of them can fail. Inline, so that a line that is not plain costs one call.
inline std::uint64_t plain_cell_lines(Runtime &runtime, std::uint64_t most) {
    if (!runtime.input_open || runtime.end_of_input)
        return 0;
    const PlainLines lines = runtime.scan->plain_lines(reinterpret_cast<const unsigned char *>(runtime.input_buffer),
                                                       runtime.input_next, runtime.input_filled, most, runtime.counts);
    runtime.input_next = lines.next;
    return lines.taken;
}

void integer_write(Runtime &runtime, std::int32_t value);
// Ends the line with CR LF and writes out everything buffered.
void line_end_write(Runtime &runtime);

// True when nothing is pending. Otherwise makes the error report naming position, closes the
// standard files and returns false: the run is over, with error_exit_status.
bool report_pending_error(Runtime &runtime, std::uint32_t position);
inline bool io_check(Runtime &runtime, std::uint32_t position) {
    return runtime.pending_error == 0 || report_pending_error(runtime, position);
}

// Closes the standard files (buffered output is written out, failures are not reported) and
// gives the exit status 0.
int normal_end(Runtime &runtime);

// A number token: an optional sign, then decimal digits within the signed 32-bit range, or a
// '$', 'x', 'X', '0x' or '0X' prefix and up to eight significant hexadecimal digits, taken
// as 32 signed bits. Returns false for anything else.
bool convert_number_token(std::string_view token, std::int32_t &value);

// A message of the report, held in place so that a report needs no storage that could be
// missing; the longest is "I/O error -2147483648".
struct ErrorMessage {
    char text[32];
};
// The report's message for a code, without its full stop.
ErrorMessage error_message(int code, bool from_system, bool system_codes_have_messages);

} // namespace zelvarin
