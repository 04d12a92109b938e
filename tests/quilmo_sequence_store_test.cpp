// The sequence store against a plain vector, at tiny node sizes as well as the shipped ones,
// with sizes and positions chosen around the store's own edges: leaf sizes and their
// multiples, leaf boundaries, the first leaf emptied, the left edge full. The whole tree is
// checked after every operation.
#include "child.hpp"
#include "quilmo_store_check.hpp"
#include "store/memory_pages.hpp"
#include "store/sequence_store.hpp"
#include "store/store_sizing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using quilmo::StoreShape;

struct Store {
    quilmo::ShapedSequenceStore tree;
    std::vector<std::int32_t> model;
    store_check::Watch watch;
    std::string problem;

    Store(StoreShape shape, std::int32_t count, std::int32_t most) {
        for (std::int32_t i = 0; i < count; ++i)
            model.push_back(i * 7 + 1);
        if (!tree.make(model.data(), count, most, shape))
            throw std::runtime_error("no store of " + std::to_string(most) + " values at " +
                                     store_check::shape_name(shape));
        checked();
    }
    // Made for a count of inserts, and built where its values were loaded, with the slot past
    // them written as the program writes its scratch slot there.
    Store(StoreShape shape, quilmo::StoreBounds bounds) {
        if (!tree.take(bounds, shape))
            throw std::runtime_error("no store of " + std::to_string(bounds.count) + " values and " +
                                     std::to_string(bounds.most_inserts) + " inserts at " +
                                     store_check::shape_name(shape));
        const std::span<std::int32_t> loaded = tree.load([&](std::int32_t *values, std::int32_t count) {
            for (std::int32_t i = 0; i < count; ++i) {
                model.push_back(i * 5 - 3);
                values[i] = model.back();
            }
        });
        loaded.back() = -1;
        tree.build();
        checked();
    }

    std::int32_t size() const { return static_cast<std::int32_t>(model.size()); }

    bool checked() {
        problem = watch(tree);
        return problem.empty();
    }
    bool insert(std::int32_t position, std::int32_t value) {
        tree.insert_value(position, value);
        model.insert(model.begin() + position, value);
        return checked();
    }
    bool append(std::int32_t value) {
        tree.append_value(value);
        model.push_back(value);
        return checked();
    }
    bool erase_first() {
        tree.erase_first();
        model.erase(model.begin());
        return checked();
    }
    void set(std::int32_t position, std::int32_t value) {
        tree.set_value(position, value);
        model[position] = value;
    }
    void set_last(std::int32_t value) {
        tree.set_last_value(value);
        model.back() = value;
    }
};

// Every value both through the tree's counts and through its leaves; a few values in a row
// read in one go exactly where one leaf holds them, so a fast path that stops taking its inputs
// fails; the spot of every position where it lies, and the lines an insert there would move
// asked for without a change to anything; each position reached again by a descent guided by
// the slots of its own look-ahead (which must all hold), by those of another position (which
// hold exactly where both lie in one leaf) and by slots that fit no node.
void expect_same(Store &store) {
    ASSERT_TRUE(store.checked()) << store.problem;
    ASSERT_EQ(store.tree.count(), store.size());
    std::vector<std::int32_t> copied(store.model.size());
    store.tree.copy_out(copied.data());
    ASSERT_EQ(copied, store.model);
    const std::vector<std::int32_t> &ends = store.watch.census.leaf_ends;
    for (std::int32_t i = 0; i < store.size(); ++i) {
        ASSERT_EQ(store.tree.value_at(i), store.model[i]) << "position " << i;
        const quilmo::LeafSpot spot = store.tree.leaf_spot(i);
        ASSERT_EQ(*store.tree.slot_of(spot), store.model[i]) << "position " << i;
        store.tree.prefetch_insert(spot);
        quilmo::DescentHint own{};
        ASSERT_EQ(store.tree.leaf_spot(i, &own).leaf, spot.leaf);
        // The look-ahead's first step takes the slots above the lowest inner node; a descent
        // guided by them, or by another position's, finds the same spot and slots.
        const std::int32_t above =
            store_check::state_of(store.tree).height > 1 ? store_check::state_of(store.tree).height - 1 : 0;
        quilmo::DescentHint stepped{};
        const quilmo::InnerSpot below = store.tree.prefetch_lowest_inner(i, &stepped);
        ASSERT_EQ(std::memcmp(stepped.slot, own.slot, static_cast<std::size_t>(above)), 0) << "position " << i;
        // The second step searches the node the first one found, and takes the same spot and slot.
        ASSERT_EQ(below.node >= 0, store_check::state_of(store.tree).height > 1) << "position " << i;
        if (below.node >= 0) {
            const quilmo::LeafSpot found = store.tree.leaf_spot_below(below, &stepped);
            ASSERT_TRUE(found.leaf == spot.leaf && found.index == spot.index) << "position " << i;
            ASSERT_EQ(stepped.slot[above], own.slot[above]) << "position " << i;
        }
        quilmo::DescentHint misled{};
        store.tree.leaf_spot(store.size() - 1 - i, &misled);
        for (quilmo::DescentHint *guide : {&stepped, &misled}) {
            const quilmo::LeafSpot guided = store.tree.leaf_spot(i, guide, guide);
            ASSERT_TRUE(guided.leaf == spot.leaf && guided.index == spot.index) << "position " << i;
            ASSERT_EQ(
                std::memcmp(guide->slot, own.slot, static_cast<std::size_t>(store_check::state_of(store.tree).height)),
                0)
                << "position " << i;
        }
        quilmo::DescentHint asked{};
        store.tree.prefetch_position(i, &asked);
        ASSERT_EQ(std::memcmp(asked.slot, own.slot, sizeof own.slot), 0) << "position " << i;
        ASSERT_EQ(store.tree.value_at(i, &own), store.model[i]) << "position " << i;
        ASSERT_TRUE(own.held) << "position " << i;
        const std::int32_t other = store.size() - 1 - i;
        quilmo::DescentHint foreign{};
        const std::int32_t other_leaf = store.tree.leaf_spot(other, &foreign).leaf;
        ASSERT_EQ(store.tree.value_at(i, &foreign), store.model[i]) << "position " << i;
        ASSERT_EQ(foreign.held, other_leaf == spot.leaf) << "position " << i << " guided by " << other;
        quilmo::DescentHint unfit{};
        std::memset(unfit.slot, 0xff, sizeof unfit.slot);
        ASSERT_EQ(store.tree.value_at(i, &unfit), store.model[i]) << "position " << i;
        ASSERT_EQ(unfit.held, store_check::state_of(store.tree).height == 0) << "position " << i;
        const std::int32_t leaf_end = *std::upper_bound(ends.begin(), ends.end(), i);
        for (std::int32_t count = 1; count <= 3 && i + count <= store.size(); ++count) {
            std::int32_t read[3] = {};
            ASSERT_EQ(store.tree.read_values(i, count, read) == quilmo::Descents::one, i + count <= leaf_end)
                << "position " << i << ", count " << count;
            for (std::int32_t k = 0; k < count; ++k)
                ASSERT_EQ(read[k], store.model[i + k]) << "position " << i << ", count " << count;
        }
    }
    // A second step of the look-ahead from any inner node taken so far, in the tree or freed, at
    // any level, with an index under it or past its end, as a node found some operations before
    // may be: a leaf in use, named among the node's own children, or none; and the lines asked
    // for change nothing.
    for (std::int32_t node = 0;
         store_check::state_of(store.tree).height > 1 && node < store_check::state_of(store.tree).inner_used; ++node) {
        const quilmo::InnerNode &searched = store_check::state_of(store.tree).inner[node];
        for (std::int32_t index : {0, searched.cumulative[0], store.size(), INT32_MAX - 1}) {
            quilmo::DescentHint found{};
            const quilmo::LeafSpot below = store.tree.leaf_spot_below({node, index}, &found);
            ASSERT_TRUE(below.index == INT32_MAX ||
                        (below.leaf >= 0 && below.leaf < store_check::state_of(store.tree).leaves_used &&
                         below.index >= 0 &&
                         std::find(searched.child, searched.child + quilmo::max_inner_fanout, below.leaf) !=
                             searched.child + quilmo::max_inner_fanout))
                << "node " << node << ", index " << index;
            store.tree.prefetch_insert(below);
            store.tree.prefetch_spot(below);
        }
    }
    ASSERT_TRUE(store.checked()) << store.problem;
}

