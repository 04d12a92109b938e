// The query run in memory, against the literal model on random inputs.
#include "query_run.hpp"
#include "quilmo_oracle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct Text {
    std::string bytes;
    std::size_t at = 0;
    std::size_t chunk;
};

long read_text(void *context, char *buffer, std::size_t capacity) {
    auto *text = static_cast<Text *>(context);
    std::size_t size = std::min({capacity, text->chunk, text->bytes.size() - text->at});
    std::memcpy(buffer, text->bytes.data() + text->at, size);
    text->at += size;
    return static_cast<long>(size);
}

struct Collected {
    std::string bytes;
    std::vector<std::size_t> writes;
};

bool collect(void *context, const char *bytes, std::size_t size) {
    auto *collected = static_cast<Collected *>(context);
    collected->bytes.append(bytes, size);
    collected->writes.push_back(size);
    return true;
}

struct Answer {
    Collected report;
    quilmo::RunOutcome outcome;
};

// With known_length the run may size its storage from what the input can hold.
Answer answer(const std::string &input, std::size_t chunk = SIZE_MAX, bool known_length = false) {
    Text text{input, 0, chunk};
    quilmo::ByteSource source{read_text, &text, known_length ? input.size() : quilmo::unknown_length};
    Answer result;
    result.outcome = quilmo::answer_queries(&source, {collect, &result.report}, "quilmo.in");
    return result;
}

std::string random_input(std::mt19937 &random) {
    auto pick = [&](int below) { return static_cast<std::int32_t>(random() % static_cast<unsigned>(below)); };
    std::int32_t n = pick(30);
    std::int32_t m = pick(40);
    std::vector<std::int32_t> extremes = {0, 1, -1, INT_MAX, INT_MIN, n - 2, n - 1, n, n + 1, n + 2};
    std::string text = std::to_string(pick(8) == 0 ? -pick(3) : n) + " " + std::to_string(m) + "\n";
    for (std::int32_t i = 0; i < n; ++i)
        text += std::to_string(static_cast<std::int32_t>(random())) + (pick(4) == 0 ? "\n" : " ");
    for (std::int32_t q = 0; q < m; ++q) {
        std::int32_t kind = pick(10) < 8 ? 1 + pick(2) : pick(5) - 1;
        std::int32_t argument = pick(3) == 0 ? extremes[random() % extremes.size()] : pick(n + 3);
        text += std::to_string(kind) + "\t" + std::to_string(argument) + "\n";
    }
    // Now and then the input is cut short or spoilt, so failed reads are compared as well.
    switch (pick(6)) {
    case 0:
        text.resize(random() % (text.size() + 1));
        break;
    case 1:
        text.insert(random() % (text.size() + 1), pick(2) == 0 ? "x" : "99999999999");
        break;
    default:
        break;
    }
    return text;
}

TEST(QueryRun, MatchesTheLiteralModelOnRandomInputs) {
    std::mt19937 random(4242);
    for (int round = 0; round < 3000; ++round) {
        std::string input = random_input(random);
        oracle::Run expected = oracle::run(input);
        Answer got = answer(input, 1 + random() % 70, round % 2 == 0);
        ASSERT_EQ(got.report.bytes, expected.report) << input;
        ASSERT_EQ(got.outcome.diagnostics.empty(), expected.clean) << input;
    }
}

// Whole runs at a size where the store has two levels of inner nodes and its front leaf is
// emptied hundreds of times, against the block move on plain slots (itself checked against
// the step loop): shifts of a few steps and of any count, shifts to the end and beyond, and
// reports from anywhere.
TEST(QueryRun, MatchesTheBlockMoveAtScale) {
    const struct { std::int32_t n, m; } runs[] = {{20000, 200000}, {100000, 100000}};
    std::mt19937 random(1234);
    for (const auto &run : runs) {
        SCOPED_TRACE(testing::Message() << "n = " << run.n << ", m = " << run.m);
        const std::int32_t n = run.n;
        std::vector<std::int32_t> slots(static_cast<std::size_t>(n) + 1);
        std::string input = std::to_string(n) + " " + std::to_string(run.m) + "\n";
        for (std::int32_t i = 0; i < n; ++i) {
            slots[i] = static_cast<std::int32_t>(random());
            input += std::to_string(slots[i]) + " ";
        }
        std::string expected;
        auto below = [&](std::int32_t bound) { return static_cast<std::int32_t>(random() % bound); };
        for (std::int32_t q = 0; q < run.m; ++q) {
            const std::int32_t pick = below(20);
            const std::int32_t kind = pick < 7 ? 2 : 1;
            // Reports anywhere and at the end, where shifts leave their traces; shifts of one to
            // four steps (the values they read lie at the front), of up to 40 and of any count,
            // to the end and beyond, and none.
            const std::int32_t argument = pick < 4    ? 1 + below(n + 1)
                                          : pick < 7  ? n - 1 + below(3)
                                          : pick < 12 ? 1 + below(4)
                                          : pick < 14 ? 1 + below(40)
                                          : pick < 17 ? 1 + below(n)
                                          : pick < 19 ? n - 2 + below(4)
                                                      : below(2) - 1;
            input += std::to_string(kind) + " " + std::to_string(argument) + "\n";
            if (kind == 1)
                quilmo::shift_query(slots.data(), n, argument);
            else
                expected += std::to_string(slots[argument - 1]) + " ";
        }
        Answer got = answer(input, SIZE_MAX, true);
        // Megabytes of report: only where they first differ is shown.
        const std::string &ours = got.report.bytes;
        const std::size_t differ = static_cast<std::size_t>(
            std::mismatch(ours.begin(),
                          ours.begin() + static_cast<std::ptrdiff_t>(std::min(ours.size(), expected.size())),
                          expected.begin())
                .first -
            ours.begin());
        ASSERT_TRUE(ours == expected) << "reports differ at byte " << differ << ": \"" << ours.substr(differ, 40)
                                      << "\" for \"" << expected.substr(differ, 40) << "\"";
        EXPECT_TRUE(got.outcome.diagnostics.empty());
    }
}

TEST(QueryRun, ReportLeavesInFullBufferPieces) {
    // Values of 11 and 2 characters, so that buffer ends fall inside values as well.
    std::string input = "2 20000 -1000000000 7";
    std::string expected_text;
    for (int q = 0; q < 20000; ++q) {
        input += q % 3 == 0 ? " 2 2" : " 2 1";
        expected_text += q % 3 == 0 ? "7 " : "-1000000000 ";
    }
    Answer got = answer(input);
    ASSERT_EQ(got.report.bytes, expected_text);
    // Full buffers and the rest at the end; never a write per value.
    std::vector<std::size_t> expected(expected_text.size() / quilmo::report_buffer_size, quilmo::report_buffer_size);
    expected.push_back(expected_text.size() % quilmo::report_buffer_size);
    ASSERT_GE(expected.size(), 3u);
    EXPECT_EQ(got.report.writes, expected);
}

TEST(QueryRun, FailedReportWriteDropsTheRestAndSaysSo) {
    std::string input = "1 80000 5";
    for (int q = 0; q < 80000; ++q)
        input += " 2 1";
    Text text{input, 0, SIZE_MAX};
    quilmo::ByteSource source{read_text, &text};
    int calls = 0;
    auto refuse = [](void *context, const char *, std::size_t) {
        ++*static_cast<int *>(context);
        return false;
    };
    quilmo::RunOutcome outcome = quilmo::answer_queries(&source, {refuse, &calls}, "quilmo.in");
    EXPECT_TRUE(outcome.report_write_failed);
    EXPECT_EQ(calls, 1);
}

} // namespace
