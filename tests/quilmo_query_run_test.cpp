// The query run in memory, against the literal model on random inputs.
#include "child.hpp"
#include "number_forms.hpp"
#include "query_run.hpp"
#include "quilmo_memory.hpp"
#include "quilmo_oracle.hpp"
#include "report_writer.hpp"
#include "store/shift_query.hpp"
#include "store/shift_store.hpp"
#include "store/store_sizing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

struct Answer {
    MemoryOutput report;
    MemoryMessages lines;
    quilmo::RunOutcome outcome;
};

// With known_length the run may size its storage from what the input can hold.
Answer answer(const std::string &input, std::size_t chunk = SIZE_MAX, bool known_length = false) {
    MemoryInput text{input, chunk};
    quilmo::ByteSource source = memory_source(text, known_length);
    Answer result;
    result.outcome =
        quilmo::answer_queries(&source, memory_sink(result.report), memory_messages(result.lines), "quilmo.in");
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
        quilmo_oracle::Run expected = quilmo_oracle::run(input);
        Answer got = answer(input, 1 + random() % 70, round % 2 == 0);
        ASSERT_EQ(got.report.bytes, expected.report) << input;
        ASSERT_EQ(got.lines.diagnostics.empty(), expected.clean) << input;
        ASSERT_EQ(got.lines.diagnostics, quilmo_oracle::diagnostics_of(input)) << input;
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
        // The queries that descend the tree: reports of a value in it, shifts that insert.
        std::int64_t descents = 0;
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
            descents += kind == 1 ? argument >= 1 && argument <= n - 2 : argument <= n;
            if (kind == 1)
                quilmo::shift_query(slots.data(), n, argument);
            else
                expected += std::to_string(slots[argument - 1]) + " ";
        }
        Answer got = answer(input, SIZE_MAX, true);
        ASSERT_TRUE(got.report.bytes == expected) << quilmo_oracle::where_reports_differ(got.report.bytes, expected);
        EXPECT_TRUE(got.lines.diagnostics.empty());
        // The look-ahead's path is right for nearly every descent: the few queries between it
        // and the descent move a position by one or two, across a leaf's edge now and then.
        EXPECT_GT(got.outcome.counts.descents_guessed_right, descents * 9 / 10) << "of " << descents;
        EXPECT_LE(got.outcome.counts.descents_guessed_right, descents);
    }
}

// From 2^22 values on the look-ahead asks for every line an insert moves, and from 2^24 values
// on (from 2^23 where the shifts start far apart) the leaves are in chunks and the look-ahead
// goes in steps, each a few queries after the one before, down to the descent it keeps for the
// query: nearly every descent still takes it, with shifts anywhere and with every shift at one
// place. The chunked steps count in the erases since the step before, so that a guess misses
// only where the queries in between moved a position across its leaf's edge: at most one
// descent in 200 here. Whole runs at these sizes are held to the model by the
// program tests.
TEST(QueryRun, StepwiseLookAheadGuessesNearlyEveryDescent) {
    const std::int32_t m = 8192;
    for (const std::int32_t n : {1 << 22, 1 << 23, 1 << 24}) {
        std::string values = std::to_string(n) + " " + std::to_string(m) + "\n";
        values.reserve(static_cast<std::size_t>(n) * 4 + static_cast<std::size_t>(m) * 12);
        for (std::int32_t i = 0; i < n; ++i)
            values += std::to_string(i % 1000) + (i % 16 == 15 ? "\n" : " ");
        for (const bool spread : {true, false}) {
            SCOPED_TRACE(testing::Message() << "n = " << n << (spread ? ", shifts anywhere" : ", shifts at x = 2"));
            std::mt19937 random(21);
            auto uniform = [&](std::int32_t below) {
                return static_cast<std::int32_t>(random() % static_cast<unsigned>(below));
            };
            // Reports from anywhere: every query descends but every 16th, a shift of all n steps,
            // whose work is at the end, past the last position the look-ahead may ask for.
            std::string input = values;
            for (std::int32_t q = 0; q < m; ++q)
                input += q % 16 == 0  ? "1 " + std::to_string(n) + "\n"
                         : q % 2 == 0 ? "1 " + std::to_string(spread ? 1 + uniform(n - 2) : 2) + "\n"
                                      : "2 " + std::to_string(1 + uniform(n)) + "\n";
            Answer got = answer(input, SIZE_MAX, true);
            ASSERT_TRUE(got.lines.diagnostics.empty());
            EXPECT_EQ(std::count(got.report.bytes.begin(), got.report.bytes.end(), ' '), m / 2);
            const std::int64_t descents = m - m / 16;
            EXPECT_GE(got.outcome.counts.descents_guessed_right, descents - descents / 200) << "of " << descents;
            EXPECT_LE(got.outcome.counts.descents_guessed_right, descents);
            EXPECT_EQ(got.outcome.counts.chunked_leaves, n >= 1 << 24 || (n >= 1 << 23 && spread));
        }
    }
}

