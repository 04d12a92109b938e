#include "border_tokens.hpp"
#include "forms_expected.hpp"
#include "number_forms.hpp"
#include "number_reader.hpp"
#include "quilmo_memory.hpp"
#include "quilmo_oracle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace quilmo {
// Test names and messages show a form by its name.
void PrintTo(const ReadForm *form, std::ostream *out) { *out << form->name; }
} // namespace quilmo

namespace {

using quilmo::ReadStatus;

// Every test of the reader runs once for each form of its quick ways that the build carries
// (those of NumberReader) or for each but the plain one (those of QuickNumberReader, which
// test what the quick ways promise to take); the test hands the form under test, GetParam(),
// to every reader it makes.
class NumberReader : public testing::TestWithParam<const quilmo::ReadForm *> {
protected:
    void SetUp() override {
        if (!processor::runs_here(*GetParam()))
            GTEST_SKIP() << "this processor cannot run the " << GetParam()->name << " form";
    }
};

class QuickNumberReader : public NumberReader {};

std::vector<const quilmo::ReadForm *> forms(bool quick_only) {
    std::vector<const quilmo::ReadForm *> listed;
    for (const quilmo::ReadForm &form : quilmo::read_forms())
        if (!quick_only || std::string(form.name) != "plain")
            listed.push_back(&form);
    return listed;
}

std::string form_name(const testing::TestParamInfo<const quilmo::ReadForm *> &info) { return info.param->name; }

INSTANTIATE_TEST_SUITE_P(EveryForm, NumberReader, testing::ValuesIn(forms(false)), form_name);
INSTANTIATE_TEST_SUITE_P(EveryQuickForm, QuickNumberReader, testing::ValuesIn(forms(true)), form_name);

// A new reader runs the widest form that runs here, the last of those listed after the plain
// one; under a processor model, the forms that run are the model's.
TEST(ReadForms, ANewReaderRunsTheWidestThatRunsHere) {
    const std::span<const quilmo::ReadForm> forms = quilmo::read_forms();
    ASSERT_GE(forms.size(), 2u);
    EXPECT_STREQ(forms[0].name, "plain");
    EXPECT_EQ(forms[0].needs, 0u);
    const std::vector<std::string> running = forms_that_run(forms);
    ASSERT_FALSE(running.empty());
    if (std::getenv("QUILMO_FORM") == nullptr) {
        EXPECT_EQ(quilmo::chosen_read_form().form->name, running.back());
        EXPECT_EQ(quilmo::chosen_read_form().error, "");
    }
    if (const auto model = model_forms("PROCESSOR_MODEL_QUILMO_FORMS")) {
        EXPECT_EQ(running, *model);
    }
}

// A reader that runs form.
quilmo::NumberReader make_reader(const quilmo::ReadForm *form, quilmo::ByteSource source, char *buffer,
                                 std::size_t capacity) {
    quilmo::NumberReader reader = quilmo::make_number_reader(source, buffer, capacity);
    reader.form = form;
    return reader;
}

struct Read {
    ReadStatus status;
    std::int32_t value; // the target after the read (it starts at 77 and keeps it on failure)
    std::uint64_t line;
    std::uint64_t column;
};

std::vector<Read> read_all(const quilmo::ReadForm *form, const std::string &text, std::size_t chunk, std::size_t reads,
                           bool error_at_end = false) {
    MemoryInput pieces{text, chunk, error_at_end};
    char buffer[64];
    quilmo::NumberReader reader =
        make_reader(form, memory_source(pieces, false), buffer, std::min<std::size_t>(chunk, sizeof buffer));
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
    {"the bytes around tab to carriage return are not white space",
     "1\t2\b3",
     {{ok, 1, 1, 1}, {ok, 2, 1, 3}, {nan, 77, 1, 4}}},
    {"shift out is not white space", "1\r2\x0e", {{ok, 1, 1, 1}, {ok, 2, 1, 3}, {nan, 77, 1, 4}}},
    {"ten times the bottom", "-21474836480", {{range, 77, 1, 1}}},
    {"2^64", "18446744073709551616", {{range, 77, 1, 1}}},
    {"2^64 + 1, negative", "-18446744073709551617", {{range, 77, 1, 1}}},
    {"empty input", "", {{end, 77, 1, 1}, {stays, 77, 0, 0}}},
    {"only white space", "\n\n  ", {{end, 77, 3, 3}}},
    {"a line end splits a number", "12\n34", {{ok, 12, 1, 1}, {ok, 34, 2, 1}}},
    {"carriage return line ends", "1\r\n2\r\n", {{ok, 1, 1, 1}, {ok, 2, 2, 1}, {end, 77, 3, 1}}},
};

TEST_P(NumberReader, FollowsTheReadingRules) {
    for (const Case &c : cases) {
        // Whole, and in pieces of one and three bytes so that every token crosses a refill.
        for (std::size_t chunk : {std::size_t{64}, std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(chunk));
            EXPECT_EQ(read_all(GetParam(), c.text, chunk, c.expected.size()), c.expected);
        }
    }
}

// The bytes that border the digits: '/' and ':' on either side of '0' to '9', and after the
// digits 0x1A, 0x20 and 0x21 (a control byte that is no white space, the blank, the byte above
// it). Each before, among, after and in place of each digit of runs that start and end with
// '0' and '9', of one to eleven digits, with a sign or none, after a number that fills the
// buffer and at every offset of a 64-byte step: read one by one and many at a time, against
// the model. The portable form takes eight bytes to a word, first byte lowest, so the border
// byte lies at every byte of the word or after it; every border byte but ':' borrows from the
// byte after it when '0' is taken from each byte, and the digit test carries from each of
// them into the byte after it. In the wrong byte order borrow and carry would reach the digits
// before the border instead, and '0' would stop counting or '9' read as '8'.
TEST_P(NumberReader, BytesThatBorderTheDigits) {
    std::vector<char> buffer(256);
    const bool plain = std::string_view(GetParam()->name) == "plain";
    // Numbers the quick way took one by one, and the block way many at a time.
    std::uint64_t quick = 0, block = 0;
    auto check = [&](const std::string &text) {
        const quilmo_oracle::Scan expected = quilmo_oracle::scan(text);
        std::vector<std::int32_t> values;
        for (const quilmo_oracle::Placed &number : expected.numbers)
            values.push_back(number.value);
        MemoryInput one_by_one{text};
        quilmo::NumberReader reader =
            make_reader(GetParam(), memory_source(one_by_one, false), buffer.data(), buffer.size());
        std::vector<std::int32_t> got;
        quilmo::TextPosition where;
        ReadStatus status = ok;
        for (std::int32_t value = 77;;) {
            const std::uint64_t general_before = reader.counts.general_reads;
            if ((status = quilmo::read_number(reader, value, where)) != ok)
                break;
            // Past the first, which fills the buffer, a number of one to ten digits is the
            // quick way's, whatever byte ends it.
            const std::size_t at = where.column - 1 + (text[where.column - 1] == '-' || text[where.column - 1] == '+');
            const bool short_number = text.find_first_not_of("0123456789", at) - at <= 10;
            const bool went_quick = reader.counts.general_reads == general_before;
            if (!got.empty() && short_number && !plain && !went_quick)
                return testing::AssertionFailure() << "the number at " << where.column << " went the general way";
            got.push_back(value);
            quick += went_quick;
        }
        if (got != values || quilmo::describe(status) != expected.failure || where.line != expected.line ||
            where.column != expected.column)
            return testing::AssertionFailure() << "one by one: " << testing::PrintToString(got) << ", "
                                               << quilmo::describe(status) << " at " << where.column;
        MemoryInput at_once{text};
        reader = make_reader(GetParam(), memory_source(at_once, false), buffer.data(), buffer.size());
        got.assign(values.size() + 1, 77);
        got.resize(quilmo::read_numbers(reader, got.data(), got.size(), status, where));
        block += reader.counts.block_reads;
        if (got != values || quilmo::describe(status) != expected.failure || where.line != expected.line ||
            where.column != expected.column)
            return testing::AssertionFailure() << "many at a time: " << testing::PrintToString(got) << ", "
                                               << quilmo::describe(status) << " at " << where.column;
        return testing::AssertionSuccess();
    };
    for (const std::string &token : tokens_with_border_bytes())
        for (std::size_t offset = 0; offset < 64; ++offset) {
            const std::string text = "0" + std::string(offset + 1, ' ') + token + " 5\n" + std::string(100, ' ');
            ASSERT_TRUE(check(text)) << testing::PrintToString(token) << " at " << offset + 2;
        }
    // Most numbers here are for the quick ways, unless the form has none.
    EXPECT_EQ(quick > 100000, !plain) << quick;
    EXPECT_EQ(block > 100000, !plain) << block;
}

// Every byte at every place of the first blocks or windows a block way looks at, in place of a
// byte of a text of numbers of every length, with each sign and each white space byte: read
// one by one and many at a time, against the model. A byte put there may end a number, join
// two, spoil one, make a sign or white space, and stand where a block or window starts or
// ends, wherever the form puts those.
TEST_P(NumberReader, EveryByteAtEveryPlaceOfABlock) {
    const std::string numbers = "0 7 -2147483648\t+12 0000000000\n999999999 1 22 333\r4444 55555 666666 7777777 "
                                "88888888\v-1234567890 2147483647\f12 -3 +0 1000000000 -99 4 5 31 -0000000001 +9 "
                                "80 -70 123 45 6789 2147483648";
    ASSERT_GE(numbers.size(), 2 * quilmo::block_size);
    const bool plain = std::string_view(GetParam()->name) == "plain";
    std::vector<char> buffer(512);
    std::uint64_t block = 0;
    auto same = [](const quilmo_oracle::Scan &expected, const std::vector<std::int32_t> &got, ReadStatus status,
                   const quilmo::TextPosition &where) {
        if (got.size() != expected.numbers.size() || quilmo::describe(status) != expected.failure ||
            where.line != expected.line || where.column != expected.column)
            return false;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i] != expected.numbers[i].value)
                return false;
        return true;
    };
    // The first number goes the general way and fills the buffer; the block way starts after it.
    for (std::size_t place = 1; place < numbers.size(); ++place)
        for (int byte = 0; byte < 256; ++byte) {
            std::string text = numbers + std::string(100, ' ');
            text[place] = static_cast<char>(byte);
            const quilmo_oracle::Scan expected = quilmo_oracle::scan(text);
            MemoryInput at_once{text};
            quilmo::NumberReader reader =
                make_reader(GetParam(), memory_source(at_once, false), buffer.data(), buffer.size());
            std::vector<std::int32_t> got(expected.numbers.size() + 1, 77);
            ReadStatus status = ok;
            quilmo::TextPosition where;
            got.resize(quilmo::read_numbers(reader, got.data(), got.size(), status, where));
            block += reader.counts.block_reads;
            ASSERT_TRUE(same(expected, got, status, where))
                << "many at a time, byte " << byte << " at " << place << ": " << testing::PrintToString(got);
            MemoryInput one_by_one{text};
            reader = make_reader(GetParam(), memory_source(one_by_one, false), buffer.data(), buffer.size());
            got.clear();
            for (std::int32_t value = 77; (status = quilmo::read_number(reader, value, where)) == ok;)
                got.push_back(value);
            ASSERT_TRUE(same(expected, got, status, where))
                << "one by one, byte " << byte << " at " << place << ": " << testing::PrintToString(got);
        }
    EXPECT_EQ(block > 100000, !plain) << block;
}

