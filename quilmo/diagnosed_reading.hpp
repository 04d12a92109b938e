// Reading the query input with its diagnostics: every item is read as the input's n-th item,
// so a failure names what it was meant to be ("value 3 of 5", "kind of query 2 of 4") and
// where it lies. Only the first failure of a run is diagnosed.
#pragma once

#include "byte_stream.hpp"
#include "number_reader.hpp"
#include "store/slots.hpp"

#include <cstdint>
#include <string>

namespace quilmo {

struct Reading {
    NumberReader reader;
    const char *input_name;
    MessageSink messages;
    std::int64_t item = 0; // index of the next item, counted over the whole input
    std::int32_t value_count = 0;
    std::int32_t query_count = 0;
};

// Decimal text of a value, for the diagnostics.
std::string decimal(std::int64_t value);

// Reads a count into count; a count below zero is diagnosed and taken as 0.
void read_count(Reading &reading, std::int32_t &count, const char *name);

// Reads up to count items into targets; gives how many read.
std::uint64_t read_items(Reading &reading, std::int32_t *targets, std::uint64_t count);

// Reads up to count items into slots, which hold room of them and spare slots more, and makes
// the room larger whenever the input goes on past it, up to count: for an input that holds
// more than its length said, whose storage then follows what is read. got is what read;
// false when larger slots could not be had.
bool read_growing(Reading &reading, Slots &slots, std::uint64_t &room, std::uint64_t spare, std::uint64_t count,
                  std::uint64_t &got);

} // namespace quilmo
