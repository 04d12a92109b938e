// A walk over a sequence store that says what is wrong with it, for the store's tests and its
// fuzz target: every cumulative count is the sum of its children's counts and every entry past
// a node's last child is a sentinel, the first and the last leaf are the ones the store keeps,
// nodes hold as many children and values as the storage bound counts on, every node is either
// in the tree or on its free list (never both), and no fresh node was taken while a freed one
// waited. Stale counts would only crash a run much later; here they fail at the operation that
// left them.
#pragma once

#include "store/sequence_store.hpp"
#include "store/store_sizing.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

// The fuzz target's coverage is the store's: the walk's own loops would only crowd it, and
// slow every run.
#if defined(__clang__)
#define STORE_CHECK_UNCOVERED __attribute__((no_sanitize("coverage")))
#else
#define STORE_CHECK_UNCOVERED
#endif

namespace store_check {

// The shapes the store's tests run at: tiny nodes make deep trees of a few hundred values, the
// leaves of 4 slots round every fill down as far as it goes, a fan-out of 32 fills whole inner
// arrays, leaves of 2, 3 and 16 tiny chunks share their values out often; and the shipped shape,
// in chunks and in whole leaves.
inline const quilmo::StoreShape shapes[] = {{4, 3},
                                            {5, 4},
                                            {8, 3},
                                            {4, 32},
                                            {8, 3, 4},
                                            {12, 4, 4},
                                            {64, 3, 4},
                                            {quilmo::leaf_slots, quilmo::inner_fanout},
                                            {quilmo::leaf_slots, quilmo::inner_fanout, quilmo::leaf_slots}};

inline bool shipped(quilmo::StoreShape shape) {
    return shape.leaf_slots == quilmo::leaf_slots && shape.fanout == quilmo::inner_fanout;
}

inline std::string shape_name(quilmo::StoreShape shape) {
    return "leaf" + std::to_string(shape.leaf_slots) + "_fanout" + std::to_string(shape.fanout) + "_chunk" +
           std::to_string(shape.chunk_slots);
}

struct Census {
    std::int32_t leaves = 0; // nodes in the tree
    std::int32_t inner = 0;
    // Where each leaf's live values end, as positions of the sequence, in order.
    std::vector<std::int32_t> leaf_ends;
    // The walk's own lists, kept from one check to the next.
    std::vector<std::vector<std::int32_t>> levels; // node ids of each inner level, in order
    std::vector<std::int32_t> leaf_order;
    std::vector<char> leaf_seen, inner_seen;
};

// A store's state, for the tests' own looks at it.
template <typename Shape>
const quilmo::TreeState &state_of(const quilmo::BasicSequenceStore<Shape> &tree) {
    return quilmo::view_of(tree).state;
}

namespace detail {

template <typename Store>
struct Walk {
    const Store &tree;
    const quilmo::TreeState &store;
    decltype(quilmo::view_of(tree).shape) shape;
    std::vector<std::vector<std::int32_t>> &levels;
    std::vector<std::int32_t> &leaves;
    std::vector<char> &leaf_seen, &inner_seen;
    std::string problem;

    bool fail(const std::string &what) {
        if (problem.empty())
            problem = what;
        return false;
    }

