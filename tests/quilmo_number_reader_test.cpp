#include "number_reader.hpp"
#include "quilmo_oracle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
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

std::vector<Read> read_all(const std::string &text, std::size_t chunk, std::size_t reads, bool error_at_end = false) {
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
    {"every white space byte", " \t\n\v\f\r 5\r\n\n\t6", {{ok, 5, 2, 5}, {ok, 6, 4, 2}, {end, 77, 4, 3}}},
    {"bounds",
     "2147483647 -2147483648 00000000002147483647",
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

// Long random texts, so that most numbers take the quick path through a large buffer and
// some meet a refill: every read against the reading rules, with its position worked out
// from where each token was put.
struct Token {
    std::string text;
    std::uint64_t line, column;
};

TEST(NumberReader, LongInputsFollowTheRulesThroughAnyBuffer) {
    const std::vector<std::string> good = {"0",
                                           "7",
                                           "-7",
                                           "+7",
                                           "007",
                                           "-0",
                                           "12345678",
                                           "99999999",
                                           "123456789",
                                           "-100000000",
                                           "1234567890",
                                           "-1234567890",
                                           "2147483647",
                                           "-2147483648",
                                           "+2147483647",
                                           "0000000000",
                                           "00000000002147483647",
                                           "-000000000012"};
    const std::vector<std::string> bad = {"2147483648", "-2147483649", "9999999999", "99999999999",
                                          "+",          "-",           "x",          "+-1"};
    const std::vector<std::string> white = {" ", "\n", "\t", "\r\n", "  \n\n ", "\v\f", " \n"};
    std::mt19937 random(555);
    for (int round = 0; round < 100; ++round) {
        std::string text = round % 2 == 0 ? "" : "\n ";
        std::vector<Token> tokens;
        std::uint64_t line = round % 2 == 0 ? 1 : 2, line_start = round % 2 == 0 ? 0 : 1;
        const std::size_t count = 50 + random() % 400;
        for (std::size_t i = 0; i < count; ++i) {
            // A bad token in the middle, so it too meets the quick path; what follows is never read.
            bool spoil = i == count / 2 && round % 3 == 0;
            const std::string &token = spoil ? bad[(round / 3) % bad.size()] : good[random() % good.size()];
            tokens.push_back({token, line, text.size() - line_start + 1});
            text += token;
            // In some texts a number runs straight into a byte that ends it and fails the next read.
            const std::string &after =
                i == count / 2 && round % 3 == 1 ? std::string(".") : white[random() % white.size()];
            for (char c : after) {
                text += c;
                if (c == '\n')
                    ++line, line_start = text.size();
            }
            if (after == ".")
                break;
        }
        bool failed = false;
        std::vector<std::int32_t> expected = oracle::numbers_of(text, failed);

        for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{100}, std::size_t{4096}}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", pieces of " << chunk);
            // One by one.
            Pieces pieces{text, chunk};
            std::vector<char> buffer(chunk);
            quilmo::NumberReader reader = quilmo::make_number_reader({read_pieces, &pieces}, buffer.data(), chunk);
            std::size_t read = 0;
            for (;; ++read) {
                std::int32_t value = 77;
                quilmo::TextPosition where;
                ReadStatus status = quilmo::read_number(reader, value, where);
                if (read < tokens.size()) {
                    EXPECT_EQ(where.line, tokens[read].line) << tokens[read].text;
                    EXPECT_EQ(where.column, tokens[read].column) << tokens[read].text;
                }
                if (status != ok)
                    break;
                ASSERT_LT(read, expected.size());
                EXPECT_EQ(value, expected[read]) << tokens[read].text;
            }
            EXPECT_EQ(read, expected.size());

            // All at once, with the failure where the one-by-one reads met it.
            Pieces again{text, chunk};
            quilmo::NumberReader bulk = quilmo::make_number_reader({read_pieces, &again}, buffer.data(), chunk);
            std::vector<std::int32_t> values(tokens.size() + 1, 77);
            ReadStatus status = ok;
            quilmo::TextPosition where;
            std::size_t got = quilmo::read_numbers(bulk, values.data(), values.size(), status, where);
            ASSERT_EQ(got, expected.size());
            values.resize(got);
            EXPECT_EQ(values, expected);
            EXPECT_NE(status, ok);
            if (got < tokens.size()) {
                EXPECT_EQ(where.line, tokens[got].line);
                EXPECT_EQ(where.column, tokens[got].column);
            }
        }
    }
}

} // namespace
