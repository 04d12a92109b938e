#include "sequence_store.hpp"

#include "memory_pages.hpp"
#include "store_sizing.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace quilmo {
namespace {

// Where the index-th value of a leaf lies: its chunk and its index among the chunk's values.
struct ChunkSpot {
    std::int32_t chunk;
    std::int32_t index;
};

struct Path {
    std::int32_t node[max_tree_height];
    std::int32_t slot[max_tree_height];
};

// Which side of a chunk an insert moves: the values before its spot or those from it on.
enum class Side : std::uint8_t { front, back, none };

// Whether a chunk of count values has a free slot at its front, or at its back.
template <typename Ranges>
bool has_room(const Ranges &chunks, std::int32_t chunk, std::int32_t count, std::int32_t slots, bool front) {
    return front ? chunks.begin[chunk] > 0 : chunks.begin[chunk] + count < slots;
}

// A node split in two: the one on the path now holds left values and its new right sibling,
// which is to join the parent next to it, holds right values.
struct Split {
    std::int32_t sibling;
    std::int32_t left;
    std::int32_t right;
};

// The child whose values include the t-th value under node (t below the node's count).
std::int32_t child_holding(const InnerNode &node, std::int32_t t) {
    std::int32_t index = 0;
    for (std::int32_t j = 0; j < max_inner_fanout; ++j)
        index += node.cumulative[j] <= t;
    return index;
}

// One value more under node from the child at slot on: over the whole node with a mask, which
// takes no branch that depends on where the child lies. The counts go through a copy of their
// own, which the compiler then knows nothing else touches, and takes a vector at a time.
void count_one_more(InnerNode &node, std::int32_t size, std::int32_t slot) {
    std::int32_t counts[max_inner_fanout];
    std::memcpy(counts, node.cumulative, sizeof counts);
    for (std::int32_t j = 0; j < max_inner_fanout; ++j)
        counts[j] += static_cast<std::int32_t>(j >= slot) & static_cast<std::int32_t>(j < size);
    std::memcpy(node.cumulative, counts, sizeof counts);
}

} // namespace

// The tree's operations on a store's state, for the members alone (the store names them its
// friend). Defined out of the class, so that the compiler weighs inlining them as it weighs
// any function, not as functions declared inline.
struct TreeOps {
    template <typename Store>
    static constexpr std::int32_t chunks_of(const Store &store);

    // The chunk searches and updates go over all the chunk ends at once, without a branch that depends
    // on where the spot lies, as the inner nodes' do: a search that stops would mispredict nearly
    // every time, and each step of a running sum would wait for the one before. Where a leaf is one
    // chunk, every spot is in chunk 0, and the functions say so outright, so that whole leaves pay
    // nothing for the chunk arithmetic after them.
    template <typename Ranges>
    static std::int32_t chunk_count(const Ranges &chunks, std::int32_t chunk);

    template <typename Store>
    static std::int32_t leaf_count(const Store &store, std::int32_t leaf);

    // The chunk spot of the index-th value (below the leaf's count): past every chunk that ends at
    // or before it.
    template <typename Store>
    static ChunkSpot chunk_spot(const Store &store, std::int32_t leaf, std::int32_t index);

    // Where an insert at index (up to the leaf's count) goes: into the chunk that holds the value
    // now at index, or at the end of the chunk before when that one has room, or of the last chunk.
    // So the chunks that end before index are passed, and the one that ends at index when it is
    // full and not the last.
    template <typename Store>
    static ChunkSpot insert_spot(const Store &store, std::int32_t leaf, std::int32_t index);

    // The chunk that holds the leaf's last value (the first when the leaf is empty).
    template <typename Store>
    static std::int32_t last_used_chunk(const Store &store, std::int32_t leaf);

    // One value more in chunk and so in every end from it on.
    template <typename Store>
    static void count_in_chunk(const Store &store, typename Store::Ranges &chunks, std::int32_t chunk);

    // chunk_spot, taking the chunk a hint names where its ends enclose index.
    template <typename Store>
    static ChunkSpot guided_chunk_spot(const Store &store, std::int32_t leaf, std::int32_t index,
                                       const DescentHint *hint);

    template <typename Store>
    static std::int32_t *chunk_values(const Store &store, std::int32_t leaf, std::int32_t chunk);

    template <typename Store>
    static std::int32_t *slot_at(const Store &store, std::int32_t leaf, ChunkSpot spot);

    // Copies count values (at least one) of leaf from its index-th on to out; false, and nothing
    // copied, when the leaf holds fewer.
    template <typename Store>
    static bool copy_from_leaf(const Store &store, std::int32_t leaf, std::int32_t index, std::int32_t count,
                               std::int32_t *out);

    template <typename Store>
    static std::int32_t take_leaf(Store &store);

    template <typename Store>
    static void give_back_leaf(Store &store, std::int32_t leaf);

    template <typename Store>
    static std::int32_t take_inner(Store &store);

    template <typename Store>
    static void give_back_inner(Store &store, std::int32_t node);

    // Fills inner node number with children whose value counts are counts[0] to counts[size - 1].
    template <typename Store>
    static void fill_inner(Store &store, std::int32_t number, const std::int32_t *children, const std::int32_t *counts,
                           std::int32_t size);

    // Walks down to the leaf holding the t-th value of the tree (dead slots included); t becomes
    // the index among that leaf's values. The nodes and slots taken go to path, the slots alone
    // to record, when there is one. A guide names a slot at each level: where the node's counts say
    // that slot holds t it is taken, and the node is searched only where they do not. Only one slot's
    // counts enclose t, the one child_holding finds, so the outcome is the same whatever the guide
    // holds; guide->held tells whether every slot it named was right. Always inlined: each caller
    // passes a guide or none, a path or none, and a call would test them on every level.
    template <typename Store>
    [[gnu::always_inline]] static inline std::int32_t descend(const Store &store, std::int32_t &t, Path *path,
                                                              DescentHint *guide = nullptr,
                                                              DescentHint *record = nullptr);

