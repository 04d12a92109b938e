// The bulk way through cell lines, against the model: plain lines mixed with every kind of
// line it must leave to the number read and line skip, buffer ends at every offset within
// them, cell counts that end inside a run of plain lines, input that ends inside one.
#include "entry_routine.hpp"
#include "runtime.hpp"
#include "zelvarin_forms.hpp"
#include "zelvarin_memory.hpp"
#include "zelvarin_oracle.hpp"
#include "zelvarin_scan_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string position_of(zelvarin_oracle::Check check) {
    zelvarin::Check position = zelvarin::Check::first_line;
    switch (check) {
    case zelvarin_oracle::Check::none:
        return "";
    case zelvarin_oracle::Check::first_line:
        position = zelvarin::Check::first_line;
        break;
    case zelvarin_oracle::Check::cell_line:
        position = zelvarin::Check::cell_line;
        break;
    case zelvarin_oracle::Check::probe_count_line:
        position = zelvarin::Check::probe_count_line;
        break;
    case zelvarin_oracle::Check::probe_line:
        position = zelvarin::Check::probe_line;
        break;
    case zelvarin_oracle::Check::reply:
        position = zelvarin::Check::reply;
        break;
    case zelvarin_oracle::Check::final_wait:
        position = zelvarin::Check::final_wait;
        break;
    }
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(position));
    return digits;
}

// The run over input in pieces must give the model's reply, status, report and check.
void expect_as_model(const zelvarin::ScanForm &form, const std::string &input, std::size_t piece) {
    SCOPED_TRACE(testing::PrintToString(input) + " in pieces of " + std::to_string(piece));
    const zelvarin_oracle::Outcome expected = zelvarin_oracle::run(input);
    MemoryStreams p = memory_streams(input, piece);
    const int status = run_with_form(memory_platform(p), form).status;
    std::string position;
    const std::string report = zelvarin_oracle::mask_position(p.err, &position);
    ASSERT_EQ(status, expected.exit_status);
    ASSERT_EQ(p.out, expected.out);
    ASSERT_EQ(report, expected.exit_status == 0 ? "" : zelvarin_oracle::report("zelvarin", "Invalid numeric input"));
    ASSERT_EQ(position, position_of(expected.failed));
}

// Cell lines the bulk way takes (the first 17 of at most 12 bytes), and one whose rest is
// longer than any block.
const std::vector<std::string> plain_lines = [] {
    std::vector<std::string> all = scan_model::plain_lines();
    all.push_back("1 " + std::string(300, 'z') + "\n");
    return all;
}();

// Lines it must leave to the general way: out of range, too long for it, hexadecimal, bad,
// blank or indented, 0x1A in the token or the rest, a lone carriage return.
const std::vector<std::string> other_lines = {
    "2147483648\n",
    "-2147483649\n",
    "3000000000\n",
    "9999999999\n",
    "12345678901\n",
    "00000000001\n",
    "000000000001\n",
    "-00000000012\n",
    "123456789012\n",
    "$1F\n",
    "0x1f\n",
    "x7\n",
    "1a\n",
    "1,2\n",
    "+-1\n",
    "-\n",
    "+\n",
    "\n",
    " 5\n",
    "\t5\n",
    "\r\n5\n",
    "5 tail \x1a more\n",
    "5\x1a\n",
    "\x1a 5\n",
    "5\rrest\n",
    "5" + std::string(80, ' ') + "\x1a\n",
    "\x80\n",
    "7x\n",
    "1.0\n",
    std::string(40, '0') + "3\n",
    "12-3\n",
    "5+\n",
    "\n\n",
    "-+5\n",
};

class ZelvarinCellLines : public ScanFormTest {};
ZELVARIN_EVERY_SCAN_FORM(ZelvarinCellLines);

std::string grid(std::size_t cells, const std::string &lines) {
    return "1 " + std::to_string(cells) + "\n" + lines + "1\n1 2 3 4\nfinal\nnever read";
}

TEST_P(ZelvarinCellLines, EveryKindOfLineAmongPlainOnesAtEveryBufferEnd) {
    std::mt19937 random(61);
    for (const std::string &odd : other_lines) {
        std::string before, after;
        for (int i = 0; i < 12; ++i)
            before += plain_lines[random() % plain_lines.size()];
        for (int i = 0; i < 12; ++i)
            after += plain_lines[random() % plain_lines.size()];
        // Once more with a bad last cell, which only a run that goes on past the line (or past
        // its 0x1A) reaches or misses.
        for (const std::string &input :
             {grid(27, before + "7\n" + odd + "8\n" + after), grid(28, before + "7\n" + odd + "8\n" + after + "x\n")}) {
            // Pieces from 1 byte up put the buffer's end at every offset of every line; the
            // largest hold the whole input.
            for (std::size_t piece = 1; piece <= 160; ++piece)
                expect_as_model(GetParam(), input, piece);
            expect_as_model(GetParam(), input, 1 << 20);
        }
    }
}