// Between 2^23 and 2^24 values the leaves go in chunks where most of the first shifts start a
// leaf or more from the shift before (the test above runs the two plain cases whole). The rule
// at its edges, on the store's face alone: only shifts of 1 step or more count (a shift of 0
// does nothing, one below 0 does all its work at the end), one past n starts at n as it takes n
// steps, a leaf apart is far either way and a slot less is not, exactly half the pairs far is
// not most, and the shifts past the sampled queries do not count.
TEST(QueryRun, ChunksWhereMostShiftsStartFarApart) {
    const std::int32_t n = quilmo::tuning::spread_chunks_from;
    const std::int32_t leaf = quilmo::leaf_slots;
    const std::int32_t sampled = quilmo::tuning::sampled_queries;
    // count query pairs, kind and argument, that go through cycle again and again; then more.
    using Cycle = std::vector<std::pair<std::int32_t, std::int32_t>>;
    auto queries = [](const Cycle &cycle, std::int32_t count, std::vector<std::int32_t> more = {}) {
        std::vector<std::int32_t> pairs;
        for (std::int32_t q = 0; q < count; ++q)
            pairs.insert(pairs.end(), {cycle[q % cycle.size()].first, cycle[q % cycle.size()].second});
        pairs.insert(pairs.end(), more.begin(), more.end());
        return pairs;
    };
    Cycle onwards;
    for (std::int32_t k = 0; k < 100; ++k)
        onwards.push_back({1, 10 + k * leaf});
    const Cycle half_far = {{1, 10}, {1, 10}, {1, 10 + leaf}, {1, 10 + leaf}};
    const struct {
        const char *name;
        std::vector<std::int32_t> pairs;
        bool chunked;
        quilmo::Prepared prepared = quilmo::Prepared::tree;
    } rows[] = {
        {"shifts a leaf further on each time", queries(onwards, 100), true},
        {"shifts a leaf further back each time", queries(Cycle(onwards.rbegin(), onwards.rend()), 100), true},
        {"shifts a slot less than a leaf apart", queries({{1, 10}, {1, 9 + leaf}}, 100), false},
        {"shifts of 1 between shifts far on", queries({{1, 1}, {1, n / 2}}, 100), true},
        {"shifts at one place between shifts of 0 and below 0",
         queries({{1, n / 2}, {1, 0}, {1, n / 2}, {1, -1}, {1, n / 2}, {1, 0}, {1, n / 2}, {1, INT_MIN}}, 100), false},
        {"shifts past n, which start at n, between shifts at n - 1", queries({{1, n - 1}, {1, n + leaf}}, 100), false},
        {"far reports between shifts at one place", queries({{2, 1}, {1, 2}, {2, n / 2}, {1, 2}}, 100), false},
        {"half the pairs far", queries(half_far, 101), false},
        {"one far pair more than half", queries(half_far, 101, {1, 10 + leaf}), true},
        {"far shifts only past the sampled queries",
         queries({{1, 2}}, sampled, queries({{1, 10}, {1, 10 + 2 * leaf}}, 2 * sampled)), false},
        {"no shift but shifts of 0, which leave the values where they lie", queries({{1, 0}, {2, 5}}, 100), false,
         quilmo::Prepared::plain},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const std::int32_t count = static_cast<std::int32_t>(row.pairs.size() / 2);
        quilmo::ShiftStore store;
        ASSERT_TRUE(store.take_tree(n, count));
        ASSERT_EQ(store.prepare(quilmo::QueryList{row.pairs.data(), count, n}), row.prepared);
        quilmo::StoreCounts counts;
        store.answer([](auto &) {}, counts);
        EXPECT_EQ(counts.chunked_leaves, row.chunked);
    }
}