    // Drops the dead slots for good; the first leaf is under child 0 all the way down.
    template <typename Store>
    static void purge_dead(Store &store);

    // Moves the chunk's values to its centre.
    template <typename Store>
    static void recentre_chunk(Store &store, std::int32_t leaf, std::int32_t chunk);

    // Makes room for an insert into a chunk whose side to move is against the wall: a chunk at most
    // 3/4 full is recentred; a fuller one of at most chunk_slots moves its other side instead, as
    // long as that costs no more than a few cache lines. The side to move then, none when neither has
    // room. Not inlined, so that the common insert keeps its few values in registers.
    template <typename Store>
    [[gnu::noinline]] static Side make_room(Store &store, std::int32_t leaf, std::int32_t chunk, bool front);

    // Puts value at spot by moving the shorter side of its chunk, and counts it; where that side is
    // against the wall, after make_room. False when the chunk is too full.
    template <typename Store>
    static bool insert_in_chunk(Store &store, std::int32_t leaf, ChunkSpot at, std::int32_t value);

    // Puts the leaf's values in order into the spare leaf past the added ones.
    template <typename Store>
    static void gather_leaf(const Store &store, std::int32_t leaf);

    // Makes count values (at most the leaf's slots) from values on the leaf's, shared out as evenly
    // as the chunks go, each chunk's centred. The last chunk goes first: values may lie in the leaf
    // itself, at or before where they go (as the build loads them), and each chunk's values then
    // move up over nothing still to be moved.
    template <typename Store>
    static void lay_out_leaf(Store &store, std::int32_t leaf, const std::int32_t *values, std::int32_t count);

    // Shares the leaf's values out anew over its chunks and puts value at index t (dead slots
    // counted); false when the leaf holds too many for that. Not inlined, as make_room.
    template <typename Store>
    [[gnu::noinline]] static bool spread_and_insert(Store &store, std::int32_t leaf, std::int32_t t,
                                                    std::int32_t value);

    // Puts value at index t of the leaf (dead slots counted), whose insert spot is spot: into its
    // chunk, or, when that is full, after sharing the leaf's values out anew if they are few
    // enough; false when the leaf must split instead.
    template <typename Store>
    static bool insert_in_leaf(Store &store, std::int32_t leaf, std::int32_t t, std::int32_t value, ChunkSpot spot);

    // Shares the values of a leaf too full for an insert at index t with a new leaf and puts value
    // in the one it belongs to.
    template <typename Store>
    static Split split_leaf(Store &store, std::int32_t leaf, std::int32_t t, bool at_end, std::int32_t value);

    // The same for the nodes of the path's top levels.
    template <typename Store>
    static void count_insert(Store &store, const Path &path, std::int32_t levels);

    // Puts the sibling of a split child into node next to the child at slot. A full node splits
    // in turn and returns that split for the level above; otherwise the sibling is -1.
    template <typename Store>
    static Split add_child(Store &store, std::int32_t number, std::int32_t slot, Split split);

    // The parents take the new leaf of a split, up the path as long as they split in turn, up to
    // a new root when the root splits; the nodes above the last split count one value more.
    template <typename Store>
    static void add_to_parents(Store &store, const Path &path, Split split);

    // Puts value at index t of leaf's values (dead slots counted), the leaf that path leads to,
    // and brings the counts above it up to date: in the leaf where it has room, by a split
    // otherwise. The dead slots go first when the leaf is the first one, so that the insert never
    // moves them. Inlined: the shift's own insert is hot, and a call costs it time ("The insert's
    // instructions" in docs/benchmarks.md).
    template <typename Store>
    [[gnu::always_inline]] static inline void insert_on_path(Store &store, std::int32_t leaf, const Path &path,
                                                             std::int32_t t, bool at_end, std::int32_t value,
                                                             const ChunkSpot *found = nullptr);

    // The first leaf is all dead: it leaves the tree, and so does every inner node on the left
    // edge that it leaves empty.
    template <typename Store>
    static void drop_first_leaf(Store &store);

    // Copies the values under node in order, leaving out the first skip of them.
    template <typename Store>
    static std::int32_t *copy_subtree(const Store &store, std::int32_t node, std::int32_t levels_below,
                                      std::int32_t *out, std::int32_t &skip);
};

template <typename Store>
constexpr std::int32_t TreeOps::chunks_of(const Store &store) {
    return store.shape.leaf_slots / store.shape.chunk_slots;
}

template <typename Ranges>
std::int32_t TreeOps::chunk_count(const Ranges &chunks, std::int32_t chunk) {
    return chunks.ends[chunk] - (chunk > 0 ? chunks.ends[chunk - 1] : 0);
}

template <typename Store>
std::int32_t TreeOps::leaf_count(const Store &store, std::int32_t leaf) {
    return store.leaf_chunks()[leaf].ends[chunks_of(store) - 1];
}

template <typename Store>
ChunkSpot TreeOps::chunk_spot(const Store &store, std::int32_t leaf, std::int32_t index) {
    if (chunks_of(store) == 1)
        return {0, index};
    const auto &chunks = store.leaf_chunks()[leaf];
    std::int32_t passed = 0;
    for (std::int32_t c = 0; c < chunks_of(store); ++c)
        passed += chunks.ends[c] <= index;
    return {passed, index - (passed > 0 ? chunks.ends[passed - 1] : 0)};
}

template <typename Store>
ChunkSpot TreeOps::insert_spot(const Store &store, std::int32_t leaf, std::int32_t index) {
    if (chunks_of(store) == 1)
        return {0, index};
    const auto &chunks = store.leaf_chunks()[leaf];
    const std::int32_t last = chunks_of(store) - 1;
    std::int32_t passed = 0;
    for (std::int32_t c = 0; c < last; ++c)
        passed += chunks.ends[c] < index;
    passed += passed < last && chunks.ends[passed] == index && chunk_count(chunks, passed) == store.shape.chunk_slots;
    return {passed, index - (passed > 0 ? chunks.ends[passed - 1] : 0)};
}

