// The slots as the query loop sees them: the plain slots (the reference) and the tree,
// in chunked or whole leaves, with one face. Before query q runs, look_ahead(queries, q) asks
// the memory for what a query some queries on will touch and takes the later steps of what was
// asked for before; shift(q, x) runs shift query q; value(q, slot) reads slot 0 to n (n the
// scratch slot) for report query q. Only the store module makes them (shift_store.hpp).
#pragma once

#include "query_list.hpp"
#include "sequence_store.hpp"
#include "shift_query.hpp"
#include "tuning.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>

namespace quilmo {

// The query list is known in full, so the slot that a query a few queries on will read is
// asked for early (the queries in between may move it a little; that costs only time).
template <std::int32_t Ahead, typename QuerySlots>
inline void ask_ahead(QuerySlots &slots, const QueryList &queries, std::int32_t q) {
    slots.ask_further(q);
    if (q + Ahead < queries.count) {
        // A report reads slot p-1; a shift of x steps inside the store starts at slot x-1.
        const QueryKind kind = queries.kind(q + Ahead);
        const std::int32_t argument = queries.argument(q + Ahead);
        if ((kind == QueryKind::report || kind == QueryKind::shift) && argument >= 1 && argument <= queries.value_count)
            slots.prefetch(q + Ahead, argument - 1, kind == QueryKind::shift);
    }
}

class PlainSlots {
public:
    PlainSlots(std::int32_t *slots, std::int32_t n) : slots(slots), n(n) {}
    void look_ahead(const QueryList &queries, std::int32_t q) {
        ask_ahead<tuning::plain_look_ahead>(*this, queries, q);
    }
    void shift(std::int32_t, std::int32_t x) { shift_query(slots, n, x); }
    std::int32_t value(std::int32_t, std::int32_t slot) const { return slots[slot]; }

private:
    template <std::int32_t, typename QuerySlots>
    friend void ask_ahead(QuerySlots &, const QueryList &, std::int32_t);
    void ask_further(std::int32_t) const {}
    void prefetch(std::int32_t, std::int32_t slot, bool) const { prefetch_memory(slots + slot); }

    std::int32_t *slots;
    std::int32_t n;
};

template <typename Store>
class TreeSlots {
public:
    TreeSlots(Store &store, std::int32_t scratch) : store(store), scratch(scratch) {
        for (std::int32_t &leaf : recent)
            leaf = -1;
    }
    void look_ahead(const QueryList &queries, std::int32_t q) { ask_ahead<look_ahead_queries>(*this, queries, q); }
    void shift(std::int32_t q, std::int32_t x) {
        descents_guessed_right += shift_query(store, scratch, x, &hint_of(q)) == Guess::held;
        if constexpr (chunked)
            erased += x != 0;
    }
    std::int32_t value(std::int32_t q, std::int32_t slot) {
        if (slot >= store.count())
            return scratch;
        DescentHint &hint = hint_of(q);
        const std::int32_t value = store.value_at(slot, &hint);
        descents_guessed_right += hint.held;
        return value;
    }
    // Counted here, in the value the loop works on, and handed to the run's counts at the end:
    // through a reference each query would take a load more.
    std::int64_t guessed_right() const { return descents_guessed_right; }

private:
    template <std::int32_t, typename QuerySlots>
    friend void ask_ahead(QuerySlots &, const QueryList &, std::int32_t);