// The run's counts hold its reader's: with a quick form nearly every number of a long input
// goes the block way, with the plain form every one goes the general way.
TEST(QueryRun, CountsTheWaysItsReadsWent) {
    const std::int32_t n = 50000, m = 50000;
    std::string input = std::to_string(n) + " " + std::to_string(m) + "\n";
    for (std::int32_t i = 0; i < n; ++i)
        input += std::to_string(i * 7919 - 200000000) + (i % 10 == 9 ? "\n" : " ");
    for (std::int32_t q = 0; q < m; ++q)
        input += "2 " + std::to_string(1 + q % n) + "\n";
    const std::uint64_t numbers = 2 + static_cast<std::uint64_t>(n) + 2 * static_cast<std::uint64_t>(m);
    Answer got = answer(input, SIZE_MAX, true);
    ASSERT_TRUE(got.lines.diagnostics.empty());
    const quilmo::FastPathCounts &counts = got.outcome.counts;
    if (std::string(quilmo::chosen_read_form().form->name) == "plain") {
        EXPECT_EQ(counts.general_reads, numbers);
        EXPECT_EQ(counts.block_reads, 0u);
    } else {
        EXPECT_GT(counts.block_reads, numbers * 9 / 10) << "of " << numbers;
        EXPECT_LE(counts.block_reads + counts.general_reads, numbers);
    }
    // Without shift queries there is no tree to descend.
    EXPECT_EQ(counts.descents_guessed_right, 0);
}

// The report's numbers at every digit count and both ends of each, and at random, against the
// standard library's text.
TEST(QueryRun, ReportTextMatchesTheStandardDecimal) {
    std::vector<std::int32_t> values = {0, INT32_MAX, INT32_MIN, INT32_MIN + 1};
    for (std::int64_t power = 1; power <= 1000000000; power *= 10)
        for (const std::int64_t near : {power - 1, power, power + 1})
            for (const std::int64_t signed_near : {near, -near})
                values.push_back(static_cast<std::int32_t>(signed_near));
    std::mt19937 random(33);
    for (int i = 0; i < 100000; ++i)
        values.push_back(static_cast<std::int32_t>(random()));
    for (const std::int32_t value : values) {
        char text[quilmo::value_room + 8];
        std::memset(text, 'x', sizeof text);
        char *end = quilmo::put_value(text, value);
        ASSERT_EQ(std::string(text, end), std::to_string(value) + " ");
        // Nothing is written past the room the report buffer keeps for a value.
        ASSERT_EQ(std::string(text + quilmo::value_room, text + sizeof text), std::string(8, 'x')) << value;
    }
}

TEST(QueryRun, ReportLeavesInFullBufferPieces) {
    // Values of every length from 1 to 11 characters in a random order, so that buffer ends fall
    // inside values and the room left at a buffer's end comes in every size; and values of 1 that
    // fill two buffers exactly, with nothing left for a write at the end.
    const std::vector<std::string> values = {"7",       "-7",       "777",       "-777",       "77777",      "-77777",
                                             "7777777", "-7777777", "777777777", "-777777777", "-1000000000"};
    const std::int32_t exact = static_cast<std::int32_t>(quilmo::report_buffer_size);
    std::mt19937 random(99);
    for (const std::int32_t m : {200000, exact}) {
        SCOPED_TRACE(m);
        std::string input = std::to_string(values.size()) + " " + std::to_string(m);
        for (const std::string &value : values)
            input += " " + value;
        std::string expected_text;
        for (int q = 0; q < m; ++q) {
            const std::size_t position = m == exact ? 0 : random() % values.size();
            input += " 2 " + std::to_string(position + 1);
            expected_text += values[position] + " ";
        }
        Answer got = answer(input);
        ASSERT_EQ(got.report.bytes, expected_text);
        // Full buffers and the rest at the end; never a write per value, nor one of nothing.
        std::vector<std::size_t> expected(expected_text.size() / quilmo::report_buffer_size,
                                          quilmo::report_buffer_size);
        if (expected_text.size() % quilmo::report_buffer_size != 0)
            expected.push_back(expected_text.size() % quilmo::report_buffer_size);
        ASSERT_GE(expected.size(), 2u);
        EXPECT_EQ(got.report.writes, expected);
    }
}