TEST_P(ZelvarinCellLines, PlainLinesThroughWholeBuffers) {
    // Some 68 KiB of short plain lines behind a first line of 70 lengths, so the end of the
    // first full buffer falls at every offset within them and within a block over them.
    std::mt19937 random(62);
    std::string lines;
    std::size_t count = 0;
    while (lines.size() < zelvarin::input_buffer_size + 4096) {
        lines += plain_lines[random() % 17];
        ++count;
    }
    for (std::size_t pad = 0; pad < 70; ++pad)
        expect_as_model(GetParam(),
                        "1 " + std::to_string(count) + std::string(pad, ' ') + "\n" + lines + "1\n1 2 3 4\nfinal\n",
                        1 << 20);
}

TEST_P(ZelvarinCellLines, PlainLinesGoThroughTheBulkWay) {
    // Four buffers of plain cell lines in one piece, short ones only or with tails: all go
    // through in bulk but those that start within a hand-over (64 bytes at most, so 32 lines)
    // of a buffer's end or cross it.
    const std::vector<std::string> tailed = {"42 and more\n", "6\t tab\n", "8 \r\n",
                                             "-7 " + std::string(150, 'y') + "\n", "1 " + std::string(300, 'z') + "\n"};
    for (const bool tails : {false, true}) {
        std::mt19937 random(66);
        std::string lines;
        std::uint64_t count = 0;
        while (lines.size() < 4 * zelvarin::input_buffer_size) {
            lines += tails && random() % 2 == 0 ? tailed[random() % tailed.size()] : plain_lines[random() % 17];
            ++count;
        }
        const std::string input = "1 " + std::to_string(count) + "\n" + lines + "1\n1 2 3 4\nfinal\n";
        MemoryStreams p = memory_streams(input, 1 << 20);
        const FormRun run = run_with_form(memory_platform(p), GetParam());
        ASSERT_EQ(run.status, 0) << p.err;
        ASSERT_EQ(p.out, zelvarin_oracle::reply);
        const std::uint64_t buffers = input.size() / zelvarin::input_buffer_size + 1;
        EXPECT_LE(run.bulk_lines, count);
        EXPECT_GE(run.bulk_lines + 33 * buffers, count) << (tails ? "with tails" : "short lines");
    }
}

TEST_P(ZelvarinCellLines, CountsThatEndInsideARun) {
    // Short lines of small values: whatever is read as the probe count stays small.
    const std::vector<std::string> small = {"1\n", "2\n", "0\n", "-1\n", "+2\n", "007\n", "3 x\n", "1\r\n"};
    std::mt19937 random(63);
    for (int round = 0; round < 40; ++round) {
        std::string lines;
        const int count = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i)
            lines += small[random() % small.size()];
        for (int cells = std::max(0, count - 4); cells <= count + 4; ++cells) {
            for (int rows : {1, 2, 3}) {
                if (cells % rows != 0)
                    continue;
                const std::string input =
                    std::to_string(rows) + " " + std::to_string(cells / rows) + "\n" + lines + "1\n1 2 3 4\nfinal\n";
                expect_as_model(GetParam(), input, 1 << 20);
                expect_as_model(GetParam(), input, 64 + round);
            }
        }
    }
}

TEST_P(ZelvarinCellLines, InputThatEndsInsideARun) {
    std::mt19937 random(64);
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += plain_lines[random() % plain_lines.size()];
    const std::string input = grid(1000, lines);
    for (std::size_t cut = 0; cut <= input.size(); cut += 3) {
        expect_as_model(GetParam(), input.substr(0, cut), 1 << 20);
        expect_as_model(GetParam(), input.substr(0, cut), 64 + cut % 50);
    }
}

TEST_P(ZelvarinCellLines, RandomRunsOfPlainAndOtherLines) {
    std::mt19937 random(65);
    for (int round = 0; round < 400; ++round) {
        std::string lines;
        const int count = 1 + static_cast<int>(random() % 80);
        for (int i = 0; i < count; ++i)
            lines += random() % 10 == 0 ? other_lines[random() % other_lines.size()]
                                        : plain_lines[random() % plain_lines.size()];
        // Never fewer cells than lines: a plain line read as the probe count could ask for
        // more probe lines than the model can run through.
        const std::size_t cells = static_cast<std::size_t>(count) + random() % 2;
        std::string input = grid(cells, lines);
        if (random() % 4 == 0)
            input.resize(random() % input.size());
        expect_as_model(GetParam(), input, round % 2 == 0 ? 1 << 20 : 60 + random() % 100);
    }
}

} // namespace
