#include "query_run.hpp"
#include "quilmo_oracle.hpp"
#include "quilmo_store_check.hpp"
#include "store/shift_query.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Letters stand for values: A=1, B=2, ... and S=19 for the scratch slot's start.
std::vector<std::int32_t> letters(const std::string &text) {
    std::vector<std::int32_t> slots;
    for (char c : text)
        if (c != ' ')
            slots.push_back(c - 'A' + 1);
    return slots;
}

std::string as_letters(const std::vector<std::int32_t> &slots) {
    std::string text;
    for (std::int32_t v : slots)
        text += static_cast<char>('A' + v - 1);
    return text;
}

std::string shifted(const std::string &before, std::int32_t x) {
    std::vector<std::int32_t> slots = letters(before);
    quilmo::shift_query(slots.data(), static_cast<std::int32_t>(slots.size()) - 1, x);
    return as_letters(slots);
}

// The worked table for n = 5 from ABCDE with the scratch slot S; the result's last letter is
// the scratch slot.
TEST(ShiftQuery, WorkedTableForFiveValues) {
    const struct {
        std::int32_t x;
        const char *after;
    } rows[] = {
        {0, "ABCDES"}, {1, "BBCDSA"}, {2, "BCCDAB"},       {3, "BCDDBC"},  {4, "BCDCCD"},
        {5, "BCDCDD"}, {6, "BCDCDD"}, {INT_MAX, "BCDCDD"}, {-1, "BCDCDD"}, {INT_MIN, "BCDCDD"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.x);
        EXPECT_EQ(shifted("ABCDES", row.x), row.after);
    }
}

TEST(ShiftQuery, SmallStores) {
    const struct {
        const char *before;
        const char *x1, *x2, *x3, *beyond;
    } rows[] = {
        {"S", "S", "S", "S", "S"}, // n = 0: nothing to shift
        {"AS", "SS", "SS", "SS", "SS"},
        {"ABS", "SSA", "SAA", "SAA", "SAA"},
        {"ABCS", "BBSA", "BAAB", "BABB", "BABB"},
        {"ABCDS", "BBCSA", "BCCAB", "BCBBC", "BCBCC"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.before);
        EXPECT_EQ(shifted(row.before, 1), row.x1);
        EXPECT_EQ(shifted(row.before, 2), row.x2);
        EXPECT_EQ(shifted(row.before, 3), row.x3);
        for (std::int32_t x : {4, 100, INT_MAX, -1, INT_MIN})
            EXPECT_EQ(shifted(row.before, x), row.beyond) << "x = " << x;
        EXPECT_EQ(shifted(row.before, 0), row.before);
    }
}

TEST(ShiftQuery, QueriesInARowCarryTheScratchSlot) {
    std::vector<std::int32_t> slots = letters("ABCDES");
    quilmo::shift_query(slots.data(), 5, 2);
    EXPECT_EQ(as_letters(slots), "BCCDAB");
    quilmo::shift_query(slots.data(), 5, 2);
    EXPECT_EQ(as_letters(slots), "CCCDBC");
    quilmo::shift_query(slots.data(), 5, 5);
    EXPECT_EQ(as_letters(slots), "CCDCDD");
}

// The block move against the literal step loop, on chains of random queries.
TEST(ShiftQuery, MatchesTheStepLoop) {
    std::mt19937 random(20261222);
    for (std::int32_t n = 0; n <= 40; ++n) {
        std::vector<std::int32_t> arguments = {0, 1, 2, n - 2, n - 1, n, n + 1, n + 7, -1, -2, INT_MAX, INT_MIN};
        for (int round = 0; round < 30; ++round) {
            std::vector<std::int32_t> ours(static_cast<std::size_t>(n) + 1);
            for (auto &slot : ours)
                slot = static_cast<std::int32_t>(random());
            std::vector<std::int32_t> literal = ours;
            for (int query = 0; query < 8; ++query) {
                std::int32_t x = random() % 3 == 0 ? static_cast<std::int32_t>(random() % (n + 3)) - 1
                                                   : arguments[random() % arguments.size()];
                quilmo::shift_query(ours.data(), n, x);
                quilmo_oracle::shift_steps(literal, n, x);
                ASSERT_EQ(ours, literal) << "n = " << n << ", x = " << x << ", query " << query;
            }
        }
    }
}

