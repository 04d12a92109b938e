// The sequence store alone, at tiny node sizes, against a plain vector: the input is a program
// of operations (build for a count of inserts, erase the first value, insert, append, read,
// write, long chains of erase and insert, the shift query, a few values read in one go, the
// shift's work in one go, reads and shifts guided by the slots of an earlier descent). Tiny
// nodes reach deep trees, full left edges and freed nodes taken again within a few kilobytes of
// input.
//
// After every store operation the cheap checks run: the size, and that no node was taken fresh
// while a freed one waited. The whole tree is walked and its values compared with the model
// every walk_every operations, after every build and at the end:
// the walk costs as much as many operations, and a fault it sees stays in the tree until then.
//
// The first byte chooses the node sizes; then each operation is a byte and its arguments.
#include "query_run.hpp"
#include "quilmo_oracle.hpp"
#include "quilmo_store_check.hpp"
#include "store/shift_query.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

constexpr std::uint32_t walk_every = 32;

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

quilmo::StoreShape shape_of(std::uint32_t byte) {
    // Chunks of 4 to 11 slots, 1 to 4 of them in a leaf.
    static const std::int32_t fanouts[] = {3, 3, 4, 4, 5, 6, 8, 32};
    const std::int32_t chunk = 4 + static_cast<std::int32_t>(byte & 7);
    return {chunk * (1 + static_cast<std::int32_t>(byte >> 6)), fanouts[(byte >> 3) & 7], chunk};
}

void expect(bool holds) {
    if (!holds)
        std::abort();
}

struct Run {
    quilmo::ShapedSequenceStore store;
    quilmo::StoreShape shape;
    std::vector<std::int32_t> model;
    std::int32_t scratch = 0;
    std::int32_t most = 0;
    std::int64_t inserts_left = 0; // of the inserts and appends the store was made for
    std::int32_t next_value = 1;
    // The slots of the last recording descent, for later guided ones: mostly stale, as in a run.
    quilmo::DescentHint hint{};
    // The node the last first step of a look-ahead found, for a later second step.
    quilmo::InnerSpot below{-1, 0};
    // The walk's lists, kept from one walk to the next.
    store_check::Census census;
    std::vector<std::int32_t> copied;
    std::uint32_t since_walk = 0;

    std::int32_t size() const { return static_cast<std::int32_t>(model.size()); }

    void walk() {
        since_walk = 0;
        expect(store_check::check(store, census).empty());
        copied.resize(model.size());
        store.copy_out(copied.data());
        expect(copied == model);
    }
    // After each store operation, with what the store had taken before it.
    void done(store_check::Taken before) {
        expect(store.count() == size() && store_check::taken_in_order(store, before).empty());
        if (++since_walk >= walk_every)
            walk();
    }