template <typename Store>
std::int32_t TreeOps::last_used_chunk(const Store &store, std::int32_t leaf) {
    if (chunks_of(store) == 1)
        return 0;
    const auto &chunks = store.leaf_chunks()[leaf];
    const std::int32_t count = leaf_count(store, leaf);
    std::int32_t before = 0;
    for (std::int32_t c = 0; c < chunks_of(store); ++c)
        before += chunks.ends[c] < count;
    return before < chunks_of(store) ? before : 0;
}

template <typename Store>
void TreeOps::count_in_chunk(const Store &store, typename Store::Ranges &chunks, std::int32_t chunk) {
    for (std::int32_t c = 0; c < chunks_of(store); ++c)
        chunks.ends[c] = static_cast<std::uint16_t>(chunks.ends[c] + (c >= chunk));
}

template <typename Store>
ChunkSpot TreeOps::guided_chunk_spot(const Store &store, std::int32_t leaf, std::int32_t index,
                                     const DescentHint *hint) {
    if (hint != nullptr && chunks_of(store) > 1) {
        const auto &chunks = store.leaf_chunks()[leaf];
        const std::int32_t c = hint->chunk;
        const std::int32_t before = c > 0 && c < chunks_of(store) ? chunks.ends[c - 1] : 0;
        if (c < chunks_of(store) && index < chunks.ends[c] && before <= index)
            return {c, index - before};
    }
    return chunk_spot(store, leaf, index);
}

template <typename Store>
std::int32_t *TreeOps::chunk_values(const Store &store, std::int32_t leaf, std::int32_t chunk) {
    return store.leaf_values_of(leaf) +
           static_cast<std::size_t>(chunk) * static_cast<std::size_t>(store.shape.chunk_slots);
}

template <typename Store>
std::int32_t *TreeOps::slot_at(const Store &store, std::int32_t leaf, ChunkSpot spot) {
    return chunk_values(store, leaf, spot.chunk) + store.leaf_chunks()[leaf].begin[spot.chunk] + spot.index;
}

template <typename Store>
bool TreeOps::copy_from_leaf(const Store &store, std::int32_t leaf, std::int32_t index, std::int32_t count,
                             std::int32_t *out) {
    if (index + count > leaf_count(store, leaf))
        return false;
    if (chunks_of(store) == 1) {
        std::memcpy(out, slot_at(store, leaf, {0, index}), static_cast<std::size_t>(count) * sizeof(std::int32_t));
        return true;
    }
    const auto &chunks = store.leaf_chunks()[leaf];
    ChunkSpot spot = chunk_spot(store, leaf, index);
    for (;;) {
        const std::int32_t left = chunk_count(chunks, spot.chunk) - spot.index;
        const std::int32_t here = left < count ? left : count;
        std::memcpy(out, slot_at(store, leaf, spot), static_cast<std::size_t>(here) * sizeof(std::int32_t));
        out += here;
        count -= here;
        if (count == 0)
            return true;
        spot = {spot.chunk + 1, 0};
    }
}

template <typename Store>
std::int32_t TreeOps::take_leaf(Store &store) {
    if (store.free_leaf >= 0) {
        std::int32_t leaf = store.free_leaf;
        store.free_leaf = store.leaf_values_of(leaf)[0];
        return leaf;
    }
    return store.leaves_used++;
}

template <typename Store>
void TreeOps::give_back_leaf(Store &store, std::int32_t leaf) {
    store.leaf_values_of(leaf)[0] = store.free_leaf;
    store.free_leaf = leaf;
}

template <typename Store>
std::int32_t TreeOps::take_inner(Store &store) {
    if (store.free_inner >= 0) {
        std::int32_t node = store.free_inner;
        store.free_inner = store.inner[node].child[0];
        return node;
    }
    return store.inner_used++;
}

template <typename Store>
void TreeOps::give_back_inner(Store &store, std::int32_t node) {
    store.inner[node].child[0] = store.free_inner;
    store.free_inner = node;
}

template <typename Store>
void TreeOps::fill_inner(Store &store, std::int32_t number, const std::int32_t *children, const std::int32_t *counts,
                         std::int32_t size) {
    InnerNode &node = store.inner[number];
    std::int32_t sum = 0;
    for (std::int32_t j = 0; j < max_inner_fanout; ++j) {
        if (j < size) {
            sum += counts[j];
            node.cumulative[j] = sum;
            node.child[j] = children[j];
        } else {
            node.cumulative[j] = INT32_MAX;
            node.child[j] = -1;
        }
    }
    store.inner_sizes[number] = size;
}

template <typename Store>
[[gnu::always_inline]] inline std::int32_t TreeOps::descend(const Store &store, std::int32_t &t, Path *path,
                                                            DescentHint *guide, DescentHint *record) {
    std::int32_t node = store.root;
    bool held = true;
    for (std::int32_t level = 0; level < store.height; ++level) {
        const InnerNode &inner = store.inner[node];
        std::int32_t index = guide != nullptr ? guide->slot[level] : max_inner_fanout;
        const bool right =
            index < max_inner_fanout && t < inner.cumulative[index] && (index == 0 || inner.cumulative[index - 1] <= t);
        if (!right) {
            index = child_holding(inner, t);
            held = false;
        }
        if (index > 0)
            t -= inner.cumulative[index - 1];
        if (path != nullptr) {
            path->node[level] = node;
            path->slot[level] = index;
        }
        if (record != nullptr)
            record->slot[level] = static_cast<std::uint8_t>(index);
        node = inner.child[index];
    }
    if (guide != nullptr)
        guide->held = held;
    return node;
}

