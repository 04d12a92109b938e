// The sequence store alone, at tiny node sizes, against a plain vector: the input is a program
// of operations (build for a count of inserts, erase the first value, insert, append, read,
// write, long chains of erase and insert, the shift query, a few values read in one go, the
// shift's work in one go, reads and shifts guided by the slots of an earlier descent), and the
// whole tree is checked after each. Tiny nodes reach deep
// trees, full left edges and freed nodes taken again within a few kilobytes of input.
//
// The first byte chooses the node sizes; then each operation is a byte and its arguments.
#include "query_run.hpp"
#include "quilmo_oracle.hpp"
#include "quilmo_store_check.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

struct Program {
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at = 0;

    bool done() const { return at >= size; }
    std::uint32_t byte() { return at < size ? data[at++] : 0; }
    std::uint32_t word() {
        std::uint32_t low = byte();
        return low | byte() << 8;
    }
};

struct Run {
    quilmo::ShapedSequenceStore store;
    std::vector<std::int32_t> model;
    std::int32_t scratch = 0;
    std::int32_t most = 0;
    std::int64_t inserts_left = 0; // of the inserts and appends the store was made for
    std::int32_t next_value = 1;
    store_check::Watch watch;
    // The slots of the last recording descent, for later guided ones: mostly stale, as in a run.
    quilmo::DescentHint hint{};

    std::int32_t size() const { return static_cast<std::int32_t>(model.size()); }

    // The whole tree is walked after every operation that takes, frees or moves a node (when
    // a stale count would first matter) and after every eighth of the others.
    std::int32_t layout[7] = {};
    std::uint32_t unchanged = 0;
    void check(bool always = false) {
        const std::int32_t now[7] = {store.leaves_used, store.inner_used, store.free_leaf, store.free_inner,
                                     store.height,      store.root,       store.first_leaf};
        if (!always && std::equal(now, now + 7, layout) && ++unchanged % 8 != 0)
            return;
        std::copy(now, now + 7, layout);
        if (!watch(store).empty())
            std::abort();
    }
    void check_contents() {
        std::vector<std::int32_t> copied(model.size());
        store.copy_out(copied.data());
        if (copied != model || store.size != size())
            std::abort();
    }
    // Built where the values are loaded, for inserts as many as the store is made for.
    void build(quilmo::StoreShape shape, std::int32_t count, std::int32_t room, std::int64_t inserts) {
        store.release();
        model.clear();
        most = count + room;
        inserts_left = inserts;
        // A count that could outgrow the path at these sizes is refused; an empty store of the
        // same sizes stands in.
        if (!store.take({count, most, inserts}, shape)) {
            count = 0;
            most = 64;
            if (!store.take({count, most, inserts}, shape))
                std::abort();
        }
        const std::span<std::int32_t> loaded = store.load([&](std::int32_t *values, std::int32_t loading) {
            for (std::int32_t i = 0; i < loading; ++i) {
                model.push_back(next_value++);
                values[i] = model.back();
            }
        });
        // The slot past the values, where the program keeps its scratch value until the build.
        loaded.back() = -next_value;
        store.build();
        watch = {};
        check(true);
    }
    void erase_first() {
        store.erase_first();
        model.erase(model.begin());
    }
    bool may_insert() const { return size() < most && inserts_left > 0; }
    void insert(std::int32_t position) {
        --inserts_left;
        store.insert_value(position, next_value);
        model.insert(model.begin() + position, next_value++);
    }
    void append() {
        --inserts_left;
        store.append_value(next_value);
        model.push_back(next_value++);
    }
};

// count values from position are read in one go exactly when one leaf holds them all.
void check_read(Run &run, std::int32_t position, std::int32_t count) {
    run.check(true);
    const std::vector<std::int32_t> &ends = run.watch.census.leaf_ends;
    const std::int32_t leaf_end = *std::upper_bound(ends.begin(), ends.end(), position);
    std::int32_t read[3] = {};
    if (run.store.read_values(position, count, read) != (position + count <= leaf_end))
        std::abort();
    for (std::int32_t k = 0; k < count; ++k)
        if (read[k] != run.model[position + k])
            std::abort();
    // The spot of the position is where the value lies; asking for the lines an insert there
    // would move changes nothing. A descent guided by the slots just found takes every one.
    const quilmo::LeafSpot spot = run.store.leaf_spot(position, &run.hint);
    if (*run.store.slot_of(spot) != run.model[position])
        std::abort();
    run.store.prefetch_insert(spot);
    if (run.store.value_at(position, &run.hint) != run.model[position] || !run.hint.held)
        std::abort();
}