// The query on the sequence store against the step loop, at tiny node sizes and the shipped
// ones: sizes around a leaf and its multiples and trees many levels deep, arguments at and
// around leaf boundaries as built and as they are now (the values a shift reads straddle two
// leaves there), the store's ends, long chains on one store (the first leaf is emptied by the
// erases again and again). The whole tree is checked after every query, and the lines each
// query will touch are asked for before it. The queries take turns: a plain descent; one
// guided by the slots the look-ahead just found for x, which must all hold wherever the query
// descends (x from 1 to n - 2); one guided by slots found a few queries before, as in the run,
// right or not; one guided by slots that fit no node, which hold only where there is no level.
// The look-ahead's second step is taken from a first step a few queries before, whose node may
// have changed or been freed since: it names a leaf in use or none.
template <typename Shape>
void expect_shifts_match_the_step_loop(Shape shape) {
    const std::int32_t slots = shape.leaf_slots;
    const std::int32_t built_leaf = slots * 3 / 4;
    std::mt19937 random(977);
    std::vector<std::int32_t> sizes = {0, 1, 2, 3, 4, 5, 2 * built_leaf + 2, 2 * slots, 5 * slots + 7};
    for (std::int32_t around : {built_leaf, slots})
        sizes.insert(sizes.end(), {around - 1, around, around + 1});
    if (slots < 64)
        sizes.insert(sizes.end(), {300, 1000}); // many levels deep
    for (std::int32_t n : sizes) {
        SCOPED_TRACE(testing::Message() << "n = " << n);
        std::vector<std::int32_t> arguments = {0, 1, 2, 3, n - 3, n - 2, n - 1, n, n + 1, -1, INT_MAX, INT_MIN};
        for (std::int32_t edge = built_leaf; edge < n; edge += built_leaf)
            arguments.insert(arguments.end(), {edge - 1, edge, edge + 1, edge + 2});
        std::vector<std::int32_t> literal(static_cast<std::size_t>(n) + 1);
        for (auto &slot : literal)
            slot = static_cast<std::int32_t>(random());
        quilmo::BasicSequenceStore<Shape> store;
        ASSERT_TRUE(store.make(literal.data(), n, n, shape));
        store_check::Watch watch;
        ASSERT_EQ(watch(store), "");
        std::int32_t scratch = literal[n];
        std::vector<std::int32_t> ours(static_cast<std::size_t>(n) + 1);
        quilmo::DescentHint earlier[4] = {};
        quilmo::InnerSpot earlier_below[4] = {{-1, 0}, {-1, 0}, {-1, 0}, {-1, 0}};
        // Every argument once in order, then a long random chain of them, of the leaf ends
        // and of any step count.
        const int queries = n < 600 ? 3000 : 1200;
        for (int query = 0; query < queries; ++query) {
            const std::vector<std::int32_t> &ends = watch.census.leaf_ends;
            const std::int32_t pick = static_cast<std::int32_t>(random() % 3);
            std::int32_t x = query < static_cast<int>(arguments.size()) ? arguments[query]
                             : pick == 0                                ? arguments[random() % arguments.size()]
                             : pick == 1 ? ends[random() % ends.size()] + static_cast<std::int32_t>(random() % 4) - 1
                                         : static_cast<std::int32_t>(random() % (n + 1));
            // Asked for ahead as the run asks, which must change nothing.
            quilmo::DescentHint fresh{};
            const quilmo::InnerSpot stale = earlier_below[(query + 1) % 4];
            if (stale.node >= 0) {
                quilmo::DescentHint found{};
                const quilmo::LeafSpot below = store.leaf_spot_below(stale, &found);
                ASSERT_TRUE(
                    below.index == INT_MAX ||
                    (below.leaf >= 0 && below.leaf < store_check::state_of(store).leaves_used && below.index >= 0))
                    << "query " << query;
                store.prefetch_insert(below);
                store.prefetch_spot(below);
            }
            earlier_below[query % 4] = {-1, 0};
            if (x >= 1 && x <= n) {
                earlier_below[query % 4] = store.prefetch_lowest_inner(x - 1);
                store.prefetch_position(x - 1);
                store.prefetch_position(x - 1, &earlier[query % 4]);
                if (x < n)
                    store.prefetch_insert(store.leaf_spot(x, &fresh));
            }
            if (query % 4 == 0) {
                quilmo::shift_query(store, scratch, x);
            } else if (query % 4 == 1) {
                const bool guided = quilmo::shift_query(store, scratch, x, &fresh) == quilmo::Guess::held;
                ASSERT_EQ(guided, x >= 1 && x <= n - 2) << "x = " << x << ", query " << query;
            } else if (query % 4 == 2) {
                quilmo::shift_query(store, scratch, x, &earlier[(query + 1) % 4]);
            } else {
                // Slots that fit no node: the descent searches every level, and the guess did
                // not hold wherever there is a level to search.
                quilmo::DescentHint unfit{};
                std::memset(unfit.slot, 0xff, sizeof unfit.slot);
                const bool levels = store_check::state_of(store).height > 0;
                const bool guided = quilmo::shift_query(store, scratch, x, &unfit) == quilmo::Guess::held;
                ASSERT_EQ(guided, x >= 1 && x <= n - 2 && !levels) << "x = " << x << ", query " << query;
            }
            quilmo_oracle::shift_steps(literal, n, x);
            ASSERT_EQ(watch(store), "") << "x = " << x << ", query " << query;
            store.copy_out(ours.data());
            ours[n] = scratch;
            ASSERT_EQ(ours, literal) << "x = " << x << ", query " << query;
        }
        store = {};
    }
}

class ShiftQueryOnTheStore : public testing::TestWithParam<quilmo::StoreShape> {};

TEST_P(ShiftQueryOnTheStore, MatchesTheStepLoop) {
    expect_shifts_match_the_step_loop(GetParam());
    // The program's own store, whose sizes are constants of the code.
    if (store_check::shipped(GetParam()))
        expect_shifts_match_the_step_loop(quilmo::ShippedShape{});
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShiftQueryOnTheStore, testing::ValuesIn(store_check::shapes),
                         [](const testing::TestParamInfo<quilmo::StoreShape> &info) {
                             return store_check::shape_name(info.param);
                         });

} // namespace