TEST(QueryRun, FailedReportWriteDropsTheRestAndSaysSo) {
    std::string input = "1 80000 5";
    for (int q = 0; q < 80000; ++q)
        input += " 2 1";
    MemoryInput text{input};
    quilmo::ByteSource source = memory_source(text, false);
    MemoryOutput refusing{true, {}, {}};
    MemoryMessages lines;
    quilmo::RunOutcome outcome =
        quilmo::answer_queries(&source, memory_sink(refusing), memory_messages(lines), "quilmo.in");
    EXPECT_TRUE(outcome.report_write_failed);
    EXPECT_EQ(refusing.writes.size(), 1u);
}

// The run against the model, as for a regular file (the length known, so the storage follows
// what the input can hold) and, unless the counts ask for gigabytes, as for a pipe; in full
// pieces and in small ones.
void expect_as_the_model(const std::string &input, bool also_unknown_length = true) {
    const quilmo_oracle::Run expected = quilmo_oracle::run(input);
    const std::vector<std::string> diagnostics = quilmo_oracle::diagnostics_of(input);
    for (bool known_length : {true, false}) {
        if (!known_length && !also_unknown_length)
            continue;
        for (std::size_t chunk : {SIZE_MAX, std::size_t{7}}) {
            SCOPED_TRACE(testing::Message()
                         << (known_length ? "known length" : "unknown length") << ", pieces of " << chunk);
            Answer got = answer(input, chunk, known_length);
            EXPECT_EQ(got.report.bytes, expected.report);
            EXPECT_EQ(got.lines.diagnostics, diagnostics);
        }
    }
}

// Values for inputs that claim more than they hold: now and then a value whose bytes, should
// they land outside the storage, spoil what they hit.
std::int32_t some_value(std::mt19937 &random) {
    const std::int32_t spoilers[] = {-1, INT_MIN, INT_MAX, 0x10000, 16};
    return random() % 3 == 0 ? spoilers[random() % std::size(spoilers)] : static_cast<std::int32_t>(random());
}

// Queries over values 0 to n, most of them reports inside the store, some outside, some shifts.
std::string some_queries(std::mt19937 &random, std::int64_t n, std::size_t numbers) {
    std::string text;
    for (std::size_t i = 0; i < numbers; ++i) {
        std::int64_t number = 0;
        if (i % 2 == 0)
            number = random() % 10 < 7 ? 2 : random() % 4;
        else
            number =
                random() % 8 == 0 ? -1 : 1 + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n + 3));
        text += std::to_string(number) + (random() % 8 == 0 ? "\n" : " ");
    }
    return text;
}