class SequenceStore : public testing::TestWithParam<StoreShape> {
protected:
    const StoreShape shape = GetParam();
    const std::int32_t slots = shape.leaf_slots;
    const std::int32_t built_leaf = shape.leaf_slots * 3 / 4; // values per leaf as built
    const std::int32_t built_node = shape.fanout * 3 / 4;     // children per inner node as built
    const bool shipped = store_check::shipped(shape);

    // Sizes around a leaf and its multiples, and where a built tree grows one level taller.
    std::vector<std::int32_t> sizes(std::int32_t limit) const {
        std::vector<std::int32_t> result = {0,         1,     2,         built_leaf - 1, built_leaf,   built_leaf + 1,
                                            slots - 1, slots, slots + 1, 2 * built_leaf, 2 * slots + 1};
        for (std::int32_t level = built_leaf * built_node; level <= limit; level *= built_node)
            result.insert(result.end(), {level, level + 1});
        return result;
    }
};

TEST_P(SequenceStore, BuildsAnySize) {
    for (std::int32_t size : sizes(shipped ? 10000 : 3100)) {
        SCOPED_TRACE(size);
        Store store(shape, size, size);
        expect_same(store);
    }
}

// The values are loaded into the front of the leaves, which reads 0 until then and has room
// for one value more (the program keeps its scratch slot there while it does not know yet
// whether it needs the tree); the tree is then built where they lie, without that slot.
TEST_P(SequenceStore, BuildsWhereItsValuesWereLoaded) {
    for (std::int32_t size : sizes(shipped ? 10000 : 3100)) {
        SCOPED_TRACE(size);
        quilmo::ShapedSequenceStore tree;
        ASSERT_TRUE(tree.take({size, size, 10}, shape));
        const std::int32_t *handed = nullptr;
        std::int32_t asked = -1;
        const std::span<std::int32_t> loaded = tree.load([&](std::int32_t *values, std::int32_t count) {
            handed = values;
            asked = count;
        });
        ASSERT_EQ(asked, size);
        ASSERT_EQ(loaded.data(), handed);
        ASSERT_EQ(loaded.size(), static_cast<std::size_t>(size) + 1);
        for (std::int32_t i = 0; i <= size; ++i)
            ASSERT_EQ(loaded[i], 0) << "slot " << i;
        tree = {};
        Store store(shape, quilmo::StoreBounds{size, size, 10});
        expect_same(store);
    }
}

// Inserts at both ends and at every built leaf boundary and its neighbours, each one read
// back at once; with free slots in the store, leaves fill up and split.
TEST_P(SequenceStore, InsertsAtLeafBoundaries) {
    for (std::int32_t size : sizes(shipped ? 10000 : 400)) {
        SCOPED_TRACE(size);
        std::vector<std::int32_t> positions = {0, size};
        for (std::int32_t edge = built_leaf; edge < size; edge += built_leaf)
            positions.insert(positions.end(), {edge - 1, edge, edge + 1});
        Store store(shape, size, size + 8 * static_cast<std::int32_t>(positions.size()));
        for (int round = 0; round < 8; ++round)
            for (std::int32_t position : positions)
                ASSERT_TRUE(store.insert(position, -round * 1000 - position)) << store.problem;
        expect_same(store);
    }
}

// Enough random inserts that leaves split, inner nodes fill and split and the tree grows taller.
TEST_P(SequenceStore, GrowsThroughInnerSplits) {
    std::mt19937 random(7);
    const std::int32_t values = shipped ? 30000 : 3000;
    Store store(shape, 0, values);
    for (std::int32_t value = 0; value < values; ++value) {
        std::int32_t size = store.size();
        std::int32_t position = value % 5 == 0   ? 0
                                : value % 5 == 1 ? size
                                                 : static_cast<std::int32_t>(random() % (size + 1));
        ASSERT_TRUE(store.insert(position, value)) << store.problem;
    }
    EXPECT_GE(store_check::state_of(store.tree).height, shipped ? 2 : 3);
    expect_same(store);
}