TEST_P(NumberReader, ReadErrorFailsTheReadAndKeepsTheReason) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{64}}) {
        SCOPED_TRACE(chunk);
        // Once in white space, once in the middle of a number's digits.
        EXPECT_EQ(read_all(GetParam(), "5 ", chunk, 3, true),
                  (std::vector<Read>{{ok, 5, 1, 1}, {ReadStatus::read_error, 77, 1, 3}, {stays, 77, 0, 0}}));
        EXPECT_EQ(read_all(GetParam(), "5 12", chunk, 2, true),
                  (std::vector<Read>{{ok, 5, 1, 1}, {ReadStatus::read_error, 77, 1, 3}}));
    }
}

TEST_P(NumberReader, AsksNothingMoreOfASourceThatEndedOrFailed) {
    for (const char *text : {"", "5", "5 ", " 1 2", "1 2\n", "12345678901234567890 1", "1 x"}) {
        for (int error : {-1, EISDIR, 0}) {
            for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{64}}) {
                SCOPED_TRACE(testing::Message() << '"' << text << "\", error " << error << ", pieces of " << chunk);
                std::vector<char> buffer(chunk);
                MemoryInput one_by_one{text, chunk, error >= 0, error};
                quilmo::NumberReader reader =
                    make_reader(GetParam(), memory_source(one_by_one, false), buffer.data(), buffer.size());
                std::int32_t value = 0;
                quilmo::TextPosition where;
                for (int i = 0; i < 5; ++i)
                    quilmo::read_number(reader, value, where);
                EXPECT_EQ(one_by_one.asked_after_end, 0);

                MemoryInput at_once{text, chunk, error >= 0, error};
                reader = make_reader(GetParam(), memory_source(at_once, false), buffer.data(), buffer.size());
                std::int32_t values[5];
                ReadStatus status = ok;
                EXPECT_LT(quilmo::read_numbers(reader, values, 5, status, where), 5u);
                quilmo::read_number(reader, value, where);
                EXPECT_EQ(at_once.asked_after_end, 0);
            }
        }
    }
}

