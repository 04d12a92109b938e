// Reads the signed decimal numbers of the query input in one forward pass through a buffer.
#pragma once

#include "byte_stream.hpp"
#include "fast_path_counts.hpp"

#include <cstddef>
#include <cstdint>

namespace quilmo {

struct ReadForm;

enum class ReadStatus {
    ok,
    end_of_input,  // nothing but white space up to the end
    not_a_number,  // a sign without digits, or a byte that cannot begin a number
    out_of_range,  // outside -2147483648 to 2147483647
    read_error,    // the source failed; NumberReader::read_errno holds the reason
    already_failed // an earlier read failed, so this one does too
};

struct TextPosition {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
};

// Once a read fails, the reader stays failed and every later read fails without looking
// at the input.
struct NumberReader {
    ByteSource source;
    char *buffer;
    std::size_t capacity;
    std::size_t next = 0;           // index of the next unread byte in buffer
    std::size_t filled = 0;         // bytes of buffer holding input
    std::uint64_t buffer_start = 0; // input offset of buffer[0]
    // Lines are counted only when a position is asked for, up to buffer[counted], and over
    // the rest of a buffer before it is refilled: the digit loop never looks for line ends.
    std::size_t counted = 0;
    std::uint64_t line = 1;
    std::uint64_t line_start = 0; // input offset of the first byte of the line of buffer[counted]
    bool failed = false;
    bool source_done = false;
    int read_errno = 0;
    // The form of the quick ways (number_forms.hpp); a new reader gets the best one here.
    const ReadForm *form = nullptr;
    // The reads that went the general way and the block way, for the tests.
    FastPathCounts counts;
};

NumberReader make_number_reader(ByteSource source, char *buffer, std::size_t capacity);

// Skips white space (blank, tab, line feed, carriage return, vertical tab, form feed), takes
// an optional sign and decimal digits. On success stores the number in target; on failure
// leaves target alone. where receives the position of the number's first byte, or of the
// place where the read failed.
ReadStatus read_number(NumberReader &reader, std::int32_t &target, TextPosition &where);

// Reads up to count numbers into targets[0] to targets[count - 1] and returns how many read.
// Fewer than count means a read failed: status and where tell why and where, as read_number
// would. Positions are worked out only then, so this is the fast way through a long input.
std::size_t read_numbers(NumberReader &reader, std::int32_t *targets, std::size_t count, ReadStatus &status,
                         TextPosition &where);

const char *describe(ReadStatus status);

} // namespace quilmo