// The front erased one by one through several leaves, with inserts at the front, inside and at
// the end along the way, and finally down to nothing.
TEST_P(SequenceStore, ErasesTheFrontThroughLeaves) {
    std::vector<std::int32_t> erase_sizes = {1, built_leaf, slots + 1, 5 * built_leaf + 3};
    if (!shipped)
        erase_sizes.push_back(1000); // many levels deep
    for (std::int32_t size : erase_sizes) {
        SCOPED_TRACE(size);
        Store store(shape, size, size + 8);
        for (std::int32_t step = 0; step < size; ++step) {
            ASSERT_TRUE(store.erase_first()) << store.problem;
            if (step % 97 == 0 && !store.model.empty()) {
                std::int32_t where[] = {0, 1, store.size()};
                ASSERT_TRUE(store.insert(where[(step / 97) % 3], -step)) << store.problem;
                ASSERT_TRUE(store.erase_first()) << store.problem;
            }
            if (step % built_leaf == 0)
                expect_same(store);
        }
        expect_same(store);
        if (store.model.empty()) {
            ASSERT_TRUE(store.insert(0, 5)) << store.problem;
            ASSERT_TRUE(store.insert(1, 6)) << store.problem;
            expect_same(store);
        }
    }
}

// Long chains as the shift query uses the store: an erase at the front, then an insert, and
// writes; the size stays put, so the store never needs more than it was made for. The first
// leaf empties again and again, its nodes are freed and taken again by splits further on.
TEST_P(SequenceStore, LongChainsKeepTheirSize) {
    std::mt19937 random(61);
    std::vector<std::int32_t> chain_sizes = {3, slots + 1, 3 * slots, 20 * built_leaf - 1};
    if (!shipped)
        chain_sizes.push_back(400); // many levels deep
    for (std::int32_t size : chain_sizes) {
        // Positions uniformly, all at the end (appends), all at the front, all on one spot.
        for (int pattern = 0; pattern < 4; ++pattern) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", pattern " << pattern);
            Store store(shape, size, size);
            for (int query = 0; query < 6000; ++query) {
                ASSERT_TRUE(store.erase_first()) << store.problem;
                std::int32_t live = size - 1;
                std::int32_t position = pattern == 0   ? static_cast<std::int32_t>(random() % (live + 1))
                                        : pattern == 1 ? live
                                        : pattern == 2 ? 1 % (live + 1)
                                                       : live / 2;
                if (pattern == 1)
                    ASSERT_TRUE(store.append(query)) << store.problem;
                else
                    ASSERT_TRUE(store.insert(position, query)) << store.problem;
                store.set(static_cast<std::int32_t>(random() % size), -query);
                if (query % 3 == 0)
                    store.set_last(query);
                if (query % 1500 == 0)
                    expect_same(store);
            }
            expect_same(store);
        }
    }
}

// What a shift query does to the store, in one go: the values up to a position read, the front
// erased and the value at the position doubled. Positions at both ends, around the leaf
// boundaries as they are now and anywhere, one to three values read, through chains that
// empty the first leaf again and again. One descent exactly where the leaf of the position
// holds the values read and the erase leaves the first leaf in the tree.
TEST_P(SequenceStore, ErasesAndRepeatsInOneGo) {
    std::mt19937 random(17);
    for (std::int32_t size : {3, built_leaf + 2, 3 * slots + 1, (shipped ? 20 : 200) * built_leaf}) {
        SCOPED_TRACE(size);
        Store store(shape, size, size);
        std::int32_t one_go = 0;
        for (int op = 0; op < 3000; ++op) {
            const std::vector<std::int32_t> &ends = store.watch.census.leaf_ends;
            const std::int32_t n = store.size();
            const std::int32_t pick = static_cast<std::int32_t>(random() % 4);
            std::int32_t position = pick == 0
                                        ? ends[random() % ends.size()] + static_cast<std::int32_t>(random() % 5) - 2
                                    : pick == 1 ? static_cast<std::int32_t>(random() % n)
                                    : pick == 2 ? static_cast<std::int32_t>(random() % 4)
                                                : n - 1 - static_cast<std::int32_t>(random() % 2);
            position = std::clamp(position, 0, n - 1);
            const std::int32_t count = 1 + static_cast<std::int32_t>(random() % std::min(3, position + 1));
            const std::int32_t leaf_end = *std::upper_bound(ends.begin(), ends.end(), position);
            const std::int32_t leaf_start =
                leaf_end == ends.front() ? 0 : *(std::upper_bound(ends.begin(), ends.end(), position) - 1);
            const bool expected = position - (count - 1) >= leaf_start &&
                                  (ends.front() > 1 || store_check::state_of(store.tree).height == 0);
            std::int32_t read[3] = {};
            const bool got = store.tree.erase_first_and_repeat(position, count, read) == quilmo::Descents::one;
            for (std::int32_t k = 0; k < count; ++k)
                ASSERT_EQ(read[k], store.model[position - (count - 1) + k]) << "op " << op << ", value " << k;
            const std::int32_t doubled = store.model[position];
            store.model.erase(store.model.begin());
            store.model.insert(store.model.begin() + position, doubled);
            ASSERT_TRUE(store.checked()) << store.problem << " (op " << op << ")";
            ASSERT_EQ(got, expected) << "op " << op << ", position " << position << ", count " << count;
            one_go += got;
        }
        expect_same(store);
        // The one descent most often, and the other way too where there are leaves to empty.
        EXPECT_GT(one_go, 1500);
        if (size > slots) {
            EXPECT_LT(one_go, 3000);
        }
    }
}

