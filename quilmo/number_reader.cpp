#include "number_reader.hpp"

#include <cerrno>

namespace quilmo {
namespace {

// Makes sure an unread byte is in the buffer; false at the end of the input or on an error.
bool have_byte(NumberReader &reader) {
    if (reader.next < reader.filled)
        return true;
    if (reader.source_done)
        return false;
    reader.buffer_start += reader.filled;
    reader.next = 0;
    reader.filled = 0;
    std::uint64_t left = reader.source.length - reader.buffer_start;
    if (left == 0) {
        reader.source_done = true;
        return false;
    }
    std::size_t wanted = left < reader.capacity ? static_cast<std::size_t>(left) : reader.capacity;
    long got = reader.source.read(reader.source.context, reader.buffer, wanted);
    if (got > 0) {
        reader.filled = static_cast<std::size_t>(got);
        return true;
    }
    reader.source_done = true;
    if (got < 0)
        reader.read_errno = errno != 0 ? errno : EIO;
    return false;
}

TextPosition position_of_next(const NumberReader &reader) {
    std::uint64_t offset = reader.buffer_start + reader.next;
    return {reader.line, offset - reader.line_start + 1};
}

bool is_separator(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\r' || byte == '\v' || byte == '\f';
}

ReadStatus fail(NumberReader &reader, ReadStatus status) {
    reader.failed = true;
    return status;
}

} // namespace

NumberReader make_number_reader(ByteSource source, char *buffer, std::size_t capacity) {
    NumberReader reader{};
    reader.source = source;
    reader.buffer = buffer;
    reader.capacity = capacity;
    return reader;
}

ReadStatus read_number(NumberReader &reader, std::int32_t &target, TextPosition &where) {
    if (reader.failed)
        return ReadStatus::already_failed;
    for (;;) {
        if (!have_byte(reader)) {
            where = position_of_next(reader);
            return fail(reader, reader.read_errno != 0 ? ReadStatus::read_error
                                                       : ReadStatus::end_of_input);
        }
        char byte = reader.buffer[reader.next];
        if (byte == '\n') {
            ++reader.next;
            ++reader.line;
            reader.line_start = reader.buffer_start + reader.next;
        } else if (is_separator(byte)) {
            ++reader.next;
        } else {
            break;
        }
    }
    where = position_of_next(reader);

    bool negative = false;
    char first = reader.buffer[reader.next];
    if (first == '+' || first == '-') {
        negative = first == '-';
        ++reader.next;
    }
    // Digits beyond the range only need to be told apart from the range, so the magnitude
    // stops growing once it is past it and can never overflow.
    constexpr std::uint64_t limit = std::uint64_t{1} << 31;
    std::uint64_t magnitude = 0;
    bool any_digit = false;
    while (have_byte(reader)) {
        unsigned digit = static_cast<unsigned char>(reader.buffer[reader.next]) - unsigned{'0'};
        if (digit > 9)
            break;
        any_digit = true;
        if (magnitude <= limit)
            magnitude = magnitude * 10 + digit;
        ++reader.next;
    }
    if (reader.read_errno != 0)
        return fail(reader, ReadStatus::read_error);
    if (!any_digit)
        return fail(reader, ReadStatus::not_a_number);
    if (magnitude > (negative ? limit : limit - 1))
        return fail(reader, ReadStatus::out_of_range);
    target = negative ? static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude))
                      : static_cast<std::int32_t>(magnitude);
    return ReadStatus::ok;
}

const char *describe(ReadStatus status) {
    switch (status) {
    case ReadStatus::ok:
        return "read";
    case ReadStatus::end_of_input:
        return "end of file";
    case ReadStatus::not_a_number:
        return "not a number";
    case ReadStatus::out_of_range:
        return "out of range";
    case ReadStatus::read_error:
        return "read error";
    case ReadStatus::already_failed:
        return "not read";
    }
    return "not read";
}

} // namespace quilmo