// Counts past what the input holds, with more than a handful of numbers there, so that a read
// past the storage taken for them would run far.
TEST(QueryRun, CountsPastWhatTheInputHoldsMatchTheModel) {
    const struct {
        const char *name;
        std::int64_t n, m;
        std::size_t values;       // present, of n
        std::size_t after_values; // numbers present after the values, when all are there
        const char *rest;         // after everything
    } cases[] = {
        {"a million values claimed, three thousand there", 1000000, 3, 3000, 0, ""},
        {"a million values claimed, five thousand there, then junk", 1000000, 2, 5000, 0, " x"},
        {"two billion values claimed, four thousand there", INT32_MAX, 1, 4000, 0, "\n"},
        {"every value, a few pairs of a million", 3000, 1000000, 3000, 800, ""},
        {"every value, pairs ending in a kind", 3000, 1000000, 3000, 801, " \n"},
        {"every value, pairs of two billion", 2000, INT32_MAX, 2000, 1200, ""},
        {"every value, no pair", 4000, 1000, 4000, 0, ""},
        {"every value and pair, then more that is never read", 2000, 300, 2000, 600, " 2 1 2 2 1 1 x"},
    };
    std::mt19937 random(31337);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = std::to_string(c.n) + " " + std::to_string(c.m) + "\n";
        for (std::size_t i = 0; i < c.values; ++i)
            input += std::to_string(some_value(random)) + (random() % 16 == 0 ? "\n" : " ");
        input += some_queries(random, c.n, c.after_values);
        input += c.rest;
        expect_as_the_model(input, c.n + 2 * c.m < 10000000);
    }

    // A value count of as many values as the length allows, (length + 1) / 2 - 2, and of one
    // more, with three thousand values there: the count's own digits take the rest.
    std::string values;
    for (int i = 0; i < 3000; ++i)
        values += std::to_string(some_value(random)) + " ";
    for (std::int64_t beyond : {0, 1}) {
        SCOPED_TRACE(beyond == 0 ? "as many values as the length allows" : "one value more");
        std::int64_t n = 0;
        std::string input;
        for (int round = 0; round < 4; ++round) { // until the count's own length settles
            input = std::to_string(n) + " 5\n" + values;
            n = static_cast<std::int64_t>((input.size() + 1) / 2) - 2 + beyond;
        }
        input = std::to_string(n) + " 5\n" + values;
        ASSERT_EQ(n, static_cast<std::int64_t>((input.size() + 1) / 2) - 2 + beyond);
        expect_as_the_model(input);
    }
}

// Inputs as short as their numbers allow: single digits and single blanks, so that the
// length says exactly how many numbers the input can hold, (length + 1) / 2, or one more.
// Every count of values and of numbers after them, up to complete inputs and past them.
TEST(QueryRun, TightInputsMatchTheModel) {
    std::mt19937 random(2718);
    auto digit = [&] { return static_cast<char>('0' + random() % 10); };
    for (int n : {0, 1, 2, 3, 8, 9, 10, 99, 100}) {
        for (int m : {0, 1, 2, 5, 9, 10}) {
            for (int values = std::max(0, n - 3); values <= n; ++values) {
                const int most_after = values == n ? 2 * m + 3 : 0;
                for (int after = 0; after <= most_after; ++after) {
                    std::string input = std::to_string(n) + " " + std::to_string(m);
                    for (int i = 0; i < values; ++i)
                        input += std::string(" ") + digit();
                    for (int i = 0; i < after; ++i) {
                        // Kinds 1 and 2 mostly, arguments of one digit.
                        char kind = "12120"[random() % 5];
                        input += std::string(" ") + (i % 2 == 0 ? kind : digit());
                    }
                    SCOPED_TRACE(input);
                    expect_as_the_model(input);
                    if (HasFailure())
                        return;
                }
            }
        }
    }
}

// The address space of this process in KiB, or -1 where the system does not tell it. The C
// library first gives back the free memory it holds, so that what an earlier test freed does not
// serve the next one's blocks unseen.
std::int64_t address_space_kib() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") {
            std::int64_t kib = -1;
            status >> kib;
            return kib;
        }
        status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return -1;
}

// A regular file of some numbers and then blanks up to its length, made as it is read so that
// the test holds no large block itself. It hands out 4 KiB at a time, so that most of it is
// read after the run has taken its storage, and notes the largest address space seen now and
// then while it is read.
struct Watched {
    std::string numbers;
    std::size_t length;
    std::size_t at = 0;
    std::size_t reads = 0;
    std::int64_t most_kib = 0;
};