    // Counts the values under node (depth inner levels below the root) into count.
    STORE_CHECK_UNCOVERED bool count(std::int32_t node, std::int32_t depth, std::int64_t &count) {
        auto at = [&] { return "node " + std::to_string(node) + " at depth " + std::to_string(depth); };
        if (depth == store.height) {
            if (node < 0 || node >= store.leaves_used || leaf_seen[node])
                return fail("leaf " + at() + " is outside the used leaves or in the tree twice");
            leaf_seen[node] = 1;
            leaves.push_back(node);
            count = 0;
            for (std::int32_t c = 0; c < shape.leaf_slots / shape.chunk_slots; ++c) {
                const quilmo::LeafRange range = tree.chunk_range(node, c);
                if (range.begin > range.end || range.end > shape.chunk_slots)
                    return fail("leaf " + at() + " has the range " + std::to_string(range.begin) + " to " +
                                std::to_string(range.end) + " in chunk " + std::to_string(c));
                count += range.end - range.begin;
            }
            return true;
        }
        if (node < 0 || node >= store.inner_used || inner_seen[node])
            return fail("inner " + at() + " is outside the used inner nodes or in the tree twice");
        inner_seen[node] = 1;
        levels[depth].push_back(node);
        const quilmo::InnerNode &inner = store.inner[node];
        const std::int32_t size = store.inner_sizes[node];
        if (size < (depth == 0 ? 2 : 1) || size > shape.fanout)
            return fail("inner " + at() + " has " + std::to_string(size) + " children");
        std::int64_t sum = 0;
        for (std::int32_t j = 0; j < size; ++j) {
            std::int64_t below = 0;
            if (!this->count(inner.child[j], depth + 1, below))
                return false;
            sum += below;
            if (inner.cumulative[j] != sum)
                return fail("inner " + at() + " counts " + std::to_string(inner.cumulative[j]) + " up to child " +
                            std::to_string(j) + ", its children hold " + std::to_string(sum));
        }
        for (std::int32_t j = size; j < quilmo::max_inner_fanout; ++j)
            if (inner.cumulative[j] != INT32_MAX || inner.child[j] != -1)
                return fail("inner " + at() + " has no sentinel at " + std::to_string(j));
        count = sum;
        return true;
    }

    // Values of leaf that are still in the sequence.
    STORE_CHECK_UNCOVERED std::int32_t live(std::int32_t leaf) const {
        return held(leaf) - (leaf == store.first_leaf ? store.dead : 0);
    }

    // Values of leaf, dead ones included.
    STORE_CHECK_UNCOVERED std::int32_t held(std::int32_t leaf) const {
        std::int32_t count = 0;
        for (std::int32_t c = 0; c < shape.leaf_slots / shape.chunk_slots; ++c)
            count += tree.chunk_range(leaf, c).end - tree.chunk_range(leaf, c).begin;
        return count;
    }

