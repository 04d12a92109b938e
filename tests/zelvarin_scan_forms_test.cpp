// Each scan form against the portable one on long random mixes of plain lines and lines that
// are not, with the buffer filled to any place and any count of lines asked; and the block
// forms' promise, one step for each block of bytes whatever the lines' lengths.
#include "cell_scan.hpp"
#include "zelvarin_forms.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zelvarin::PlainLines;
using zelvarin::ScanForm;

const ScanForm &portable() {
    const ScanForm &form = zelvarin::scan_forms().front();
    EXPECT_STREQ(form.name, "portable");
    return form;
}

// Bytes of a rest: anything but a line feed and 0x1A, blanks and digits often.
std::string rest(std::mt19937 &random, std::size_t length) {
    static const std::string common("  \t\r0123456789-+x.,$", 20);
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        auto byte = static_cast<unsigned char>(random() % 2 == 0 ? common[random() % common.size()] : random() % 256);
        if (byte == '\n' || byte == 0x1A)
            byte = 'y';
        text += static_cast<char>(byte);
    }
    return text;
}

// A line: mostly plain ones of every kind, ten digits at the range's edges and around "214",
// short ones before long ones; now and then one of every kind a number read or a line skip
// must take on its own.
std::string random_line(std::mt19937 &random) {
    static const char *const tokens[] = {"2147483647",
                                         "-2147483648",
                                         "+2147483647",
                                         "2147483648",
                                         "-2147483649",
                                         "2147483650",
                                         "2140000000",
                                         "-2140000000",
                                         "2149999999",
                                         "2139999999",
                                         "2147399999",
                                         "2147483639",
                                         "2150000000",
                                         "2200000000",
                                         "3000000000",
                                         "9999999999",
                                         "1999999999",
                                         "0000000000",
                                         "0214748364",
                                         "00000000001",
                                         "12345678901",
                                         "-0",
                                         "+0",
                                         "0",
                                         "9",
                                         "-9",
                                         "987654321",
                                         "98765432",
                                         "-87654321",
                                         "314",
                                         "214",
                                         "2147",
                                         "-",
                                         "+",
                                         "",
                                         "--1",
                                         "+-1",
                                         "1-",
                                         "5+",
                                         "12a",
                                         "a12",
                                         "0x1F",
                                         "$FF",
                                         "1.0",
                                         "1,2",
                                         " 7",
                                         "\t7",
                                         "\r",
                                         "7\x1a",
                                         "\x1a",
                                         "2147483647\x1a"};
    std::string line;
    const unsigned kind = random() % 100;
    if (kind < 45) {
        line = std::to_string(static_cast<std::int32_t>(random()));
        if (random() % 8 == 0 && line[0] != '-')
            line = "+" + line;
    } else if (kind < 60) {
        line = std::to_string(random() % 1000);
    } else {
        line = tokens[random() % std::size(tokens)];
    }
    switch (random() % 12) {
    case 0:
        line += " " + rest(random, random() % 8);
        break;
    case 1:
        line += "\t" + rest(random, 60 + random() % 150);
        break;
    case 2:
        line += "\r";
        break;
    case 3:
        line += ' ' + rest(random, random() % 100) + (random() % 4 == 0 ? "\x1a" : "") + rest(random, random() % 10);
        break;
    case 4:
        // A lone carriage return does not end a line: the next one goes on it.
        line += "\r" + std::to_string(random() % 100);
        break;
    case 5:
        line += static_cast<char>(random() % 0x21);
        break;
    default:
        break;
    }
    return line + '\n';
}

// The portable form's result without its hand-over: over a copy whose bytes after filled are
// a line that is not plain, so that it stops at the first line not whole within filled.
PlainLines without_hand_over(std::string_view bytes, std::size_t at, std::size_t filled, std::uint64_t most) {
    std::string padded(bytes.substr(0, filled));
    padded += std::string(64, 'x');
    zelvarin::FastPathCounts counts;
    return portable().plain_lines(reinterpret_cast<const unsigned char *>(padded.data()), at, padded.size(), most,
                                  counts);
}