template <typename Store>
void TreeOps::purge_dead(Store &store) {
    // In locals: the counts could alias the store's fields for all the compiler knows.
    const std::int32_t dead = store.dead;
    const std::int32_t height = store.height;
    std::int32_t node = store.root;
    for (std::int32_t level = 0; level < height; ++level) {
        InnerNode &inner = store.inner[node];
        const std::int32_t size = store.inner_sizes[node];
        for (std::int32_t j = 0; j < size; ++j)
            inner.cumulative[j] -= dead;
        node = inner.child[0];
    }
    auto &chunks = store.leaf_chunks()[store.first_leaf];
    // The first dead values of the leaf are the first of each chunk up to its end.
    std::int32_t gone_before = 0;
    for (std::int32_t c = 0; c < chunks_of(store); ++c) {
        const std::int32_t gone = chunks.ends[c] < dead ? chunks.ends[c] : dead;
        chunks.begin[c] = static_cast<std::uint16_t>(chunks.begin[c] + gone - gone_before);
        chunks.ends[c] = static_cast<std::uint16_t>(chunks.ends[c] - gone);
        gone_before = gone;
    }
    store.dead = 0;
}

template <typename Store>
void TreeOps::recentre_chunk(Store &store, std::int32_t leaf, std::int32_t chunk) {
    auto &chunks = store.leaf_chunks()[leaf];
    const std::int32_t count = chunk_count(chunks, chunk);
    const std::int32_t begin = (store.shape.chunk_slots - count) / 2;
    std::int32_t *values = chunk_values(store, leaf, chunk);
    std::memmove(values + begin, values + chunks.begin[chunk], static_cast<std::size_t>(count) * sizeof(std::int32_t));
    chunks.begin[chunk] = static_cast<std::uint16_t>(begin);
}

template <typename Store>
[[gnu::noinline]] Side TreeOps::make_room(Store &store, std::int32_t leaf, std::int32_t chunk, bool front) {
    const auto &chunks = store.leaf_chunks()[leaf];
    const std::int32_t slots = store.shape.chunk_slots;
    const std::int32_t count = chunk_count(chunks, chunk);
    if (count <= slots * 3 / 4)
        recentre_chunk(store, leaf, chunk);
    else if (slots > quilmo::chunk_slots)
        return Side::none;
    // A chunk of 4 slots recentres 3 values against the front wall.
    if (!has_room(chunks, chunk, count, slots, front))
        front = !front;
    if (!has_room(chunks, chunk, count, slots, front))
        return Side::none;
    return front ? Side::front : Side::back;
}

template <typename Store>
bool TreeOps::insert_in_chunk(Store &store, std::int32_t leaf, ChunkSpot at, std::int32_t value) {
    const ChunkSpot spot = {chunks_of(store) > 1 ? at.chunk : 0, at.index};
    auto &chunks = store.leaf_chunks()[leaf];
    const std::int32_t index = spot.index;
    const std::int32_t count = chunk_count(chunks, spot.chunk);
    bool move_front = index < count - index;
    if (!has_room(chunks, spot.chunk, count, store.shape.chunk_slots, move_front)) {
        const Side side = make_room(store, leaf, spot.chunk, move_front);
        if (side == Side::none)
            return false;
        move_front = side == Side::front;
    }
    // The chunk's ranges are brought up to date before the move, so that only the move's ends stay
    // live across it.
    const std::int32_t begin = chunks.begin[spot.chunk];
    std::int32_t *const first = chunk_values(store, leaf, spot.chunk) + begin;
    count_in_chunk(store, chunks, spot.chunk);
    std::int32_t *slot = first + index;
    if (move_front) {
        chunks.begin[spot.chunk] = static_cast<std::uint16_t>(begin - 1);
        --slot;
        std::memmove(first - 1, first, static_cast<std::size_t>(index) * sizeof(std::int32_t));
    } else {
        std::memmove(slot + 1, slot, static_cast<std::size_t>(count - index) * sizeof(std::int32_t));
    }
    *slot = value;
    return true;
}

template <typename Store>
void TreeOps::gather_leaf(const Store &store, std::int32_t leaf) {
    std::int32_t *out = store.leaf_values_of(store.leaf_capacity);
    const auto &chunks = store.leaf_chunks()[leaf];
    for (std::int32_t c = 0; c < chunks_of(store); ++c) {
        const std::int32_t count = chunk_count(chunks, c);
        std::memcpy(out, chunk_values(store, leaf, c) + chunks.begin[c],
                    static_cast<std::size_t>(count) * sizeof(std::int32_t));
        out += count;
    }
}

template <typename Store>
void TreeOps::lay_out_leaf(Store &store, std::int32_t leaf, const std::int32_t *values, std::int32_t count) {
    const std::int32_t chunks = chunks_of(store);
    const std::int32_t slots = store.shape.chunk_slots;
    auto &ranges = store.leaf_chunks()[leaf];
    for (std::int32_t c = chunks - 1; c >= 0; --c) {
        const std::int32_t from = static_cast<std::int32_t>(std::int64_t{count} * c / chunks);
        const std::int32_t to = static_cast<std::int32_t>(std::int64_t{count} * (c + 1) / chunks);
        const std::int32_t begin = (slots - (to - from)) / 2;
        std::memmove(chunk_values(store, leaf, c) + begin, values + from,
                     static_cast<std::size_t>(to - from) * sizeof(std::int32_t));
        ranges.begin[c] = static_cast<std::uint16_t>(begin);
        ranges.ends[c] = static_cast<std::uint16_t>(to);
    }
}

template <typename Store>
[[gnu::noinline]] bool TreeOps::spread_and_insert(Store &store, std::int32_t leaf, std::int32_t t, std::int32_t value) {
    const std::int32_t count = leaf_count(store, leaf);
    if (count > spread_limit(store.shape))
        return false;
    gather_leaf(store, leaf);
    lay_out_leaf(store, leaf, store.leaf_values_of(store.leaf_capacity), count);
    return insert_in_chunk(store, leaf, insert_spot(store, leaf, t), value);
}

template <typename Store>
bool TreeOps::insert_in_leaf(Store &store, std::int32_t leaf, std::int32_t t, std::int32_t value, ChunkSpot spot) {
    return insert_in_chunk(store, leaf, spot, value) || spread_and_insert(store, leaf, t, value);
}

