// A model of the bulk scan of plain cell lines over a byte range, for tests and fuzz targets:
// what a number read and a line skip take from a place, which lines are plain, and a check of
// one scan's result against them.
#pragma once

#include "cell_scan.hpp"
#include "zelvarin_oracle.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace scan_model {

// The oracle's rules. A test meets the same few tokens again and again; a fuzz target meets
// new ones, so the memory forgets now and then.
inline bool valid_token(const std::string &token) {
    static std::unordered_map<std::string, bool> seen;
    if (seen.size() > 1 << 16)
        seen.clear();
    auto [at, fresh] = seen.try_emplace(token, false);
    if (fresh)
        at->second = zelvarin_oracle::token_value(token).has_value();
    return at->second;
}

// Where a line's rest from at ends (after its line feed) when it holds no 0x1A and the line
// feed lies within the bytes; nothing otherwise.
inline std::optional<std::size_t> rest_end(std::string_view bytes, std::size_t at) {
    for (; at < bytes.size() && bytes[at] != '\n'; ++at)
        if (bytes[at] == '\x1a')
            return std::nullopt;
    if (at == bytes.size())
        return std::nullopt;
    return at + 1;
}

// Where a number read and a line skip from at stop, when the number is valid and they meet
// neither 0x1A nor the end of the bytes (where a refill or the end of the input would decide
// what follows); nothing otherwise.
inline std::optional<std::size_t> read_and_skip(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    while (at < bytes.size() && byte(at) <= 0x20 && byte(at) != 0x1A)
        ++at;
    std::string token;
    while (at < bytes.size() && byte(at) > 0x20 && token.size() < 32)
        token += bytes[at++];
    if (at == bytes.size() || token.empty() || !valid_token(token))
        return std::nullopt;
    return rest_end(bytes, at);
}

// Where the line from at ends (after its line feed) when it is plain: a sign or none, one to
// ten digits within range, then the line feed, or a byte up to 0x20 and a rest without 0x1A
// up to the line feed, all within the bytes.
inline std::optional<std::size_t> plain_line(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    bool minus = false;
    if (at < bytes.size() && (bytes[at] == '-' || bytes[at] == '+'))
        minus = bytes[at++] == '-';
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; at < bytes.size() && byte(at) >= '0' && byte(at) <= '9' && digits <= 10; ++at, ++digits)
        value = value * 10 + (byte(at) - '0');
    if (digits == 0 || digits > 10 || value > (minus ? 2147483648u : 2147483647u))
        return std::nullopt;
    if (at == bytes.size() || byte(at) > 0x20)
        return std::nullopt;
    return rest_end(bytes, at);
}

struct ModelLine {
    std::size_t end; // after its line feed
    bool plain;
};

// The lines from at that a number read and a line skip take whole, one after another, up to
// the first they do not. The model's two halves must agree, a plain line is read and skipped
// whole; when they do not, trouble says where.
inline std::vector<ModelLine> model_lines(std::string_view bytes, std::size_t at, std::string &trouble) {
    std::vector<ModelLine> lines;
    for (;;) {
        const std::optional<std::size_t> end = read_and_skip(bytes, at);
        const std::optional<std::size_t> plain = plain_line(bytes, at);
        if (plain && plain != end)
            trouble = "the model takes the plain line at " + std::to_string(at) + " otherwise";
        if (!end)
            return lines;
        lines.push_back({*end, plain.has_value()});
        at = *end;
    }
}

// One scan against the model: before and then after (its ends counted from offset) are the
// lines from next that a number read and a line skip take whole. The scan must take some of
// them from the first on, stop at the start of the next, and leave a plain one only after the
// most lines or within its hand-over. Empty when it does, otherwise what went wrong.
inline std::string against_model(const zelvarin::PlainLines &got, std::size_t next, std::size_t filled,
                                 std::uint64_t most, std::size_t hand_over, std::span<const ModelLine> before,
                                 std::size_t offset, std::span<const ModelLine> after) {
    const std::size_t whole = before.size() + after.size();
    auto end_of = [&](std::size_t i) {
        return i < before.size() ? before[i].end : offset + after[i - before.size()].end;
    };
    auto plain = [&](std::size_t i) { return i < before.size() ? before[i].plain : after[i - before.size()].plain; };
    auto taken = [&] { return "took " + std::to_string(got.taken) + " lines"; };
    if (got.taken > most)
        return taken() + ", at most " + std::to_string(most) + " asked";
    if (got.taken > whole)
        return taken() + ", but a number read and line skip take " + std::to_string(whole) + " whole";
    const std::size_t stop = got.taken == 0 ? next : end_of(got.taken - 1);
    if (got.next != stop)
        return taken() + " and stopped at " + std::to_string(got.next) + ", where they end at " + std::to_string(stop);
    if (got.taken < most && got.taken < whole && plain(got.taken) && filled - stop >= hand_over)
        return taken() + " and left the plain line at " + std::to_string(stop) + ", " + std::to_string(filled - stop) +
               " bytes before the end";
    return "";
}

// Plain cell lines of every kind: short "<int32>\n" ones, signs, ten digits up to the range's
// edges, blanks and tails up to 200 bytes.
inline const std::vector<std::string> &plain_lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> all = {
            "0\n",
            "7\n",
            "-5\n",
            "+12\n",
            "-0\n",
            "123456789\n",
            "-987654321\n",
            "1999999999\n",
            "-1999999999\n",
            "2147483647\n",
            "+2147483647\n",
            "-2147483648\n",
            "2000000000\n",
            "0000000001\n",
            "-0000000007\n",
            "+0000000000\n",
            "42 and more\n",
            "5\r\n",
            "6\t tab\n",
            "8 \r\n",
            "9 \x80\xff\n",
            "3 + - 1 2\n",
            "-2147483648 x\n",
        };
        for (std::size_t tail : {40, 63, 64, 65, 100, 127, 128, 150, 199, 200})
            all.push_back("31 " + std::string(tail - 1, 'w') + "\n");
        return all;
    }();
    return lines;
}

// The first lines are the short ones, at most 12 bytes each.
inline constexpr std::size_t short_plain_lines = 16;

} // namespace scan_model
