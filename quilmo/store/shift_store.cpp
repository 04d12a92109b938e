#include "shift_store.hpp"

#include <cstring>
#include <utility>

namespace quilmo {
namespace {

bool any_shift(const QueryList &queries) {
    for (std::int32_t q = 0; q < queries.count; ++q)
        if (queries.kind(q) == QueryKind::shift && queries.argument(q) != 0)
            return true;
    return false;
}

// Whether most of the first shifts start more than a leaf from the shift before, judged on
// the first sampled queries.
bool shifts_spread(const QueryList &queries) {
    const std::int32_t n = queries.value_count;
    const std::int32_t last = queries.count < tuning::sampled_queries ? queries.count : tuning::sampled_queries;
    std::int64_t previous = -1;
    std::int32_t shifts = 0, far = 0;
    for (std::int32_t q = 0; q < last; ++q) {
        if (queries.kind(q) != QueryKind::shift || queries.argument(q) < 1)
            continue;
        // A shift of more than n steps takes n.
        const std::int64_t start = queries.argument(q) < n ? queries.argument(q) : n;
        far += previous >= 0 && (start - previous >= leaf_slots || previous - start >= leaf_slots);
        shifts += previous >= 0;
        previous = start;
    }
    return far > shifts / 2;
}

} // namespace

bool ShiftStore::take_tree(std::int32_t value_count, std::int64_t inserts) {
    *this = ShiftStore{};
    if (!tree_.take(StoreBounds{value_count, value_count, inserts}))
        return false;
    values_ = tree_.load([](std::int32_t *, std::int32_t) {}).data();
    value_count_ = value_count;
    tree_inserts_ = inserts;
    return true;
}

void ShiftStore::take_plain(Slots values, std::int32_t value_count) {
    *this = ShiftStore{};
    plain_ = std::move(values);
    values_ = plain_.get();
    value_count_ = value_count;
}

// Where the input held more than its length said, the values may lie in plain slots, or the
// tree taken before the reads may be too small for the inserts of the pairs read: the tree is
// taken again, and the values (with the scratch slot) loaded into it from where they lie.
// Without the memory for it the values stay where they are, as plain slots.
void ShiftStore::take_tree_again(std::int32_t pairs) {
    const std::int32_t n = value_count_;
    SequenceStore larger;
    if (!larger.take(StoreBounds{n, n, pairs})) {
        tree_inserts_ = 0;
        return;
    }
    const std::int32_t *values = values_;
    std::int32_t *loaded = larger
                               .load([values](std::int32_t *into, std::int32_t count) {
                                   std::memcpy(into, values, static_cast<std::size_t>(count) * sizeof(std::int32_t));
                               })
                               .data();
    loaded[n] = values[n];
    tree_ = std::move(larger);
    plain_.reset();
    values_ = loaded;
    tree_inserts_ = pairs;
}

// The tree pays off only for shift queries, and whether there are any is known only once the
// pairs are read; so the values were read into the front of its leaves, to become the tree
// there if shifts come, never a second copy.
Prepared ShiftStore::prepare(QueryList queries) {
    const std::int32_t n = value_count_;
    layout_ = Layout::plain;
    if (n <= 0 || !any_shift(queries))
        return Prepared::plain;
    if (tree_inserts_ < queries.count)
        take_tree_again(queries.count);
    if (tree_inserts_ == 0)
        return Prepared::plain_for_want_of_memory;
    scratch_ = values_[n];
    const bool chunked =
        n >= tuning::chunked_leaves_from || (n >= tuning::spread_chunks_from && shifts_spread(queries));
    if (chunked) {
        tree_.build();
        layout_ = Layout::chunked;
    } else {
        whole_ = with_whole_leaves(std::move(tree_));
        whole_.build();
        layout_ = Layout::whole;
    }
    return Prepared::tree;
}

} // namespace quilmo
