// A sequence of 32-bit values with reads, writes and inserts by position in O(log n) and an
// erase of the first value in O(1): a counted B+-tree. Leaves hold up to leaf_slots values with
// free room at both ends, so an insert moves the shorter side; inner nodes hold cumulative
// counts of their children. Erased front values stay as dead slots in the first leaf until
// all of it is dead. All storage is obtained at once, sized from the count of values: the
// count never changes by more than one between an erase and an insert, so nothing is
// allocated afterwards.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quilmo {

inline constexpr std::int32_t leaf_slots = 512;
inline constexpr std::int32_t inner_fanout = 32;
inline constexpr std::int32_t max_tree_height = 12;

struct LeafRange {
    std::uint16_t begin; // first used slot
    std::uint16_t end;   // one past the last used slot
};

struct InnerNode {
    // cumulative[i]: values under children 0 to i; INT32_MAX past the last child, so a search
    // can always scan the whole node.
    std::int32_t cumulative[inner_fanout];
    std::int32_t child[inner_fanout];
    std::int32_t size;
};

struct SequenceStore {
    std::int32_t *leaf_values = nullptr; // leaf_slots values per leaf
    LeafRange *leaf_ranges = nullptr;
    InnerNode *inner = nullptr;
    std::int32_t leaf_capacity = 0;
    std::int32_t inner_capacity = 0;
    // Never-used nodes are taken in order, so memory that is never needed is never touched;
    // freed ones are chained through their first word and taken first.
    std::int32_t leaves_used = 0;
    std::int32_t inner_used = 0;
    std::int32_t free_leaf = -1;
    std::int32_t free_inner = -1;
    std::int32_t root = 0;
    std::int32_t height = 0;     // inner levels above the leaves; 0 when the root is a leaf
    std::int32_t first_leaf = 0; // holds the dead slots
    std::int32_t dead = 0;       // erased values still at the front of the first leaf
    std::int32_t size = 0;       // values in the sequence
    void *block = nullptr;
};

// Bytes that make_sequence_store obtains for a sequence that never holds more than
// most_values values (0 when that cannot be expressed in a size_t).
std::size_t sequence_store_bytes(std::int32_t most_values);

// Obtains storage for at most most_values values and fills it with values[0] to
// values[count - 1]. False (and nothing held) when the storage cannot be obtained.
bool make_sequence_store(SequenceStore &store, const std::int32_t *values, std::int32_t count,
                         std::int32_t most_values);
void release_sequence_store(SequenceStore &store);

// position 0 to size - 1.
std::int32_t value_at(const SequenceStore &store, std::int32_t position);
void set_value(SequenceStore &store, std::int32_t position, std::int32_t value);
// Asks the memory for the leaf of position ahead of its use.
void prefetch_position(const SequenceStore &store, std::int32_t position);

inline void prefetch_memory(const void *address) {
#if defined(__GNUC__)
    __builtin_prefetch(address);
#else
    static_cast<void>(address);
#endif
}

// position 0 to size: value becomes the value at position, the ones from there on move up.
// The store must not grow beyond the most_values it was made for.
void insert_value(SequenceStore &store, std::int32_t position, std::int32_t value);
// The slot of the last value when the last count values (count <= size) all lie in the last
// leaf, so that they can be read and written in place; nullptr otherwise. The slots stay
// where they are through an erase_first that leaves them in the sequence.
std::int32_t *last_slots(SequenceStore &store, std::int32_t count);
// The slot of position when it and the count - 1 values after it lie in one leaf; nullptr
// otherwise.
const std::int32_t *slots_at(const SequenceStore &store, std::int32_t position, std::int32_t count);
// insert_value at position size, without a search.
void append_value(SequenceStore &store, std::int32_t value);

// The value at position 1 becomes the first; size must be at least 1.
void erase_first(SequenceStore &store);

// Writes the whole sequence to values (size values).
void copy_out(const SequenceStore &store, std::int32_t *values);

} // namespace quilmo