// The reason of a failed read is the one the source gave, or an input error when it gave none.
TEST_P(NumberReader, ReadErrorKeepsTheReasonTheSourceGave) {
    for (int error : {EISDIR, ENOSPC, 0}) {
        for (const char *text : {"", "5 ", "5 12"}) {
            SCOPED_TRACE(testing::Message() << '"' << text << "\", error " << error);
            std::vector<char> buffer(64);
            MemoryInput source{text, 64, error >= 0, error};
            quilmo::NumberReader reader =
                make_reader(GetParam(), memory_source(source, false), buffer.data(), buffer.size());
            std::int32_t values[3];
            ReadStatus status = ok;
            quilmo::TextPosition where;
            quilmo::read_numbers(reader, values, 3, status, where);
            EXPECT_EQ(status, ReadStatus::read_error);
            EXPECT_EQ(reader.read_errno, error != 0 ? error : EIO);
        }
    }
}

// Long random texts, so that most numbers take the quick path through a large buffer and
// some meet a refill: every read against the reading rules, with its position worked out
// from where each token was put.
struct Token {
    std::string text;
    std::uint64_t line, column;
};

TEST_P(NumberReader, LongInputsFollowTheRulesThroughAnyBuffer) {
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
        std::vector<std::int32_t> expected = quilmo_oracle::numbers_of(text, failed);

        for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{100}, std::size_t{4096}}) {
            SCOPED_TRACE(testing::Message() << "round " << round << ", pieces of " << chunk);
            // One by one.
            MemoryInput pieces{text, chunk};
            std::vector<char> buffer(chunk);
            quilmo::NumberReader reader = make_reader(GetParam(), memory_source(pieces, false), buffer.data(), chunk);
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
            MemoryInput again{text, chunk};
            quilmo::NumberReader bulk = make_reader(GetParam(), memory_source(again, false), buffer.data(), chunk);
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

// The quick way promises to take every number of one to ten digits in range whose first byte
// has at least this many bytes of the buffer from it on (see FastPathCounts::general_reads).
constexpr std::size_t quick_room = 16;

// A number of a text: where the white space before it starts and where it starts, its value
// and its position.
struct Placed {
    std::size_t white, start;
    std::int32_t value;
    std::uint64_t line, column;
};

struct PlacedText {
    std::string text;
    std::vector<Placed> numbers;
    std::uint64_t line = 1;
    std::size_t line_start = 0;
    std::size_t token_size = 0; // of the last number

    void white(const std::string &bytes) {
        for (char c : bytes) {
            text += c;
            if (c == '\n')
                ++line, line_start = text.size();
        }
    }
    void number(const std::string &token, std::int32_t value) {
        std::size_t white = numbers.empty() ? 0 : numbers.back().start + token_size;
        numbers.push_back({white, text.size(), value, line, text.size() - line_start + 1});
        text += token;
        token_size = token.size();
    }
};

// With full pieces, a number may go the general way only where a buffer ends after its white
// space begins and less than quick_room bytes after its first byte: the first number (the
// buffer is still empty), a number whose white space runs into a buffer end, and one with
// too few bytes left behind it.
bool near_buffer_end(const Placed &number, std::size_t index, std::size_t capacity, std::size_t size) {
    if (index == 0)
        return true;
    std::size_t buffer_end = std::min((number.white / capacity + 1) * capacity, size);
    return buffer_end < number.start + quick_room;
}

// Reads the numbers of a text through a buffer of capacity bytes, one by one and all at once,
// against their values and positions, and checks that the general way took none of them but
// those near a buffer end.
void expect_quick_where_promised(const quilmo::ReadForm *form, const PlacedText &placed, std::size_t capacity) {
    const std::vector<Placed> &numbers = placed.numbers;
    std::vector<char> buffer(capacity); // exactly capacity bytes, so a sanitizer sees any read past it
    std::size_t near = 0;
    {
        MemoryInput pieces{placed.text};
        quilmo::NumberReader reader = make_reader(form, memory_source(pieces, false), buffer.data(), buffer.size());
        std::vector<std::size_t> unpromised; // numbers away from buffer ends that went the general way
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            const Placed &number = numbers[i];
            std::int32_t value = 77;
            quilmo::TextPosition where;
            std::uint64_t general_before = reader.counts.general_reads;
            ASSERT_EQ(quilmo::read_number(reader, value, where), ok) << "number " << i << " at " << number.start;
            ASSERT_EQ(value, number.value) << "number " << i << " at " << number.start;
            ASSERT_EQ(where.line, number.line) << "number " << i;
            ASSERT_EQ(where.column, number.column) << "number " << i;
            bool is_near = near_buffer_end(number, i, capacity, placed.text.size());
            near += is_near;
            if (!is_near && reader.counts.general_reads != general_before)
                unpromised.push_back(i);
        }
        if (!unpromised.empty()) {
            const Placed &first = numbers[unpromised[0]];
            ADD_FAILURE() << unpromised.size() << " of " << numbers.size()
                          << " numbers went the general way away from a buffer end, the first at " << first.start
                          << ": " << placed.text.substr(first.start, quick_room);
        }
        std::int32_t value = 77;
        quilmo::TextPosition where;
        EXPECT_EQ(quilmo::read_number(reader, value, where), end);
    }
    {
        MemoryInput pieces{placed.text};
        quilmo::NumberReader reader = make_reader(form, memory_source(pieces, false), buffer.data(), buffer.size());
        std::vector<std::int32_t> values(numbers.size(), 77);
        ReadStatus status = ReadStatus::already_failed;
        quilmo::TextPosition where;
        ASSERT_EQ(quilmo::read_numbers(reader, values.data(), values.size(), status, where), numbers.size());
        EXPECT_EQ(status, ok);
        for (std::size_t i = 0; i < numbers.size(); ++i)
            ASSERT_EQ(values[i], numbers[i].value) << "number " << i;
        EXPECT_LE(reader.counts.general_reads, near) << "of " << numbers.size() << " numbers";
    }
}