template <typename Store>
Split TreeOps::split_leaf(Store &store, std::int32_t leaf, std::int32_t t, bool at_end, std::int32_t value) {
    const std::int32_t sibling = take_leaf(store);
    const std::int32_t count = leaf_count(store, leaf);
    if (at_end && t == count) {
        // Appends fill a fresh leaf rather than leave two half-empty ones behind.
        const std::int32_t start = append_start(store.shape.chunk_slots);
        auto &right = store.leaf_chunks()[sibling];
        for (std::int32_t c = 0; c < chunks_of(store); ++c) {
            right.begin[c] = 0;
            right.ends[c] = 1;
        }
        right.begin[0] = static_cast<std::uint16_t>(start);
        chunk_values(store, sibling, 0)[start] = value;
    } else {
        gather_leaf(store, leaf);
        const std::int32_t *values = store.leaf_values_of(store.leaf_capacity);
        const std::int32_t half = count / 2;
        lay_out_leaf(store, leaf, values, half);
        lay_out_leaf(store, sibling, values + half, count - half);
        // Half a leaf leaves every chunk room for one more.
        const std::int32_t into = t <= half ? leaf : sibling;
        const std::int32_t index = t <= half ? t : t - half;
        insert_in_leaf(store, into, index, value, insert_spot(store, into, index));
    }
    if (leaf == store.last_leaf)
        store.last_leaf = sibling;
    return {sibling, leaf_count(store, leaf), leaf_count(store, sibling)};
}

template <typename Store>
void TreeOps::count_insert(Store &store, const Path &path, std::int32_t levels) {
    for (std::int32_t level = 0; level < levels; ++level)
        count_one_more(store.inner[path.node[level]], store.inner_sizes[path.node[level]], path.slot[level]);
}

template <typename Store>
Split TreeOps::add_child(Store &store, std::int32_t number, std::int32_t slot, Split split) {
    InnerNode &node = store.inner[number];
    std::int32_t &size = store.inner_sizes[number];
    const std::int32_t base = slot > 0 ? node.cumulative[slot - 1] : 0;
    if (size < store.shape.fanout) {
        for (std::int32_t j = size; j > slot + 1; --j) {
            node.child[j] = node.child[j - 1];
            node.cumulative[j] = node.cumulative[j - 1] + 1;
        }
        node.child[slot + 1] = split.sibling;
        node.cumulative[slot] = base + split.left;
        node.cumulative[slot + 1] = base + split.left + split.right;
        ++size;
        return {-1, 0, 0};
    }
    // Its children and the new one are shared out between it and a new node.
    std::int32_t children[max_inner_fanout + 1];
    std::int32_t counts[max_inner_fanout + 1];
    for (std::int32_t j = 0, k = 0; j < size; ++j, ++k) {
        children[k] = node.child[j];
        counts[k] = node.cumulative[j] - (j > 0 ? node.cumulative[j - 1] : 0);
        if (j == slot) {
            counts[k] = split.left;
            ++k;
            children[k] = split.sibling;
            counts[k] = split.right;
        }
    }
    const std::int32_t left_size = (store.shape.fanout + 1) / 2;
    const std::int32_t right_size = store.shape.fanout + 1 - left_size;
    const std::int32_t sibling = take_inner(store);
    fill_inner(store, number, children, counts, left_size);
    fill_inner(store, sibling, children + left_size, counts + left_size, right_size);
    return {sibling, node.cumulative[left_size - 1], store.inner[sibling].cumulative[right_size - 1]};
}

template <typename Store>
void TreeOps::add_to_parents(Store &store, const Path &path, Split split) {
    std::int32_t level = store.height;
    while (level > 0 && split.sibling >= 0) {
        --level;
        split = add_child(store, path.node[level], path.slot[level], split);
    }
    if (split.sibling < 0) {
        count_insert(store, path, level);
        return;
    }
    std::int32_t children[2] = {store.root, split.sibling};
    std::int32_t counts[2] = {split.left, split.right};
    std::int32_t root = take_inner(store);
    fill_inner(store, root, children, counts, 2);
    store.root = root;
    ++store.height;
}

template <typename Store>
[[gnu::always_inline]] inline void TreeOps::insert_on_path(Store &store, std::int32_t leaf, const Path &path,
                                                           std::int32_t t, bool at_end, std::int32_t value,
                                                           const ChunkSpot *found) {
    if (leaf == store.first_leaf && store.dead > 0) {
        t -= store.dead;
        purge_dead(store);
        found = nullptr;
    }
    if (insert_in_leaf(store, leaf, t, value, found != nullptr ? *found : insert_spot(store, leaf, t)))
        count_insert(store, path, store.height);
    else
        add_to_parents(store, path, split_leaf(store, leaf, t, at_end, value));
    ++store.size;
}

template <typename Store>
void TreeOps::drop_first_leaf(Store &store) {
    std::int32_t removed = store.dead;
    Path path;
    std::int32_t node = store.root;
    for (std::int32_t level = 0; level < store.height; ++level) {
        path.node[level] = node;
        node = store.inner[node].child[0];
    }
    give_back_leaf(store, store.first_leaf);
    bool removing = true;
    for (std::int32_t level = store.height - 1; level >= 0; --level) {
        InnerNode &inner = store.inner[path.node[level]];
        std::int32_t &size = store.inner_sizes[path.node[level]];
        if (removing) {
            for (std::int32_t j = 0; j + 1 < size; ++j) {
                inner.child[j] = inner.child[j + 1];
                inner.cumulative[j] = inner.cumulative[j + 1] - removed;
            }
            --size;
            inner.cumulative[size] = INT32_MAX;
            inner.child[size] = -1;
            if (size == 0) {
                give_back_inner(store, path.node[level]);
                continue;
            }
            removing = false;
        } else {
            for (std::int32_t j = 0; j < size; ++j)
                inner.cumulative[j] -= removed;
        }
    }
    store.dead = 0;
    while (store.height > 0 && store.inner_sizes[store.root] == 1) {
        std::int32_t old_root = store.root;
        store.root = store.inner[old_root].child[0];
        give_back_inner(store, old_root);
        --store.height;
    }
    node = store.root;
    for (std::int32_t level = 0; level < store.height; ++level)
        node = store.inner[node].child[0];
    store.first_leaf = node;
}

