// A literal model of zelvarin over a byte string, written for plainness rather than speed:
// every repetition runs, the input is a string index, a token is checked with a regular
// expression. Tests compare the program against it on hand-made and random inputs.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <string_view>

namespace zelvarin_oracle {

enum class Check { none, first_line, cell_line, probe_count_line, probe_line, reply, final_wait };

inline const char *check_name(Check check) {
    switch (check) {
    case Check::none:
        return "none";
    case Check::first_line:
        return "first line";
    case Check::cell_line:
        return "cell line";
    case Check::probe_count_line:
        return "probe count line";
    case Check::probe_line:
        return "probe line";
    case Check::reply:
        return "reply";
    case Check::final_wait:
        return "final wait";
    }
    return "?";
}

// The eight hexadecimal digits that a report shows for each check; empty for none.
inline std::string check_position(Check check) {
    switch (check) {
    case Check::none:
        return "";
    case Check::first_line:
        return "00002010";
    case Check::cell_line:
        return "00002020";
    case Check::probe_count_line:
        return "00002030";
    case Check::probe_line:
        return "00002040";
    case Check::reply:
        return "00002050";
    case Check::final_wait:
        return "00002060";
    }
    return "";
}

inline const std::string reply = "45154\r\n";

inline std::optional<std::int32_t> token_value(const std::string &token) {
    static const std::regex form("([+-]?)(?:(\\$|0?[xX])([0-9a-fA-F]+)|([0-9]+))");
    std::smatch parts;
    if (!std::regex_match(token, parts, form))
        return std::nullopt;
    bool minus = parts[1] == "-";
    std::string digits = parts[2].matched ? parts[3].str() : parts[4].str();
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
    if (parts[2].matched) {
        if (digits.size() > 8)
            return std::nullopt;
        std::uint32_t bits = digits.empty() ? 0 : static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
        if (minus)
            bits = ~bits + 1;
        return static_cast<std::int32_t>(bits);
    }
    if (digits.size() > 10)
        return std::nullopt;
    long long value = digits.empty() ? 0 : std::stoll(digits);
    if (minus)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

struct Outcome {
    std::string out;
    int exit_status = 0;
    Check failed = Check::none; // the check that made the report
};

// Runs every step with all repetitions; keep the counts of the input small.
inline Outcome run(std::string_view input) {
    std::size_t at = 0;
    bool ended = false;
    bool bad_number = false;
    auto end = [&] {
        if (at == input.size() || input[at] == '\x1a')
            ended = true;
        return ended;
    };
    auto number = [&]() -> std::int32_t {
        while (!end() && static_cast<unsigned char>(input[at]) <= 0x20)
            ++at;
        std::string token;
        while (token.size() < 32 && !end() && static_cast<unsigned char>(input[at]) > 0x20)
            token += input[at++];
        if (token.empty())
            return 0;
        std::optional<std::int32_t> value = token_value(token);
        if (!value)
            bad_number = true;
        return value.value_or(0);
    };
    auto skip = [&] {
        while (!end())
            if (input[at++] == '\n')
                return;
    };
    auto failed = [](Check check) { return Outcome{"", 1, check}; };

    std::int32_t rows = number();
    std::int32_t columns = number();
    skip();
    if (bad_number)
        return failed(Check::first_line);
    for (std::int32_t r = 0; r < rows; ++r)
        for (std::int32_t c = 0; c < columns; ++c) {
            number();
            skip();
            if (bad_number)
                return failed(Check::cell_line);
        }
    std::int32_t probes = number();
    skip();
    if (bad_number)
        return failed(Check::probe_count_line);
    for (std::int32_t p = 0; p < probes; ++p) {
        for (int i = 0; i < 4; ++i)
            number();
        skip();
        if (bad_number)
            return failed(Check::probe_line);
    }
    skip();
    return {reply, 0, Check::none};
}

// The report as it must read, with "########" where the check's position stands.
inline std::string report(const std::string &module, const std::string &message) {
    return "Exception EInOutError in module " + module + " at ########.\r\n" + message + ".\r\n\r\n";
}

// The whole report of a failure at check, position included.
inline std::string report(const std::string &module, const std::string &message, Check check) {
    return "Exception EInOutError in module " + module + " at " + check_position(check) + ".\r\n" + message +
           ".\r\n\r\n";
}

// Replaces the eight hexadecimal digits of the position in a report by "########" and hands
// them out in position; a text that is not shaped like a report is returned unchanged.
inline std::string mask_position(const std::string &text, std::string *position = nullptr) {
    static const std::regex shape("(Exception EInOutError in module .* at )([0-9A-F]{8})(\\.\r\n[\\s\\S]*)");
    std::smatch parts;
    if (!std::regex_match(text, parts, shape))
        return text;
    if (position != nullptr)
        *position = parts[2];
    return parts[1].str() + "########" + parts[3].str();
}

// Random grid inputs: mostly well-formed lines with small counts, salted with every kind of
// token, separator and line end the program must handle, sometimes cut short. No number is
// large enough to make the model's repetitions slow, wherever it ends up being read.
inline std::string random_input(std::mt19937 &random) {
    auto pick = [&](auto const &items) { return items[random() % std::size(items)]; };
    auto chance = [&](unsigned percent) { return random() % 100 < percent; };
    static const char *const counts[] = {
        "0",  "1",   "2",  "3",   "-1",  "-2147483648", "$2",
        "x1", "0X3", "+2", "-$1", "002", "$FFFFFFFF",   "000000000000000000000000000000012"}; // splits as 1, 2
    static const char *const numbers[] = {
        "0",    "7",    "-5",   "+12",       "-2147483648", "$1F",         "x1f",
        "0X1f", "+$1F", "-$1F", "$FFFFFFFF", "$00000000A",  "-0x7fffffff", "000000000000000000000000000000000000009"};
    static const char *const bad_numbers[] = {
        "2147483648", "-2147483649", "$123456789", "a", "12abc", "1,2",  "1.0",
        "1e3",        "+-1",         "-",          "$", "0x",    "\x80", "1234567890123456789012345678901234"};
    static const std::string gaps[] = {" ", "\t", "  ", "\v", "\f", std::string(1, '\0'), "\x01", " \n", "\r\n", "\n"};
    static const char *const line_ends[] = {"\n", "\r\n", "\n", "\r\n", "\r", "\n\n", " \t\n"};
    static const char *const tails[] = {" extra words", " 9 9 9", " x", " $zz", " \x1a", ",,"};

    auto token = [&](bool count) -> std::string {
        if (chance(count ? 4 : 8))
            return pick(bad_numbers);
        return count ? pick(counts) : pick(numbers);
    };
    auto line = [&](int size, bool count) {
        std::string text;
        if (chance(10))
            text += pick(line_ends); // a blank line first
        for (int i = 0; i < size; ++i) {
            if (i > 0)
                text += pick(gaps);
            text += token(count);
        }
        if (chance(15))
            text += pick(tails);
        if (chance(2))
            text += '\x1a';
        return text + pick(line_ends);
    };

    std::string input = line(2, true);
    int cells = static_cast<int>(random() % 10);
    for (int i = 0; i < cells; ++i)
        input += line(1, false);
    input += line(1, true);
    int probes = static_cast<int>(random() % 4);
    for (int i = 0; i < probes; ++i)
        input += line(4 + (chance(20) ? 1 : 0), false);
    if (chance(70))
        input += "final line\n";
    if (chance(30))
        input += "never read";
    if (chance(20))
        input.resize(random() % (input.size() + 1));
    return input;
}

} // namespace zelvarin_oracle