// Long texts of the numbers the quick way is for: one to ten digits with leading zeros or
// none, a sign or none, values at both ends of the range, every white space byte, through a
// large buffer; now and then a long run of white space runs into a buffer end.
TEST_P(QuickNumberReader, QuickWayTakesShortNumbersAwayFromBufferEnds) {
    const std::vector<std::string> white = {" ", "\t", "\n", "\v", "\f", "\r", "\r\n", "  ", " \n\t", "\n\n\n"};
    const std::int64_t edges[] = {INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, 0, 1, -1, 99999999, 100000000};
    std::mt19937 random(8080);
    for (std::size_t capacity : {std::size_t{1} << 12, std::size_t{1} << 16}) {
        PlacedText placed;
        placed.white(white[random() % white.size()]);
        while (placed.text.size() < 8 * (std::size_t{1} << 16)) {
            std::int64_t value = 0;
            if (random() % 8 == 0) {
                value = edges[random() % std::size(edges)];
            } else {
                // Every count of digits from one to ten, so each meets the eight-digit word.
                std::uint64_t below = 10;
                for (unsigned digits = 1 + random() % 10; digits > 1; --digits)
                    below *= 10;
                value = static_cast<std::int64_t>(random() % std::min<std::uint64_t>(below, std::uint64_t{1} << 31));
                if (random() % 2 == 0)
                    value = -value;
            }
            std::string digits = std::to_string(value < 0 ? -value : value);
            if (digits.size() < 10 && random() % 4 == 0)
                digits.insert(0, 1 + random() % (10 - digits.size()), '0');
            const char *sign = value < 0 ? "-" : random() % 5 == 0 ? "+" : value == 0 && random() % 2 == 0 ? "-" : "";
            placed.number(sign + digits, static_cast<std::int32_t>(value));
            placed.white(random() % 50 == 0 ? std::string(40, ' ') + "\n" : white[random() % white.size()]);
        }
        SCOPED_TRACE(testing::Message() << "buffer of " << capacity << ", " << placed.numbers.size() << " numbers");
        expect_quick_where_promised(GetParam(), placed, capacity);
    }
}

// A number with exactly quick_room bytes from its first byte to the buffer end still goes the
// quick way, for every length it may have; with fewer it reads the same the general way.
TEST_P(QuickNumberReader, QuickWayTakesNumbersWithSixteenBytesLeft) {
    const std::pair<const char *, std::int32_t> numbers[] = {{"7", 7},
                                                             {"-2147483648", INT32_MIN},
                                                             {"+2147483647", INT32_MAX},
                                                             {"0000000000", 0},
                                                             {"-0", 0},
                                                             {"12345678", 12345678},
                                                             {"-123456789", -123456789},
                                                             {"1000000000", 1000000000},
                                                             {"99999999", 99999999}};
    constexpr std::size_t capacity = 64;
    for (const auto &[token, value] : numbers) {
        for (std::size_t left = 1; left <= quick_room + 4; ++left) {
            SCOPED_TRACE(testing::Message() << token << " with " << left << " bytes left");
            PlacedText placed;
            placed.number("0", 0);
            placed.white(std::string(capacity - left - 1, ' '));
            placed.number(token, value);
            placed.white(std::string(left, '\n'));
            placed.number("5", 5);
            placed.white("\t");
            expect_quick_where_promised(GetParam(), placed, capacity);
        }
    }
}

// What the quick way is not for, it leaves to the general way whole, with room to spare
// around it: more than ten digits (leading zeros, or out of range), values past the range, and
// anything that is not a number. A number that runs into a byte that ends it still reads
// quickly; the next read meets that byte.
struct Turn {
    ReadStatus status;
    std::int32_t value;
    bool general;
};