// A guide may name any slot of its 8 bits. One at the node's size or past it, at
// max_inner_fanout (one past the node's arrays) or beyond is a wrong guess: the node is
// searched, the value is the right one and the hint says it did not hold, at whichever level
// it stands. Random inserts leave nodes of every size up to full, so the node's size is
// max_inner_fanout itself at a fan-out of 32; the leftmost node above the leaves is filled
// up to the fan-out. The shift's one descent takes such a guide too.
TEST_P(SequenceStore, GuidesOutsideTheNodeAreWrongGuesses) {
    std::mt19937 random(23);
    const std::int32_t values = shipped ? 20000 : 600;
    Store store(shape, 0, values + (shipped ? 4000 : 200));
    quilmo::ShapedSequenceStore &tree = store.tree;
    for (std::int32_t value = 0; value < values; ++value)
        ASSERT_TRUE(store.insert(static_cast<std::int32_t>(random() % (store.size() + 1)), value)) << store.problem;
    ASSERT_GE(store_check::state_of(tree).height, shipped ? 1 : 2);
    const auto bottom_left = [&] {
        std::int32_t node = store_check::state_of(tree).root;
        for (std::int32_t level = 1; level < store_check::state_of(tree).height; ++level)
            node = store_check::state_of(tree).inner[node].child[0];
        return node;
    };
    while (store_check::state_of(tree).inner_sizes[bottom_left()] < shape.fanout)
        ASSERT_TRUE(store.insert(static_cast<std::int32_t>(random() % (2 * slots)), -store.size())) << store.problem;
    // With a full node of max_inner_fanout children just above the leaves: every array slot
    // of it holds a child, and the look-ahead's search of it alone reaches its last one.
    expect_same(store);
    bool full_node = false;
    for (std::int32_t i = 0; i < store.size(); i += shipped ? 211 : 1) {
        quilmo::DescentHint own{};
        tree.leaf_spot(i, &own);
        std::int32_t node = store_check::state_of(tree).root;
        for (std::int32_t level = 0; level < store_check::state_of(tree).height; ++level) {
            const std::int32_t children = store_check::state_of(tree).inner_sizes[node];
            full_node = full_node || children == shape.fanout;
            for (std::int32_t wrong :
                 {children, children + 1, quilmo::max_inner_fanout, quilmo::max_inner_fanout + 1, 255}) {
                quilmo::DescentHint guide = own;
                guide.slot[level] = static_cast<std::uint8_t>(wrong);
                ASSERT_EQ(tree.value_at(i, &guide), store.model[i]) << "position " << i << ", level " << level;
                ASSERT_FALSE(guide.held) << "position " << i << ", level " << level << ", slot " << wrong;
            }
            node = store_check::state_of(tree).inner[node].child[own.slot[level]];
        }
    }
    EXPECT_TRUE(full_node);
    quilmo::DescentHint past{};
    std::memset(past.slot, quilmo::max_inner_fanout, sizeof past.slot);
    for (std::int32_t op = 0; op < 200; ++op) {
        const std::int32_t position = static_cast<std::int32_t>(random() % store.size());
        std::int32_t read[1] = {};
        quilmo::DescentHint guide = past;
        tree.erase_first_and_repeat(position, 1, read, &guide);
        ASSERT_EQ(read[0], store.model[position]) << "op " << op;
        ASSERT_FALSE(guide.held) << "op " << op;
        const std::int32_t doubled = store.model[position];
        store.model.erase(store.model.begin());
        store.model.insert(store.model.begin() + position, doubled);
        ASSERT_TRUE(store.checked()) << store.problem << " (op " << op << ")";
    }
    expect_same(store);
}

// The left edge of the tree fills and empties by turns: inserts just behind the front add
// leaves under the leftmost inner nodes until one of them is full, then erases at the front
// take its first child away while it is full. Up the levels in turn, as far as the shape
// reaches within the ops allowed.
TEST_P(SequenceStore, LeftEdgeLosesChildrenWhileFull) {
    std::mt19937 random(5);
    const std::int32_t start = shipped ? 30000 : 600;
    const std::int32_t room = shipped ? 20000 : 2000;
    Store store(shape, start, start + room);
    std::int32_t full_losses = 0; // erases that took the first child of a full left edge node
    std::int32_t levels_reached = 0;
    for (int round = 0; round < (shipped ? 6 : 40); ++round) {
        const std::int32_t height = store_check::state_of(store.tree).height;
        ASSERT_GE(height, 1);
        // The level whose leftmost node is to be filled: the bottom one mostly, and only that one
        // where nodes are large.
        const std::int32_t level =
            !shipped && round % 3 == 2 ? static_cast<std::int32_t>(random() % height) : height - 1;
        auto left_node = [&] {
            std::int32_t node = store_check::state_of(store.tree).root;
            for (std::int32_t l = 0; l < level; ++l)
                node = store_check::state_of(store.tree).inner[node].child[0];
            return node;
        };
        const std::int32_t span = 2 * slots * (1 + (height - 1 - level) * built_node);
        while (store_check::state_of(store.tree).inner_sizes[left_node()] < shape.fanout &&
               store.size() < start + room && store_check::state_of(store.tree).height == height)
            ASSERT_TRUE(
                store.insert(static_cast<std::int32_t>(random() % std::min(span, store.size() + 1)), store.size()))
                << store.problem;
        if (store_check::state_of(store.tree).height != height ||
            store_check::state_of(store.tree).inner_sizes[left_node()] < shape.fanout) {
            while (store.size() > start) // room for the next round
                ASSERT_TRUE(store.erase_first()) << store.problem;
            continue;
        }
        // Erase until the full node's first child leaves the tree.
        const std::int32_t node = left_node();
        const std::int32_t first_child = store_check::state_of(store.tree).inner[node].child[0];
        while (store_check::state_of(store.tree).inner_sizes[node] == shape.fanout &&
               store_check::state_of(store.tree).inner[node].child[0] == first_child)
            ASSERT_TRUE(store.erase_first()) << store.problem;
        ++full_losses;
        levels_reached = std::max(levels_reached, height - level);
        expect_same(store);
    }
    EXPECT_GE(full_losses, shipped ? 5 : 30);
    EXPECT_GE(levels_reached, shipped ? 1 : 2);
}

