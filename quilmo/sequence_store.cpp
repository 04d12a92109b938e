#include "sequence_store.hpp"

#include "memory_pages.hpp"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace quilmo {
namespace {

// The fills below round down, and a shape is only allowed where they still work: with at least
// 4 leaf slots a build fills each leaf with at least one value and a split half holds at least
// least_fill; with a fan-out of at least 3 a build puts at least 2 children in each node.

// A fresh leaf or a split half starts with room on both sides.
std::int32_t build_fill(std::int32_t leaf_slots) { return leaf_slots * 3 / 4; }
// A leaf at most this full is recentred rather than split when the side an insert wants to
// move is against the wall, so every split half holds at least floor((3/4 L + 1) / 2), which is
// at least least_fill.
std::int32_t recentre_limit(std::int32_t leaf_slots) { return leaf_slots * 3 / 4; }
std::int32_t least_fill(std::int32_t leaf_slots) { return leaf_slots * 3 / 8; }
std::int32_t build_children(std::int32_t fanout) { return fanout * 3 / 4; }
// A leaf started by an append leaves a little room in front for inserts.
std::int32_t append_start(std::int32_t leaf_slots) { return leaf_slots / 8; }

bool valid_shape(StoreShape shape) {
    return shape.leaf_slots >= least_leaf_slots && shape.leaf_slots <= most_leaf_slots &&
           shape.fanout >= least_inner_fanout && shape.fanout <= max_inner_fanout;
}

// Leaves other than the first and the last hold at least least_fill (split halves of a leaf
// fuller than 3/4, built leaves 3/4, and only the first leaf ever loses values); the dead
// slots add at most one leaf's worth.
std::uint64_t leaves_needed(std::int32_t most_values, StoreShape shape) {
    std::uint64_t values = static_cast<std::uint64_t>(most_values < 0 ? 0 : most_values) + shape.leaf_slots;
    const std::uint64_t fill = static_cast<std::uint64_t>(least_fill(shape.leaf_slots));
    return 3 + (values + fill - 1) / fill;
}

// Inserts that every leaf takes, from the moment it is made, before it splits: a built or
// recentred leaf (at most 3/4 full, centred) reaches a wall first, a split half (at most
// L/2 + 1 values) and a leaf started by an append (one value) fill beyond 3/4 first. The one
// exception: the full last leaf that an append leaves behind may split at the next insert, and
// there is one such leaf per append split at most, which ended a leaf of the other kinds. So
// s splits take at least s / 2 times this many inserts.
std::int64_t inserts_per_split(std::int32_t leaf_slots) {
    const std::int32_t limit = recentre_limit(leaf_slots);
    const std::int32_t from_room = (leaf_slots - build_fill(leaf_slots)) / 2 + 1;
    const std::int32_t from_half = limit - (leaf_slots + 1) / 2 + 1;
    const std::int32_t least = from_room < from_half ? from_room : from_half;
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

constexpr std::size_t alignment = 64;

template <typename Store>
std::int32_t *values_of(const Store &store, std::int32_t leaf) {
    return leaf_values_of(store, leaf);
}

template <typename Store>
std::int32_t leaf_count(const Store &store, std::int32_t leaf) {
    return store.leaf_ranges[leaf].end - store.leaf_ranges[leaf].begin;
}

template <typename Store>
std::int32_t take_leaf(Store &store) {
    if (store.free_leaf >= 0) {
        std::int32_t leaf = store.free_leaf;
        store.free_leaf = values_of(store, leaf)[0];
        return leaf;
    }
    return store.leaves_used++;
}

template <typename Store>
void give_back_leaf(Store &store, std::int32_t leaf) {
    values_of(store, leaf)[0] = store.free_leaf;
    store.free_leaf = leaf;
}

template <typename Store>
std::int32_t take_inner(Store &store) {
    if (store.free_inner >= 0) {
        std::int32_t node = store.free_inner;
        store.free_inner = store.inner[node].child[0];
        return node;
    }
    return store.inner_used++;
}

template <typename Store>
void give_back_inner(Store &store, std::int32_t node) {
    store.inner[node].child[0] = store.free_inner;
    store.free_inner = node;
}

// Fills node with children whose value counts are counts[0] to counts[size - 1].
void fill_inner(InnerNode &node, const std::int32_t *children, const std::int32_t *counts, std::int32_t size) {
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
    node.size = size;
}

// The child whose values include the t-th value under node (t below the node's count).
std::int32_t child_holding(const InnerNode &node, std::int32_t t) {
    std::int32_t index = 0;
    for (std::int32_t j = 0; j < max_inner_fanout; ++j)
        index += node.cumulative[j] <= t;
    return index;
}

struct Path {
    std::int32_t node[max_tree_height];
    std::int32_t slot[max_tree_height];
};

// Walks down to the leaf holding the t-th value of the tree (dead slots included); t becomes
// the index within that leaf's used range.
// The slots taken go to record when there is one.
template <typename Store>
std::int32_t descend(const Store &store, std::int32_t &t, Path *path, DescentHint *record = nullptr) {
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
        if (record != nullptr)
            record->slot[level] = static_cast<std::uint8_t>(index);
        node = inner.child[index];
    }
    return node;
}

// descend, taking at each level the slot that hint names where the counts of the node say that
// it holds t, and searching the node only where they do not: child_holding's answer is the one
// slot whose counts enclose t, so the outcome is descend's.
template <typename Store>
std::int32_t descend_guided(const Store &store, std::int32_t &t, Path *path, DescentHint &hint) {
    std::int32_t node = store.root;
    bool held = true;
    for (std::int32_t level = 0; level < store.height; ++level) {
        const InnerNode &inner = store.inner[node];
        std::int32_t index = hint.slot[level];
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
        node = inner.child[index];
    }
    hint.held = held;
    return node;
}

// Drops the dead slots for good; the first leaf is under child 0 all the way down.
template <typename Store>
void purge_dead(Store &store) {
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

void recentre(std::int32_t *values, LeafRange &range, std::int32_t leaf_slots) {
    std::int32_t count = range.end - range.begin;
    std::int32_t begin = (leaf_slots - count) / 2;
    std::memmove(values + begin, values + range.begin, static_cast<std::size_t>(count) * sizeof(std::int32_t));
    range.begin = static_cast<std::uint16_t>(begin);
    range.end = static_cast<std::uint16_t>(begin + count);
}

// Puts value at index within the leaf's used range by moving the shorter side; false when the
// leaf is too full for that and must be split.
bool insert_in_leaf(std::int32_t *values, LeafRange &range, std::int32_t leaf_slots, std::int32_t index,
                    std::int32_t value) {
    std::int32_t count = range.end - range.begin;
    bool move_front = index < count - index;
    if (!(move_front ? range.begin > 0 : range.end < leaf_slots)) {
        if (count > recentre_limit(leaf_slots))
            return false;
        recentre(values, range, leaf_slots);
        // A leaf of 4 slots recentres 3 values against the front wall.
        move_front = move_front && range.begin > 0;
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

// A node split in two: the one on the path now holds left values and its new right sibling,
// which is to join the parent next to it, holds right values.
struct Split {
    std::int32_t sibling;
    std::int32_t left;
    std::int32_t right;
};

// Shares the values of a leaf too full for an insert at index t with a new leaf and puts value
// in the one it belongs to.
template <typename Store>
Split split_leaf(Store &store, std::int32_t leaf, std::int32_t t, bool at_end, std::int32_t value) {
    const std::int32_t slots = store.shape.leaf_slots;
    const std::int32_t sibling = take_leaf(store);
    LeafRange &range = store.leaf_ranges[leaf];
    LeafRange &right = store.leaf_ranges[sibling];
    std::int32_t *values = values_of(store, leaf);
    std::int32_t *right_values = values_of(store, sibling);
    const std::int32_t count = range.end - range.begin;
    if (at_end && t == count) {
        // Appends fill a fresh leaf rather than leave two half-empty ones behind.
        const std::int32_t start = append_start(slots);
        right = {static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(start + 1)};
        right_values[start] = value;
    } else {
        const std::int32_t half = count / 2;
        const std::int32_t moved = count - half;
        const std::int32_t begin = (slots - moved) / 2;
        std::memcpy(right_values + begin, values + range.begin + half,
                    static_cast<std::size_t>(moved) * sizeof(std::int32_t));
        right = {static_cast<std::uint16_t>(begin), static_cast<std::uint16_t>(begin + moved)};
        range.end = static_cast<std::uint16_t>(range.begin + half);
        if (t <= half)
            insert_in_leaf(values, range, slots, t, value);
        else
            insert_in_leaf(right_values, right, slots, t - half, value);
    }
    if (leaf == store.last_leaf)
        store.last_leaf = sibling;
    return {sibling, range.end - range.begin, right.end - right.begin};
}

// One value more under node from the child at slot on: over the whole node with a mask, which
// takes no branch that depends on where the child lies. The counts go through a copy of their
// own, which the compiler then knows nothing else touches, and takes a vector at a time.
void count_one_more(InnerNode &node, std::int32_t slot) {
    const std::int32_t size = node.size;
    std::int32_t counts[max_inner_fanout];
    std::memcpy(counts, node.cumulative, sizeof counts);
    for (std::int32_t j = 0; j < max_inner_fanout; ++j)
        counts[j] += static_cast<std::int32_t>(j >= slot) & static_cast<std::int32_t>(j < size);
    std::memcpy(node.cumulative, counts, sizeof counts);
}

// The same for the nodes of the path's top levels.
template <typename Store>
void count_insert(Store &store, const Path &path, std::int32_t levels) {
    for (std::int32_t level = 0; level < levels; ++level)
        count_one_more(store.inner[path.node[level]], path.slot[level]);
}

// Puts the sibling of a split child into node next to the child at slot. A full node splits
// in turn and returns that split for the level above; otherwise the sibling is -1.
template <typename Store>
Split add_child(Store &store, InnerNode &node, std::int32_t slot, Split split) {
    const std::int32_t base = slot > 0 ? node.cumulative[slot - 1] : 0;
    if (node.size < store.shape.fanout) {
        for (std::int32_t j = node.size; j > slot + 1; --j) {
            node.child[j] = node.child[j - 1];
            node.cumulative[j] = node.cumulative[j - 1] + 1;
        }
        node.child[slot + 1] = split.sibling;
        node.cumulative[slot] = base + split.left;
        node.cumulative[slot + 1] = base + split.left + split.right;
        ++node.size;
        return {-1, 0, 0};
    }
    // Its children and the new one are shared out between it and a new node.
    std::int32_t children[max_inner_fanout + 1];
    std::int32_t counts[max_inner_fanout + 1];
    for (std::int32_t j = 0, k = 0; j < node.size; ++j, ++k) {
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
    const std::int32_t sibling = take_inner(store);
    InnerNode &right = store.inner[sibling];
    fill_inner(node, children, counts, left_size);
    fill_inner(right, children + left_size, counts + left_size, store.shape.fanout + 1 - left_size);
    return {sibling, node.cumulative[node.size - 1], right.cumulative[right.size - 1]};
}

// The parents take the new leaf of a split, up the path as long as they split in turn, up to
// a new root when the root splits; the nodes above the last split count one value more.
template <typename Store>
void add_to_parents(Store &store, const Path &path, Split split) {
    std::int32_t level = store.height;
    while (level > 0 && split.sibling >= 0) {
        --level;
        split = add_child(store, store.inner[path.node[level]], path.slot[level], split);
    }
    if (split.sibling < 0) {
        count_insert(store, path, level);
        return;
    }
    std::int32_t children[2] = {store.root, split.sibling};
    std::int32_t counts[2] = {split.left, split.right};
    std::int32_t root = take_inner(store);
    fill_inner(store.inner[root], children, counts, 2);
    store.root = root;
    ++store.height;
}

// Puts value at index t of leaf's used range (dead slots counted), the leaf that path leads to,
// and brings the counts above it up to date: in the leaf where it has room, by a split
// otherwise. The dead slots go first when the leaf is the first one, so that the insert never
// moves them. Inlined: the shift's own insert is hot, and a call costs it some 3 to 7%.
template <typename Store>
[[gnu::always_inline]] inline void insert_on_path(Store &store, std::int32_t leaf, const Path &path, std::int32_t t,
                                                  bool at_end, std::int32_t value) {
    if (leaf == store.first_leaf && store.dead > 0) {
        t -= store.dead;
        purge_dead(store);
    }
    if (insert_in_leaf(values_of(store, leaf), store.leaf_ranges[leaf], store.shape.leaf_slots, t, value))
        count_insert(store, path, store.height);
    else
        add_to_parents(store, path, split_leaf(store, leaf, t, at_end, value));
    ++store.size;
}

// The slot of the first of the count values from t on (dead slots counted in t) when one leaf
// holds them all; nullptr otherwise.
template <typename Store>
const std::int32_t *slots_at(const Store &store, std::int32_t t, std::int32_t count) {
    std::int32_t leaf = descend(store, t, nullptr);
    if (t + count > leaf_count(store, leaf))
        return nullptr;
    return values_of(store, leaf) + store.leaf_ranges[leaf].begin + t;
}

// The slot of the first of the last count values when the last leaf holds them all; nullptr
// otherwise.
template <typename Store>
const std::int32_t *last_slots(const Store &store, std::int32_t count) {
    const std::int32_t leaf = store.last_leaf;
    const std::int32_t live = leaf_count(store, leaf) - (leaf == store.first_leaf ? store.dead : 0);
    if (live < count)
        return nullptr;
    return values_of(store, leaf) + store.leaf_ranges[leaf].end - count;
}

// The first leaf is all dead: it leaves the tree, and so does every inner node on the left
// edge that it leaves empty.
template <typename Store>
void drop_first_leaf(Store &store) {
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

} // namespace

namespace {

// Where everything lies: the first block holds the built leaves, the second the leaves that
// splits add, then the inner nodes, then the leaf ranges; each starts aligned.
struct Layout {
    std::uint64_t built = 0; // leaves
    std::uint64_t leaves = 0;
    std::uint64_t inner = 0;
    std::uint64_t first_bytes = 0;
    std::uint64_t second_bytes = 0;
};

bool plan_layout(StoreBounds bounds, StoreShape shape, Layout &layout) {
    if (!valid_shape(shape) || bounds.count < 0)
        return false;
    const std::int32_t most_values = bounds.most_values < bounds.count ? bounds.count : bounds.most_values;
    layout.built = built_leaves(bounds.count, shape.leaf_slots);
    layout.leaves = leaves_needed(most_values, shape);
    const std::uint64_t inserts = bounds.most_inserts < 0 ? 0 : static_cast<std::uint64_t>(bounds.most_inserts);
    const std::uint64_t ended = inserts / static_cast<std::uint64_t>(inserts_per_split(shape.leaf_slots));
    if (ended < layout.leaves && layout.built + 2 * ended < layout.leaves)
        layout.leaves = layout.built + 2 * ended;
    if (layout.leaves > INT32_MAX || height_bound(layout.leaves, shape.fanout) > max_tree_height)
        return false;
    layout.inner = inner_needed(layout.leaves, shape.fanout);
    const std::uint64_t leaf_bytes = static_cast<std::uint64_t>(shape.leaf_slots) * sizeof(std::int32_t);
    layout.first_bytes = layout.built * leaf_bytes + alignment;
    layout.second_bytes = (layout.leaves - layout.built) * leaf_bytes + layout.inner * sizeof(InnerNode) +
                          layout.leaves * sizeof(LeafRange) + alignment;
    return layout.first_bytes + layout.second_bytes <= SIZE_MAX;
}

std::uintptr_t aligned(void *block) {
    return (reinterpret_cast<std::uintptr_t>(block) + alignment - 1) & ~std::uintptr_t{alignment - 1};
}

} // namespace

std::size_t sequence_store_bytes(StoreBounds bounds, StoreShape shape) {
    Layout layout;
    return plan_layout(bounds, shape, layout) ? static_cast<std::size_t>(layout.first_bytes + layout.second_bytes) : 0;
}

std::size_t sequence_store_bytes(std::int32_t most_values, StoreShape shape) {
    return sequence_store_bytes(StoreBounds{0, most_values, INT64_MAX}, shape);
}

template <typename Shape>
bool take_sequence_store(BasicSequenceStore<Shape> &store, StoreBounds bounds, Shape shape) {
    store = BasicSequenceStore<Shape>{};
    Layout layout;
    if (!plan_layout(bounds, {shape.leaf_slots, shape.fanout}, layout))
        return false;
    // The first block must read 0 where nothing is put; calloc leaves that to fresh zero pages,
    // so what is never written costs nothing. The second is never read before it is written,
    // and malloc never touches it.
    void *first = std::calloc(static_cast<std::size_t>(layout.first_bytes), 1);
    void *second = first == nullptr ? nullptr : std::malloc(static_cast<std::size_t>(layout.second_bytes));
    if (second == nullptr) {
        std::free(first);
        return false;
    }
    const std::uint64_t leaf_bytes = static_cast<std::uint64_t>(shape.leaf_slots) * sizeof(std::int32_t);
    const std::uintptr_t added = aligned(second);
    // Before anything is put there, so that the first touch of each large page takes it whole.
    const std::size_t sizes[2] = {static_cast<std::size_t>(layout.first_bytes),
                                  static_cast<std::size_t>(layout.second_bytes)};
    store.blocks[0] = first;
    store.blocks[1] = second;
    for (int block = 0; block < 2; ++block)
        store.large_pages[block] =
            sizes[block] >= large_pages_from && ask_for_large_pages(store.blocks[block], sizes[block]);
    store.shape = shape;
    store.leaf_values = reinterpret_cast<std::int32_t *>(aligned(first));
    store.added_leaf_values = reinterpret_cast<std::int32_t *>(added);
    store.built_leaves = static_cast<std::int32_t>(layout.built);
    store.leaf_capacity = static_cast<std::int32_t>(layout.leaves);
    store.inner_capacity = static_cast<std::int32_t>(layout.inner);
    store.inner =
        reinterpret_cast<InnerNode *>(added + static_cast<std::uintptr_t>((layout.leaves - layout.built) * leaf_bytes));
    store.leaf_ranges = reinterpret_cast<LeafRange *>(store.inner + store.inner_capacity);
    store.size = bounds.count;
    return true;
}

template <typename Shape>
void build_sequence_store(BasicSequenceStore<Shape> &store) {
    // Leaves 3/4 full and centred, then each level of inner nodes 3/4 full over the one below.
    // Each leaf's values move up from where they were put, to a place at or after it, so
    // moving the last leaf's first overwrites nothing still to be moved.
    const StoreShape shape{store.shape.leaf_slots, store.shape.fanout};
    const std::int32_t count = store.size;
    const std::int32_t fill = build_fill(shape.leaf_slots);
    const std::int32_t node_fill = build_children(shape.fanout);
    const std::int32_t leaf_total = store.built_leaves;
    for (std::int32_t leaf = leaf_total - 1; leaf >= 0; --leaf) {
        const std::int32_t first = leaf * fill;
        const std::int32_t here = count - first < fill ? count - first : fill;
        const std::int32_t begin = (shape.leaf_slots - here) / 2;
        if (here > 0)
            std::memmove(values_of(store, leaf) + begin, store.leaf_values + first,
                         static_cast<std::size_t>(here) * sizeof(std::int32_t));
        store.leaf_ranges[leaf] = {static_cast<std::uint16_t>(begin), static_cast<std::uint16_t>(begin + here)};
    }
    store.leaves_used = leaf_total;

    std::int32_t level_first = 0;
    std::int32_t level_size = leaf_total;
    bool level_is_leaves = true;
    while (level_size > 1) {
        std::int32_t parents_first = store.inner_used;
        for (std::int32_t first = 0; first < level_size; first += node_fill) {
            std::int32_t size = level_size - first < node_fill ? level_size - first : node_fill;
            std::int32_t children[max_inner_fanout];
            std::int32_t counts[max_inner_fanout];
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
    store.last_leaf = leaf_total - 1;
}

template <typename Shape>
bool make_sequence_store(BasicSequenceStore<Shape> &store, const std::int32_t *values, std::int32_t count,
                         std::int32_t most_values, Shape shape) {
    if (!take_sequence_store(store, StoreBounds{count, most_values, INT64_MAX}, shape))
        return false;
    if (count > 0)
        std::memcpy(store.leaf_values, values, static_cast<std::size_t>(count) * sizeof(std::int32_t));
    build_sequence_store(store);
    return true;
}

template <typename Shape>
void release_sequence_store(BasicSequenceStore<Shape> &store) {
    std::free(store.blocks[0]);
    std::free(store.blocks[1]);
    store = BasicSequenceStore<Shape>{};
}

template <typename Shape>
std::int32_t value_at(const BasicSequenceStore<Shape> &store, std::int32_t position, DescentHint *hint) {
    std::int32_t t = position + store.dead;
    const std::int32_t leaf = hint != nullptr ? descend_guided(store, t, nullptr, *hint) : descend(store, t, nullptr);
    return values_of(store, leaf)[store.leaf_ranges[leaf].begin + t];
}

template <typename Shape>
void set_value(BasicSequenceStore<Shape> &store, std::int32_t position, std::int32_t value) {
    std::int32_t t = position + store.dead;
    std::int32_t leaf = descend(store, t, nullptr);
    values_of(store, leaf)[store.leaf_ranges[leaf].begin + t] = value;
}

template <typename Shape>
LeafSpot leaf_spot(const BasicSequenceStore<Shape> &store, std::int32_t position, DescentHint *record) {
    std::int32_t t = position + store.dead;
    const std::int32_t leaf = descend(store, t, nullptr, record);
    return {leaf, t};
}

template <typename Shape>
void prefetch_position(const BasicSequenceStore<Shape> &store, std::int32_t position, DescentHint *record) {
    const LeafSpot spot = leaf_spot(store, position, record);
    prefetch_memory(values_of(store, spot.leaf) + store.leaf_ranges[spot.leaf].begin + spot.index);
}

template <typename Shape>
void prefetch_insert(const BasicSequenceStore<Shape> &store, LeafSpot spot) {
    const LeafRange range = store.leaf_ranges[spot.leaf];
    const std::int32_t *values = values_of(store, spot.leaf);
    // The shorter side moves by one: from the slot in front of the range to the slot, or from
    // the slot to the one past the range, as far as the leaf reaches.
    const std::int32_t t = spot.index;
    const std::int32_t count = range.end - range.begin;
    const bool front = t < count - t;
    const std::int32_t from = front ? (range.begin > 0 ? range.begin - 1 : 0) : range.begin + t;
    const std::int32_t to = front ? range.begin + t : (range.end < store.shape.leaf_slots ? range.end : range.end - 1);
    const std::uintptr_t line = 64;
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(values + to);
    for (std::uintptr_t at = reinterpret_cast<std::uintptr_t>(values + from) & ~(line - 1); at <= last; at += line)
        prefetch_for_write(reinterpret_cast<const void *>(at));
}

template <typename Shape>
void insert_value(BasicSequenceStore<Shape> &store, std::int32_t position, std::int32_t value) {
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
    insert_on_path(store, leaf, path, t, at_end, value);
}

template <typename Shape>
bool read_values(const BasicSequenceStore<Shape> &store, std::int32_t position, std::int32_t count,
                 std::int32_t *values) {
    const std::int32_t *slots =
        position + count == store.size ? last_slots(store, count) : slots_at(store, position + store.dead, count);
    if (slots != nullptr) {
        std::memcpy(values, slots, static_cast<std::size_t>(count) * sizeof(std::int32_t));
        return true;
    }
    for (std::int32_t k = 0; k < count; ++k)
        values[k] = value_at(store, position + k);
    return false;
}

template <typename Shape>
void set_last_value(BasicSequenceStore<Shape> &store, std::int32_t value) {
    const std::int32_t leaf = store.last_leaf;
    values_of(store, leaf)[store.leaf_ranges[leaf].end - 1] = value;
}

template <typename Shape>
void append_value(BasicSequenceStore<Shape> &store, std::int32_t value) {
    LeafRange &range = store.leaf_ranges[store.last_leaf];
    if (range.end == store.shape.leaf_slots) {
        insert_value(store, store.size, value);
        return;
    }
    values_of(store, store.last_leaf)[range.end++] = value;
    std::int32_t node = store.root;
    for (std::int32_t level = 0; level < store.height; ++level) {
        InnerNode &inner = store.inner[node];
        ++inner.cumulative[inner.size - 1];
        node = inner.child[inner.size - 1];
    }
    ++store.size;
}

template <typename Shape>
void erase_first(BasicSequenceStore<Shape> &store) {
    --store.size;
    ++store.dead;
    if (store.dead < leaf_count(store, store.first_leaf))
        return;
    if (store.height == 0) {
        purge_dead(store);
        return;
    }
    drop_first_leaf(store);
}

template <typename Shape>
bool erase_first_and_repeat(BasicSequenceStore<Shape> &store, std::int32_t position, std::int32_t count,
                            std::int32_t *values, DescentHint *hint) {
    std::int32_t t = position + store.dead;
    Path path;
    const std::int32_t leaf = hint != nullptr ? descend_guided(store, t, &path, *hint) : descend(store, t, &path);
    const std::int32_t *here = values_of(store, leaf) + store.leaf_ranges[leaf].begin;
    const bool in_leaf = t >= count - 1;
    if (in_leaf)
        std::memcpy(values, here + t - (count - 1), static_cast<std::size_t>(count) * sizeof(std::int32_t));
    else
        read_values(store, position - (count - 1), count, values);
    const std::int32_t value = values[count - 1];
    --store.size;
    ++store.dead;
    if (store.dead >= leaf_count(store, store.first_leaf) && store.height > 0) {
        // The first leaf leaves the tree and the path with it.
        drop_first_leaf(store);
        insert_value(store, position, value);
        return false;
    }
    // Dead slots still count in the tree, so the path holds, and the copy goes right after the
    // value: one further on in the leaf.
    insert_on_path(store, leaf, path, t + 1, false, value);
    return in_leaf;
}

namespace {

// Copies the values under node in order, leaving out the first skip of them.
template <typename Store>
std::int32_t *copy_subtree(const Store &store, std::int32_t node, std::int32_t levels_below, std::int32_t *out,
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

template <typename Shape>
void copy_out(const BasicSequenceStore<Shape> &store, std::int32_t *values) {
    std::int32_t skip = store.dead;
    copy_subtree(store, store.root, store.height, values, skip);
}

// The program's store with its node sizes fixed, and the one whose sizes are chosen when it is
// made: the same code.
#define QUILMO_SEQUENCE_STORE(Shape)                                                                                   \
    template bool take_sequence_store(BasicSequenceStore<Shape> &, StoreBounds, Shape);                                \
    template void build_sequence_store(BasicSequenceStore<Shape> &);                                                   \
    template bool make_sequence_store(BasicSequenceStore<Shape> &, const std::int32_t *, std::int32_t, std::int32_t,   \
                                      Shape);                                                                          \
    template void release_sequence_store(BasicSequenceStore<Shape> &);                                                 \
    template std::int32_t value_at(const BasicSequenceStore<Shape> &, std::int32_t, DescentHint *);                    \
    template void set_value(BasicSequenceStore<Shape> &, std::int32_t, std::int32_t);                                  \
    template void prefetch_position(const BasicSequenceStore<Shape> &, std::int32_t, DescentHint *);                   \
    template LeafSpot leaf_spot(const BasicSequenceStore<Shape> &, std::int32_t, DescentHint *);                       \
    template void prefetch_insert(const BasicSequenceStore<Shape> &, LeafSpot);                                        \
    template bool erase_first_and_repeat(BasicSequenceStore<Shape> &, std::int32_t, std::int32_t, std::int32_t *,      \
                                         DescentHint *);                                                               \
    template void insert_value(BasicSequenceStore<Shape> &, std::int32_t, std::int32_t);                               \
    template bool read_values(const BasicSequenceStore<Shape> &, std::int32_t, std::int32_t, std::int32_t *);          \
    template void set_last_value(BasicSequenceStore<Shape> &, std::int32_t);                                           \
    template void append_value(BasicSequenceStore<Shape> &, std::int32_t);                                             \
    template void erase_first(BasicSequenceStore<Shape> &);                                                            \
    template void copy_out(const BasicSequenceStore<Shape> &, std::int32_t *);
QUILMO_SEQUENCE_STORE(ShippedShape)
QUILMO_SEQUENCE_STORE(StoreShape)
#undef QUILMO_SEQUENCE_STORE

} // namespace quilmo
