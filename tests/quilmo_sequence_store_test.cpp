// The sequence store against a plain vector, with sizes and positions chosen around the
// store's own edges: leaf sizes and their multiples, leaf boundaries, the first leaf emptied.
#include "sequence_store.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using quilmo::leaf_slots;
constexpr std::int32_t built_leaf = leaf_slots * 3 / 4; // values per leaf as built

struct Store {
    quilmo::SequenceStore tree;
    std::vector<std::int32_t> model;

    Store(std::int32_t count, std::int32_t most) {
        for (std::int32_t i = 0; i < count; ++i)
            model.push_back(i * 7 + 1);
        EXPECT_TRUE(quilmo::make_sequence_store(tree, model.data(), count, most));
    }
    ~Store() { quilmo::release_sequence_store(tree); }
};

// Every value both through the tree's counts and through its leaves, and the pools within
// what was obtained for them.
void expect_same(Store &store) {
    ASSERT_EQ(store.tree.size, static_cast<std::int32_t>(store.model.size()));
    std::vector<std::int32_t> copied(store.model.size());
    quilmo::copy_out(store.tree, copied.data());
    ASSERT_EQ(copied, store.model);
    for (std::size_t i = 0; i < store.model.size(); ++i)
        ASSERT_EQ(quilmo::value_at(store.tree, static_cast<std::int32_t>(i)), store.model[i]) << "position " << i;
    // The last values in place, as far as the last leaf holds them.
    for (std::int32_t count = 1; count <= 3 && count <= store.tree.size; ++count) {
        const std::int32_t *last = quilmo::last_slots(store.tree, count);
        for (std::int32_t back = 0; last != nullptr && back < count; ++back)
            ASSERT_EQ(last[-back], store.model[store.model.size() - 1 - back]) << "last " << count;
    }
    ASSERT_LE(store.tree.leaves_used, store.tree.leaf_capacity);
    ASSERT_LE(store.tree.inner_used, store.tree.inner_capacity);
}

void insert(Store &store, std::int32_t position, std::int32_t value) {
    quilmo::insert_value(store.tree, position, value);
    store.model.insert(store.model.begin() + position, value);
}

void erase_first(Store &store) {
    quilmo::erase_first(store.tree);
    store.model.erase(store.model.begin());
}

const std::int32_t sizes[] = {0,
                              1,
                              2,
                              built_leaf - 1,
                              built_leaf,
                              built_leaf + 1,
                              leaf_slots - 1,
                              leaf_slots,
                              leaf_slots + 1,
                              2 * built_leaf,
                              2 * leaf_slots + 1,
                              built_leaf *quilmo::inner_fanout * 3 / 4,
                              built_leaf *quilmo::inner_fanout * 3 / 4 + 1};

TEST(SequenceStore, BuildsAnySize) {
    for (std::int32_t size : sizes) {
        SCOPED_TRACE(size);
        Store store(size, size);
        expect_same(store);
    }
}

// Inserts at both ends and at every built leaf boundary and its neighbours, each one read
// back at once; with free slots in the store, leaves fill up and split.
TEST(SequenceStore, InsertsAtLeafBoundaries) {
    for (std::int32_t size : sizes) {
        SCOPED_TRACE(size);
        Store store(size, size + 4 * leaf_slots);
        std::vector<std::int32_t> positions = {0, size};
        for (std::int32_t edge = built_leaf; edge < size; edge += built_leaf)
            positions.insert(positions.end(), {edge - 1, edge, edge + 1});
        for (int round = 0; round < 8; ++round)
            for (std::int32_t position : positions)
                insert(store, position, -round * 1000 - position);
        expect_same(store);
    }
}

// Enough random inserts that leaves split, inner nodes fill and split and the tree grows taller.
TEST(SequenceStore, GrowsThroughInnerSplits) {
    std::mt19937 random(7);
    Store store(0, 30000);
    for (std::int32_t value = 0; value < 30000; ++value) {
        std::int32_t size = static_cast<std::int32_t>(store.model.size());
        std::int32_t position = value % 5 == 0   ? 0
                                : value % 5 == 1 ? size
                                                 : static_cast<std::int32_t>(random() % (size + 1));
        insert(store, position, value);
    }
    EXPECT_GE(store.tree.height, 2);
    expect_same(store);
}

// The front erased one by one through several leaves, with inserts at the front, inside and at
// the end along the way, and finally down to nothing.
TEST(SequenceStore, ErasesTheFrontThroughLeaves) {
    for (std::int32_t size : {1, built_leaf, leaf_slots + 1, 5 * built_leaf + 3}) {
        SCOPED_TRACE(size);
        Store store(size, size + 8);
        for (std::int32_t step = 0; step < size; ++step) {
            erase_first(store);
            if (step % 97 == 0 && !store.model.empty()) {
                std::int32_t where[] = {0, 1, static_cast<std::int32_t>(store.model.size())};
                insert(store, where[(step / 97) % 3], -step);
                erase_first(store);
            }
            if (step % built_leaf == 0)
                expect_same(store);
        }
        expect_same(store);
        if (store.model.empty()) {
            insert(store, 0, 5);
            insert(store, 1, 6);
            expect_same(store);
        }
    }
}

// Long chains as the shift query uses the store: an erase at the front, then an insert, and
// writes; the size stays put, so the store never needs more than it was made for.
TEST(SequenceStore, LongChainsKeepTheirSize) {
    std::mt19937 random(61);
    for (std::int32_t size : {3, leaf_slots + 1, 3 * leaf_slots, 20 * built_leaf - 1}) {
        // Positions uniformly, all at the end (appends), all at the front, all on one spot.
        for (int pattern = 0; pattern < 4; ++pattern) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", pattern " << pattern);
            Store store(size, size);
            for (int query = 0; query < 6000; ++query) {
                erase_first(store);
                std::int32_t live = size - 1;
                std::int32_t position = pattern == 0   ? static_cast<std::int32_t>(random() % (live + 1))
                                        : pattern == 1 ? live
                                        : pattern == 2 ? 1 % (live + 1)
                                                       : live / 2;
                if (pattern == 1) {
                    quilmo::append_value(store.tree, query);
                    store.model.push_back(query);
                } else {
                    insert(store, position, query);
                }
                std::int32_t written = static_cast<std::int32_t>(random() % size);
                quilmo::set_value(store.tree, written, -query);
                store.model[written] = -query;
                if (query % 1500 == 0)
                    expect_same(store);
            }
            expect_same(store);
        }
    }
}

TEST(SequenceStore, StorageGrowsWithTheCountOnly) {
    EXPECT_LT(quilmo::sequence_store_bytes(1), 64u * 1024);
    // Values plus the free room in leaves and the inner nodes: under three times the values.
    EXPECT_LT(quilmo::sequence_store_bytes(10000000), 3u * 4 * 10000000);
}

} // namespace
