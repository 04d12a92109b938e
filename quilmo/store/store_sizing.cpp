#include "store_sizing.hpp"

#include <climits>

namespace quilmo {
namespace {

bool valid_shape(StoreShape shape) {
    return shape.leaf_slots >= least_leaf_slots && shape.leaf_slots <= most_leaf_slots &&
           shape.fanout >= least_inner_fanout && shape.fanout <= max_inner_fanout &&
           shape.chunk_slots >= least_leaf_slots && shape.leaf_slots % shape.chunk_slots == 0 &&
           shape.leaf_slots / shape.chunk_slots <= max_leaf_chunks;
}

// Leaves other than the first and the last hold at least least_fill (split halves, built
// leaves 3/4 full, and only the first leaf ever loses values); the dead slots add at most one
// leaf's worth.
std::uint64_t leaves_needed(std::int32_t most_values, StoreShape shape) {
    std::uint64_t values = static_cast<std::uint64_t>(most_values < 0 ? 0 : most_values) + shape.leaf_slots;
    const std::uint64_t fill = static_cast<std::uint64_t>(least_fill(shape));
    return 3 + (values + fill - 1) / fill;
}

// Inserts that every leaf takes, from the moment it is made, before it splits: a leaf splits
// only at an insert that finds it holding more than spread_limit, and it starts with at most
// 3/4 of its slots (built), ceil(L/2) + 1 (a split half) or one (started by an append). The one
// exception: the full last leaf that an append leaves behind may split at the next insert, and
// there is one such leaf per append split at most, which ended a leaf of the other kinds. So
// s splits take at least s / 2 times this many inserts.
std::int64_t inserts_per_split(StoreShape shape) {
    const std::int32_t limit = spread_limit(shape);
    const std::int32_t from_built = limit + 1 - build_fill(shape.leaf_slots);
    const std::int32_t from_half = limit - (shape.leaf_slots + 1) / 2;
    const std::int32_t least = from_built < from_half ? from_built : from_half;
    return least < 1 ? 1 : least;
}

// A build of count values fills this many leaves.
std::uint64_t built_leaves(std::int32_t count, std::int32_t leaf_slots) {
    const std::uint64_t fill = static_cast<std::uint64_t>(build_fill(leaf_slots));
    return count <= 0 ? 1 : (static_cast<std::uint64_t>(count) + fill - 1) / fill;
}

// The tallest tree of at most leaves leaves. A tree only grows taller when it is built or when
// its full root splits, and erases only make it shorter. Built, each level holds
// ceil(below / build_children) nodes. Just after a root split to height h the levels under the
// new root hold 2 nodes, then F + 1, then each level at least c = ceil(F / 2) children for every
// node of the level above but its first and last, which may hold 1 (only the left edge loses
// children, only the right edge is built short); so the leaves number at least m(h), with
// m(1) = 2, m(2) = F + 1 and m(h + 1) = (m(h) - 2) c + 2.
std::int32_t height_bound(std::uint64_t leaves, std::int32_t fanout) {
    std::int32_t built = 0;
    const std::uint64_t children = static_cast<std::uint64_t>(build_children(fanout));
    for (std::uint64_t level = leaves; level > 1; level = (level + children - 1) / children)
        ++built;
    std::int32_t grown = 0;
    const std::uint64_t c = static_cast<std::uint64_t>(fanout + 1) / 2;
    for (std::uint64_t least = 2, next = static_cast<std::uint64_t>(fanout) + 1; least <= leaves;
         least = next, next = (next - 2) * c + 2)
        ++grown;
    return built > grown ? built : grown;
}

// Inner nodes other than the first and the last of their level hold at least c >= F/2
// children, so with H levels I <= 2H + 2(leaves + I)/F.
std::uint64_t inner_needed(std::uint64_t leaves, std::int32_t fanout) {
    const std::uint64_t f = static_cast<std::uint64_t>(fanout);
    const std::uint64_t height = static_cast<std::uint64_t>(height_bound(leaves, fanout));
    return (2 * height * f + 2 * leaves) / (f - 2) + 2;
}

} // namespace

bool plan_store_layout(StoreBounds bounds, StoreShape shape, StoreLayout &layout) {
    if (!valid_shape(shape) || bounds.count < 0)
        return false;
    const std::int32_t most_values = bounds.most_values < bounds.count ? bounds.count : bounds.most_values;
    layout.built = built_leaves(bounds.count, shape.leaf_slots);
    layout.leaves = leaves_needed(most_values, shape);
    const std::uint64_t inserts = bounds.most_inserts < 0 ? 0 : static_cast<std::uint64_t>(bounds.most_inserts);
    const std::uint64_t ended = inserts / static_cast<std::uint64_t>(inserts_per_split(shape));
    if (ended < layout.leaves && layout.built + 2 * ended < layout.leaves)
        layout.leaves = layout.built + 2 * ended;
    if (layout.leaves > INT32_MAX)
        return false;
    layout.height = height_bound(layout.leaves, shape.fanout);
    if (layout.height > max_tree_height)
        return false;
    layout.inner = inner_needed(layout.leaves, shape.fanout);
    const std::uint64_t leaf_bytes = static_cast<std::uint64_t>(shape.leaf_slots) * sizeof(std::int32_t);
    layout.first_bytes = layout.built * leaf_bytes + store_alignment;
    layout.inner_offset = ((layout.leaves - layout.built + 1) * leaf_bytes + alignof(InnerNode) - 1) &
                          ~std::uint64_t{alignof(InnerNode) - 1};
    layout.sizes_offset = layout.inner_offset + layout.inner * sizeof(InnerNode);
    layout.chunks_offset = (layout.sizes_offset + layout.inner * sizeof(std::int32_t) + alignof(LeafChunkRanges) - 1) &
                           ~std::uint64_t{alignof(LeafChunkRanges) - 1};
    layout.second_bytes = layout.chunks_offset + layout.leaves * sizeof(LeafChunkRanges) + store_alignment;
    return layout.first_bytes + layout.second_bytes <= SIZE_MAX;
}

std::size_t sequence_store_bytes(StoreBounds bounds, StoreShape shape) {
    StoreLayout layout;
    return plan_store_layout(bounds, shape, layout) ? static_cast<std::size_t>(layout.first_bytes + layout.second_bytes)
                                                    : 0;
}

std::size_t sequence_store_bytes(std::int32_t most_values, StoreShape shape) {
    return sequence_store_bytes(StoreBounds{0, most_values, INT64_MAX}, shape);
}

} // namespace quilmo
