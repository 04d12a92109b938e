// The conversion of one number token, the same tokens through the number read, a number's
// text, and the message of the error report for each code, case by case.
#include "runtime.hpp"
#include "zelvarin_memory.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct TokenCase {
    std::string token;
    std::optional<std::int32_t> value; // nullopt: invalid numeric input
};

const std::vector<TokenCase> &token_cases() {
    static const std::vector<TokenCase> cases = {
        // decimal
        {"0", 0},
        {"7", 7},
        {"+7", 7},
        {"-7", -7},
        {"-0", 0},
        {"007", 7},
        {"0000000000000000000000000000042", 42},
        {"2147483647", 2147483647},
        {"+2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"-0002147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"4294967296", std::nullopt},
        {"99999999999999999999999999999999", std::nullopt},
        // eleven digits with a leading zero are in range; past nineteen a magnitude kept in
        // 64 bits would wrap: 2^64 + 1 and 2^100 + 1 are 1 in 64 bits
        {"00000000001", 1},
        {"-02147483648", INT32_MIN},
        {"02147483648", std::nullopt},
        {"18446744073709551617", std::nullopt},
        {"-18446744073709551616", std::nullopt},
        {"1267650600228229401496703205377", std::nullopt},
        // hexadecimal, every prefix and either case of digit
        {"$1F", 31},
        {"x1F", 31},
        {"X1f", 31},
        {"0x1f", 31},
        {"0X1f", 31},
        {"+$1F", 31},
        {"+0x1F", 31},
        {"-$1F", -31},
        {"-x1f", -31},
        {"$0", 0},
        {"x0", 0},
        {"0x0", 0},
        {"$abcdef", 0xABCDEF},
        {"$DeadBeef", -559038737}, // 0xDEADBEEF - 2^32
        {"$FFFFFFFF", -1},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", INT32_MIN},
        {"-$80000000", INT32_MIN}, // negated modulo 2^32
        {"-$FFFFFFFF", 1},
        {"-0x7FFFFFFF", -2147483647},
        {"$00000000FFFFFFFF", -1}, // leading zeros are not significant
        {"$000000000", 0},
        {"$123456789", std::nullopt}, // nine significant digits
        {"$100000000", std::nullopt},
        // no digits
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"x", std::nullopt},
        {"0x", std::nullopt},
        {"-$", std::nullopt},
        // more than one sign, or a sign in the wrong place
        {"+-1", std::nullopt},
        {"--1", std::nullopt},
        {"++1", std::nullopt},
        {"$-1", std::nullopt},
        {"x+1", std::nullopt},
        {"1-", std::nullopt},
        // a byte that is no digit of the base
        {"12abc", std::nullopt},
        {"1,2", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"a", std::nullopt},
        {"$G", std::nullopt},
        {"0x1g", std::nullopt},
        {"1x", std::nullopt},
        {"0xx1", std::nullopt},
        {"x$1", std::nullopt},
        {"00x1F", std::nullopt},
        {"0$1F", std::nullopt},
        {"$ 1", std::nullopt},
        {" 1", std::nullopt},
        {"\x80", std::nullopt},
        {"0b101", std::nullopt},
    };
    return cases;
}

TEST(ZelvarinToken, ConvertsEveryForm) {
    for (const TokenCase &c : token_cases()) {
        SCOPED_TRACE("token \"" + c.token + "\"");
        std::int32_t value = 12345;
        bool valid = zelvarin::convert_number_token(c.token, value);
        EXPECT_EQ(valid, c.value.has_value());
        if (c.value && valid) {
            EXPECT_EQ(value, *c.value);
        }
    }
}

// The number read converts a short decimal token as it scans it, and leaves the rest to the
// conversion above: every token must read the same either way. Each token after white space
// and before a blank or a line feed, whole in one read or handed out a byte at a time, then a
// second number that must read on from the byte after the token.
TEST(ZelvarinToken, NumberReadTakesEachTokenAsTheConversionDoes) {
    auto runtime = std::make_unique<zelvarin::Runtime>();
    for (const TokenCase &c : token_cases()) {
        if (c.token.empty() || c.token.find(' ') != std::string::npos)
            continue; // not one token of the input
        for (const char *after : {" 9\n", "\n9\n"})
            for (const std::size_t piece : {std::size_t{1}, std::size_t{1} << 20}) {
                SCOPED_TRACE("token \"" + c.token + "\" in pieces of " + std::to_string(piece));
                MemoryStreams streams = memory_streams("\t " + c.token + after, piece);
                const zelvarin::Platform platform = memory_platform(streams);
                runtime->platform = &platform;
                zelvarin::start_up(*runtime);
                const std::int32_t value = zelvarin::number_read(*runtime);
                EXPECT_EQ(runtime->pending_error, c.value ? 0 : zelvarin::error_invalid_number);
                EXPECT_EQ(value, c.value.value_or(0));
                runtime->pending_error = 0;
                EXPECT_EQ(zelvarin::number_read(*runtime), 9);
                EXPECT_EQ(runtime->pending_error, 0);
            }
    }
}

// A number's text: its digits, with a minus sign before a negative one, the lowest included.
TEST(ZelvarinToken, IntegerWriteGivesTheDecimalText) {
    const struct {
        std::int32_t value;
        const char *text;
    } cases[] = {{0, "0"},
                 {7, "7"},
                 {-7, "-7"},
                 {10, "10"},
                 {-100, "-100"},
                 {2147483647, "2147483647"},
                 {-2147483647, "-2147483647"},
                 {INT32_MIN, "-2147483648"}};
    auto runtime = std::make_unique<zelvarin::Runtime>();
    for (const auto &c : cases) {
        MemoryStreams streams;
        const zelvarin::Platform platform = memory_platform(streams);
        runtime->platform = &platform;
        zelvarin::start_up(*runtime);
        zelvarin::integer_write(*runtime, c.value);
        EXPECT_EQ(zelvarin::normal_end(*runtime), 0);
        EXPECT_EQ(streams.out, c.text) << c.value;
    }
}

TEST(ZelvarinErrorMessage, ForEachCode) {
    const struct {
        int code;
        bool from_system;
        bool system_codes_have_messages;
        const char *message;
    } cases[] = {
        // The layer's own codes read the same everywhere.
        {106, false, false, "Invalid numeric input"},
        {106, false, true, "Invalid numeric input"},
        {101, false, false, "Disk full"},
        {104, false, false, "I/O error 104"},
        {105, false, true, "I/O error 105"},
        // Where the system's codes are not the ones the messages were written for, a system
        // code is just its number, even where it equals a code with a message.
        {2, true, false, "I/O error 2"},
        {5, true, false, "I/O error 5"},
        {100, true, false, "I/O error 100"},
        {101, true, false, "I/O error 101"},
        {106, true, false, "I/O error 106"},
        {9, true, false, "I/O error 9"},
        {32, true, false, "I/O error 32"},
        // Where they are, the table applies to them.
        {2, true, true, "File not found"},
        {3, true, true, "Invalid filename"},
        {4, true, true, "Too many open files"},
        {5, true, true, "File access denied"},
        {100, true, true, "Read beyond end of file"},
        {101, true, true, "Disk full"},
        {106, true, true, "Invalid numeric input"},
        {6, true, true, "I/O error 6"},
        {-1, true, true, "I/O error -1"},
        {-2147483647 - 1, true, false, "I/O error -2147483648"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(zelvarin::error_message(c.code, c.from_system, c.system_codes_have_messages).text, c.message);
    }
}

} // namespace