long read_watched(void *context, char *buffer, std::size_t capacity) {
    auto *watched = static_cast<Watched *>(context);
    if (watched->reads++ % 64 < 4)
        watched->most_kib = std::max(watched->most_kib, address_space_kib());
    std::size_t size = std::min({capacity, std::size_t{4096}, watched->length - watched->at});
    std::size_t from_numbers = watched->at < watched->numbers.size() ? watched->numbers.size() - watched->at : 0;
    from_numbers = std::min(from_numbers, size);
    if (from_numbers != 0)
        std::memcpy(buffer, watched->numbers.data() + watched->at, from_numbers);
    std::memset(buffer + from_numbers, ' ', size - from_numbers);
    watched->at += size;
    return static_cast<long>(size);
}

// The two counts, then values numbers of some_value and query_numbers numbers of some_queries.
std::string counts_and_numbers(std::mt19937 &random, std::int64_t n, std::int64_t m, std::size_t values,
                               std::size_t query_numbers) {
    std::string numbers = std::to_string(n) + " " + std::to_string(m) + "\n";
    for (std::size_t i = 0; i < values; ++i)
        numbers += std::to_string(some_value(random)) + " ";
    return numbers + some_queries(random, n, query_numbers);
}

// A run on numbers, read as a file of length bytes (blanks after the numbers) whose source
// claims a length of claimed: what it wrote and said, and the most address space it took while
// it read, over what it had before.
struct WatchedRun {
    MemoryOutput report;
    MemoryMessages lines;
    std::int64_t taken_kib;
};

WatchedRun run_watched(const std::string &numbers, std::size_t length, std::size_t claimed) {
    WatchedRun run;
    Watched watched{numbers, length};
    quilmo::ByteSource source{read_watched, &watched, claimed};
    const std::int64_t before = address_space_kib();
    quilmo::answer_queries(&source, memory_sink(run.report), memory_messages(run.lines), "quilmo.in");
    run.taken_kib = watched.most_kib - before;
    return run;
}

// The storage for values and query pairs is taken before they are read, and only for as many
// as the input can hold: each number takes a byte and all but the last a separator, so L bytes
// hold (L + 1) / 2 numbers. Seen from the address space while the run reads: untouched zero
// pages cost no memory, but they take address space. Blocks above 32 MiB are always fresh
// mappings of the system, whatever the heap holds free.
TEST(QueryRun, StorageFollowsWhatTheInputCanHold) {
    if (address_space_kib() < 0)
        GTEST_SKIP() << "the system does not tell the address space of a process";
    constexpr std::int64_t n = 10000000;
    constexpr std::size_t short_input = 100000;
    // The storage of n values and the scratch slot, or of n / 2 query pairs, and what the rest
    // of the run may take besides.
    constexpr std::int64_t values_kib = 4 * (n + 1) / 1024, pairs_kib = 8 * (n / 2) / 1024, besides_kib = 4000;
    // Where pairs can follow the values, they are read into the front of the tree's leaves
    // instead, whether the tree is built or not: its storage, and no more. Its nodes and chunk
    // ranges take under 2 MiB here, which the heap may hold already.
    const std::int64_t tree_kib =
        static_cast<std::int64_t>(quilmo::sequence_store_bytes(quilmo::StoreBounds{n, n, 2})) / 1024 - 2048;
    const struct {
        const char *name;
        std::int64_t n, m;
        std::size_t values, query_numbers; // present
        std::size_t length;                // blanks after them up to this length
        std::int64_t storage_kib;
    } cases[] = {
        {"values in 2n + 3 bytes, which could just hold them", n, 1, 1000, 0, 2 * n + 3, values_kib},
        {"values in 2n + 2 bytes", n, 1, 1000, 0, 2 * n + 2, 0},
        {"two billion values and queries in a short input", INT32_MAX, INT32_MAX, 1000, 0, short_input, 0},
        {"two billion queries after five values in a short input", 5, INT32_MAX, 5, 301, short_input, 0},
        {"n / 2 queries in an input that could hold them", 5, n / 2, 5, 301, 2 * n + 100, pairs_kib},
        {"two billion queries in an input that could hold n / 2", 5, INT32_MAX, 5, 301, 2 * n + 14, pairs_kib},
        {"values and two queries in 2n + 14 bytes, which could just hold them", n, 2, 1000, 0, 2 * n + 14, tree_kib},
    };
    std::mt19937 random(1618);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string numbers = counts_and_numbers(random, c.n, c.m, c.values, c.query_numbers);

        const std::size_t length = std::max(numbers.size(), c.length);
        const WatchedRun run = run_watched(numbers, length, length);
        EXPECT_GE(run.taken_kib, c.storage_kib);
        EXPECT_LE(run.taken_kib, c.storage_kib + besides_kib);

        std::string input = numbers;
        input.resize(length, ' ');
        EXPECT_EQ(run.report.bytes, quilmo_oracle::run(input).report);
        EXPECT_EQ(run.lines.diagnostics, quilmo_oracle::diagnostics_of(input));
    }
}

