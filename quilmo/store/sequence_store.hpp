// A sequence of 32-bit values with reads, writes and inserts by position in O(log n) and an
// erase of the first value in O(1): a counted B+-tree. Leaves hold up to leaf_slots values in
// chunks of chunk_slots, each chunk with free room at both ends, so an insert moves the shorter
// side of one chunk (a few cache lines, where a whole leaf would cost a quarter of it on
// average); inner nodes hold cumulative counts of up to fanout children. Erased front values
// stay as dead slots in the first leaf until all of it is dead. All storage is obtained at
// once, before the values are known: the most values the store will hold, or the inserts it
// will take, bound the leaves it can ever need, so nothing is allocated afterwards
// (store_sizing.hpp works out how much). The values to build from are loaded where the built
// leaves will be, so that they are never held twice.
//
// The tree of the store module: the run reaches it only through shift_store.hpp; the tests
// and the fuzz target drive it here, at node sizes down to a few values.
#pragma once

#include "nodes.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>

namespace quilmo {

// The child slot a descent took at each inner level, from the root down, kept by the look-ahead
// for the query's own descent a few queries later: the queries in between mostly leave each
// slot right, and checking one against two counts costs less than searching the node. A
// descent guided by it gives what a plain one gives, whatever it holds; held tells whether every
// slot it named was the right one. The chunk of the position in its leaf is kept the same way,
// where the look-ahead found it in a leaf of chunks, and checked against two ends before it is
// taken.
struct DescentHint {
    std::uint8_t slot[max_tree_height];
    std::uint8_t chunk;
    bool held;
};

// How many descents an operation on a few values took, for the tests: one where a leaf held them.
enum class Descents : std::uint8_t { one, several };

// The leaf that holds a position, and the index of the position among the leaf's values (dead
// slots counted): what an insert at the position finds.
struct LeafSpot {
    std::int32_t leaf;
    std::int32_t index;
};

// The lowest inner node above a position, and the position's index among the values under it,
// as the look-ahead found them; node -1 where there is no such node.
struct InnerSpot {
    std::int32_t node;
    std::int32_t index;
};

// GCC takes a prefetch for an operation without effect, so that it may drop the call of a
// function that only asks for cache lines (as it did to prefetch_spot once its one store was taken
// out). The empty statement after each prefetch is an effect that costs no instruction.
inline void prefetch_memory(const void *address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
    asm volatile("");
#else
    static_cast<void>(address);
#endif
}

inline void prefetch_for_write(const void *address) {
#if defined(__GNUC__)
    __builtin_prefetch(address, 1);
    asm volatile("");
#else
    static_cast<void>(address);
#endif
}

// What take obtains and where each part of the tree lies in it, whatever the leaves' shape:
// owned here alone, so that a store that changes its leaf shape before the build
// (with_whole_leaves) hands all of it over at once, and the blocks go with the last owner.
struct StoreMemory {
    struct FreeBlock {
        void operator()(void *block) const { std::free(block); }
    };
    // The leaves a build fills, 0 to built_leaves - 1, and those that splits add after them:
    // two blocks, so that a store too large for one piece of a small address space is had in
    // two. shape.leaf_slots values per leaf; leaf_values_of finds them. Past the added leaves
    // lies one more, where a leaf's values are put in order while they are shared out anew.
    std::int32_t *leaf_values = nullptr;
    std::int32_t *added_leaf_values = nullptr;
    std::int32_t built_leaves = 0;
    void *chunk_ranges = nullptr; // each leaf's, in the shape's own type
    InnerNode *inner = nullptr;
    std::int32_t *inner_sizes = nullptr; // the children of each inner node
    std::int32_t leaf_capacity = 0;
    std::int32_t inner_capacity = 0;
    std::int32_t loaded = 0; // the values the store was taken for, loaded at the front
    std::unique_ptr<void, FreeBlock> blocks[2];
    bool large_pages[2] = {false, false}; // whether the system took the request for each block
};

// The tree's state besides the shape's own: its memory and where the tree stands in it.
struct TreeState : StoreMemory {
    // Never-used nodes are taken in order, so memory that is never needed is never touched;
    // freed ones are chained through their first word and taken first.
    std::int32_t leaves_used = 0;
    std::int32_t inner_used = 0;
    std::int32_t free_leaf = -1;
    std::int32_t free_inner = -1;
    std::int32_t root = 0;
    std::int32_t height = 0;     // inner levels above the leaves; 0 when the root is a leaf
    std::int32_t first_leaf = 0; // holds the dead slots
    std::int32_t last_leaf = 0;  // holds the last value
    std::int32_t dead = 0;       // erased values still at the front of the first leaf
    std::int32_t size = 0;       // values in the sequence
};

// The tree's own operations, in sequence_store.cpp: the only code besides the members that
// changes the state.
struct TreeOps;
template <typename Shape>
class BasicSequenceStore;
template <typename Shape>
struct TreeView;
template <typename Shape>
TreeView<Shape> view_of(const BasicSequenceStore<Shape> &store);

// The functions are members, defined in sequence_store.cpp and compiled there once for each
// shape the program and the tests use, so that a new one is declared here and defined there
// and nothing else. Movable, not copyable: the store owns its blocks, and its state is its own.
template <typename Shape>
class BasicSequenceStore : TreeState {
public:
    using Ranges = ChunkRanges<ranges_chunks<Shape>>;

