#include "sequence_store.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace quilmo {
namespace {

// A fresh leaf or a split half starts with room on both sides.
constexpr std::int32_t build_fill = leaf_slots * 3 / 4;
// A leaf at most this full is recentred rather than split when the side an insert wants to
// move is against the wall, so every split half holds at least 3/8 of a leaf.
constexpr std::int32_t recentre_limit = leaf_slots * 3 / 4;
constexpr std::int32_t build_children = inner_fanout * 3 / 4;
// A leaf started by an append leaves a little room in front for inserts.
constexpr std::int32_t append_start = leaf_slots / 8;

// Leaves other than the first and the last hold at least 3/8 of a leaf (split halves of a
// leaf fuller than 3/4, built leaves 3/4, and only the first leaf ever loses values); the dead
// slots add at most one leaf's worth.
std::uint64_t leaves_needed(std::int32_t most_values) {
    std::uint64_t values = static_cast<std::uint64_t>(most_values < 0 ? 0 : most_values) + leaf_slots;
    constexpr std::uint64_t least_fill = leaf_slots * 3 / 8;
    return 3 + (values + least_fill - 1) / least_fill;
}

// Inner nodes other than the first and the last of their level hold at least half a node, so
// I <= 2H + 2(leaves + I)/F.
std::uint64_t inner_needed(std::uint64_t leaves) {
    return (2 * std::uint64_t{max_tree_height} * inner_fanout + 2 * leaves) / (inner_fanout - 2) + 2;
}

constexpr std::size_t alignment = 64;

std::int32_t *values_of(const SequenceStore &store, std::int32_t leaf) {
    return store.leaf_values + static_cast<std::size_t>(leaf) * leaf_slots;
}

std::int32_t leaf_count(const SequenceStore &store, std::int32_t leaf) {
    return store.leaf_ranges[leaf].end - store.leaf_ranges[leaf].begin;
}

std::int32_t take_leaf(SequenceStore &store) {
    if (store.free_leaf >= 0) {
        std::int32_t leaf = store.free_leaf;
        store.free_leaf = values_of(store, leaf)[0];
        return leaf;
    }
    return store.leaves_used++;
}

void give_back_leaf(SequenceStore &store, std::int32_t leaf) {
    values_of(store, leaf)[0] = store.free_leaf;
    store.free_leaf = leaf;
}

std::int32_t take_inner(SequenceStore &store) {
    if (store.free_inner >= 0) {
        std::int32_t node = store.free_inner;
        store.free_inner = store.inner[node].child[0];
        return node;
    }
    return store.inner_used++;
}

void give_back_inner(SequenceStore &store, std::int32_t node) {
    store.inner[node].child[0] = store.free_inner;
    store.free_inner = node;
}

// Fills node with children whose value counts are counts[0] to counts[size - 1].
void fill_inner(InnerNode &node, const std::int32_t *children, const std::int32_t *counts, std::int32_t size) {
    std::int32_t sum = 0;
    for (std::int32_t j = 0; j < inner_fanout; ++j) {
        if (j < size) {
            sum += counts[j];
            node.cumulative[j] = sum;
            node.child[j] = children[j];
        } else {
            node.cumulative[j] = INT32_MAX;
            node.child[j] = -1;
        }
    }
    node.size = size;
}

// The child whose values include the t-th value under node (t below the node's count).
std::int32_t child_holding(const InnerNode &node, std::int32_t t) {
    std::int32_t index = 0;
    for (std::int32_t j = 0; j < inner_fanout; ++j)
        index += node.cumulative[j] <= t;
    return index;
}

struct Path {
    std::int32_t node[max_tree_height];
    std::int32_t slot[max_tree_height];
};

// Walks down to the leaf holding the t-th value of the tree (dead slots included); t becomes
// the index within that leaf's used range.
std::int32_t descend(const SequenceStore &store, std::int32_t &t, Path *path) {
    std::int32_t node = store.root;
    for (std::int32_t level = 0; level < store.height; ++level) {
        const InnerNode &inner = store.inner[node];
        std::int32_t index = child_holding(inner, t);
        if (index > 0)
            t -= inner.cumulative[index - 1];
        if (path != nullptr) {
            path->node[level] = node;
            path->slot[level] = index;
        }
        node = inner.child[index];
    }
    return node;
}

// Drops the dead slots for good; the first leaf is under child 0 all the way down.
void purge_dead(SequenceStore &store) {
    std::int32_t node = store.root;
    for (std::int32_t level = 0; level < store.height; ++level) {
        InnerNode &inner = store.inner[node];
        for (std::int32_t j = 0; j < inner.size; ++j)
            inner.cumulative[j] -= store.dead;
        node = inner.child[0];
    }
    store.leaf_ranges[store.first_leaf].begin =
        static_cast<std::uint16_t>(store.leaf_ranges[store.first_leaf].begin + store.dead);
    store.dead = 0;
}

void recentre(std::int32_t *values, LeafRange &range) {
    std::int32_t count = range.end - range.begin;
    std::int32_t begin = (leaf_slots - count) / 2;
    std::memmove(values + begin, values + range.begin, static_cast<std::size_t>(count) * sizeof(std::int32_t));
    range.begin = static_cast<std::uint16_t>(begin);
    range.end = static_cast<std::uint16_t>(begin + count);
}

// Puts value at index within the leaf's used range by moving the shorter side; false when the
// leaf is too full for that and must be split.
bool insert_in_leaf(std::int32_t *values, LeafRange &range, std::int32_t index, std::int32_t value) {
    std::int32_t count = range.end - range.begin;
    bool move_front = index < count - index;
    if (!(move_front ? range.begin > 0 : range.end < leaf_slots)) {
        if (count > recentre_limit)
            return false;
        recentre(values, range);
    }
    if (move_front) {
        std::memmove(values + range.begin - 1, values + range.begin,
                     static_cast<std::size_t>(index) * sizeof(std::int32_t));
        --range.begin;
    } else {
        std::memmove(values + range.begin + index + 1, values + range.begin + index,
                     static_cast<std::size_t>(count - index) * sizeof(std::int32_t));
        ++range.end;
    }
    values[range.begin + index] = value;
    return true;
}

} // namespace