template <typename Store>
std::int32_t *TreeOps::copy_subtree(const Store &store, std::int32_t node, std::int32_t levels_below, std::int32_t *out,
                                    std::int32_t &skip) {
    if (levels_below == 0) {
        for (std::int32_t c = 0; c < chunks_of(store); ++c) {
            const std::int32_t count = chunk_count(store.leaf_chunks()[node], c);
            const std::int32_t skipped = skip < count ? skip : count;
            skip -= skipped;
            if (count > skipped)
                std::memcpy(out, chunk_values(store, node, c) + store.leaf_chunks()[node].begin[c] + skipped,
                            static_cast<std::size_t>(count - skipped) * sizeof(std::int32_t));
            out += count - skipped;
        }
        return out;
    }
    const InnerNode &inner = store.inner[node];
    for (std::int32_t j = 0; j < store.inner_sizes[node]; ++j)
        out = copy_subtree(store, inner.child[j], levels_below - 1, out, skip);
    return out;
}

template <typename Shape>
bool BasicSequenceStore<Shape>::take(StoreBounds bounds, Shape shape) {
    *this = BasicSequenceStore{};
    StoreLayout layout;
    if (!plan_store_layout(bounds, {shape.leaf_slots, shape.fanout, shape.chunk_slots}, layout))
        return false;
    // The first block must read 0 where nothing is put; calloc leaves that to fresh zero pages,
    // so what is never written costs nothing. The second is never read before it is written,
    // and malloc never touches it.
    std::unique_ptr<void, FreeBlock> first(std::calloc(static_cast<std::size_t>(layout.first_bytes), 1));
    std::unique_ptr<void, FreeBlock> second(first ? std::malloc(static_cast<std::size_t>(layout.second_bytes))
                                                  : nullptr);
    if (!second)
        return false;
    // Before anything is put there, so that the first touch of each large page takes it whole.
    const std::size_t sizes[2] = {static_cast<std::size_t>(layout.first_bytes),
                                  static_cast<std::size_t>(layout.second_bytes)};
    blocks[0] = std::move(first);
    blocks[1] = std::move(second);
    for (int block = 0; block < 2; ++block)
        large_pages[block] = sizes[block] >= large_pages_from && ask_for_large_pages(blocks[block].get(), sizes[block]);
    this->shape = shape;
    const auto aligned = [](void *block) {
        return (reinterpret_cast<std::uintptr_t>(block) + store_alignment - 1) & ~std::uintptr_t{store_alignment - 1};
    };
    const std::uintptr_t added = aligned(blocks[1].get());
    leaf_values = reinterpret_cast<std::int32_t *>(aligned(blocks[0].get()));
    added_leaf_values = reinterpret_cast<std::int32_t *>(added);
    inner = reinterpret_cast<InnerNode *>(added + static_cast<std::uintptr_t>(layout.inner_offset));
    inner_sizes = reinterpret_cast<std::int32_t *>(added + static_cast<std::uintptr_t>(layout.sizes_offset));
    chunk_ranges = reinterpret_cast<void *>(added + static_cast<std::uintptr_t>(layout.chunks_offset));
    built_leaves = static_cast<std::int32_t>(layout.built);
    leaf_capacity = static_cast<std::int32_t>(layout.leaves);
    inner_capacity = static_cast<std::int32_t>(layout.inner);
    loaded = bounds.count;
    size = bounds.count;
    return true;
}

template <typename Shape>
void BasicSequenceStore<Shape>::build() {
    // Leaves 3/4 full, shared out evenly over their chunks, then each level of inner nodes 3/4
    // full over the one below. Each leaf's values move up from where they were loaded, to a
    // place at or after it, so laying out the last leaf first overwrites nothing still to be
    // moved.
    const std::int32_t fill = build_fill(shape.leaf_slots);
    const std::int32_t node_fill = build_children(shape.fanout);
    for (std::int32_t leaf = built_leaves - 1; leaf >= 0; --leaf) {
        const std::int32_t first = leaf * fill;
        TreeOps::lay_out_leaf(*this, leaf, leaf_values + first, size - first < fill ? size - first : fill);
    }
    leaves_used = built_leaves;

    std::int32_t level_first = 0;
    std::int32_t level_size = built_leaves;
    bool level_is_leaves = true;
    while (level_size > 1) {
        std::int32_t parents_first = inner_used;
        for (std::int32_t first = 0; first < level_size; first += node_fill) {
            std::int32_t taken = level_size - first < node_fill ? level_size - first : node_fill;
            std::int32_t children[max_inner_fanout];
            std::int32_t counts[max_inner_fanout];
            for (std::int32_t j = 0; j < taken; ++j) {
                children[j] = level_first + first + j;
                counts[j] = level_is_leaves ? TreeOps::leaf_count(*this, children[j])
                                            : inner[children[j]].cumulative[inner_sizes[children[j]] - 1];
            }
            TreeOps::fill_inner(*this, TreeOps::take_inner(*this), children, counts, taken);
        }
        level_first = parents_first;
        level_size = inner_used - parents_first;
        level_is_leaves = false;
        ++height;
    }
    root = level_first;
    first_leaf = 0;
    last_leaf = built_leaves - 1;
}

template <typename Shape>
bool BasicSequenceStore<Shape>::make(const std::int32_t *values, std::int32_t count, std::int32_t most_values,
                                     Shape shape) {
    if (!take(StoreBounds{count, most_values, INT64_MAX}, shape))
        return false;
    load([values](std::int32_t *slots, std::int32_t loaded) {
        if (loaded > 0)
            std::memcpy(slots, values, static_cast<std::size_t>(loaded) * sizeof(std::int32_t));
    });
    build();
    return true;
}