    // Built where the values are loaded, for inserts as many as the store is made for.
    void build(std::int32_t count, std::int32_t room, std::int64_t inserts) {
        store = {};
        model.clear();
        below = {-1, 0}; // a node of the store released
        most = count + room;
        inserts_left = inserts;
        // A count that could outgrow the path at these sizes is refused; an empty store of the
        // same sizes stands in.
        if (!store.take({count, most, inserts}, shape)) {
            count = 0;
            most = 64;
            expect(store.take({count, most, inserts}, shape));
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
        walk();
    }
    void erase_first() {
        const store_check::Taken before = store_check::taken(store);
        store.erase_first();
        model.erase(model.begin());
        done(before);
    }
    bool may_insert() const { return size() < most && inserts_left > 0; }
    void insert(std::int32_t position) {
        const store_check::Taken before = store_check::taken(store);
        --inserts_left;
        store.insert_value(position, next_value);
        model.insert(model.begin() + position, next_value++);
        done(before);
    }
    void append() {
        const store_check::Taken before = store_check::taken(store);
        --inserts_left;
        store.append_value(next_value);
        model.push_back(next_value++);
        done(before);
    }
};

void build(Run &run, Program &program) { // count values with room for more, and for some inserts or any
    const std::int32_t count = static_cast<std::int32_t>(program.word() % 300);
    const std::int32_t room = static_cast<std::int32_t>(program.byte()) * 4;
    const std::uint32_t inserts = program.byte();
    run.build(count, room, inserts == 255 ? INT64_MAX : std::int64_t{inserts} * 8);
}

void erase_first(Run &run) {
    if (run.size() > 0)
        run.erase_first();
}

void insert(Run &run, Program &program) {
    const std::int32_t position = static_cast<std::int32_t>(program.word() % (run.size() + 1));
    if (run.may_insert())
        run.insert(position);
}

void append(Run &run) {
    if (run.may_insert())
        run.append();
}

// Odd operations guided by the kept slots, then recording their own.
void read(Run &run, Program &program, bool guided) {
    const std::int32_t n = run.size();
    const std::int32_t position = static_cast<std::int32_t>(program.word());
    if (n == 0)
        return;
    const std::int32_t at = position % n;
    expect((guided ? run.store.value_at(at, &run.hint) : run.store.value_at(at)) == run.model[at]);
    if (guided)
        run.store.prefetch_position(at, &run.hint);
}

void write(Run &run, Program &program) { // anywhere, or over the last value
    const std::int32_t n = run.size();
    const std::int32_t position = static_cast<std::int32_t>(program.word());
    if (n == 0)
        return;
    const store_check::Taken before = store_check::taken(run.store);
    if (position % 4 == 0) {
        run.store.set_last_value(-run.next_value);
        run.model.back() = -run.next_value++;
    } else {
        run.store.set_value(position % n, -run.next_value);
        run.model[position % n] = -run.next_value++;
    }
    run.done(before);
}

// Erases and inserts that keep the size: the front leaf empties again and again, its nodes are
// freed and taken by splits elsewhere. Inserts anywhere, within the first leaves, at the end
// or in the middle.
void chain(Run &run, Program &program) {
    const std::int32_t n = run.size();
    const std::uint32_t steps = (program.byte() + 1) * 4;
    const std::uint32_t mode = program.byte();
    std::uint32_t state = mode * 2654435761u + 1;
    for (std::uint32_t step = 0; step < steps && n > 0 && run.inserts_left > 0; ++step) {
        run.erase_first();
        state = state * 1103515245u + 12345u;
        const std::uint32_t live = static_cast<std::uint32_t>(n - 1);
        const std::uint32_t spread = mode % 4 == 1 ? std::min<std::uint32_t>(live, 2 * run.shape.leaf_slots) : live;
        if (mode % 4 == 2)
            run.append();
        else
            run.insert(mode % 4 == 3 ? static_cast<std::int32_t>(live / 2)
                                     : static_cast<std::int32_t>((state >> 8) % (spread + 1)));
    }
}

// The shift query against its step loop, on a copy of the model with the scratch slot last.
void shift(Run &run, Program &program, bool guided) {
    const std::int32_t n = run.size();
    const std::uint32_t raw = program.word();
    const std::int32_t x = raw >= 0xFFF0 ? (raw & 1 ? INT_MAX : INT_MIN) : static_cast<std::int32_t>(raw % (n + 4)) - 1;
    if (n >= 2) { // a shift inserts or appends once
        if (run.inserts_left == 0)
            return;
        --run.inserts_left;
    }
    run.model.push_back(run.scratch);
    quilmo_oracle::shift_steps(run.model, n, x);
    const store_check::Taken before = store_check::taken(run.store);
    quilmo::shift_query(run.store, run.scratch, x, guided ? &run.hint : nullptr);
    expect(run.scratch == run.model.back());
    run.model.pop_back();
    run.done(before);
}

// count values from position are read in one go exactly when one leaf holds them all.
void read_few(Run &run, std::int32_t position, std::int32_t count) {
    const std::int32_t leaf_end = store_check::leaf_around(run.store, position).end;
    std::int32_t values[3] = {};
    expect((run.store.read_values(position, count, values) == quilmo::Descents::one) == (position + count <= leaf_end));
    for (std::int32_t k = 0; k < count; ++k)
        expect(values[k] == run.model[position + k]);
    // The spot of the position is where the value lies; asking for the lines an insert there
    // would move changes nothing. A descent guided by the slots just found takes every one.
    const quilmo::LeafSpot spot = run.store.leaf_spot(position, &run.hint);
    expect(*run.store.slot_of(spot) == run.model[position]);
    run.store.prefetch_insert(spot);
    // The look-ahead's first two steps: the slots above the lowest inner node guide the descent.
    quilmo::DescentHint stepped{};
    if (run.below.node >= 0) {
        // From a first step some operations before: a leaf in use, or none.
        const quilmo::LeafSpot stale = run.store.leaf_spot_below(run.below, &stepped);
        expect(stale.index == INT32_MAX ||
               (stale.leaf >= 0 && stale.leaf < store_check::state_of(run.store).leaves_used && stale.index >= 0));
        run.store.prefetch_insert(stale);
    }
    run.below = run.store.prefetch_lowest_inner(position, &stepped);
    const quilmo::LeafSpot guided = run.store.leaf_spot(position, &stepped, &stepped);
    expect(guided.leaf == spot.leaf && guided.index == spot.index);
    if (run.below.node >= 0) {
        const quilmo::LeafSpot found = run.store.leaf_spot_below(run.below, &stepped);
        expect(found.leaf == spot.leaf && found.index == spot.index);
    }
    expect(run.store.value_at(position, &run.hint) == run.model[position] && run.hint.held);
}

// The shift's work on the store in one go, read values and all, against the model: one
// descent exactly where the leaf of the position holds the values read and the erase leaves
// the first leaf in the tree; guided by the kept slots or not.
void repeat(Run &run, std::int32_t position, std::int32_t count, bool guided) {
    const std::int32_t leaf_start = store_check::leaf_around(run.store, position).start;
    const std::int32_t first_live = store_check::leaf_around(run.store, 0).end;
    const bool one_go =
        position - (count - 1) >= leaf_start && (first_live > 1 || store_check::state_of(run.store).height == 0);
    std::int32_t values[3] = {};
    --run.inserts_left;
    const store_check::Taken before = store_check::taken(run.store);
    expect((run.store.erase_first_and_repeat(position, count, values, guided ? &run.hint : nullptr) ==
            quilmo::Descents::one) == one_go);
    for (std::int32_t k = 0; k < count; ++k)
        expect(values[k] == run.model[position - (count - 1) + k]);
    const std::int32_t doubled = run.model[position];
    run.model.erase(run.model.begin());
    run.model.insert(run.model.begin() + position, doubled);
    run.done(before);
}

// A few values read in one go, or the shift's work on the store in one go.
void read_few_or_repeat(Run &run, Program &program) {
    const std::int32_t n = run.size();
    const std::int32_t position = static_cast<std::int32_t>(program.word());
    const std::uint32_t how = program.byte();
    const std::int32_t count = 1 + static_cast<std::int32_t>(how % 3);
    if (n < count)
        return;
    if (!(how & 4))
        read_few(run, position % (n - count + 1), count);
    else if (run.inserts_left > 0)
        repeat(run, count - 1 + position % (n - count + 1), count, how & 8);
}

void step(Run &run, Program &program, std::uint32_t op) {
    switch (program.byte() % 9) {
    case 0:
        return build(run, program);
    case 1:
        return erase_first(run);
    case 2:
        return insert(run, program);
    case 3:
        return append(run);
    case 4:
        return read(run, program, op & 1);
    case 5:
        return write(run, program);
    case 6:
        return chain(run, program);
    case 7:
        return shift(run, program, op & 1);
    default:
        return read_few_or_repeat(run, program);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    Program program{data, size};
    Run run;
    run.shape = shape_of(program.byte());
    run.build(0, 64, INT64_MAX);
    for (std::uint32_t op = 1; !program.done(); ++op)
        step(run, program, op);
    run.walk();
    run.store = {};
    return 0;
}