TEST_P(QuickNumberReader, QuickWayLeavesWhatItIsNotFor) {
    const struct {
        const char *text;
        std::vector<Turn> reads;
    } cases[] = {
        {"00000000012", {{ok, 12, true}}},
        {"02147483647", {{ok, INT32_MAX, true}}},
        {"-000000000002147483648", {{ok, INT32_MIN, true}}},
        {"+00000000000000000000", {{ok, 0, true}}},
        {"00000000001 2", {{ok, 1, true}, {ok, 2, false}}},
        {"2147483648", {{range, 77, true}}},
        {"-2147483649", {{range, 77, true}}},
        {"4294967295", {{range, 77, true}}}, // all ones in 32 bits
        {"4294967296", {{range, 77, true}}}, // 0 in 32 bits
        {"-4294967297", {{range, 77, true}}},
        {"9999999999", {{range, 77, true}}},
        {"12345678901", {{range, 77, true}}},
        {"99999999999999999999", {{range, 77, true}}},
        {"-21474836480", {{range, 77, true}}},
        {"18446744073709551616", {{range, 77, true}}}, // 0 in 64 bits
        {"12a", {{ok, 12, false}, {nan, 77, true}}},
        {"-123456789z", {{ok, -123456789, false}, {nan, 77, true}}},
        {"12345678.5", {{ok, 12345678, false}, {nan, 77, true}}},
        {"1234567890+", {{ok, 1234567890, false}, {nan, 77, true}}},
        {"+ 1", {{nan, 77, true}}},
        {"-x", {{nan, 77, true}}},
        {"+-1", {{nan, 77, true}}},
        {"x1", {{nan, 77, true}}},
        {"/", {{nan, 77, true}}}, // just below '0'
        {":", {{nan, 77, true}}}, // just above '9'
        {"\x01", {{nan, 77, true}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The first read of a reader always goes the general way: its buffer is still empty.
        const std::string text = std::string("0 ") + c.text + std::string(40, ' ');
        std::vector<char> buffer(text.size() + 1);
        {
            MemoryInput pieces{text};
            quilmo::NumberReader reader =
                make_reader(GetParam(), memory_source(pieces, false), buffer.data(), buffer.size());
            std::int32_t value = 77;
            quilmo::TextPosition where;
            ASSERT_EQ(quilmo::read_number(reader, value, where), ok);
            for (const Turn &turn : c.reads) {
                std::uint64_t general_before = reader.counts.general_reads;
                value = 77;
                EXPECT_EQ(quilmo::read_number(reader, value, where), turn.status);
                EXPECT_EQ(value, turn.value);
                EXPECT_EQ(reader.counts.general_reads - general_before, turn.general ? 1u : 0u);
            }
        }
        {
            MemoryInput pieces{text};
            quilmo::NumberReader reader =
                make_reader(GetParam(), memory_source(pieces, false), buffer.data(), buffer.size());
            std::vector<std::int32_t> values(1 + c.reads.size(), 77);
            ReadStatus status = ReadStatus::already_failed;
            quilmo::TextPosition where;
            std::size_t got = quilmo::read_numbers(reader, values.data(), values.size(), status, where);
            std::size_t expected_got = 1;
            std::uint64_t expected_general = 1;
            for (const Turn &turn : c.reads) {
                expected_general += turn.general;
                if (turn.status != ok)
                    break;
                EXPECT_EQ(values[expected_got], turn.value);
                ++expected_got;
            }
            EXPECT_EQ(got, expected_got);
            EXPECT_EQ(status, c.reads.back().status);
            EXPECT_EQ(reader.counts.general_reads, expected_general);
        }
    }
}

// The block way promises to take, in read_numbers, every number the quick way takes that white
// space follows, whose first byte has at least this many bytes of the buffer from it on, and
// whose white space begins in that buffer (so the general way did not refill it for the
// number; see FastPathCounts::block_reads).
constexpr std::size_t block_room = 79;

bool promised_to_the_block_way(const Placed &number, std::size_t index, std::size_t capacity, std::size_t size) {
    if (index == 0 || number.white / capacity != number.start / capacity)
        return false;
    return std::min((number.start / capacity + 1) * capacity, size) >= number.start + block_room;
}

// Reads the numbers of a text through a buffer of capacity bytes with read_numbers, all at once
// and one a call, against their values, and checks that the block way took every number it
// promises to take.
void expect_block_where_promised(const quilmo::ReadForm *form, const PlacedText &placed, std::size_t capacity) {
    const std::vector<Placed> &numbers = placed.numbers;
    std::vector<char> buffer(capacity); // exactly capacity bytes, so a sanitizer sees any read past it
    std::vector<bool> promised(numbers.size());
    std::size_t promised_count = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        promised_count += promised[i] = promised_to_the_block_way(numbers[i], i, capacity, placed.text.size());
    ASSERT_GT(promised_count, numbers.size() / 8) << "a text that tests little";
    {
        MemoryInput pieces{placed.text};
        quilmo::NumberReader reader = make_reader(form, memory_source(pieces, false), buffer.data(), buffer.size());
        std::vector<std::int32_t> values(numbers.size() + 1, 77);
        ReadStatus status = ok;
        quilmo::TextPosition where;
        ASSERT_EQ(quilmo::read_numbers(reader, values.data(), values.size(), status, where), numbers.size());
        EXPECT_EQ(status, end);
        for (std::size_t i = 0; i < numbers.size(); ++i)
            ASSERT_EQ(values[i], numbers[i].value) << "number " << i;
        EXPECT_GE(reader.counts.block_reads, promised_count) << "of " << numbers.size() << " numbers";
        EXPECT_LE(reader.counts.block_reads, numbers.size());
    }
    {
        MemoryInput pieces{placed.text};
        quilmo::NumberReader reader = make_reader(form, memory_source(pieces, false), buffer.data(), buffer.size());
        std::vector<std::size_t> unpromised; // promised numbers that went another way
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            std::int32_t value = 77;
            ReadStatus status = ReadStatus::already_failed;
            quilmo::TextPosition where;
            std::uint64_t block_before = reader.counts.block_reads;
            ASSERT_EQ(quilmo::read_numbers(reader, &value, 1, status, where), 1u) << "number " << i;
            ASSERT_EQ(value, numbers[i].value) << "number " << i;
            if (promised[i] && reader.counts.block_reads == block_before)
                unpromised.push_back(i);
        }
        if (!unpromised.empty()) {
            const Placed &first = numbers[unpromised[0]];
            ADD_FAILURE() << unpromised.size() << " of " << promised_count
                          << " numbers the block way promises to take went another way, the first at " << first.start
                          << ": " << placed.text.substr(first.start, block_room);
        }
    }
}

// Long texts of the numbers the block way is for, as the quick way's, now and then with runs
// of white space that fill whole blocks and cross buffer ends, through buffers from a little
// more than one block to the program's.
TEST_P(QuickNumberReader, BlockWayTakesNumbersAwayFromBufferEnds) {
    const std::vector<std::string> white = {" ", "\t", "\n", "\v", "\f", "\r", "\r\n", "  ", " \n\t", "\n\n\n"};
    const std::int64_t edges[] = {INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1, 0, 1, -1, 99999999, 100000000};
    std::mt19937 random(6502);
    for (std::size_t capacity : {std::size_t{100}, std::size_t{1000}, std::size_t{4096}, std::size_t{1} << 16}) {
        PlacedText placed;
        placed.white(white[random() % white.size()]);
        while (placed.text.size() < std::max<std::size_t>(8 * capacity, std::size_t{1} << 18)) {
            std::int64_t value = random() % 8 == 0 ? edges[random() % std::size(edges)]
                                                   : static_cast<std::int32_t>(random()) >> (random() % 32);
            std::string digits = std::to_string(value < 0 ? -value : value);
            if (digits.size() < 10 && random() % 4 == 0)
                digits.insert(0, 1 + random() % (10 - digits.size()), '0');
            const char *sign = value < 0 ? "-" : random() % 5 == 0 ? "+" : value == 0 && random() % 2 == 0 ? "-" : "";
            placed.number(sign + digits, static_cast<std::int32_t>(value));
            switch (random() % 64) {
            case 0:
                placed.white(std::string(64 + random() % 200, ' '));
                break;
            case 1:
                placed.white(std::string(40, '\t') + "\n" + std::string(random() % 30, '\f'));
                break;
            default:
                placed.white(white[random() % white.size()]);
            }
        }
        SCOPED_TRACE(testing::Message() << "buffer of " << capacity << ", " << placed.numbers.size() << " numbers");
        expect_block_where_promised(GetParam(), placed, capacity);
    }
}

// A number with exactly block_room bytes from its first byte to the buffer end still goes the
// block way, wherever the block way's 64-byte steps fall around it, for every length it may
// have; with fewer it reads the same another way.
TEST_P(QuickNumberReader, BlockWayTakesNumbersWithRoomLeft) {
    const std::pair<const char *, std::int32_t> numbers[] = {
        {"7", 7},  {"-2147483648", INT32_MIN}, {"+2147483647", INT32_MAX}, {"0000000000", 0},
        {"-0", 0}, {"12345678", 12345678}};
    constexpr std::size_t capacity = 256;
    std::vector<char> buffer(capacity);
    for (const auto &[token, value] : numbers) {
        // The block way starts where the first number, read the general way, ends.
        for (std::size_t steps_from = 1; steps_from <= 64; ++steps_from) {
            for (std::size_t left = block_room - 8; left <= block_room + 8; ++left) {
                SCOPED_TRACE(testing::Message()
                             << token << " with " << left << " bytes left, steps from " << steps_from);
                const std::string before = std::string(steps_from - 1, ' ') + "0";
                const std::string text = before + std::string(capacity - left - before.size(), '\n') + token +
                                         std::string(left - std::strlen(token), ' ') + "5\t";
                MemoryInput pieces{text};
                quilmo::NumberReader reader =
                    make_reader(GetParam(), memory_source(pieces, false), buffer.data(), buffer.size());
                std::int32_t values[3] = {77, 77, 77};
                ReadStatus status = ReadStatus::already_failed;
                quilmo::TextPosition where;
                ASSERT_EQ(quilmo::read_numbers(reader, values, 1, status, where), 1u);
                ASSERT_EQ(values[0], 0);
                ASSERT_EQ(quilmo::read_numbers(reader, values + 1, 1, status, where), 1u);
                ASSERT_EQ(values[1], value);
                if (left >= block_room) {
                    EXPECT_EQ(reader.counts.block_reads, 1u);
                }
                ASSERT_EQ(quilmo::read_numbers(reader, values + 2, 1, status, where), 1u);
                ASSERT_EQ(values[2], 5);
                EXPECT_EQ(quilmo::read_numbers(reader, values, 1, status, where), 0u);
                EXPECT_EQ(status, end);
            }
        }
    }
}

// What the block way is not for it leaves to the quick way or the general way, with plain
// numbers before and after it: more than ten digits, values past the range, a number that
// something other than white space ends, anything that is not a number. After it, the block
// way goes on from the next token. Each case: its text, and how many of its numbers the block
// way and the general way take; the values, the failure and its position come from the model.
TEST_P(QuickNumberReader, BlockWayLeavesWhatItIsNotFor) {
    const struct {
        const char *text;
        std::size_t block, general;
    } cases[] = {
        {"12\v34\f56\r78\t90\n11", 6, 0},
        {"00000000012", 0, 1},
        {"-000000000002147483648", 0, 1},
        {"+00000000000000000000", 0, 1},
        {"00000000001 2", 1, 1},
        {"2147483648", 0, 1},
        {"-2147483649", 0, 1},
        {"4294967295", 0, 1}, // all ones in 32 bits
        {"4294967296", 0, 1}, // 0 in 32 bits
        {"9999999999", 0, 1},
        {"21474836470", 0, 1},
        {"12a", 0, 1},
        {"-123456789z", 0, 1},
        {"12345678.5", 0, 1},
        {"1234567890+5", 1, 0}, // the quick way reads 1234567890, the block way +5
        {"1-2", 1, 0},
        {"7\x01", 0, 1},
        {"7\x08", 0, 1}, // just below tab
        {"7\x0e", 0, 1}, // just above carriage return
        {"7\x1f", 0, 1}, // just below blank
        {"7!", 0, 1},    // just above blank
        {"7\xa0", 0, 1}, // a blank in some 8-bit sets
        {"7\x89", 0, 1}, // tab with the top bit set
        {"7\xa0"
         "5",
         0, 1},
        {"+ 1", 0, 1},
        {"-", 0, 1},
        {"+-1", 0, 1},
        {"--1", 0, 1},
        {"x1", 0, 1},
        {"/", 0, 1}, // just below '0'
        {":", 0, 1}, // just above '9'
    };
    const std::string plain_numbers = " 1 -22 +333 4444 0 -1 7 88888888 999999999 1000000000 2147483647 -2147483648 "
                                      "00 -0 31 41 59 26 53 58";
    constexpr std::size_t plain_count = 20;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        // The first read of a reader always goes the general way: its buffer is still empty.
        const std::string text = "0" + plain_numbers + " " + c.text + plain_numbers + std::string(100, ' ');
        const quilmo_oracle::Scan expected = quilmo_oracle::scan(text);
        const bool case_fails = expected.failure != "end of file";
        std::vector<char> buffer(text.size());
        MemoryInput pieces{text};
        quilmo::NumberReader reader =
            make_reader(GetParam(), memory_source(pieces, false), buffer.data(), buffer.size());
        std::vector<std::int32_t> values(expected.numbers.size() + 1, 77);
        ReadStatus status = ok;
        quilmo::TextPosition where;
        ASSERT_EQ(quilmo::read_numbers(reader, values.data(), values.size(), status, where), expected.numbers.size());
        for (std::size_t i = 0; i < expected.numbers.size(); ++i)
            EXPECT_EQ(values[i], expected.numbers[i].value) << "number " << i;
        EXPECT_EQ(quilmo::describe(status), expected.failure);
        EXPECT_EQ(where.line, expected.line);
        EXPECT_EQ(where.column, expected.column);
        // The first number and the end of the input go the general way too.
        EXPECT_EQ(reader.counts.block_reads, plain_count + c.block + (case_fails ? 0 : plain_count));
        EXPECT_EQ(reader.counts.general_reads, 1 + c.general + (case_fails ? 0 : 1));
    }
}