template <typename Shape>
std::int32_t BasicSequenceStore<Shape>::held_by(std::int32_t leaf) const {
    return TreeOps::leaf_count(*this, leaf);
}

template <typename Shape>
LeafRange BasicSequenceStore<Shape>::chunk_range(std::int32_t leaf, std::int32_t chunk) const {
    const std::int32_t begin = leaf_chunks()[leaf].begin[chunk];
    return {static_cast<std::uint16_t>(begin),
            static_cast<std::uint16_t>(begin + TreeOps::chunk_count(leaf_chunks()[leaf], chunk))};
}

template <typename Shape>
std::int32_t *BasicSequenceStore<Shape>::slot_of(LeafSpot spot) const {
    return TreeOps::slot_at(*this, spot.leaf, TreeOps::chunk_spot(*this, spot.leaf, spot.index));
}

template <typename Shape>
std::int32_t BasicSequenceStore<Shape>::value_at(std::int32_t position, DescentHint *hint) const {
    std::int32_t t = position + dead;
    const std::int32_t leaf = TreeOps::descend(*this, t, nullptr, hint);
    return *TreeOps::slot_at(*this, leaf, TreeOps::guided_chunk_spot(*this, leaf, t, hint));
}

template <typename Shape>
void BasicSequenceStore<Shape>::set_value(std::int32_t position, std::int32_t value) {
    std::int32_t t = position + dead;
    const std::int32_t leaf = TreeOps::descend(*this, t, nullptr);
    *slot_of({leaf, t}) = value;
}

template <typename Shape>
LeafSpot BasicSequenceStore<Shape>::leaf_spot(std::int32_t position, DescentHint *record, DescentHint *guide) const {
    std::int32_t t = position + dead;
    const std::int32_t leaf = TreeOps::descend(*this, t, nullptr, guide, record);
    return {leaf, t};
}

template <typename Shape>
InnerSpot BasicSequenceStore<Shape>::prefetch_lowest_inner(std::int32_t position, DescentHint *record) const {
    if (height < 2)
        return {-1, 0};
    std::int32_t t = position + dead;
    std::int32_t node = root;
    for (std::int32_t level = 0; level + 1 < height; ++level) {
        const InnerNode &upper = inner[node];
        const std::int32_t index = child_holding(upper, t);
        if (index > 0)
            t -= upper.cumulative[index - 1];
        if (record != nullptr)
            record->slot[level] = static_cast<std::uint8_t>(index);
        node = upper.child[index];
    }
    // Whichever child the search picks, its counts and its number are in these cache lines.
    const char *start = reinterpret_cast<const char *>(inner + node);
    for (std::size_t at = 0; at < sizeof(InnerNode); at += 64)
        prefetch_memory(start + at);
    return {node, t};
}

template <typename Shape>
LeafSpot BasicSequenceStore<Shape>::leaf_spot_below(InnerSpot below, DescentHint *record) const {
    if (below.node < 0 || height < 2)
        return {0, INT32_MAX};
    // The node is still an inner node, but its counts may have changed since it was found, and
    // the index may now lie past its last child, or the node may be free.
    const InnerNode &lowest = inner[below.node];
    std::int32_t index = child_holding(lowest, below.index);
    index = index < max_inner_fanout ? index : max_inner_fanout - 1;
    record->slot[height - 1] = static_cast<std::uint8_t>(index);
    const std::int32_t leaf = lowest.child[index];
    if (leaf < 0 || leaf >= leaves_used)
        return {0, INT32_MAX};
    return {leaf, below.index - (index > 0 ? lowest.cumulative[index - 1] : 0)};
}

template <typename Shape>
void BasicSequenceStore<Shape>::prefetch_position(std::int32_t position, DescentHint *record) const {
    prefetch_spot(leaf_spot(position, record), record);
}

template <typename Shape>
void BasicSequenceStore<Shape>::prefetch_spot(LeafSpot spot, DescentHint *record) const {
    if (spot.index >= TreeOps::leaf_count(*this, spot.leaf))
        return;
    const ChunkSpot at = TreeOps::chunk_spot(*this, spot.leaf, spot.index);
    if (record != nullptr && TreeOps::chunks_of(*this) > 1)
        record->chunk = static_cast<std::uint8_t>(at.chunk);
    prefetch_memory(TreeOps::slot_at(*this, spot.leaf, at));
}

template <typename Shape>
void BasicSequenceStore<Shape>::prefetch_insert(LeafSpot spot, DescentHint *record) const {
    const std::int32_t count = TreeOps::leaf_count(*this, spot.leaf);
    if (spot.index > count)
        return;
    const bool inside = spot.index < count;
    const ChunkSpot at =
        inside ? TreeOps::chunk_spot(*this, spot.leaf, spot.index) : TreeOps::insert_spot(*this, spot.leaf, spot.index);
    if (record != nullptr && inside && TreeOps::chunks_of(*this) > 1)
        record->chunk = static_cast<std::uint8_t>(at.chunk);
    const std::int32_t begin = leaf_chunks()[spot.leaf].begin[at.chunk];
    const std::int32_t end = begin + TreeOps::chunk_count(leaf_chunks()[spot.leaf], at.chunk);
    const std::int32_t *values = TreeOps::chunk_values(*this, spot.leaf, at.chunk);
    // The shorter side of the chunk moves by one: from the slot in front of its values to the
    // slot, or from the slot to the one past them, as far as the chunk reaches.
    const std::int32_t t = at.index;
    const bool front = t < end - begin - t;
    const std::int32_t from = front ? (begin > 0 ? begin - 1 : 0) : begin + t;
    const std::int32_t to = front ? begin + t : (end < shape.chunk_slots ? end : end - 1);
    const std::uintptr_t cache_line = 64;
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(values + to);
    for (std::uintptr_t at = reinterpret_cast<std::uintptr_t>(values + from) & ~(cache_line - 1); at <= last;
         at += cache_line)
        prefetch_for_write(reinterpret_cast<const void *>(at));
}

