// A literal model of the query run, written for plainness rather than speed: the shift query
// as its step loop of three copies, the input read with a naive reader. Tests compare the
// program's core against it on random inputs.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace oracle {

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

// Reads every number it can from text with the program's rules: white space, one optional
// sign, decimal digits, the 32-bit range; the first failure ends the list.
inline std::vector<std::int32_t> numbers_of(const std::string &text, bool &failed) {
    std::vector<std::int32_t> numbers;
    std::size_t at = 0;
    failed = false;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    for (;;) {
        while (at < text.size() && space(text[at]))
            ++at;
        if (at == text.size())
            return numbers;
        std::size_t start = at;
        if (text[at] == '+' || text[at] == '-')
            ++at;
        std::size_t digits = at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        if (at == digits) {
            failed = true;
            return numbers;
        }
        long double value = std::stold(text.substr(start, at - start));
        if (value < -2147483648.0L || value > 2147483647.0L) {
            failed = true;
            return numbers;
        }
        numbers.push_back(static_cast<std::int32_t>(value));
    }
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

} // namespace oracle