// The shift's work on the store in one go, read values and all, against the model: one
// descent exactly where the leaf of the position holds the values read and the erase leaves
// the first leaf in the tree; guided by the kept slots or not.
void check_repeat(Run &run, std::int32_t position, std::int32_t count, bool guided) {
    run.check(true);
    const std::vector<std::int32_t> &ends = run.watch.census.leaf_ends;
    const auto holding = std::upper_bound(ends.begin(), ends.end(), position);
    const std::int32_t leaf_start = holding == ends.begin() ? 0 : *(holding - 1);
    const bool one_go = position - (count - 1) >= leaf_start && (ends.front() > 1 || run.store.height == 0);
    std::int32_t read[3] = {};
    --run.inserts_left;
    if (run.store.erase_first_and_repeat(position, count, read, guided ? &run.hint : nullptr) != one_go)
        std::abort();
    for (std::int32_t k = 0; k < count; ++k)
        if (read[k] != run.model[position - (count - 1) + k])
            std::abort();
    const std::int32_t doubled = run.model[position];
    run.model.erase(run.model.begin());
    run.model.insert(run.model.begin() + position, doubled);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Program program{data, size};
    const std::uint32_t first = program.byte();
    static const std::int32_t fanouts[] = {3, 3, 4, 4, 5, 6, 8, 32};
    // Chunks of 4 to 11 slots, 1 to 4 of them in a leaf.
    const std::int32_t chunk = 4 + static_cast<std::int32_t>(first & 7);
    const quilmo::StoreShape shape{chunk * (1 + static_cast<std::int32_t>(first >> 6)), fanouts[(first >> 3) & 7],
                                   chunk};
    Run run;
    run.build(shape, 0, 64, INT64_MAX);
    for (std::uint32_t op = 1; !program.done(); ++op) {
        const std::int32_t n = run.size();
        switch (program.byte() % 9) {
        case 0: { // build count values with room for more, and for some inserts or any
            const std::int32_t count = static_cast<std::int32_t>(program.word() % 300);
            const std::int32_t room = static_cast<std::int32_t>(program.byte()) * 4;
            const std::uint32_t inserts = program.byte();
            run.build(shape, count, room, inserts == 255 ? INT64_MAX : std::int64_t{inserts} * 8);
            break;
        }
        case 1:
            if (n > 0)
                run.erase_first();
            break;
        case 2: {
            const std::int32_t position = static_cast<std::int32_t>(program.word() % (n + 1));
            if (run.may_insert())
                run.insert(position);
            break;
        }
        case 3:
            if (run.may_insert())
                run.append();
            break;
        case 4: {
            const std::int32_t position = static_cast<std::int32_t>(program.word());
            if (n == 0)
                break;
            // Odd ones guided by the kept slots, then recording their own.
            const bool guided = op & 1;
            if ((guided ? run.store.value_at(position % n, &run.hint) : run.store.value_at(position % n)) !=
                run.model[position % n])
                std::abort();
            if (guided)
                run.store.prefetch_position(position % n, &run.hint);
            break;
        }
        case 5: { // a write anywhere, or over the last value
            const std::int32_t position = static_cast<std::int32_t>(program.word());
            if (n > 0 && position % 4 == 0) {
                run.store.set_last_value(-run.next_value);
                run.model.back() = -run.next_value++;
            } else if (n > 0) {
                run.store.set_value(position % n, -run.next_value);
                run.model[position % n] = -run.next_value++;
            }
            break;
        }
        case 6: { // a chain of erases and inserts that keeps the size: the front leaf empties again
                  // and again, its nodes are freed and taken by splits elsewhere
            const std::uint32_t steps = (program.byte() + 1) * 4;
            const std::uint32_t mode = program.byte();
            std::uint32_t state = mode * 2654435761u + 1;
            for (std::uint32_t step = 0; step < steps && n > 0 && run.inserts_left > 0; ++step) {
                run.erase_first();
                state = state * 1103515245u + 12345u;
                const std::uint32_t live = static_cast<std::uint32_t>(n - 1);
                const std::uint32_t spread = mode % 4 == 1 ? std::min<std::uint32_t>(live, 2 * shape.leaf_slots) : live;
                if (mode % 4 == 2)
                    run.append();
                else
                    run.insert(mode % 4 == 3 ? static_cast<std::int32_t>(live / 2)
                                             : static_cast<std::int32_t>((state >> 8) % (spread + 1)));
                run.check();
            }
            break;
        }
        case 7: { // the shift query against the step loop
            const std::uint32_t raw = program.word();
            const std::int32_t x =
                raw >= 0xFFF0 ? (raw & 1 ? INT_MAX : INT_MIN) : static_cast<std::int32_t>(raw % (n + 4)) - 1;
            if (n >= 2) { // a shift inserts or appends once
                if (run.inserts_left == 0)
                    break;
                --run.inserts_left;
            }
            std::vector<std::int32_t> literal = run.model;
            literal.push_back(run.scratch);
            quilmo_oracle::shift_steps(literal, n, x);
            if (op & 1)
                quilmo::shift_query(run.store, run.scratch, x, &run.hint);
            else
                quilmo::shift_query(run.store, run.scratch, x);
            if (run.scratch != literal.back())
                std::abort();
            literal.pop_back();
            run.model = literal;
            break;
        }
        case 8: { // a few values read in one go, or the shift's work on the store in one go
            const std::int32_t position = static_cast<std::int32_t>(program.word());
            const std::uint32_t how = program.byte();
            const std::int32_t count = 1 + static_cast<std::int32_t>(how % 3);
            if (how & 4) {
                if (n >= count && run.inserts_left > 0)
                    check_repeat(run, count - 1 + position % (n - count + 1), count, how & 8);
            } else if (n >= count) {
                check_read(run, position % (n - count + 1), count);
            }
            break;
        }
        }
        run.check();
        if (op % 64 == 0)
            run.check_contents();
    }
    run.check_contents();
    run.store.release();
    return 0;
}