template <typename Shape>
void BasicSequenceStore<Shape>::insert_value(std::int32_t position, std::int32_t value) {
    const std::int32_t total = size + dead;
    std::int32_t t = position + dead;
    // At the very end the value joins the last leaf after its last value.
    const bool at_end = t == total;
    if (at_end && total > 0)
        --t;
    Path path;
    const std::int32_t leaf = TreeOps::descend(*this, t, &path);
    if (at_end && total > 0)
        ++t;
    TreeOps::insert_on_path(*this, leaf, path, t, at_end, value);
}

template <typename Shape>
Descents BasicSequenceStore<Shape>::read_values(std::int32_t position, std::int32_t count, std::int32_t *values) const {
    if (position + count == size) {
        // At the end, the last leaf holds them unless it has fewer live values.
        const std::int32_t total = TreeOps::leaf_count(*this, last_leaf);
        const std::int32_t live = total - (last_leaf == first_leaf ? dead : 0);
        if (live >= count && TreeOps::copy_from_leaf(*this, last_leaf, total - count, count, values))
            return Descents::one;
    } else {
        std::int32_t t = position + dead;
        const std::int32_t leaf = TreeOps::descend(*this, t, nullptr);
        if (TreeOps::copy_from_leaf(*this, leaf, t, count, values))
            return Descents::one;
    }
    for (std::int32_t k = 0; k < count; ++k)
        values[k] = value_at(position + k);
    return Descents::several;
}

template <typename Shape>
void BasicSequenceStore<Shape>::set_last_value(std::int32_t value) {
    const Ranges &chunks = leaf_chunks()[last_leaf];
    // Mostly the last chunk holds the last value.
    const std::int32_t last = TreeOps::chunks_of(*this) - 1;
    const std::int32_t c = TreeOps::chunk_count(chunks, last) > 0 ? last : TreeOps::last_used_chunk(*this, last_leaf);
    TreeOps::chunk_values(*this, last_leaf, c)[chunks.begin[c] + TreeOps::chunk_count(chunks, c) - 1] = value;
}

template <typename Shape>
void BasicSequenceStore<Shape>::append_value(std::int32_t value) {
    // Into the last chunk that holds a value while it has room, then into the next one.
    Ranges &chunks = leaf_chunks()[last_leaf];
    std::int32_t c = TreeOps::last_used_chunk(*this, last_leaf);
    if (chunks.begin[c] + TreeOps::chunk_count(chunks, c) == shape.chunk_slots) {
        if (c + 1 == TreeOps::chunks_of(*this)) {
            insert_value(size, value);
            return;
        }
        chunks.begin[++c] = 0;
    }
    TreeOps::chunk_values(*this, last_leaf, c)[chunks.begin[c] + TreeOps::chunk_count(chunks, c)] = value;
    TreeOps::count_in_chunk(*this, chunks, c);
    std::int32_t node = root;
    for (std::int32_t level = 0; level < height; ++level) {
        InnerNode &on_edge = inner[node];
        const std::int32_t last = inner_sizes[node] - 1;
        ++on_edge.cumulative[last];
        node = on_edge.child[last];
    }
    ++size;
}

template <typename Shape>
void BasicSequenceStore<Shape>::erase_first() {
    --size;
    ++dead;
    if (dead < TreeOps::leaf_count(*this, first_leaf))
        return;
    if (height == 0) {
        TreeOps::purge_dead(*this);
        return;
    }
    TreeOps::drop_first_leaf(*this);
}

template <typename Shape>
Descents BasicSequenceStore<Shape>::erase_first_and_repeat(std::int32_t position, std::int32_t count,
                                                           std::int32_t *values, DescentHint *hint) {
    std::int32_t t = position + dead;
    Path path;
    const std::int32_t leaf = TreeOps::descend(*this, t, &path, hint);
    const ChunkSpot at = TreeOps::guided_chunk_spot(*this, leaf, t, hint);
    const bool in_leaf = t >= count - 1;
    if (at.index >= count - 1)
        std::memcpy(values, TreeOps::slot_at(*this, leaf, at) - (count - 1),
                    static_cast<std::size_t>(count) * sizeof(std::int32_t));
    else if (in_leaf)
        TreeOps::copy_from_leaf(*this, leaf, t - (count - 1), count, values);
    else
        read_values(position - (count - 1), count, values);
    const std::int32_t value = values[count - 1];
    --size;
    ++dead;
    if (dead >= TreeOps::leaf_count(*this, first_leaf) && height > 0) {
        // The first leaf leaves the tree and the path with it.
        TreeOps::drop_first_leaf(*this);
        insert_value(position, value);
        return Descents::several;
    }
    // Dead slots still count in the tree, so the path holds, and the copy goes right after the
    // value: one further on in its chunk, or at the start of the next when the value ends a full
    // chunk (as insert_spot would find).
    const std::int32_t in_chunk = TreeOps::chunk_count(leaf_chunks()[leaf], at.chunk);
    const bool next =
        at.index + 1 == in_chunk && in_chunk == shape.chunk_slots && at.chunk + 1 < TreeOps::chunks_of(*this);
    const ChunkSpot after = next ? ChunkSpot{at.chunk + 1, 0} : ChunkSpot{at.chunk, at.index + 1};
    TreeOps::insert_on_path(*this, leaf, path, t + 1, false, value, &after);
    return in_leaf ? Descents::one : Descents::several;
}

template <typename Shape>
void BasicSequenceStore<Shape>::copy_out(std::int32_t *values) const {
    std::int32_t skip = dead;
    TreeOps::copy_subtree(*this, root, height, values, skip);
}

// The program's store with its node sizes fixed, and the one whose sizes are chosen when it is
// made: the same code.
template class BasicSequenceStore<ShippedShape>;
template class BasicSequenceStore<WholeLeafShape>;
template class BasicSequenceStore<StoreShape>;

} // namespace quilmo
