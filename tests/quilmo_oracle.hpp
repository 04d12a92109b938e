// A literal model of the query run, written for plainness rather than speed: the shift query
// as its step loop of three copies, the input read with a naive reader. Tests compare the
// program's core against it on random inputs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quilmo_oracle {

inline void shift_steps(std::vector<std::int32_t> &slots, std::int32_t n, std::int32_t x) {
    for (std::int32_t j = 0; j < n && j != x; ++j) {
        slots[n - 1] = slots[n];
        slots[n] = slots[j];
        slots[j] = slots[j + 1];
    }
}

struct Run {
    std::string report;
    bool clean = true; // no diagnostic expected
};

// The numbers of a text with the line and column of each, and why and where the reading ends:
// "end of file" after the last byte, or "not a number" or "out of range" at the token.
struct Placed {
    std::int32_t value;
    std::uint64_t line, column;
};

struct Scan {
    std::vector<Placed> numbers;
    std::string failure;
    std::uint64_t line = 1, column = 1;
};

inline Scan scan(const std::string &text) {
    Scan result;
    std::size_t at = 0, line_start = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    for (;;) {
        while (at < text.size() && space(text[at])) {
            if (text[at] == '\n')
                ++result.line, line_start = at + 1;
            ++at;
        }
        result.column = at - line_start + 1;
        if (at == text.size()) {
            result.failure = "end of file";
            return result;
        }
        std::size_t start = at;
        if (text[at] == '+' || text[at] == '-')
            ++at;
        std::size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == digits) {
            result.failure = "not a number";
            return result;
        }
        long double value = std::stold(text.substr(start, at - start));
        if (value < -2147483648.0L || value > 2147483647.0L) {
            result.failure = "out of range";
            return result;
        }
        result.numbers.push_back({static_cast<std::int32_t>(value), result.line, result.column});
    }
}

// Reads every number it can from text with the program's rules: white space, one optional
// sign, decimal digits, the 32-bit range; the first failure ends the list.
inline std::vector<std::int32_t> numbers_of(const std::string &text, bool &failed) {
    const Scan scanned = scan(text);
    failed = scanned.failure != "end of file";
    std::vector<std::int32_t> numbers;
    for (const Placed &number : scanned.numbers)
        numbers.push_back(number.value);
    return numbers;
}

inline Run run(const std::string &input) {
    Run result;
    bool failed = false;
    std::vector<std::int32_t> numbers = numbers_of(input, failed);
    std::size_t next = 0;
    auto take = [&](std::int32_t &target) {
        if (next < numbers.size())
            target = numbers[next++];
        else
            result.clean = false, next = numbers.size() + 1;
    };
    std::int32_t n = 0, m = 0;
    take(n);
    take(m);
    if (n < 0)
        n = 0, result.clean = false;
    if (m < 0)
        m = 0, result.clean = false;
    // Values that are not all in the input mean no pair is read: nothing to apply. Likewise
    // only the pairs present need room. This keeps huge counts in a short input cheap.
    std::size_t after_counts = numbers.size() > 2 ? numbers.size() - 2 : 0;
    if (static_cast<std::size_t>(n) > after_counts) {
        result.clean = false;
        return result;
    }
    std::size_t pairs_present = std::min<std::size_t>(static_cast<std::size_t>(m), (after_counts - n + 1) / 2);
    if (pairs_present < static_cast<std::size_t>(m) || 2 + n + 2 * std::size_t(m) > numbers.size())
        result.clean = false;
    std::vector<std::int32_t> slots(static_cast<std::size_t>(n) + 1, 0);
    std::vector<std::int32_t> kinds(pairs_present, 0), arguments(pairs_present, 0);
    for (std::int32_t i = 0; i < n; ++i)
        take(slots[i]);
    for (std::size_t q = 0; q < pairs_present; ++q) {
        take(kinds[q]);
        take(arguments[q]);
    }
    m = static_cast<std::int32_t>(pairs_present);
    for (std::int32_t q = 0; q < m; ++q) {
        if (kinds[q] == 1) {
            shift_steps(slots, n, arguments[q]);
        } else if (kinds[q] == 2) {
            std::int64_t p = arguments[q];
            if (p >= 1 && p <= std::int64_t{n} + 1)
                result.report += std::to_string(slots[p - 1]) + " ";
            else
                result.clean = false;
        }
    }
    return result;
}