    BasicSequenceStore() = default;
    // The values in the sequence.
    std::int32_t count() const { return size; }
    // This store's memory, taken and loaded but not built, as a store of another leaf shape of
    // the same node sizes.
    template <typename Other>
    BasicSequenceStore<Other> reshaped() && {
        return BasicSequenceStore<Other>(static_cast<StoreMemory &&>(*this));
    }

    // Obtains the storage of a store of those bounds and holds it, not yet a tree; every slot
    // reads 0 until written. False (and nothing held) when the storage cannot be obtained.
    bool take(StoreBounds bounds, Shape shape = {});
    // The values to build from go where the built leaves will be: read(values, count) is to
    // write the count values to values[0] to values[count - 1]. Gives those slots and the one
    // past them, which reads 0 and which the build leaves out: until the build they may serve
    // as they lie, as plain slots with the scratch slot last, where the tree is not wanted.
    template <typename Read>
    std::span<std::int32_t> load(Read &&read) {
        read(leaf_values, size);
        return {leaf_values, static_cast<std::size_t>(size) + 1};
    }
    // Makes the tree of the loaded values where they lie.
    void build();
    // take, load and build, with the values copied from values[0] to values[count - 1], for at
    // most most_values values and any count of inserts.
    bool make(const std::int32_t *values, std::int32_t count, std::int32_t most_values, Shape shape = {});

    std::int32_t *leaf_values_of(std::int32_t leaf) const {
        const std::size_t slots = static_cast<std::size_t>(shape.leaf_slots);
        return leaf < built_leaves ? leaf_values + static_cast<std::size_t>(leaf) * slots
                                   : added_leaf_values + static_cast<std::size_t>(leaf - built_leaves) * slots;
    }

    // The slot that holds the value of spot.
    std::int32_t *slot_of(LeafSpot spot) const;
    // The values leaf holds, dead ones counted, and the slots of chunk that hold its share.
    std::int32_t held_by(std::int32_t leaf) const;
    LeafRange chunk_range(std::int32_t leaf, std::int32_t chunk) const;

