// The reader and its general way: any number, across refills, with every failure told
// apart. It is also the plain form of the quick ways, which takes every number this way.
#include "number_reader.hpp"

#include "number_forms.hpp"

#include <cerrno>

namespace quilmo {
namespace {

// Counts the line ends in buffer[counted] to buffer[upto - 1].
void count_lines(NumberReader &reader, std::size_t upto) {
    const char *from = reader.buffer + reader.counted;
    const char *to = reader.buffer + upto;
    std::uint64_t ends = 0;
    // Counted into a byte per block, which the compiler turns into wide byte compares.
    constexpr std::ptrdiff_t block = 240;
    for (; to - from >= block; from += block) {
        unsigned char in_block = 0;
        for (std::ptrdiff_t i = 0; i < block; ++i)
            in_block = static_cast<unsigned char>(in_block + (from[i] == '\n'));
        ends += in_block;
    }
    for (const char *at = from; at < to; ++at)
        ends += *at == '\n';
    if (ends != 0) {
        reader.line += ends;
        const char *last = to - 1;
        while (*last != '\n')
            --last;
        reader.line_start = reader.buffer_start + static_cast<std::uint64_t>(last - reader.buffer) + 1;
    }
    reader.counted = upto;
}

// Makes sure an unread byte is in the buffer; false at the end of the input or on an error.
bool have_byte(NumberReader &reader) {
    if (reader.next < reader.filled)
        return true;
    if (reader.source_done)
        return false;
    count_lines(reader, reader.filled);
    reader.buffer_start += reader.filled;
    reader.next = 0;
    reader.filled = 0;
    reader.counted = 0;
    // Read to the real end, whatever length the source gave: a file may hold more than its
    // length said (files under /proc say 0, a file may grow after it was opened).
    long got = reader.source.read(reader.source.context, reader.buffer, reader.capacity);
    if (got > 0) {
        reader.filled = static_cast<std::size_t>(got);
        return true;
    }
    reader.source_done = true;
    if (got < 0)
        reader.read_errno = errno != 0 ? errno : EIO;
    return false;
}

TextPosition position_of(NumberReader &reader, std::size_t index) {
    count_lines(reader, index);
    return {reader.line, reader.buffer_start + index - reader.line_start + 1};
}

TextPosition position_of_next(NumberReader &reader) { return position_of(reader, reader.next); }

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
    reader.form = chosen_read_form().form;
    return reader;
}

const char *plain_read_one(const char *, std::int32_t &) { return nullptr; }

BlockRun plain_read_block(const char *, std::size_t next, std::size_t, std::int32_t *, std::size_t) {
    return {0, next};
}

extern constinit const ReadForm plain_read_form = {
    .name = "plain", .needs = 0, .read_one = plain_read_one, .read_block = plain_read_block};

namespace {

// The general path: any number, across refills, with every failure told apart.
ReadStatus read_across_refills(NumberReader &reader, std::int32_t &target, TextPosition &where) {
    ++reader.counts.general_reads;
    for (;;) {
        if (!have_byte(reader)) {
            where = position_of_next(reader);
            return fail(reader, reader.read_errno != 0 ? ReadStatus::read_error : ReadStatus::end_of_input);
        }
        if (!is_white(reader.buffer[reader.next]))
            break;
        ++reader.next;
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

} // namespace

ReadStatus read_number(NumberReader &reader, std::int32_t &target, TextPosition &where) {
    if (reader.failed)
        return ReadStatus::already_failed;
    const char *at = reader.buffer + reader.next;
    const char *end = reader.buffer + reader.filled;
    while (at < end && is_white(*at))
        ++at;
    reader.next = static_cast<std::size_t>(at - reader.buffer);
    if (end - at >= quick_room) {
        if (const char *after = reader.form->read_one(at, target)) {
            where = position_of(reader, reader.next);
            reader.next = static_cast<std::size_t>(after - reader.buffer);
            return ReadStatus::ok;
        }
    }
    return read_across_refills(reader, target, where);
}

std::size_t read_numbers(NumberReader &reader, std::int32_t *targets, std::size_t count, ReadStatus &status,
                         TextPosition &where) {
    status = ReadStatus::ok;
    if (reader.failed) {
        status = ReadStatus::already_failed;
        return 0;
    }
    const ReadForm &form = *reader.form;
    std::size_t done = 0;
    while (done < count) {
        const BlockRun run = form.read_block(reader.buffer, reader.next, reader.filled, targets + done, count - done);
        reader.next = run.next;
        reader.counts.block_reads += run.taken;
        done += run.taken;
        if (done == count)
            break;
        // What the block way left: a token it is not for, or the last bytes of the buffer.
        const char *at = reader.buffer + reader.next;
        const char *end = reader.buffer + reader.filled;
        while (at < end && is_white(*at))
            ++at;
        if (end - at >= quick_room) {
            if (const char *after = form.read_one(at, targets[done])) {
                reader.next = static_cast<std::size_t>(after - reader.buffer);
                ++done;
                continue;
            }
        }
        reader.next = static_cast<std::size_t>(at - reader.buffer);
        status = read_across_refills(reader, targets[done], where);
        if (status != ReadStatus::ok)
            return done;
        ++done;
    }
    return count;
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