// Long chains of erases and inserts go through many times more leaves than the store has,
// and take no more nodes than the tree ever holds at once: that only holds while freed nodes
// are taken again. The tree is walked whenever a node was taken or freed.
TEST_P(SequenceStore, FreedNodesAreTakenAgain) {
    std::mt19937 random(3);
    const std::int32_t size = shipped ? 20000 : 300;
    const int operations = shipped ? 120000 : 40000;
    Store store(shape, size, size);
    quilmo::ShapedSequenceStore &tree = store.tree;
    std::int32_t dropped = 0; // first leaves that left the tree
    for (int op = 0; op < operations; ++op) {
        const std::int32_t first = store_check::state_of(tree).first_leaf,
                           leaves = store_check::state_of(tree).leaves_used,
                           inner = store_check::state_of(tree).inner_used;
        const std::int32_t free_leaf = store_check::state_of(tree).free_leaf,
                           free_inner = store_check::state_of(tree).free_inner;
        tree.erase_first();
        store.model.erase(store.model.begin());
        // Mostly near the front, so that the leaves there split while the front frees them.
        const std::int32_t live = store.size();
        const std::int32_t position = random() % 4 == 0
                                          ? static_cast<std::int32_t>(random() % (live + 1))
                                          : static_cast<std::int32_t>(random() % (std::min(live, 4 * slots) + 1));
        tree.insert_value(position, op);
        store.model.insert(store.model.begin() + position, op);
        dropped += store_check::state_of(tree).first_leaf != first;
        if (store_check::state_of(tree).first_leaf != first || store_check::state_of(tree).leaves_used != leaves ||
            store_check::state_of(tree).inner_used != inner || store_check::state_of(tree).free_leaf != free_leaf ||
            store_check::state_of(tree).free_inner != free_inner) {
            ASSERT_TRUE(store.checked()) << store.problem << " (op " << op << ")";
        }
    }
    expect_same(store);
    EXPECT_GT(dropped, 2 * store_check::state_of(tree).leaf_capacity);
}

// A store made for a count of inserts holds no more leaves than those inserts can split off:
// each leaf takes a number of them before it splits. Inserts that split as fast as they can:
// at the front of one built leaf after the other until it reaches its wall, at the front of the
// store, at one spot, at the end, just before the end (the full leaf that the appends leave
// behind splits at once), anywhere; with the front erased to keep the size, or without. Every
// operation is checked, and the check fails once more leaves are taken than the store holds.
TEST_P(SequenceStore, HoldsTheLeavesItsInsertsCanSplitOff) {
    std::mt19937 random(29);
    // Inserts that take a built leaf to its split, at least: it splits only at an insert that
    // finds it holding more than its values can be shared out over.
    const std::int32_t room = quilmo::spread_limit(shape) + 2 - built_leaf;
    const std::int32_t inserts = shipped ? 12000 : 600;
    // Enough built leaves that the inserts at their walls never run out of them.
    const std::int32_t count = (inserts / room + 2) * built_leaf;
    for (int pattern = 0; pattern < 6; ++pattern) {
        for (bool keep_size : {false, true}) {
            SCOPED_TRACE(testing::Message() << "pattern " << pattern << (keep_size ? ", size kept" : ", growing"));
            Store store(shape, quilmo::StoreBounds{count, keep_size ? count : count + inserts, inserts});
            const std::int32_t first_leaves = store_check::state_of(store.tree).leaves_used;
            std::int32_t wall = 0; // where the built leaf whose front takes the inserts starts
            std::int32_t on_wall = 0;
            for (std::int32_t i = 0; i < inserts; ++i) {
                if (keep_size) {
                    ASSERT_TRUE(store.erase_first()) << store.problem;
                    wall = std::max(wall - 1, 0);
                }
                const std::int32_t size = store.size();
                if (pattern == 3 || (pattern == 4 && i % 2 == 0)) {
                    ASSERT_TRUE(store.append(i)) << store.problem;
                    continue;
                }
                const std::int32_t position = pattern == 0   ? wall
                                              : pattern == 1 ? std::min(size, 1)
                                              : pattern == 2 ? size / 2
                                              : pattern == 4 ? std::max(size - 1, 0)
                                                             : static_cast<std::int32_t>(random() % (size + 1));
                const std::int32_t leaves = store_check::state_of(store.tree).leaves_used;
                ASSERT_TRUE(store.insert(position, i)) << store.problem;
                ++on_wall;
                if (store_check::state_of(store.tree).leaves_used != leaves) { // split: on to the next built leaf
                    wall += built_leaf + on_wall;
                    on_wall = 0;
                }
            }
            expect_same(store);
            // The bound is the one that counts here: fewer leaves than the values alone ask for.
            EXPECT_LT(store_check::state_of(store.tree).leaf_capacity,
                      quilmo::sequence_store_bytes(count + inserts, shape) /
                          (static_cast<std::size_t>(slots) * sizeof(std::int32_t)));
            // About one split for every wall reached: a leaf splits once it holds more than its
            // values can be shared out over, at the next insert that finds its chunk full.
            if (pattern == 0 && !keep_size) {
                const std::int32_t per_split = quilmo::spread_limit(shape) + 1 - built_leaf + shape.chunk_slots;
                EXPECT_GE(store_check::state_of(store.tree).leaves_used - first_leaves, inserts / per_split);
            }
        }
    }
}

// Sequences of operations that drive a tree of tiny nodes to its most leaves, most inner nodes
// and tallest shape: appends (fresh leaves, inner nodes split at the right edge), inserts just
// before the end (every leaf left behind a split half, the least a leaf holds), at the front,
// second, in the middle and anywhere, the front erased while the end grows (freed nodes taken
// again), and the shift's erase and repeat between inserts. Each is run on a store made for at most values, and
// on one built from some values for a count of inserts. The nodes used and the height never pass
// what the store planned, and the plan is not far above the most that any of them reached.
struct Drive {
    const char *name;
    // One operation on a store of at least 2 values, with one insert.
    void (*step)(quilmo::ShapedSequenceStore &tree, std::vector<std::int32_t> &model, std::int32_t op);
};

void insert_at(quilmo::ShapedSequenceStore &tree, std::vector<std::int32_t> &model, std::int32_t position,
               std::int32_t value) {
    tree.insert_value(position, value);
    model.insert(model.begin() + position, value);
}