// Random streams of numbers and of what is not one: short and long numbers, with leading zeros
// and without, at and past both ends of the range, lone and doubled signs, any byte, long runs
// of zeros and of white space, and tokens that run into each other.
std::string random_stream(std::mt19937 &random) {
    // Odd tokens that read, and ones that fail the read.
    const std::vector<std::string> odd_good = {"2147483647",
                                               "-2147483648",
                                               "+2147483647",
                                               "-0",
                                               "00000000002147483647",
                                               "-00000000002147483648",
                                               "1+2",
                                               "5-3",
                                               "+0000000000000000000007"};
    const std::vector<std::string> odd_bad = {"2147483648",
                                              "-2147483649",
                                              "4294967295",
                                              "4294967296",
                                              "-4294967296",
                                              "9999999999",
                                              "99999999999",
                                              "18446744073709551616",
                                              "00000000002147483648",
                                              "+",
                                              "-",
                                              "+-1",
                                              "-+1",
                                              "--1",
                                              "12a",
                                              "1.5",
                                              "0x10",
                                              "7,8"};
    const char white_bytes[] = {' ', '\t', '\n', '\v', '\f', '\r'};
    std::string text;
    const std::size_t tokens = 1 + random() % 1200;
    for (std::size_t i = 0; i < tokens; ++i) {
        const unsigned kind = random() % 1000;
        if (kind < 1) {
            text += static_cast<char>(random() % 256); // any byte, white space or not
        } else if (kind < 3) {
            text += odd_bad[random() % odd_bad.size()];
        } else if (kind < 9) {
            text += odd_good[random() % odd_good.size()];
        } else if (kind < 15) {
            // A long run of zeros, then digits that may or may not keep it in range.
            text += std::string(random() % 2 == 0 ? "-" : "") + std::string(10 + random() % 120, '0') +
                    std::to_string(random() % 3 == 0 ? random() : random() % 1000);
        } else {
            const std::int32_t value = static_cast<std::int32_t>(random()) >> (random() % 32);
            std::string digits = std::to_string(value < 0 ? -std::int64_t{value} : value);
            if (random() % 6 == 0)
                digits.insert(0, random() % 12, '0'); // ten digits or more, now and then
            text += (value < 0 ? "-" : random() % 8 == 0 ? "+" : "") + digits;
        }
        const unsigned gap = random() % 100;
        if (gap == 0)
            continue; // the next token runs into this one
        const std::size_t run = gap < 3 ? 50 + random() % 250 : gap < 20 ? 1 + random() % 4 : 1;
        for (std::size_t j = 0; j < run; ++j)
            text += white_bytes[random() % std::size(white_bytes)];
    }
    return text;
}

