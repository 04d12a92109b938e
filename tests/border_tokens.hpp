// Tokens with a byte that borders the digits ('/' and ':' beside '0' and '9', 0x1A, 0x20 and
// 0x21) before, among, after or in place of each digit of runs of 1 to 11 digits that start and
// end with '0' and '9', with a sign or none: for the tests of every form of both programs'
// digit tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline std::vector<std::string> tokens_with_border_bytes() {
    static const char borders[] = {'/', ':', '\x1a', ' ', '!'};
    static const char *const runs[] = {"0",          "9",          "09",         "90",          "9009",
                                       "090909090",  "0000000000", "9999999999", "1999999999",  "2147483647",
                                       "2147483648", "9000000000", "0999999999", "09999999999", "90000000000"};
    std::vector<std::string> tokens;
    for (const char *sign : {"", "-", "+"})
        for (const std::string_view run : runs)
            for (const char border : borders)
                for (std::size_t place = 0; place <= run.size(); ++place)
                    for (const bool in_place : {false, true})
                        if (!in_place || place < run.size())
                            tokens.push_back(sign + std::string(run.substr(0, place)) + border +
                                             std::string(run.substr(place + (in_place ? 1 : 0))));
    return tokens;
}
