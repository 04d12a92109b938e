// The store's node sizes and the nodes themselves, as the tree and its sizing both see them.
#pragma once

#include "tuning.hpp"

#include <cstddef>
#include <cstdint>

namespace quilmo {

// The node sizes the program runs with.
inline constexpr std::int32_t leaf_slots = tuning::leaf_slots;
inline constexpr std::int32_t inner_fanout = tuning::inner_fanout;
inline constexpr std::int32_t chunk_slots = tuning::chunk_slots;
// Other sizes, down to tiny nodes that make a deep tree of a few hundred values, so that tests
// reach every shape of the tree cheaply; the storage bound holds within these limits.
inline constexpr std::int32_t least_leaf_slots = 4;
inline constexpr std::int32_t most_leaf_slots = 1 << 15; // a leaf range fits 16 bits
inline constexpr std::int32_t least_inner_fanout = 3;
// A leaf's chunk ranges fill one cache line.
inline constexpr std::int32_t max_leaf_chunks = 16;
// Inner nodes have room for this many children whatever the store's fan-out, so that a search
// scans a whole node of a fixed size.
inline constexpr std::int32_t max_inner_fanout = 32;
// Enough for the shipped sizes at any count of values; a store of tiny nodes is refused when
// it could grow taller (beyond some eight thousand values at the smallest sizes).
inline constexpr std::int32_t max_tree_height = 12;

// A block of the store's storage at least this large is asked for large pages.
inline constexpr std::size_t large_pages_from = tuning::large_pages_from;
static_assert(max_leaf_chunks == 16 && leaf_slots / chunk_slots <= max_leaf_chunks);

// Node sizes chosen when a store is made. A leaf is leaf_slots / chunk_slots chunks, at most
// max_leaf_chunks; by default the shipped chunks where they divide the leaf, the whole leaf
// otherwise.
struct StoreShape {
    std::int32_t leaf_slots = quilmo::leaf_slots; // least_leaf_slots to most_leaf_slots
    std::int32_t fanout = inner_fanout;           // least_inner_fanout to max_inner_fanout
    std::int32_t chunk_slots =
        leaf_slots % quilmo::chunk_slots == 0 && leaf_slots / quilmo::chunk_slots <= max_leaf_chunks
            ? quilmo::chunk_slots
            : leaf_slots; // least_leaf_slots or more, dividing leaf_slots
};

// The shipped node sizes as constants of the code, so that the program's store pays nothing
// for sizes being parameters: leaves in chunks, or each leaf one chunk.
template <std::int32_t Chunk>
struct ShippedShapeOf {
    static constexpr std::int32_t leaf_slots = quilmo::leaf_slots;
    static constexpr std::int32_t fanout = inner_fanout;
    static constexpr std::int32_t chunk_slots = Chunk;
};
using ShippedShape = ShippedShapeOf<chunk_slots>;
using WholeLeafShape = ShippedShapeOf<leaf_slots>;

struct LeafRange {
    std::uint16_t begin; // first used slot of the chunk
    std::uint16_t end;   // one past the last used slot
};

// Where a leaf's chunks hold their values, in one cache line: chunk c's start at slot begin[c]
// of the chunk, and chunks 0 to c hold ends[c] values in all. So the chunk of a value is found by
// comparing its index with every end at once, and the leaf's count is its last chunk's end. The
// leaf's values are those of its chunks in order; chunks past the leaf's last are not used.
// A leaf of whole-leaf shape has ranges of one chunk, 4 bytes, so that the ranges of many
// leaves share a cache line as the leaves of a store in the caches are reached.
template <std::int32_t Chunks>
struct alignas(4 * Chunks) ChunkRanges {
    static constexpr std::int32_t chunks = Chunks;
    std::uint16_t begin[Chunks];
    std::uint16_t ends[Chunks];
};
using LeafChunkRanges = ChunkRanges<max_leaf_chunks>;

// The chunks a shape's ranges have room for: as many as its leaves have where that is a constant
// of the code, the most there can be otherwise.
template <typename Shape>
inline constexpr std::int32_t ranges_chunks = max_leaf_chunks;
template <std::int32_t Chunk>
inline constexpr std::int32_t ranges_chunks<ShippedShapeOf<Chunk>> = leaf_slots / Chunk;

// Four whole cache lines, so that a node far from the caches costs four misses and no more:
// its count of children is kept apart (BasicSequenceStore::inner_sizes), as only the updates
// read it.
struct alignas(64) InnerNode {
    // cumulative[i]: values under children 0 to i; INT32_MAX past the last child, so a search
    // can always scan the whole node.
    std::int32_t cumulative[max_inner_fanout];
    std::int32_t child[max_inner_fanout]; // -1 past the last child
};
static_assert(sizeof(InnerNode) == 256);

// What a store is made for: it is built from count values, never holds more than most_values
// (at least count) and takes at most most_inserts inserts and appends in all. Each leaf takes a
// number of inserts before it can split, so few inserts bound the leaves more tightly than the
// values do.
struct StoreBounds {
    std::int32_t count = 0;
    std::int32_t most_values = 0;
    std::int64_t most_inserts = INT64_MAX;
};

} // namespace quilmo