// Each form against the plain one, which reads every number the general way: the same numbers,
// the same failure at the same position, the same reason of a read error, through buffers of
// every size around a block and pieces of any size, with reads one by one and many at a time
// in any mix.
TEST_P(QuickNumberReader, ReadsAsThePlainFormDoes) {
    const quilmo::ReadForm &plain = quilmo::read_forms()[0];
    ASSERT_EQ(std::string(plain.name), "plain");
    const std::size_t capacities[] = {1, 2, 15, 16, 17, 63, 64, 65, 78, 79, 80, 81, 127, 128, 129, 200, 1000, 4096};
    std::mt19937 random(1999);
    std::uint64_t block_reads = 0;
    for (int round = 0; round < 600; ++round) {
        const std::string text = random_stream(random);
        const std::size_t capacity =
            round % 10 == 0 ? std::size_t{1} << 16 : capacities[random() % std::size(capacities)];
        std::vector<std::size_t> sizes = {0};
        if (round % 3 != 0)
            for (int i = 0; i < 8; ++i)
                sizes.push_back(1 + random() % capacity);
        const bool error_at_end = round % 7 == 0;
        SCOPED_TRACE(testing::Message() << "round " << round << ", buffer of " << capacity << ", text of "
                                        << text.size() << " bytes");
        std::vector<char> form_buffer(capacity), plain_buffer(capacity);
        MemoryInput form_pieces{text, SIZE_MAX, error_at_end, EIO, sizes},
            plain_pieces{text, SIZE_MAX, error_at_end, EIO, sizes};
        quilmo::NumberReader form_reader =
            make_reader(GetParam(), memory_source(form_pieces, false), form_buffer.data(), capacity);
        quilmo::NumberReader plain_reader =
            quilmo::make_number_reader(memory_source(plain_pieces, false), plain_buffer.data(), capacity);
        plain_reader.form = &plain;
        for (int call = 0;; ++call) {
            SCOPED_TRACE(testing::Message() << "call " << call);
            const bool failed_before = form_reader.failed;
            if (random() % 4 == 0) {
                std::int32_t form_value = 77, plain_value = 77;
                quilmo::TextPosition form_where, plain_where;
                ASSERT_EQ(quilmo::read_number(form_reader, form_value, form_where),
                          quilmo::read_number(plain_reader, plain_value, plain_where));
                ASSERT_EQ(form_value, plain_value);
                ASSERT_EQ(form_where.line, plain_where.line);
                ASSERT_EQ(form_where.column, plain_where.column);
            } else {
                const std::size_t count = random() % 5 == 0 ? text.size() + 1 : 1 + random() % 300;
                std::vector<std::int32_t> form_values(count, 77), plain_values(count, 77);
                ReadStatus form_status = ok, plain_status = ok;
                quilmo::TextPosition form_where{0, 0}, plain_where{0, 0};
                ASSERT_EQ(quilmo::read_numbers(form_reader, form_values.data(), count, form_status, form_where),
                          quilmo::read_numbers(plain_reader, plain_values.data(), count, plain_status, plain_where));
                ASSERT_EQ(form_values, plain_values);
                ASSERT_EQ(form_status, plain_status);
                if (form_status != ok) { // where tells only where a read failed
                    ASSERT_EQ(form_where.line, plain_where.line);
                    ASSERT_EQ(form_where.column, plain_where.column);
                }
            }
            ASSERT_EQ(form_reader.failed, plain_reader.failed);
            ASSERT_EQ(form_reader.read_errno, plain_reader.read_errno);
            if (failed_before)
                break; // one read after the failure, which must fail alike
        }
        ASSERT_EQ(plain_reader.counts.block_reads, 0u);
        block_reads += form_reader.counts.block_reads;
    }
    // The streams are mostly plain numbers: a form whose block way took none would test little.
    EXPECT_GT(block_reads, 10000u);
}