    // position 0 to size - 1; the descent guided by hint when there is one.
    std::int32_t value_at(std::int32_t position, DescentHint *hint = nullptr) const;
    void set_value(std::int32_t position, std::int32_t value);
    // The spot of position (0 to size - 1). The slots of the descent go to record when there is
    // one; the descent is guided by guide when there is one, which may be the record.
    LeafSpot leaf_spot(std::int32_t position, DescentHint *record = nullptr, DescentHint *guide = nullptr) const;
    // Asks the memory for the slot of position ahead of its use; record as for leaf_spot.
    void prefetch_position(std::int32_t position, DescentHint *record = nullptr) const;
    // Asks for every cache line that an insert at spot would move, ahead of it: where the leaves
    // are far more than the caches hold, each of those cache lines is a miss of its own.
    void prefetch_insert(LeafSpot spot, DescentHint *record = nullptr) const;
    // Asks for leaf's chunk ranges, which the two above read.
    void prefetch_chunks(std::int32_t leaf) const { prefetch_memory(leaf_chunks() + leaf); }
    // Asks for the whole of the lowest inner node above position (0 to size - 1), found through
    // the levels above it: the node a descent to position reads last, and the one that falls out
    // of the caches first. Nothing where the root is that node or a leaf. The slots taken above
    // it go to record when there is one, to guide the descent that follows. Gives the node and
    // the index of position under it, for leaf_spot_below.
    InnerSpot prefetch_lowest_inner(std::int32_t position, DescentHint *record = nullptr) const;
    // The spot of the position that below was found for a few operations before, by a search of
    // its node alone: the levels above are not walked again. Its slot goes to record. The tree
    // may have changed since, so the spot may be wrong, or name no leaf (index INT32_MAX), as it
    // does where below names no node.
    LeafSpot leaf_spot_below(InnerSpot below, DescentHint *record) const;
    // Asks for the slot of spot. Both take a spot found a few operations before: one that no
    // longer lies in its leaf asks for nothing.
    void prefetch_spot(LeafSpot spot, DescentHint *record = nullptr) const;

    // position 0 to size: value becomes the value at position, the ones from there on move up.
    // The store must not grow beyond the bounds it was made for.
    void insert_value(std::int32_t position, std::int32_t value);
    // insert_value at position size, without a search.
    void append_value(std::int32_t value);

    // Reads count values (position + count <= size) from position on into values. Where one leaf
    // holds them all, as it mostly does for a few, they come from one descent (from none at the
    // end of the sequence); several when each took a descent of its own.
    Descents read_values(std::int32_t position, std::int32_t count, std::int32_t *values) const;
    // set_value at position size - 1 (size at least 1), without a search.
    void set_last_value(std::int32_t value);

    // The value at position 1 becomes the first; size must be at least 1.
    void erase_first();

    // Reads the count values that end at position (count 1 to position + 1, position below
    // size) into values, then erase_first and a second copy of the value that was at position
    // put right after it, at position: what a shift query does to the store. In one descent
    // where the leaf of position holds the values read and the erase leaves the leaves as they
    // are; several when it took more. A hint, when given, guides the descent.
    Descents erase_first_and_repeat(std::int32_t position, std::int32_t count, std::int32_t *values,
                                    DescentHint *hint = nullptr);

    // Writes the whole sequence to values (size values).
    void copy_out(std::int32_t *values) const;

private:
    friend struct TreeOps;
    template <typename>
    friend class BasicSequenceStore;
    friend TreeView<Shape> view_of<Shape>(const BasicSequenceStore &store);

    explicit BasicSequenceStore(StoreMemory &&memory) : TreeState{std::move(memory)} { size = loaded; }

    // Each leaf's chunk ranges.
    Ranges *leaf_chunks() const { return static_cast<Ranges *>(chunk_ranges); }
    [[no_unique_address]] Shape shape{};
};

// For the tests alone (the invariant walk, the shapes of tiny nodes, the storage taken): a
// store's state as it lies, read only.
template <typename Shape>
struct TreeView {
    const TreeState &state;
    const typename BasicSequenceStore<Shape>::Ranges *leaf_chunks;
    Shape shape;
};

template <typename Shape>
TreeView<Shape> view_of(const BasicSequenceStore<Shape> &store) {
    return {store, store.leaf_chunks(), store.shape};
}

// The program's store, the same with whole leaves, and one of any node sizes for tests.
using SequenceStore = BasicSequenceStore<ShippedShape>;
using WholeLeafStore = BasicSequenceStore<WholeLeafShape>;
using ShapedSequenceStore = BasicSequenceStore<StoreShape>;

// The program's store seen as one of whole leaves, before it is built: the two take the same
// storage for the same bounds (a leaf shares its values out and splits at the same counts
// either way), whole leaves' ranges are smaller and fit where the chunked ones were to go, and
// until the build the leaves hold the loaded values as they lie.
inline WholeLeafStore with_whole_leaves(SequenceStore &&store) { return std::move(store).reshaped<WholeLeafShape>(); }
static_assert(sizeof(WholeLeafStore::Ranges) <= sizeof(SequenceStore::Ranges));

} // namespace quilmo