const Drive drives[] = {
    {"appends",
     [](quilmo::ShapedSequenceStore &tree, std::vector<std::int32_t> &model, std::int32_t op) {
         tree.append_value(op);
         model.push_back(op);
     }},
    {"before the end",
     [](quilmo::ShapedSequenceStore &tree, std::vector<std::int32_t> &model, std::int32_t op) {
         insert_at(tree, model, static_cast<std::int32_t>(model.size()) - 1, op);
     }},
    {"at the front", [](quilmo::ShapedSequenceStore &tree, std::vector<std::int32_t> &model,
                        std::int32_t op) { insert_at(tree, model, 0, op); }},
    {"second", [](quilmo::ShapedSequenceStore &tree, std::vector<std::int32_t> &model,
                  std::int32_t op) { insert_at(tree, model, 1, op); }},
    {"in the middle", [](quilmo::ShapedSequenceStore &tree, std::vector<std::int32_t> &model,
                         std::int32_t op) { insert_at(tree, model, static_cast<std::int32_t>(model.size()) / 2, op); }},
    {"anywhere",
     [](quilmo::ShapedSequenceStore &tree, std::vector<std::int32_t> &model, std::int32_t op) {
         insert_at(tree, model, static_cast<std::int32_t>((op * 2654435761u) % (model.size() + 1)), op);
     }},
    {"front erased, end grows",
     [](quilmo::ShapedSequenceStore &tree, std::vector<std::int32_t> &model, std::int32_t op) {
         if (op % 3 == 0) {
             tree.erase_first();
             model.erase(model.begin());
         }
         insert_at(tree, model, static_cast<std::int32_t>(model.size()) - 1, op);
     }},
    {"shift's erase and repeat",
     [](quilmo::ShapedSequenceStore &tree, std::vector<std::int32_t> &model, std::int32_t op) {
         const std::int32_t position = static_cast<std::int32_t>(model.size()) - 2 - op % 2;
         std::int32_t read[1] = {};
         if (op % 2 == 0)
             return insert_at(tree, model, static_cast<std::int32_t>(model.size()) - 1, op);
         tree.erase_first_and_repeat(position, 1, read);
         const std::int32_t doubled = model[position];
         model.erase(model.begin());
         model.insert(model.begin() + position, doubled);
     }},
};

struct Reached {
    std::int32_t leaves = 0, inner = 0, height = 0;
};

// Runs drive on a fresh store of those bounds until it may take no more inserts or values: each
// operation inserts once. What the tree reached, every operation checked.
Reached reach(StoreShape shape, quilmo::StoreBounds bounds, const Drive &drive) {
    Store store(shape, bounds);
    Reached most;
    for (std::int64_t op = 0; store.size() < bounds.most_values && op < bounds.most_inserts; ++op) {
        if (store.size() < 2) {
            store.append(static_cast<std::int32_t>(op));
        } else {
            drive.step(store.tree, store.model, static_cast<std::int32_t>(op));
            if (!store.checked())
                throw std::runtime_error(std::string(drive.name) + ", op " + std::to_string(op) + ": " + store.problem);
        }
        most.height = std::max(most.height, store_check::state_of(store.tree).height);
    }
    expect_same(store);
    most.leaves = store.watch.most_leaves;
    most.inner = store.watch.most_inner;
    return most;
}

// The shapes at the least leaf slots and fan-out and a few above them, each for a count of
// values that makes a tree of 8 to 10 levels at the tiny ones.
struct Tallest {
    StoreShape shape;
    std::int32_t values;
};

const Tallest tallest[] = {
    {{4, 3}, 1200}, {{4, 4}, 1200}, {{5, 3}, 1200}, {{6, 3}, 1200},
    {{8, 3}, 1200}, {{4, 5}, 1200}, {{7, 4}, 1200}, {{4, 32}, 1200},
};

// How far the plan may stand above the most that was reached, and why. The leaves: the plan
// counts least_fill values in each, where a split half holds at least (3L/4 + 1) / 2 (twice as
// many at 4 and 5 slots, as many at 6 and 8), plus a few for the ends and a leaf's worth of
// dead slots; a
// plan for a count of inserts counts two splits where a leaf's inserts make one (the full leaf
// an append leaves behind may split at the next insert). The inner nodes: each holds at least
// F/2 children in the plan and ceil(F/2) in the tree (twice as many at a fan-out of 3), over the
// planned leaves. The height: a level more for each doubling of the leaves at a fan-out of 3.
struct Slack {
    double leaves, inner;
    std::int32_t height;
};

Slack slack_of(StoreShape shape, bool insert_bounded) {
    const std::int32_t half = (shape.leaf_slots * 3 / 4 + 1) / 2;
    const double fill = static_cast<double>(half) / (shape.leaf_slots * 3 / 8);
    const double leaves = insert_bounded ? 2.5 : fill;
    const double children = static_cast<double>((shape.fanout + 1) / 2) / (shape.fanout / 2.0);
    return {leaves, leaves * children * 2.1, insert_bounded ? 3 : 2};
}

class SequenceStoreBounds : public testing::TestWithParam<Tallest> {};

