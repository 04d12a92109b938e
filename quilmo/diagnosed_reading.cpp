/*
 * Reads the input's numbers and turns a failed read into one message that gives its place, the
 * item it was meant for and the reason. All reads share reading.item, which moves past each number
 * read and past the one that failed. Names come from that index and the two counts in Reading, so
 * those must be set before the items after them are read.
 */
#include "diagnosed_reading.hpp"

#include <algorithm>
#include <cstring>

namespace quilmo {

std::string decimal(std::int64_t value) { return std::to_string(value); }

namespace {

// The item of the input that a read was meant for, as the diagnostics name it.
std::string describe_item(std::int64_t index, std::int32_t value_count, std::int32_t query_count) {
    // The index runs over both counts, then the values, then two items a query. With 5 values and
    // 4 queries, index 9 becomes 7, then 2 past the values: even, so the kind of query 2.
    if (index == 0)
        return "value count";
    if (index == 1)
        return "query count";
    index -= 2;
    if (index < value_count)
        return "value " + decimal(index + 1) + " of " + decimal(value_count);
    index -= value_count;
    std::string which = index % 2 == 0 ? "kind" : "argument";
    return which + " of query " + decimal(index / 2 + 1) + " of " + decimal(query_count);
}

std::string located(const Reading &reading, TextPosition where) {
    return std::string(reading.input_name) + ":" + decimal(static_cast<std::int64_t>(where.line)) + ":" +
           decimal(static_cast<std::int64_t>(where.column)) + ": ";
}

// Only the first failure of a run is diagnosed; later reads fail as already failed.
void diagnose_read(Reading &reading, ReadStatus status, TextPosition where, std::int64_t item) {
    if (status == ReadStatus::already_failed)
        return;
    std::string message = located(reading, where) + describe_item(item, reading.value_count, reading.query_count) +
                          ": " + describe(status);
    if (status == ReadStatus::read_error)
        message += std::string(": ") + std::strerror(reading.reader.read_errno);
    reading.messages.write(reading.messages.context, MessageKind::diagnostic, message);
}

bool read_item(Reading &reading, std::int32_t &target, TextPosition &where) {
    ReadStatus status = read_number(reading.reader, target, where);
    // Moves on after a failure too; the index before the step names this read.
    std::int64_t item = reading.item++;
    if (status == ReadStatus::ok)
        return true;
    diagnose_read(reading, status, where, item);
    return false;
}

} // namespace

std::uint64_t read_items(Reading &reading, std::int32_t *targets, std::uint64_t count) {
    ReadStatus status = ReadStatus::ok;
    TextPosition where;
    std::uint64_t got = read_numbers(reading.reader, targets, static_cast<std::size_t>(count), status, where);
    reading.item += static_cast<std::int64_t>(got);
    // The index has already passed the numbers that were read, so it now names the one that
    // failed: from 2 with 2 read, it is 4, the third value.
    if (got < count)
        diagnose_read(reading, status, where, reading.item++);
    return got;
}

bool read_growing(Reading &reading, Slots &slots, std::uint64_t &room, std::uint64_t spare, std::uint64_t count,
                  std::uint64_t &got) {
    constexpr std::uint64_t least_growth = std::uint64_t{1} << 12;
    got = 0;
    for (;;) {
        // got never exceeds room or count here, so this cannot wrap. A room of 0 gives an empty
        // part and goes straight to the single read below.
        const std::uint64_t part = std::min(room, count) - got;
        const std::uint64_t read = read_items(reading, slots.get() + got, part);
        got += read;
        if (read < part || got == count)
            return true;
        // Only an item that reads past the room makes it larger.
        std::int32_t item = 0;
        TextPosition where;
        // True here as well: a caller learns of input that ended early from got being less than
        // count.
        if (!read_item(reading, item, where))
            return true;
        // Room is below count here, so this always grows: 3000 of 10000 becomes 6000, then 10000.
        const std::uint64_t larger = std::min(count, std::max(2 * room, least_growth));
        Slots grown = obtain_slots(larger + spare);
        // slots, room and got still agree, but the item just read is lost.
        if (!grown)
            return false;
        std::memcpy(grown.get(), slots.get(), static_cast<std::size_t>(got) * sizeof(std::int32_t));
        grown[static_cast<std::size_t>(got++)] = item;
        slots = std::move(grown);
        room = larger;
    }
}

// A count below zero is taken as 0.
void read_count(Reading &reading, std::int32_t &count, const char *name) {
    TextPosition where;
    std::int32_t value = 0;
    // A failed read has had its message already, so only a number that was read is tested for its
    // sign.
    if (read_item(reading, value, where) && value < 0) {
        reading.messages.write(reading.messages.context, MessageKind::diagnostic,
                               located(reading, where) + name + " " + decimal(value) + " is negative, taken as 0");
        value = 0;
    }
    count = value;
}

} // namespace quilmo
