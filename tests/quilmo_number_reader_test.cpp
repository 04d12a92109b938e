#include "number_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

using quilmo::ReadStatus;

// Hands out the text in pieces of at most chunk bytes, so numbers cross buffer refills.
struct Pieces {
    std::string text;
    std::size_t chunk;
    std::size_t at = 0;
    bool error_at_end = false;
};

long read_pieces(void *context, char *buffer, std::size_t capacity) {
    auto *pieces = static_cast<Pieces *>(context);
    std::size_t size = std::min({capacity, pieces->chunk, pieces->text.size() - pieces->at});
    if (size == 0 && pieces->error_at_end) {
        errno = EIO;
        return -1;
    }
    std::memcpy(buffer, pieces->text.data() + pieces->at, size);
    pieces->at += size;
    return static_cast<long>(size);
}

struct Read {
    ReadStatus status;
    std::int32_t value; // the target after the read (it starts at 77 and keeps it on failure)
    std::uint64_t line;
    std::uint64_t column;
};

std::vector<Read> read_all(const std::string &text, std::size_t chunk, std::size_t reads,
                           bool error_at_end = false) {
    Pieces pieces{text, chunk, 0, error_at_end};
    char buffer[64];
    quilmo::NumberReader reader =
        quilmo::make_number_reader({read_pieces, &pieces}, buffer, std::min<std::size_t>(chunk, sizeof buffer));
    std::vector<Read> got;
    for (std::size_t i = 0; i < reads; ++i) {
        std::int32_t value = 77;
        quilmo::TextPosition where;
        ReadStatus status = quilmo::read_number(reader, value, where);
        if (status == ReadStatus::already_failed)
            where = {0, 0}; // a read that never looked at the input has no position
        got.push_back({status, value, where.line, where.column});
    }
    return got;
}

bool operator==(const Read &a, const Read &b) {
    return a.status == b.status && a.value == b.value && a.line == b.line && a.column == b.column;
}

void PrintTo(const Read &read, std::ostream *out) {
    *out << "{" << quilmo::describe(read.status) << ", " << read.value << ", " << read.line << ":" << read.column
         << "}";
}

struct Case {
    const char *name;
    std::string text;
    std::vector<Read> expected;
};

constexpr auto ok = ReadStatus::ok;
constexpr auto end = ReadStatus::end_of_input;
constexpr auto nan = ReadStatus::not_a_number;
constexpr auto range = ReadStatus::out_of_range;
constexpr auto stays = ReadStatus::already_failed;

const Case cases[] = {
    {"plain numbers", "1 2 3", {{ok, 1, 1, 1}, {ok, 2, 1, 3}, {ok, 3, 1, 5}, {end, 77, 1, 6}}},
    {"signs and leading zeros", "+7 007 -0 -007", {{ok, 7, 1, 1}, {ok, 7, 1, 4}, {ok, 0, 1, 8}, {ok, -7, 1, 11}}},
    {"every white space byte", " \t\n\v\f\r 5\r\n\n\t6",
     {{ok, 5, 2, 5}, {ok, 6, 4, 2}, {end, 77, 4, 3}}},
    {"bounds", "2147483647 -2147483648 00000000002147483647",
     {{ok, 2147483647, 1, 1}, {ok, INT32_MIN, 1, 12}, {ok, 2147483647, 1, 24}}},
    {"one past the top", "2147483648 1", {{range, 77, 1, 1}, {stays, 77, 0, 0}}},
    {"one past the bottom", "\n -2147483649", {{range, 77, 2, 2}}},
    {"far past the range", "99999999999999999999999999", {{range, 77, 1, 1}}},
    {"sign then blank", "- 5", {{nan, 77, 1, 1}, {stays, 77, 0, 0}}},
    {"lone sign at the end", "4 +", {{ok, 4, 1, 1}, {nan, 77, 1, 3}}},
    {"two signs", "+-3", {{nan, 77, 1, 1}}},
    {"digits then letters", "12abc 4", {{ok, 12, 1, 1}, {nan, 77, 1, 3}, {stays, 77, 0, 0}}},
    {"a point ends the number", "3.5 1", {{ok, 3, 1, 1}, {nan, 77, 1, 2}}},
    {"a comma ends the number", "3,5", {{ok, 3, 1, 1}, {nan, 77, 1, 2}}},
    {"no base prefix", "0x10", {{ok, 0, 1, 1}, {nan, 77, 1, 2}}},
    {"control byte is not white space", std::string("1\0002", 3), {{ok, 1, 1, 1}, {nan, 77, 1, 2}}},
    {"empty input", "", {{end, 77, 1, 1}, {stays, 77, 0, 0}}},
    {"only white space", "\n\n  ", {{end, 77, 3, 3}}},
    {"a line end splits a number", "12\n34", {{ok, 12, 1, 1}, {ok, 34, 2, 1}}},
    {"carriage return line ends", "1\r\n2\r\n", {{ok, 1, 1, 1}, {ok, 2, 2, 1}, {end, 77, 3, 1}}},
};

TEST(NumberReader, FollowsTheReadingRules) {
    for (const Case &c : cases) {
        // Whole, and in pieces of one and three bytes so that every token crosses a refill.
        for (std::size_t chunk : {std::size_t{64}, std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(chunk));
            EXPECT_EQ(read_all(c.text, chunk, c.expected.size()), c.expected);
        }
    }
}

TEST(NumberReader, ReadErrorFailsTheReadAndKeepsTheReason) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{64}}) {
        SCOPED_TRACE(chunk);
        // Once in white space, once in the middle of a number's digits.
        EXPECT_EQ(read_all("5 ", chunk, 3, true),
                  (std::vector<Read>{{ok, 5, 1, 1}, {ReadStatus::read_error, 77, 1, 3}, {stays, 77, 0, 0}}));
        EXPECT_EQ(read_all("5 12", chunk, 2, true),
                  (std::vector<Read>{{ok, 5, 1, 1}, {ReadStatus::read_error, 77, 1, 3}}));
    }
}

} // namespace
