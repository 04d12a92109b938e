// The store module's face for the run: where a run's values lie, and the slots the queries run
// on. The run takes the storage, reads the values into it and reads the query list; the store
// then decides the rest by itself (the plain slots or the tree, chunked or whole leaves, the
// tree taken again where the input held more pairs than its length said) and hands the query
// loop the slots it chose. Everything it holds is its own and goes with it.
#pragma once

#include "look_ahead.hpp"
#include "query_list.hpp"
#include "sequence_store.hpp"
#include "slots.hpp"
#include "store_counts.hpp"

#include <cstdint>

namespace quilmo {

// What prepare made of the store.
enum class Prepared : std::uint8_t {
    plain,                    // no shift wants the tree: the plain slots, where the values lie
    tree,                     // the tree, built
    plain_for_want_of_memory, // shifts want the tree, but its storage cannot be had
};

class ShiftStore {
public:
    // Storage for value_count values and the scratch slot after them in the front of a tree's
    // leaves, for up to inserts shifts (one for each query pair there is room for). False, and
    // nothing held, when it cannot be had.
    bool take_tree(std::int32_t value_count, std::int64_t inserts);
    // Plain slots that hold value_count values and the scratch slot, read there already.
    void take_plain(Slots values, std::int32_t value_count);
    // Where the values are read after take_tree: value_count slots and the scratch slot, all 0.
    std::int32_t *values() const { return values_; }

    // Makes the store for the query list read; the values must have been read.
    Prepared prepare(QueryList queries);
    // Runs answer(slots) once, with the slots prepare chose (PlainSlots or TreeSlots, whose face
    // is in look_ahead.hpp: look_ahead(queries, q), shift(q, x), value(q, slot)); the counts of
    // its fast ways then go to counts.
    template <typename Answer>
    void answer(Answer &&answer, StoreCounts &counts);

private:
    void take_tree_again(std::int32_t pairs);
    template <typename Store, typename Answer>
    void answer_on_tree(Store &store, Answer &&answer, StoreCounts &counts);

    SequenceStore tree_;   // taken, or built in chunked leaves
    WholeLeafStore whole_; // built in whole leaves, in the memory tree_ was taken with
    Slots plain_;
    std::int32_t *values_ = nullptr; // the values and the scratch slot, in tree_ or plain_
    std::int32_t value_count_ = 0;
    std::int64_t tree_inserts_ = 0; // the inserts tree_ was taken for; 0 without one
    std::int32_t scratch_ = 0;      // the scratch slot, kept apart from the tree once it is built
    enum class Layout : std::uint8_t { plain, chunked, whole } layout_ = Layout::plain;
};

template <typename Store, typename Answer>
void ShiftStore::answer_on_tree(Store &store, Answer &&answer, StoreCounts &counts) {
    TreeSlots<Store> slots{store, scratch_};
    answer(slots);
    counts.descents_guessed_right = slots.guessed_right();
}

template <typename Answer>
void ShiftStore::answer(Answer &&answer, StoreCounts &counts) {
    counts.chunked_leaves = layout_ == Layout::chunked;
    if (layout_ == Layout::chunked) {
        answer_on_tree(tree_, answer, counts);
    } else if (layout_ == Layout::whole) {
        answer_on_tree(whole_, answer, counts);
    } else {
        PlainSlots slots{values_, value_count_};
        answer(slots);
    }
}

} // namespace quilmo