// Hands out a count of line feeds made as they are asked for, in pieces as large as the buffer,
// then a tail.
struct LineFeeds {
    std::uint64_t left;
    std::string tail;
    std::size_t at = 0;
};

long read_line_feeds(void *context, char *buffer, std::size_t capacity) {
    auto *feeds = static_cast<LineFeeds *>(context);
    if (feeds->left != 0) {
        std::size_t size = feeds->left < capacity ? static_cast<std::size_t>(feeds->left) : capacity;
        std::memset(buffer, '\n', size);
        feeds->left -= size;
        return static_cast<long>(size);
    }
    std::size_t size = std::min(capacity, feeds->tail.size() - feeds->at);
    std::memcpy(buffer, feeds->tail.data() + feeds->at, size);
    feeds->at += size;
    return static_cast<long>(size);
}

// Lines and columns past 2^32. Skipping four gigabytes of line feeds would take seconds, so
// the reader starts as if it had passed that much input already: its offset, line and line
// start set beyond 32 bits, and a source whose length counts those bytes too. The line feeds
// that follow fill several buffers and carry the count across 2^32 in bulk.
TEST_P(NumberReader, PositionsPastFourGigabytes) {
    constexpr std::uint64_t four_g = std::uint64_t{1} << 32;
    constexpr std::size_t capacity = std::size_t{1} << 16;
    const struct {
        const char *name;
        std::uint64_t offset, line, line_start; // as if that much had passed
        std::uint64_t line_feeds;
    } cases[] = {
        {"line count crosses 2^32", four_g + 7, four_g - 5, four_g + 4, 3 * capacity + 10},
        {"line count crosses 2^32 in the first piece", 3 * four_g, four_g - 1, 3 * four_g - 100, 2},
        {"lines far past 2^32", 5 * four_g, 3 * four_g + 9, 5 * four_g, capacity - 3},
        {"a line longer than 2^32", four_g + 100, 7, 0, 0},
        {"line start just below 2^32, offset above", four_g + 2, 2, four_g - 3, 0},
    };
    const std::string tail = "  12\t-7 \n  x";
    for (const auto &c : cases) {
        for (bool known_length : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (known_length ? ", known length" : ""));
            const std::uint64_t last_line = c.line + c.line_feeds;
            const std::uint64_t last_line_start = c.line_feeds != 0 ? c.offset + c.line_feeds : c.line_start;
            const quilmo::TextPosition twelve{last_line, c.offset + c.line_feeds + 2 - last_line_start + 1};
            const quilmo::TextPosition minus_seven{last_line, twelve.column + 3};
            const quilmo::TextPosition x{last_line + 1, 3};
            std::vector<char> buffer(capacity);
            auto start = [&](LineFeeds &feeds) {
                quilmo::ByteSource source{read_line_feeds, &feeds,
                                          known_length ? c.offset + c.line_feeds + tail.size()
                                                       : quilmo::unknown_length};
                quilmo::NumberReader reader = make_reader(GetParam(), source, buffer.data(), buffer.size());
                reader.buffer_start = c.offset;
                reader.line = c.line;
                reader.line_start = c.line_start;
                return reader;
            };
            auto expect_at = [](quilmo::TextPosition got, quilmo::TextPosition expected) {
                EXPECT_EQ(got.line, expected.line);
                EXPECT_EQ(got.column, expected.column);
            };

            LineFeeds feeds{c.line_feeds, tail};
            quilmo::NumberReader reader = start(feeds);
            std::int32_t value = 77;
            quilmo::TextPosition where;
            EXPECT_EQ(quilmo::read_number(reader, value, where), ok);
            EXPECT_EQ(value, 12);
            expect_at(where, twelve);
            EXPECT_EQ(quilmo::read_number(reader, value, where), ok);
            EXPECT_EQ(value, -7);
            expect_at(where, minus_seven);
            EXPECT_EQ(quilmo::read_number(reader, value, where), nan);
            expect_at(where, x);

            LineFeeds again{c.line_feeds, tail};
            quilmo::NumberReader bulk = start(again);
            std::int32_t values[3] = {77, 77, 77};
            ReadStatus status = ok;
            EXPECT_EQ(quilmo::read_numbers(bulk, values, 3, status, where), 2u);
            EXPECT_EQ(values[0], 12);
            EXPECT_EQ(values[1], -7);
            EXPECT_EQ(status, nan);
            expect_at(where, x);
        }
    }
}

} // namespace