class ZelvarinScanForms : public ScanFormTest {};
ZELVARIN_EVERY_SCAN_FORM(ZelvarinScanForms);

TEST_P(ZelvarinScanForms, AsThePortableFormOnRandomMixes) {
    const ScanForm &form = GetParam();
    std::mt19937 random(81);
    std::uint64_t stops = 0, lines = 0;
    for (int round = 0; round < 1500; ++round) {
        // Some bytes before the first line, so that the scan starts at any alignment.
        std::string text = rest(random, random() % 64);
        const std::size_t start = text.size();
        const std::size_t count = 1 + random() % (round % 10 == 0 ? 3000 : 300);
        for (std::size_t i = 0; i < count; ++i)
            text += random() % 4 == 0 ? random_line(random) : std::to_string(static_cast<int>(random() % 100)) + "\n";
        // Filled to a random place, or to the end; past it bytes that would make a line whole.
        const std::size_t filled = random() % 3 == 0 ? start + random() % (text.size() - start + 1) : text.size();
        std::string buffer = text.substr(0, filled) + std::string(80, '\n');
        const auto *bytes = reinterpret_cast<const unsigned char *>(buffer.data());
        std::uint64_t left = random() % 3 == 0 ? 1 + random() % (count + 2) : ~std::uint64_t{0} >> 1;
        // From each stop on past the line there, as the number read and line skip would.
        std::size_t at = start;
        while (left > 0 && at < filled) {
            const PlainLines want = without_hand_over(text, at, filled, left);
            zelvarin::FastPathCounts counts;
            const PlainLines got = form.plain_lines(bytes, at, filled, left, counts);
            ++stops;
            lines += got.taken;
            const std::string where = "round " + std::to_string(round) + ", from " + std::to_string(at) + " of " +
                                      std::to_string(filled) + ", " + std::to_string(left) +
                                      " lines asked: " + testing::PrintToString(text.substr(at, 200));
            ASSERT_LE(got.taken, want.taken) << where;
            if (got.taken < want.taken) {
                // Only a hand-over at the buffer's end may stay, and none in the block forms.
                ASSERT_EQ(form.block_size, 0u) << where;
                ASSERT_LT(filled - got.next, 64u) << where;
                break;
            }
            ASSERT_EQ(got.next, want.next) << where;
            left -= got.taken;
            const std::size_t line_feed = text.find('\n', got.next);
            if (left == 0 || line_feed >= filled)
                break;
            at = line_feed + 1;
            --left;
        }
    }
    // The mixes must reach many stops, and plain lines between them.
    EXPECT_GT(stops, 15000u);
    EXPECT_GT(lines, 200000u);
}

TEST_P(ZelvarinScanForms, BlocksTakeLinesOfAnyLengthAtOneStepABlock) {
    const std::size_t block = GetParam().block_size;
    if (block == 0)
        GTEST_SKIP() << GetParam().name << " goes a line at a time";
    std::mt19937 random(82);
    for (const std::size_t longest : {12, 80, 250}) {
        std::string text;
        std::uint64_t count = 0;
        while (text.size() < 100000) {
            std::string line = std::to_string(static_cast<std::int32_t>(random()));
            if (const std::size_t length = random() % longest; length > line.size() + 1)
                line += ' ' + std::string(length - line.size() - 1, 'r');
            text += line + '\n';
            ++count;
        }
        zelvarin::FastPathCounts counts;
        const PlainLines got = GetParam().plain_lines(reinterpret_cast<const unsigned char *>(text.data()), 0,
                                                      text.size(), ~std::uint64_t{0} >> 1, counts);
        EXPECT_EQ(got.taken, count) << "lines up to " << longest << " bytes";
        EXPECT_EQ(got.next, text.size());
        EXPECT_EQ(counts.bulk_lines, count);
        EXPECT_EQ(counts.scan_steps, (text.size() + block - 1) / block) << "lines up to " << longest << " bytes";
    }
}

} // namespace