// A regular file may hold more than the length the system gave for it (files under /proc give
// 0, a file may grow after it was opened): the run reads it to its end all the same, and where
// the reads go past what the storage was taken for, the storage grows. Each input under claims
// from 0 up to one byte short, through the run's storage ways: values that the claim says
// cannot all be there, pairs past the room it leaves (none at all just after the values, where
// the plain slots take them), the tree taken again for the inserts of more pairs, or taken only
// once the values have all read; and storage that grows many times.
TEST(QueryRun, InputsLongerThanTheirLengthAreReadToTheEnd) {
    std::mt19937 random(1414);
    // Each input, and a claim that leaves room for its values and one pair, or 0.
    std::vector<std::pair<std::string, std::size_t>> inputs;
    for (int i = 0; i < 60; ++i)
        inputs.push_back({random_input(random), 0});
    const struct {
        std::int64_t n, m;
        std::size_t values, query_numbers; // present
    } shapes[] = {
        {5, 3, 5, 6},        {40, 300, 40, 600},      {3000, 9000, 3000, 18000}, {20000, 7, 20000, 14},
        {20000, 1, 9000, 0}, {INT32_MAX, 2, 5000, 0}, {9, INT32_MAX, 9, 3001},   {6000, 6000, 6000, 7001},
    };
    for (const auto &shape : shapes) {
        std::string input = std::to_string(shape.n) + " " + std::to_string(shape.m) + "\n";
        for (std::size_t i = 0; i < shape.values; ++i)
            input += std::to_string(some_value(random)) + (random() % 16 == 0 ? "\n" : " ");
        input += some_queries(random, shape.n, shape.query_numbers);
        inputs.push_back({input, static_cast<std::size_t>(2 * (std::min<std::int64_t>(shape.n, 1 << 30) + 3))});
    }
    for (const auto &[input, values_and_a_pair] : inputs) {
        const quilmo_oracle::Run expected = quilmo_oracle::run(input);
        const std::vector<std::string> diagnostics = quilmo_oracle::diagnostics_of(input);
        const std::size_t size = input.size();
        for (std::size_t claimed : {std::size_t{0}, std::size_t{1}, std::size_t{9}, values_and_a_pair - 3,
                                    values_and_a_pair, size / 3, size / 2, size - 1}) {
            if (claimed >= size)
                continue;
            for (std::size_t chunk : {SIZE_MAX, std::size_t{7}}) {
                SCOPED_TRACE(testing::Message() << "claimed " << claimed << " of " << size << " bytes, pieces of "
                                                << chunk << ": " << input.substr(0, 80));
                MemoryInput text{input, chunk};
                quilmo::ByteSource source = memory_source(text, true);
                source.length = claimed;
                MemoryOutput report;
                MemoryMessages lines;
                quilmo::answer_queries(&source, memory_sink(report), memory_messages(lines), "quilmo.in");
                ASSERT_TRUE(report.bytes == expected.report)
                    << quilmo_oracle::where_reports_differ(report.bytes, expected.report);
                ASSERT_EQ(lines.diagnostics, diagnostics);
                ASSERT_EQ(lines.notes, std::vector<std::string>{}) << "the tree was to be had";
            }
        }
    }
}