    // Follows a free list; next gives the link of a free node.
    template <typename Next>
    STORE_CHECK_UNCOVERED bool free_list(std::int32_t head, std::int32_t used, std::vector<char> &seen,
                                         const char *what, std::int32_t &length, Next next) {
        for (std::int32_t node = head; node != -1; node = next(node)) {
            if (node < 0 || node >= used || seen[node])
                return fail(std::string("free ") + what + " " + std::to_string(node) +
                            " is outside the used ones, in the tree or twice on the list");
            seen[node] = 1;
            ++length;
        }
        return true;
    }
};

} // namespace detail

// Empty when the store is whole; otherwise what is wrong first. census receives the tree's
// nodes (when the store is whole).
template <typename Shape>
STORE_CHECK_UNCOVERED std::string check(const quilmo::BasicSequenceStore<Shape> &tree, Census &census) {
    const quilmo::TreeView<Shape> view = quilmo::view_of(tree);
    const quilmo::TreeState &store = view.state;
    const Shape shape = view.shape;
    const std::int32_t leaf_slots = shape.leaf_slots, fanout = shape.fanout;
    const std::int32_t chunk_slots = shape.chunk_slots;
    if (leaf_slots < quilmo::least_leaf_slots || leaf_slots > quilmo::most_leaf_slots ||
        fanout < quilmo::least_inner_fanout || fanout > quilmo::max_inner_fanout ||
        chunk_slots < quilmo::least_leaf_slots || leaf_slots % chunk_slots != 0 ||
        leaf_slots / chunk_slots > quilmo::max_leaf_chunks)
        return "shape " + std::to_string(leaf_slots) + "/" + std::to_string(fanout);
    if (store.height < 0 || store.height > quilmo::max_tree_height || store.size < 0 || store.dead < 0)
        return "height " + std::to_string(store.height) + ", size " + std::to_string(store.size) + ", dead " +
               std::to_string(store.dead);
    if (store.leaves_used > store.leaf_capacity || store.inner_used > store.inner_capacity)
        return "used " + std::to_string(store.leaves_used) + " of " + std::to_string(store.leaf_capacity) +
               " leaves, " + std::to_string(store.inner_used) + " of " + std::to_string(store.inner_capacity) +
               " inner nodes";
    census.levels.resize(static_cast<std::size_t>(store.height));
    for (auto &level : census.levels)
        level.clear();
    census.leaf_order.clear();
    census.leaf_seen.assign(static_cast<std::size_t>(store.leaves_used), 0);
    census.inner_seen.assign(static_cast<std::size_t>(store.inner_used), 0);
    detail::Walk<quilmo::BasicSequenceStore<Shape>> walk{
        tree, store, shape, census.levels, census.leaf_order, census.leaf_seen, census.inner_seen, {}};
    std::int64_t total = 0;
    if (!walk.count(store.root, 0, total))
        return walk.problem;
    if (total != std::int64_t{store.size} + store.dead)
        return "the tree holds " + std::to_string(total) + " values, the store says " + std::to_string(store.size) +
               " and " + std::to_string(store.dead) + " dead";

    // Only the first and the last node of a level may hold fewer than the bound counts on.
    const std::int32_t least_children = (fanout + 1) / 2;
    for (std::size_t depth = 1; depth < walk.levels.size(); ++depth) {
        const std::vector<std::int32_t> &level = walk.levels[depth];
        for (std::size_t i = 1; i + 1 < level.size(); ++i)
            if (store.inner_sizes[level[i]] < least_children)
                return "inner node " + std::to_string(level[i]) + " inside level " + std::to_string(depth) + " has " +
                       std::to_string(store.inner_sizes[level[i]]) + " children";
    }
    const std::int32_t least_values = quilmo::least_fill(shape);
    for (std::size_t i = 1; i + 1 < walk.leaves.size(); ++i)
        if (walk.live(walk.leaves[i]) < least_values)
            return "leaf " + std::to_string(walk.leaves[i]) + " inside the sequence holds " +
                   std::to_string(walk.live(walk.leaves[i])) + " values";
    if (walk.leaves.front() != store.first_leaf)
        return "the first leaf is " + std::to_string(walk.leaves.front()) + ", the store says " +
               std::to_string(store.first_leaf);
    if (walk.leaves.back() != store.last_leaf)
        return "the last leaf is " + std::to_string(walk.leaves.back()) + ", the store says " +
               std::to_string(store.last_leaf);
    const std::int32_t first_held = walk.held(store.first_leaf);
    if (store.dead != 0 && store.dead >= first_held)
        return std::to_string(store.dead) + " dead slots in a first leaf of " + std::to_string(first_held);

    std::int32_t free_leaves = 0, free_inner = 0;
    if (!walk.free_list(store.free_leaf, store.leaves_used, walk.leaf_seen, "leaf", free_leaves,
                        [&](std::int32_t leaf) { return tree.leaf_values_of(leaf)[0]; }))
        return walk.problem;
    if (!walk.free_list(store.free_inner, store.inner_used, walk.inner_seen, "inner node", free_inner,
                        [&](std::int32_t node) { return store.inner[node].child[0]; }))
        return walk.problem;
    std::int32_t tree_inner = 0;
    for (const auto &level : walk.levels)
        tree_inner += static_cast<std::int32_t>(level.size());
    const std::int32_t tree_leaves = static_cast<std::int32_t>(walk.leaves.size());
    if (tree_leaves + free_leaves != store.leaves_used || tree_inner + free_inner != store.inner_used)
        return std::to_string(tree_leaves) + " leaves in the tree and " + std::to_string(free_leaves) + " free of " +
               std::to_string(store.leaves_used) + " used; " + std::to_string(tree_inner) + " inner nodes and " +
               std::to_string(free_inner) + " free of " + std::to_string(store.inner_used);
    census.leaves = tree_leaves;
    census.inner = tree_inner;
    census.leaf_ends.clear();
    std::int32_t end = 0;
    for (std::int32_t leaf : walk.leaves)
        census.leaf_ends.push_back(end += walk.live(leaf));
    return {};
}

// Where the live values of the leaf that holds position (0 to size - 1) start and end, as
// positions of the sequence: down from the root by the counts, without the walk. The counts
// themselves are for check to vouch for.
struct LeafBounds {
    std::int32_t start = 0;
    std::int32_t end = 0;
};

template <typename Shape>
STORE_CHECK_UNCOVERED LeafBounds leaf_around(const quilmo::BasicSequenceStore<Shape> &tree, std::int32_t position) {
    const quilmo::TreeState &store = quilmo::view_of(tree).state;
    std::int32_t t = position + store.dead;
    std::int32_t in_front = 0; // values before the node, dead ones included
    std::int32_t node = store.root;
    for (std::int32_t level = 0; level < store.height; ++level) {
        const quilmo::InnerNode &inner = store.inner[node];
        std::int32_t j = 0;
        while (j + 1 < store.inner_sizes[node] && inner.cumulative[j] <= t)
            ++j;
        const std::int32_t below = j > 0 ? inner.cumulative[j - 1] : 0;
        t -= below;
        in_front += below;
        node = inner.child[j];
    }
    return {std::max(in_front - store.dead, 0), in_front + tree.held_by(node) - store.dead};
}

// The nodes a store has taken, as they were before one of its operations. A node is only ever
// taken fresh when none waits on a free list, and no operation frees a node after it has taken
// one, so an operation that took a fresh node leaves that free list empty. Cheap enough for
// after every operation, where the walk of check is not.
struct Taken {
    std::int32_t leaves = 0;
    std::int32_t inner = 0;
};

template <typename Shape>
Taken taken(const quilmo::BasicSequenceStore<Shape> &tree) {
    const quilmo::TreeState &store = quilmo::view_of(tree).state;
    return {store.leaves_used, store.inner_used};
}

template <typename Shape>
STORE_CHECK_UNCOVERED std::string taken_in_order(const quilmo::BasicSequenceStore<Shape> &tree, Taken before) {
    const quilmo::TreeState &store = quilmo::view_of(tree).state;
    if (store.leaves_used > before.leaves && store.free_leaf != -1)
        return "took leaf " + std::to_string(store.leaves_used - 1) + " fresh while leaf " +
               std::to_string(store.free_leaf) + " was free";
    if (store.inner_used > before.inner && store.free_inner != -1)
        return "took inner node " + std::to_string(store.inner_used - 1) + " fresh while inner node " +
               std::to_string(store.free_inner) + " was free";
    return {};
}

// check after every operation that can take or free a node. A node is only ever taken fresh
// when none waits on a free list, and then every node taken so far is in the tree; so the
// nodes ever taken never exceed the most the tree has held at one time.
struct Watch {
    Census census;
    std::int32_t most_leaves = 0;
    std::int32_t most_inner = 0;

    template <typename Shape>
    STORE_CHECK_UNCOVERED std::string operator()(const quilmo::BasicSequenceStore<Shape> &tree) {
        const quilmo::TreeState &store = quilmo::view_of(tree).state;
        std::string problem = check(tree, census);
        if (!problem.empty())
            return problem;
        most_leaves = std::max(most_leaves, census.leaves);
        most_inner = std::max(most_inner, census.inner);
        if (store.leaves_used > most_leaves || store.inner_used > most_inner)
            return "took " + std::to_string(store.leaves_used) + " leaves and " + std::to_string(store.inner_used) +
                   " inner nodes, the tree never held more than " + std::to_string(most_leaves) + " and " +
                   std::to_string(most_inner) + " at once";
        return {};
    }
};

} // namespace store_check
