// How much storage a sequence store needs, worked out before it holds a value: the fills the
// tree keeps to, the bounds on its leaves, inner nodes and height that rest on them, and where
// each part lies in the two blocks. The tree follows the fills; the rest is arithmetic on the
// counts and sizes of its nodes.
#pragma once

#include "nodes.hpp"

#include <cstddef>
#include <cstdint>

namespace quilmo {

// The fills round down, and a shape is only allowed where they still work: with chunks of at
// least 4 slots a build fills each leaf with at least one value, a shared-out leaf leaves room
// in each chunk and a split half holds at least least_fill; with a fan-out of at least 3 a build
// puts at least 2 children in each node.

// A fresh leaf starts with room on both sides of each chunk.
inline constexpr std::int32_t build_fill(std::int32_t leaf_slots) { return leaf_slots * 3 / 4; }
// An insert into a full chunk shares the leaf's values out evenly over its chunks when the leaf
// holds at most this many, which leaves every chunk at least 1/8 of its slots (one at least)
// free; a fuller leaf splits. So every split half holds at least floor((limit + 1) / 2).
template <typename Shape>
constexpr std::int32_t spread_limit(const Shape &shape) {
    const std::int32_t free = shape.chunk_slots / 8 > 1 ? shape.chunk_slots / 8 : 1;
    return shape.leaf_slots / shape.chunk_slots * (shape.chunk_slots - free);
}
template <typename Shape>
constexpr std::int32_t least_fill(const Shape &shape) {
    return (spread_limit(shape) + 1) / 2;
}
inline constexpr std::int32_t build_children(std::int32_t fanout) { return fanout * 3 / 4; }
// A leaf started by an append leaves a little room in front of its first chunk for inserts.
inline constexpr std::int32_t append_start(std::int32_t chunk_slots) { return chunk_slots / 8; }

// Every part starts at a multiple of this many bytes.
inline constexpr std::size_t store_alignment = 64;

// Where everything lies: the first block holds the built leaves, the second the leaves that
// splits add and the one where a leaf is shared out, then the inner nodes, their sizes, then the
// chunk ranges of every leaf. Each block is asked for with
// store_alignment bytes more, so that its parts start aligned.
struct StoreLayout {
    std::uint64_t built = 0; // leaves
    std::uint64_t leaves = 0;
    std::uint64_t inner = 0;
    std::int32_t height = 0; // the tallest the tree can grow, in inner levels
    std::uint64_t first_bytes = 0;
    std::uint64_t second_bytes = 0;
    // From the aligned start of the second block.
    std::uint64_t inner_offset = 0;
    std::uint64_t sizes_offset = 0;
    std::uint64_t chunks_offset = 0;
};

// Bytes that BasicSequenceStore::take obtains, in its two blocks together, for a store of those
// bounds (0 when that cannot be expressed in a size_t, or the shape is outside its bounds);
// without a bound on the inserts and whatever the count, for a sequence that never holds more
// than most_values values.
std::size_t sequence_store_bytes(StoreBounds bounds, StoreShape shape = {});
std::size_t sequence_store_bytes(std::int32_t most_values, StoreShape shape = {});

// The layout of a store of those bounds and that shape; false when the shape is outside its
// bounds, the count is negative, the tree could grow taller than a path holds or the bytes do
// not fit a size_t.
bool plan_store_layout(StoreBounds bounds, StoreShape shape, StoreLayout &layout);

} // namespace quilmo