// The diagnostics of a run on input named "quilmo.in", in order: a negative count, the first
// read that fails (the first item the input does not hold, if the run asks for it), and the
// report queries outside the store among the queries applied.
inline std::vector<std::string> diagnostics_of(const std::string &input) {
    const Scan scanned = scan(input);
    const std::vector<Placed> &numbers = scanned.numbers;
    std::vector<std::string> lines;
    auto at = [](std::uint64_t line, std::uint64_t column) {
        return "quilmo.in:" + std::to_string(line) + ":" + std::to_string(column) + ": ";
    };
    auto failed = [&](const std::string &item) {
        lines.push_back(at(scanned.line, scanned.column) + item + ": " + scanned.failure);
    };
    std::int64_t counts[2] = {0, 0};
    const char *count_names[2] = {"value count", "query count"};
    for (std::size_t i = 0; i < 2; ++i) {
        if (numbers.size() == i) {
            failed(count_names[i]);
            return lines;
        }
        counts[i] = numbers[i].value;
        if (counts[i] < 0) {
            lines.push_back(at(numbers[i].line, numbers[i].column) + count_names[i] + " " + std::to_string(counts[i]) +
                            " is negative, taken as 0");
            counts[i] = 0;
        }
    }
    const std::int64_t n = counts[0], m = counts[1];
    const std::int64_t present = static_cast<std::int64_t>(numbers.size());
    if (present < 2 + n + 2 * m) {
        std::int64_t item = present - 2;
        if (item < n) {
            failed("value " + std::to_string(item + 1) + " of " + std::to_string(n));
        } else {
            item -= n;
            failed(std::string(item % 2 == 0 ? "kind" : "argument") + " of query " + std::to_string(item / 2 + 1) +
                   " of " + std::to_string(m));
        }
    }
    // Queries apply only when every value is in; a query whose argument is missing has 0.
    if (present < 2 + n)
        return lines;
    const std::int64_t applied = std::min(m, (present - 2 - n + 1) / 2);
    std::int64_t outside = 0, first = 0;
    for (std::int64_t q = 0; q < applied; ++q) {
        std::size_t kind = static_cast<std::size_t>(2 + n + 2 * q);
        std::int64_t argument = kind + 1 < numbers.size() ? numbers[kind + 1].value : 0;
        if (numbers[kind].value == 2 && (argument < 1 || argument > n + 1)) {
            if (outside == 0)
                first = q;
            ++outside;
        }
    }
    if (outside != 0) {
        std::size_t kind = static_cast<std::size_t>(2 + n + 2 * first);
        std::int64_t argument = kind + 1 < numbers.size() ? numbers[kind + 1].value : 0;
        lines.push_back("query " + std::to_string(first + 1) + " reports position " + std::to_string(argument) +
                        ", outside 1 to " + std::to_string(n + 1) + "; " + std::to_string(outside) +
                        (outside == 1 ? " report query" : " report queries") + " out of range wrote nothing");
    }
    return lines;
}

// For a failure between reports of megabytes: where they first differ, and forty bytes of each
// from there.
inline std::string where_reports_differ(const std::string &ours, const std::string &expected) {
    const auto shorter = static_cast<std::ptrdiff_t>(std::min(ours.size(), expected.size()));
    const auto differ = static_cast<std::size_t>(
        std::mismatch(ours.begin(), ours.begin() + shorter, expected.begin()).first - ours.begin());
    return "the reports differ at byte " + std::to_string(differ) + ": \"" + ours.substr(differ, 40) + "\" for \"" +
           expected.substr(differ, 40) + "\"";
}

} // namespace quilmo_oracle