TEST_P(SequenceStoreBounds, DrivenToTheTallestWithinThePlan) {
    const Tallest row = GetParam();
    const std::int32_t n = row.values;
    for (const quilmo::StoreBounds bounds :
         {quilmo::StoreBounds{0, n, INT64_MAX}, quilmo::StoreBounds{n / 2, n, INT64_MAX},
          quilmo::StoreBounds{n / 2, n, n / 8}}) {
        SCOPED_TRACE(store_check::shape_name(row.shape) + ", " + std::to_string(bounds.count) + " built, " +
                     std::to_string(bounds.most_values) + " at most, " + std::to_string(bounds.most_inserts) +
                     " inserts");
        quilmo::StoreLayout plan;
        ASSERT_TRUE(quilmo::plan_store_layout(bounds, row.shape, plan));
        Reached most;
        for (const Drive &drive : drives) {
            SCOPED_TRACE(drive.name);
            Reached reached;
            ASSERT_NO_THROW(reached = reach(row.shape, bounds, drive));
            EXPECT_LE(reached.leaves, static_cast<std::int64_t>(plan.leaves));
            EXPECT_LE(reached.inner, static_cast<std::int64_t>(plan.inner));
            EXPECT_LE(reached.height, plan.height);
            most.leaves = std::max(most.leaves, reached.leaves);
            most.inner = std::max(most.inner, reached.inner);
            most.height = std::max(most.height, reached.height);
        }
        const Slack slack = slack_of(row.shape, bounds.most_inserts != INT64_MAX);
        EXPECT_LE(static_cast<double>(plan.leaves), slack.leaves * most.leaves + row.shape.leaf_slots + 8)
            << most.leaves;
        EXPECT_LE(static_cast<double>(plan.inner), slack.inner * most.inner + 2 * plan.height + 8) << most.inner;
        EXPECT_LE(plan.height, most.height + slack.height);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SequenceStoreBounds, testing::ValuesIn(tallest),
                         [](const testing::TestParamInfo<Tallest> &info) {
                             return store_check::shape_name(info.param.shape);
                         });

// The program's store, with the shipped sizes as constants of its code, lays out every node as
// a store made with those sizes chosen at run time, through a long chain of every operation;
// so what the tests show for the one holds for the other.
TEST(SequenceStoreShape, ProgramStoreIsTheShapedStoreAtShippedSizes) {
    std::mt19937 random(11);
    const std::int32_t size = 20000;
    std::vector<std::int32_t> values(size);
    for (auto &value : values)
        value = static_cast<std::int32_t>(random());
    quilmo::SequenceStore fixed;
    quilmo::ShapedSequenceStore shaped;
    ASSERT_TRUE(fixed.make(values.data(), size, size));
    ASSERT_TRUE(shaped.make(values.data(), size, size, StoreShape{}));
    auto same = [&] {
        const std::int32_t fields[][2] = {
            {store_check::state_of(fixed).leaf_capacity, store_check::state_of(shaped).leaf_capacity},
            {store_check::state_of(fixed).inner_capacity, store_check::state_of(shaped).inner_capacity},
            {store_check::state_of(fixed).leaves_used, store_check::state_of(shaped).leaves_used},
            {store_check::state_of(fixed).inner_used, store_check::state_of(shaped).inner_used},
            {store_check::state_of(fixed).free_leaf, store_check::state_of(shaped).free_leaf},
            {store_check::state_of(fixed).free_inner, store_check::state_of(shaped).free_inner},
            {store_check::state_of(fixed).root, store_check::state_of(shaped).root},
            {store_check::state_of(fixed).height, store_check::state_of(shaped).height},
            {store_check::state_of(fixed).first_leaf, store_check::state_of(shaped).first_leaf},
            {store_check::state_of(fixed).dead, store_check::state_of(shaped).dead},
            {fixed.count(), shaped.count()}};
        for (const auto &field : fields)
            if (field[0] != field[1])
                return false;
        // The shaped line has room for more chunks than the leaf has; those are not used.
        for (std::int32_t leaf = 0; leaf < store_check::state_of(fixed).leaves_used; ++leaf)
            for (std::int32_t c = 0; c < quilmo::SequenceStore::Ranges::chunks; ++c)
                if (quilmo::view_of(fixed).leaf_chunks[leaf].begin[c] !=
                        quilmo::view_of(shaped).leaf_chunks[leaf].begin[c] ||
                    quilmo::view_of(fixed).leaf_chunks[leaf].ends[c] !=
                        quilmo::view_of(shaped).leaf_chunks[leaf].ends[c])
                    return false;
        const auto used = static_cast<std::size_t>(store_check::state_of(fixed).inner_used);
        return std::memcmp(store_check::state_of(fixed).inner, store_check::state_of(shaped).inner,
                           used * sizeof(quilmo::InnerNode)) == 0 &&
               std::memcmp(store_check::state_of(fixed).inner_sizes, store_check::state_of(shaped).inner_sizes,
                           used * sizeof(std::int32_t)) == 0;
    };
    ASSERT_TRUE(same());
    std::vector<std::int32_t> fixed_values(size), shaped_values(size);
    for (int op = 0; op < 60000; ++op) {
        const std::int32_t live = fixed.count() - 1;
        const std::int32_t position = static_cast<std::int32_t>(random() % (live + 1));
        fixed.erase_first();
        shaped.erase_first();
        if (op % 3 == 0) {
            fixed.append_value(op);
            shaped.append_value(op);
        } else {
            fixed.insert_value(op % 3 == 1 ? position % (4 * quilmo::leaf_slots) : position, op);
            shaped.insert_value(op % 3 == 1 ? position % (4 * quilmo::leaf_slots) : position, op);
        }
        fixed.set_value(position, -op);
        shaped.set_value(position, -op);
        ASSERT_TRUE(same()) << "op " << op;
        if (op % 5000 == 0) {
            fixed.copy_out(fixed_values.data());
            shaped.copy_out(shaped_values.data());
            ASSERT_EQ(fixed_values, shaped_values) << "op " << op;
        }
    }
    fixed = {};
    shaped = {};
}

TEST(SequenceStoreShape, StorageGrowsWithTheCountOnly) {
    EXPECT_LT(quilmo::sequence_store_bytes(1), 64u * 1024);
    // Values plus the free room in leaves and the inner nodes: under three times the values.
    EXPECT_LT(quilmo::sequence_store_bytes(10000000), 3u * 4 * 10000000);
}

// With few inserts the storage is not much more than the built leaves: a third more than the
// values and a few hundredths (the chunk ranges take a 64th of a leaf), with room for the values and one more in front;
// more inserts take more, up to what the values alone ask for.
TEST(SequenceStoreShape, StorageFollowsTheInserts) {
    const std::int32_t n = 10000000;
    const std::size_t values = 4 * static_cast<std::size_t>(n);
    const std::size_t few = quilmo::sequence_store_bytes(quilmo::StoreBounds{n, n, 10000});
    const std::size_t many = quilmo::sequence_store_bytes(quilmo::StoreBounds{n, n, 200000});
    EXPECT_GT(few, values + 4);
    EXPECT_LT(few, values / 3 * 4 + values / 20);
    EXPECT_LT(few, many);
    EXPECT_LT(many, quilmo::sequence_store_bytes(n));
    EXPECT_EQ(quilmo::sequence_store_bytes(quilmo::StoreBounds{n, n, INT32_MAX}), quilmo::sequence_store_bytes(n));
}

// Shapes outside the bounds the storage is counted for are refused, and so is a store whose plan
// lets a tree of tiny nodes grow taller than a path holds (12 inner levels). At leaves of 4
// slots and a fan-out of 3 a shared-out leaf keeps a slot free, so it splits above 3 values and
// each split half holds at least 2; the plan for v values is 3 + ceil((v + 4) / 2) leaves, the
// dead slots counted as a leaf of values. 8182 values plan 4096 leaves, which a build of 2
// children to a node puts under 12 levels; 8183 plan 4097, 13 levels. Each such leaf takes one
// insert before it splits, and each insert may end a leaf, so k inserts plan at most 2k leaves
// next to the one built for a value: 2047 inserts plan 4095, 2048 plan 4097. So do leaves of 8
// in chunks of 4, built with 6 values, which split above 6. At a fan-out of 4 a build puts 3
// children in a node, but a node that split keeps only 2, and a root split makes m(h) leaves
// at least, m(1) = 2, m(2) = 5 and m(h + 1) = 2 m(h) - 2: 6146 leaves, planned from 12281
// values, may make 13 levels, and 6145 from 12280 only 12. A leaf of 5 slots splits above 4: a
// split half of up to 4 values takes one insert before it splits, a built leaf of 3 takes two;
// the fewer count, so 3072 inserts plan 6145 leaves and 3073 plan 6147.
TEST(SequenceStoreShape, RefusesWhatTheBoundDoesNotCover) {
    const struct {
        StoreShape shape;
        std::int32_t most_values;
        std::int64_t most_inserts;
        bool made;
    } rows[] = {
        {{4, 3}, 3000, INT64_MAX, true},
        {{4, 3}, 8182, INT64_MAX, true},
        {{4, 3}, 8183, INT64_MAX, false},
        {{4, 3}, 1000000, INT64_MAX, false},
        {{4, 3}, 1000000, 2047, true},
        {{4, 3}, 1000000, 2048, false},
        {{8, 3, 4}, 1000000, 2047, true},
        {{8, 3, 4}, 1000000, 2048, false},
        {{4, 4}, 12280, INT64_MAX, true},
        {{4, 4}, 12281, INT64_MAX, false},
        {{5, 4}, 1000000, 3072, true},
        {{5, 4}, 1000000, 3073, false},
        {{3, 3}, 10, INT64_MAX, false},
        {{4, 2}, 10, INT64_MAX, false},
        {{4, 33}, 10, INT64_MAX, false},
        {{1 << 15, 32}, 10, INT64_MAX, true},
        {{(1 << 15) + 1, 32}, 10, INT64_MAX, false},
        {{512, 32}, 10000000, INT64_MAX, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(store_check::shape_name(row.shape) + " " + std::to_string(row.most_values) + " values, " +
                     std::to_string(row.most_inserts) + " inserts");
        const quilmo::StoreBounds bounds{1, row.most_values, row.most_inserts};
        EXPECT_EQ(quilmo::sequence_store_bytes(bounds, row.shape) != 0, row.made);
        quilmo::ShapedSequenceStore store;
        ASSERT_EQ(store.take(bounds, row.shape), row.made);
        if (row.made) {
            store.load([](std::int32_t *values, std::int32_t) { values[0] = 7; });
            store.build();
            EXPECT_EQ(store.value_at(0), 7);
            store = {};
        }
    }
}

// The flags of the system's mapping that holds address, from /proc/self/smaps; empty when none
// holds it.
std::vector<std::string> mapping_flags(const void *address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream fields(line);
        if (fields >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            std::istringstream flags(line.substr(8));
            std::vector<std::string> all;
            for (std::string flag; flags >> flag;)
                all.push_back(flag);
            return all;
        }
    }
    return {};
}

bool advised_huge(const void *address) {
    const std::vector<std::string> flags = mapping_flags(address);
    return std::find(flags.begin(), flags.end(), "hg") != flags.end();
}

// Each block of the program's store that reaches large_pages_from, and only such a block, is
// asked for large pages, and the system's mapping says so; its slots still read 0 until
// written and the tree built there holds what was put.
TEST(SequenceStorePages, LargeBlocksAskForLargePages) {
    // 10^7 values are 53 MB of built leaves; 20000 inserts split off a few hundred leaves at
    // most, while any count of them may need as many leaves again.
    const struct {
        quilmo::StoreBounds bounds;
        bool built_large;
        bool added_large;
    } rows[] = {
        {{10000000, 10000000, 20000}, true, false},
        {{10000000, 10000000, INT64_MAX}, true, true},
        {{1000000, 1000000, INT64_MAX}, false, false},
    };
    const bool possible = quilmo::large_pages_possible();
    if (possible && !std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this system has no large pages to ask for";
    // qemu-user takes the advice and drops it, so there the mapping never shows it.
    const bool shown = possible && !harness::testing_under_emulator();
    for (const auto &row : rows) {
        SCOPED_TRACE(std::to_string(row.bounds.count) + " values, " + std::to_string(row.bounds.most_inserts) +
                     " inserts");
        quilmo::SequenceStore store;
        ASSERT_TRUE(store.take(row.bounds));
        const std::int32_t n = row.bounds.count;
        const std::int32_t *added = store_check::state_of(store).added_leaf_values;
        EXPECT_EQ(store_check::state_of(store).large_pages[0], possible && row.built_large);
        EXPECT_EQ(store_check::state_of(store).large_pages[1], possible && row.added_large);
        if (shown) {
            EXPECT_EQ(advised_huge(store_check::state_of(store).leaf_values + n / 2), row.built_large);
            EXPECT_EQ(advised_huge(added + quilmo::leaf_slots), row.added_large);
        }
        const std::span<std::int32_t> loaded = store.load([&](std::int32_t *values, std::int32_t count) {
            for (std::int32_t i : {0, count / 2})
                EXPECT_EQ(values[i], 0) << "slot " << i;
            for (std::int32_t i = 0; i < count; ++i)
                values[i] = i ^ 0x5a5a;
        });
        ASSERT_EQ(loaded[n], 0) << "slot " << n;
        store.build();
        for (std::int32_t i : {0, 1, n / 3, n / 2, n - 2, n - 1})
            EXPECT_EQ(store.value_at(i), i ^ 0x5a5a) << "position " << i;
        store.insert_value(n / 2, -1);
        EXPECT_EQ(store.value_at(n / 2), -1);
        EXPECT_EQ(store.value_at(n / 2 + 1), (n / 2) ^ 0x5a5a);
        store = {};
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, SequenceStore, testing::ValuesIn(store_check::shapes),
                         [](const testing::TestParamInfo<StoreShape> &info) {
                             return store_check::shape_name(info.param);
                         });

} // namespace