std::size_t sequence_store_bytes(std::int32_t most_values) {
    std::uint64_t leaves = leaves_needed(most_values);
    std::uint64_t bytes = leaves * (leaf_slots * sizeof(std::int32_t) + sizeof(LeafRange)) +
                          inner_needed(leaves) * sizeof(InnerNode) + 2 * alignment;
    if (leaves > INT32_MAX || bytes > SIZE_MAX)
        return 0;
    return static_cast<std::size_t>(bytes);
}

bool make_sequence_store(SequenceStore &store, const std::int32_t *values, std::int32_t count,
                         std::int32_t most_values) {
    store = SequenceStore{};
    if (most_values < count)
        most_values = count;
    std::size_t bytes = sequence_store_bytes(most_values);
    // malloc rather than calloc: what is never used must never be touched, and only calloc on
    // some systems leaves that to fresh zero pages.
    void *block = bytes == 0 ? nullptr : std::malloc(bytes);
    if (block == nullptr)
        return false;
    std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(block) + alignment - 1) & ~std::uintptr_t{alignment - 1};
    std::uint64_t leaves = leaves_needed(most_values);
    store.block = block;
    store.leaf_capacity = static_cast<std::int32_t>(leaves);
    store.inner_capacity = static_cast<std::int32_t>(inner_needed(leaves));
    store.leaf_values = reinterpret_cast<std::int32_t *>(start);
    store.inner = reinterpret_cast<InnerNode *>(start + leaves * leaf_slots * sizeof(std::int32_t));
    store.leaf_ranges = reinterpret_cast<LeafRange *>(store.inner + store.inner_capacity);

    // Leaves 3/4 full and centred, then each level of inner nodes 3/4 full over the one below.
    std::int32_t leaf_total = count == 0 ? 1 : (count + build_fill - 1) / build_fill;
    for (std::int32_t leaf = 0; leaf < leaf_total; ++leaf) {
        std::int32_t first = leaf * build_fill;
        std::int32_t here = count - first < build_fill ? count - first : build_fill;
        std::int32_t begin = (leaf_slots - here) / 2;
        if (here > 0)
            std::memcpy(values_of(store, leaf) + begin, values + first,
                        static_cast<std::size_t>(here) * sizeof(std::int32_t));
        store.leaf_ranges[leaf] = {static_cast<std::uint16_t>(begin), static_cast<std::uint16_t>(begin + here)};
    }
    store.leaves_used = leaf_total;

    std::int32_t level_first = 0;
    std::int32_t level_size = leaf_total;
    bool level_is_leaves = true;
    while (level_size > 1) {
        std::int32_t parents_first = store.inner_used;
        for (std::int32_t first = 0; first < level_size; first += build_children) {
            std::int32_t size = level_size - first < build_children ? level_size - first : build_children;
            std::int32_t children[inner_fanout];
            std::int32_t counts[inner_fanout];
            for (std::int32_t j = 0; j < size; ++j) {
                children[j] = level_first + first + j;
                counts[j] = level_is_leaves ? leaf_count(store, children[j])
                                            : store.inner[children[j]].cumulative[store.inner[children[j]].size - 1];
            }
            fill_inner(store.inner[take_inner(store)], children, counts, size);
        }
        level_first = parents_first;
        level_size = store.inner_used - parents_first;
        level_is_leaves = false;
        ++store.height;
    }
    store.root = level_first;
    store.first_leaf = 0;
    store.size = count;
    return true;
}