    // In a store of chunked leaves that has outgrown the caches, nearly every cache line a query
    // needs is a miss, and a cache line can be asked for only once the one that points to it is
    // at hand; a load that waits for memory holds up the queries that run meanwhile. So a
    // query's cache lines are asked for in three steps, each half as far ahead as the one
    // before: the lowest inner node above its position (found through the levels above, which
    // stay in the caches), its leaf's chunk ranges (by a search of that node alone), then the
    // values they point to. Whole leaves have ranges of 4 bytes and inner nodes that stay in
    // the caches: one step.
    static constexpr bool chunked = Store::Ranges::chunks > 1;
    static constexpr std::int32_t look_ahead_queries = chunked ? tuning::chunked_look_ahead : tuning::whole_look_ahead;
    static constexpr std::int32_t leaf_step = tuning::leaf_step;
    static constexpr std::int32_t values_step = tuning::values_step;
    // The slots of each look-ahead descent, by query, until the query's own descent takes them
    // as its guess, and the steps still to take: room for the queries asked for and not yet
    // run, and the one that runs.
    static constexpr std::int32_t ring = std::bit_ceil(2u * look_ahead_queries);
    static_assert(look_ahead_queries <= ring / 2);

    enum class Next : std::uint8_t { nothing, leaf, values };
    struct Asked {
        InnerSpot below; // the lowest inner node above where its work starts, and the index there
        LeafSpot spot;   // its leaf and index there, once found
        bool shift;
        Next next;           // the step still to take
        std::int64_t erased; // the erases run before its first step
    };

    DescentHint &hint_of(std::int32_t q) { return hints[q & (ring - 1)]; }
    Asked &ahead_of(std::int32_t q) { return ahead[q & (ring - 1)]; }
    // Before query q runs: the later steps for the queries asked for before, whose cache lines
    // should be at hand by now.
    void ask_further(std::int32_t q) {
        if constexpr (chunked) {
            find_leaf(q + leaf_step);
            ask_for_values(q + values_step);
        }
    }
    void prefetch(std::int32_t q, std::int32_t slot, bool shift) {
        DescentHint &hint = hint_of(q);
        if (store.count() < tuning::prefetch_whole_insert_from || slot + 1 >= store.count()) {
            store.prefetch_position(slot, &hint);
            return;
        }
        // A shift of x steps inserts at x, behind slot x - 1.
        const std::int32_t start = shift ? slot + 1 : slot;
        if constexpr (chunked) {
            ahead_of(q) = {store.prefetch_lowest_inner(start, &hint), {}, shift, Next::leaf, erased};
        } else {
            ask_for(store.leaf_spot(start, &hint), shift, hint);
        }
    }
    void find_leaf(std::int32_t q) {
        Asked &asked = ahead_of(q);
        if (asked.next != Next::leaf)
            return;
        // From the node the first step found, with the erases since then.
        const InnerSpot below = {asked.below.node,
                                 asked.below.index + static_cast<std::int32_t>(erased - asked.erased)};
        asked.spot = store.leaf_spot_below(below, &hint_of(q));
        asked.next = Next::values;
        store.prefetch_chunks(asked.spot.leaf);
    }
    void ask_for_values(std::int32_t q) {
        Asked &asked = ahead_of(q);
        if (asked.next != Next::values)
            return;
        asked.next = Next::nothing;
        ask_for(asked.spot, asked.shift, hint_of(q));
    }
    void ask_for(LeafSpot spot, bool shift, DescentHint &hint) {
        if (!shift) {
            store.prefetch_spot(spot, &hint);
            return;
        }
        std::int32_t &asked_here = recent[spot.leaf & (tuning::recent_leaves - 1)];
        if (asked_here != spot.leaf)
            store.prefetch_insert(spot, &hint);
        asked_here = spot.leaf;
    }

    Store &store;
    std::int32_t scratch;
    // The leaves whose cache lines were asked for lately, by the low bits of their number:
    // shifts that keep to a few leaves (to one spot, or near the front) find them at hand.
    std::int32_t recent[tuning::recent_leaves];
    DescentHint hints[ring] = {};
    Asked ahead[ring] = {};
    std::int64_t descents_guessed_right = 0;
    // The erases that the shifts run so far made, in a chunked store: each moves every position
    // one further into the tree, past the erased slot, so a step takes those since the step
    // before into account.
    std::int64_t erased = 0;
};

} // namespace quilmo