// Storage that grows with what an input holds past its length still follows what is read:
// at least the slots of the numbers read, at most about three times as much.
TEST(QueryRun, StoragePastTheLengthFollowsWhatIsRead) {
    if (address_space_kib() < 0)
        GTEST_SKIP() << "the system does not tell the address space of a process";
    if (harness::testing_under_emulator())
        GTEST_SKIP() << "under qemu-user the program's memory comes from the space qemu reserved at start, "
                        "so the process's address space does not follow it";
    constexpr std::int64_t besides_kib = 4000;
    const struct {
        const char *name;
        std::int64_t n, m;
        std::size_t values, query_numbers; // present
        std::size_t claimed;
    } cases[] = {
        {"two billion values claimed, a million there, length 0", INT32_MAX, INT32_MAX, 1000000, 0, 0},
        {"two billion queries claimed, two million numbers there, length 100", 5, INT32_MAX, 5, 2000000, 100},
    };
    std::mt19937 random(2236);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string numbers = counts_and_numbers(random, c.n, c.m, c.values, c.query_numbers);

        const WatchedRun run = run_watched(numbers, numbers.size(), c.claimed);
        const std::int64_t read_kib = static_cast<std::int64_t>(4 * (c.values + c.query_numbers) / 1024) -
                                      1024; // the last doubling may come late
        EXPECT_GE(run.taken_kib, read_kib);
        EXPECT_LE(run.taken_kib, 3 * read_kib + besides_kib);
        EXPECT_TRUE(run.report.bytes == quilmo_oracle::run(numbers).report);
        EXPECT_EQ(run.lines.diagnostics, quilmo_oracle::diagnostics_of(numbers));
    }
}

// Each line about the run is said as soon as it is known: what the reading found before the
// first report piece leaves (the report is several pieces long), the out-of-range reports only
// once the report is all out. The tree had, there is no note.
TEST(QueryRun, ToldWhatIsKnownBeforeTheQueries) {
    std::string input = "3 30003\n-1000000000 7 -2000000000\n";
    for (int q = 0; q < 30000; ++q)
        input += q % 5 == 0 ? "1 2\n" : "2 1\n";
    input += "2 0\n2 3\nx\n"; // one report out of range, one more, a kind that does not read
    // Each line with the report bytes out when it came.
    struct Seen {
        const MemoryOutput *report;
        MemoryMessages lines;
        std::vector<std::size_t> report_bytes;
    };
    MemoryInput text{input, 4096};
    quilmo::ByteSource source = memory_source(text, true);
    MemoryOutput report;
    Seen seen{&report, {}, {}};
    quilmo::MessageSink lines{[](void *context, quilmo::MessageKind kind, std::string_view line) {
                                  auto *seen = static_cast<Seen *>(context);
                                  write_message(&seen->lines, kind, line);
                                  seen->report_bytes.push_back(seen->report->bytes.size());
                              },
                              &seen};
    quilmo::answer_queries(&source, memory_sink(report), lines, "quilmo.in");
    const std::vector<std::string> diagnostics = quilmo_oracle::diagnostics_of(input);
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(seen.lines.diagnostics, diagnostics);
    EXPECT_EQ(seen.lines.notes, std::vector<std::string>{});
    EXPECT_EQ(report.bytes, quilmo_oracle::run(input).report);
    ASSERT_GE(report.writes.size(), 3u);
    EXPECT_EQ(seen.report_bytes, (std::vector<std::size_t>{0, report.bytes.size()}));
}

// Without an input (the file could not be opened) both counts are 0: nothing is read, nothing
// reported, nothing more said.
TEST(QueryRun, WithoutAnInputBothCountsAreZero) {
    MemoryOutput report;
    MemoryMessages lines;
    quilmo::RunOutcome outcome =
        quilmo::answer_queries(nullptr, memory_sink(report), memory_messages(lines), "quilmo.in");
    EXPECT_EQ(report.bytes, "");
    EXPECT_EQ(lines.diagnostics, std::vector<std::string>{});
    EXPECT_FALSE(outcome.report_write_failed);
}

} // namespace