void release_sequence_store(SequenceStore &store) {
    std::free(store.block);
    store = SequenceStore{};
}

std::int32_t value_at(const SequenceStore &store, std::int32_t position) {
    std::int32_t t = position + store.dead;
    std::int32_t leaf = descend(store, t, nullptr);
    return values_of(store, leaf)[store.leaf_ranges[leaf].begin + t];
}

void set_value(SequenceStore &store, std::int32_t position, std::int32_t value) {
    std::int32_t t = position + store.dead;
    std::int32_t leaf = descend(store, t, nullptr);
    values_of(store, leaf)[store.leaf_ranges[leaf].begin + t] = value;
}

void prefetch_position(const SequenceStore &store, std::int32_t position) {
    std::int32_t t = position + store.dead;
    std::int32_t leaf = descend(store, t, nullptr);
    prefetch_memory(values_of(store, leaf) + store.leaf_ranges[leaf].begin + t);
}

void insert_value(SequenceStore &store, std::int32_t position, std::int32_t value) {
    std::int32_t total = store.size + store.dead;
    std::int32_t t = position + store.dead;
    // At the very end the value joins the last leaf after its last value.
    bool at_end = t == total;
    if (at_end && total > 0)
        --t;
    Path path;
    std::int32_t leaf = descend(store, t, &path);
    if (at_end && total > 0)
        ++t;
    if (leaf == store.first_leaf && store.dead > 0) {
        t -= store.dead;
        purge_dead(store);
    }

    LeafRange &range = store.leaf_ranges[leaf];
    std::int32_t *values = values_of(store, leaf);
    bool split = !insert_in_leaf(values, range, t, value);
    std::int32_t carried = -1;   // the new right sibling of the child on the path
    std::int32_t left_count = 0; // values under the child on the path, then under the sibling
    std::int32_t right_count = 0;
    if (split) {
        carried = take_leaf(store);
        LeafRange &right = store.leaf_ranges[carried];
        std::int32_t *right_values = values_of(store, carried);
        std::int32_t count = range.end - range.begin;
        if (at_end && t == count) {
            // Appends fill a fresh leaf rather than leave two half-empty ones behind.
            right = {static_cast<std::uint16_t>(append_start), static_cast<std::uint16_t>(append_start + 1)};
            right_values[append_start] = value;
        } else {
            std::int32_t half = count / 2;
            std::int32_t moved = count - half;
            std::int32_t begin = (leaf_slots - moved) / 2;
            std::memcpy(right_values + begin, values + range.begin + half,
                        static_cast<std::size_t>(moved) * sizeof(std::int32_t));
            right = {static_cast<std::uint16_t>(begin), static_cast<std::uint16_t>(begin + moved)};
            range.end = static_cast<std::uint16_t>(range.begin + half);
            if (t <= half)
                insert_in_leaf(values, range, t, value);
            else
                insert_in_leaf(right_values, right, t - half, value);
        }
        left_count = range.end - range.begin;
        right_count = right.end - right.begin;
    }

    for (std::int32_t level = store.height - 1; level >= 0; --level) {
        InnerNode &node = store.inner[path.node[level]];
        std::int32_t slot = path.slot[level];
        if (!split) {
            for (std::int32_t j = slot; j < node.size; ++j)
                ++node.cumulative[j];
            continue;
        }
        std::int32_t base = slot > 0 ? node.cumulative[slot - 1] : 0;
        if (node.size < inner_fanout) {
            for (std::int32_t j = node.size; j > slot + 1; --j) {
                node.child[j] = node.child[j - 1];
                node.cumulative[j] = node.cumulative[j - 1] + 1;
            }
            node.child[slot + 1] = carried;
            node.cumulative[slot] = base + left_count;
            node.cumulative[slot + 1] = base + left_count + right_count;
            ++node.size;
            split = false;
            continue;
        }
        // A full node: its children and the new one are shared out between it and a new node.
        std::int32_t children[inner_fanout + 1];
        std::int32_t counts[inner_fanout + 1];
        for (std::int32_t j = 0, k = 0; j < inner_fanout; ++j, ++k) {
            children[k] = node.child[j];
            counts[k] = node.cumulative[j] - (j > 0 ? node.cumulative[j - 1] : 0);
            if (j == slot) {
                counts[k] = left_count;
                ++k;
                children[k] = carried;
                counts[k] = right_count;
            }
        }
        constexpr std::int32_t left_size = (inner_fanout + 1) / 2;
        std::int32_t sibling = take_inner(store);
        fill_inner(node, children, counts, left_size);
        fill_inner(store.inner[sibling], children + left_size, counts + left_size, inner_fanout + 1 - left_size);
        carried = sibling;
        left_count = node.cumulative[node.size - 1];
        right_count = store.inner[sibling].cumulative[store.inner[sibling].size - 1];
    }
    if (split) {
        std::int32_t children[2] = {store.root, carried};
        std::int32_t counts[2] = {left_count, right_count};
        std::int32_t root = take_inner(store);
        fill_inner(store.inner[root], children, counts, 2);
        store.root = root;
        ++store.height;
    }
    ++store.size;
}

std::int32_t *last_slots(SequenceStore &store, std::int32_t count) {
    std::int32_t node = store.root;
    for (std::int32_t level = 0; level < store.height; ++level)
        node = store.inner[node].child[store.inner[node].size - 1];
    std::int32_t live = leaf_count(store, node) - (node == store.first_leaf ? store.dead : 0);
    if (live < count || count <= 0)
        return nullptr;
    return values_of(store, node) + store.leaf_ranges[node].end - 1;
}

const std::int32_t *slots_at(const SequenceStore &store, std::int32_t position, std::int32_t count) {
    std::int32_t t = position + store.dead;
    std::int32_t leaf = descend(store, t, nullptr);
    if (t + count > leaf_count(store, leaf))
        return nullptr;
    return values_of(store, leaf) + store.leaf_ranges[leaf].begin + t;
}

void append_value(SequenceStore &store, std::int32_t value) {
    Path path;
    std::int32_t node = store.root;
    for (std::int32_t level = 0; level < store.height; ++level) {
        path.node[level] = node;
        node = store.inner[node].child[store.inner[node].size - 1];
    }
    LeafRange &range = store.leaf_ranges[node];
    if (range.end == leaf_slots) {
        insert_value(store, store.size, value);
        return;
    }
    values_of(store, node)[range.end++] = value;
    for (std::int32_t level = 0; level < store.height; ++level) {
        InnerNode &inner = store.inner[path.node[level]];
        ++inner.cumulative[inner.size - 1];
    }
    ++store.size;
}

void erase_first(SequenceStore &store) {
    --store.size;
    ++store.dead;
    if (store.dead < leaf_count(store, store.first_leaf))
        return;
    if (store.height == 0) {
        purge_dead(store);
        return;
    }
    // The first leaf is all dead: it leaves the tree, and so does every inner node on the
    // left edge that it leaves empty.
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
        if (removing) {
            for (std::int32_t j = 0; j + 1 < inner.size; ++j) {
                inner.child[j] = inner.child[j + 1];
                inner.cumulative[j] = inner.cumulative[j + 1] - removed;
            }
            --inner.size;
            inner.cumulative[inner.size] = INT32_MAX;
            inner.child[inner.size] = -1;
            if (inner.size == 0) {
                give_back_inner(store, path.node[level]);
                continue;
            }
            removing = false;
        } else {
            for (std::int32_t j = 0; j < inner.size; ++j)
                inner.cumulative[j] -= removed;
        }
    }
    store.dead = 0;
    while (store.height > 0 && store.inner[store.root].size == 1) {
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

namespace {

// Copies the values under node in order, leaving out the first skip of them.
std::int32_t *copy_subtree(const SequenceStore &store, std::int32_t node, std::int32_t levels_below, std::int32_t *out,
                           std::int32_t &skip) {
    if (levels_below == 0) {
        const LeafRange &range = store.leaf_ranges[node];
        std::int32_t count = range.end - range.begin;
        std::int32_t skipped = skip < count ? skip : count;
        skip -= skipped;
        if (count > skipped)
            std::memcpy(out, values_of(store, node) + range.begin + skipped,
                        static_cast<std::size_t>(count - skipped) * sizeof(std::int32_t));
        return out + (count - skipped);
    }
    const InnerNode &inner = store.inner[node];
    for (std::int32_t j = 0; j < inner.size; ++j)
        out = copy_subtree(store, inner.child[j], levels_below - 1, out, skip);
    return out;
}

} // namespace

void copy_out(const SequenceStore &store, std::int32_t *values) {
    std::int32_t skip = store.dead;
    copy_subtree(store, store.root, store.height, values, skip);
}

} // namespace quilmo
