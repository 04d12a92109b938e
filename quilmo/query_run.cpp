#include "query_run.hpp"

#include "number_reader.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quilmo {
namespace {

// The first number of a query pair. Any other kind does nothing.
enum class QueryKind : std::int32_t { shift = 1, report = 2 };

struct FreeDeleter {
    void operator()(void *block) const { std::free(block); }
};
using Slots = std::unique_ptr<std::int32_t[], FreeDeleter>;

// calloc leaves the zero pages to the system, so slots that are never written cost nothing.
Slots obtain_slots(std::uint64_t count) {
    if (count > SIZE_MAX / sizeof(std::int32_t))
        return nullptr;
    std::size_t size = static_cast<std::size_t>(count == 0 ? 1 : count);
    return Slots(static_cast<std::int32_t *>(std::calloc(size, sizeof(std::int32_t))));
}

struct ReportWriter {
    ByteSink sink;
    char *buffer; // report_buffer_size bytes
    std::size_t used = 0;
    bool failed = false;
};

void write_out(ReportWriter &writer) {
    if (writer.used != 0 && !writer.failed && !writer.sink.write(writer.sink.context, writer.buffer, writer.used))
        writer.failed = true;
    writer.used = 0;
}

void append(ReportWriter &writer, const char *bytes, std::size_t size) {
    while (size != 0) {
        std::size_t room = report_buffer_size - writer.used;
        std::size_t part = size < room ? size : room;
        std::memcpy(writer.buffer + writer.used, bytes, part);
        writer.used += part;
        bytes += part;
        size -= part;
        if (writer.used == report_buffer_size)
            write_out(writer);
    }
}

void report_value(ReportWriter &writer, std::int32_t value) {
    constexpr std::size_t longest = 12; // "-2147483648 "
    if (report_buffer_size - writer.used >= longest) {
        char *end = std::to_chars(writer.buffer + writer.used, writer.buffer + report_buffer_size, value).ptr;
        *end++ = ' ';
        writer.used = static_cast<std::size_t>(end - writer.buffer);
        return;
    }
    // Near the end of the buffer the text is split so that every piece but the last is full.
    char text[16];
    char *end = std::to_chars(text, text + sizeof text - 1, value).ptr;
    *end++ = ' ';
    append(writer, text, static_cast<std::size_t>(end - text));
}

// Report queries whose position lies outside the store: how many, and the first of them.
struct OutOfRangeReports {
    std::int64_t count = 0;
    std::int32_t first = 0;
};

// The slots as the queries see them, in two forms with the same four operations: shift(q, x)
// runs shift query q, value(q, slot) reads slot 0 to n (n the scratch slot) for report query q,
// prefetch(q, slot, shift) asks the memory for what query q, a report of the slot or a shift
// whose work starts there, will touch, and ask_further(q), before query q runs, takes the later
// steps of what was asked for before. look_ahead says how many queries ahead prefetch pays,
// measured best at 10^6 and 10^7 values.
struct PlainSlots {
    static constexpr std::int32_t look_ahead = 16;
    std::int32_t *slots;
    std::int32_t n;

    void shift(std::int32_t, std::int32_t x) { shift_query(slots, n, x); }
    std::int32_t value(std::int32_t, std::int32_t slot) const { return slots[slot]; }
    void ask_further(std::int32_t) const {}
    void prefetch(std::int32_t, std::int32_t slot, bool) const { prefetch_memory(slots + slot); }
};

// From about 2^22 values on (16 MiB of values, over 20 MiB of leaves) the leaves outgrow the
// caches, and every line that the insert of a shift moves is a miss of its own unless it is
// asked for early; below, the lines are mostly at hand and asking costs more than it brings
// (measured: 5% more time at 4 * 10^6 values, 10% less at 5 * 10^6, 15% less at 10^7).
inline constexpr std::int32_t prefetch_whole_insert_from = 1 << 22;

template <typename Store>
struct TreeSlots {
    // In a store of chunked leaves that has outgrown the caches, nearly every line a query
    // needs is a miss, and a line can be asked for only once the line that points to it is at
    // hand; a load that waits for memory holds up the queries that run meanwhile. So a query's
    // lines are asked for in three steps, each half as far ahead as the one before: the lowest
    // inner node above its position look_ahead queries ahead (found through the levels above,
    // which stay in the caches), its leaf's line of chunk ends leaf_step ahead (by a search of
    // that node alone), then the values that line points to values_step ahead. Nearer steps
    // leave the lines less time to be pushed out again (measured with uniform shifts, runs
    // taking turns on one core: 12, 6 and 3 take 0.91 to 0.95 of the shift time of 16, 8 and 4
    // at 2 * 10^7 values and 0.96 at 10^8; 8, 4 and 2 and 24, 12 and 6 do worse). Whole leaves
    // have lines of 4 bytes and inner nodes that stay in the caches: one step, eight queries
    // ahead.
    static constexpr bool chunked = Store::Line::chunks > 1;
    static constexpr std::int32_t look_ahead = chunked ? 12 : 8;
    static constexpr std::int32_t leaf_step = 6;
    static constexpr std::int32_t values_step = 3;
    enum class Next : std::uint8_t { nothing, leaf, values };
    struct Asked {
        InnerSpot below; // the lowest inner node above where its work starts, and the index there
        LeafSpot spot;   // its leaf and index there, once found
        bool shift;
        Next next;           // the step still to take
        std::int64_t erased; // the erases run before its first step
    };
    Store &store;
    std::int32_t scratch;
    // The leaves whose lines were asked for lately, by the low bits of their number: shifts that
    // keep to a few leaves (to one spot, or near the front) find their lines at hand.
    std::int32_t asked[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    // The slots of each look-ahead descent, by query, until the query's own descent takes them
    // as its guess, and the steps still to take: room for the queries asked for and not yet
    // run, and the one that runs.
    static constexpr std::int32_t ring = std::bit_ceil(2u * look_ahead);
    DescentHint hints[ring] = {};
    Asked ahead[ring] = {};

    // Counted here, in the value the loop works on, and handed to the run's counts at the end:
    // through a reference each query would take a load more.
    std::int64_t descents_guessed_right = 0;
    // The erases that the shifts run so far made, in a chunked store: each moves every position
    // one further into the tree, past the erased slot, so a step takes those since the step
    // before into account.
    std::int64_t erased = 0;

    DescentHint &hint_of(std::int32_t q) { return hints[q & (ring - 1)]; }
    Asked &ahead_of(std::int32_t q) { return ahead[q & (ring - 1)]; }
    void shift(std::int32_t q, std::int32_t x) {
        descents_guessed_right += shift_query(store, scratch, x, &hint_of(q));
        if constexpr (chunked)
            erased += x != 0;
    }
    std::int32_t value(std::int32_t q, std::int32_t slot) {
        if (slot >= store.size)
            return scratch;
        DescentHint &hint = hint_of(q);
        const std::int32_t value = store.value_at(slot, &hint);
        descents_guessed_right += hint.held;
        return value;
    }
    // Before query q runs: the later steps for the queries asked for before, whose lines
    // should be at hand by now.
    void ask_further(std::int32_t q) {
        if constexpr (chunked) {
            find_leaf(q + leaf_step);
            ask_for_values(q + values_step);
        }
    }
    void prefetch(std::int32_t q, std::int32_t slot, bool shift) {
        DescentHint &hint = hint_of(q);
        if (store.size < prefetch_whole_insert_from || slot + 1 >= store.size) {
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
        std::int32_t &asked_here = asked[spot.leaf & 7];
        if (asked_here != spot.leaf)
            store.prefetch_insert(spot, &hint);
        asked_here = spot.leaf;
    }
};

// The query list is known in full, so the slot that a query a few queries on will read is
// asked for early (the queries in between may move it a little; that costs only time).
template <typename Slots>
void apply_queries(const std::int32_t *pairs, std::int32_t count, std::int32_t n, Slots &slots, ReportWriter &writer,
                   OutOfRangeReports &out_of_range) {
    for (std::int32_t q = 0; q < count; ++q) {
        slots.ask_further(q);
        if (q + Slots::look_ahead < count) {
            const std::size_t ahead = 2 * static_cast<std::size_t>(q + Slots::look_ahead);
            // A report reads slot p-1; a shift of x steps inside the store starts at slot x-1.
            const auto kind = static_cast<QueryKind>(pairs[ahead]);
            const std::int32_t argument = pairs[ahead + 1];
            if ((kind == QueryKind::report || kind == QueryKind::shift) && argument >= 1 && argument <= n)
                slots.prefetch(q + Slots::look_ahead, argument - 1, kind == QueryKind::shift);
        }
        const auto kind = static_cast<QueryKind>(pairs[2 * static_cast<std::size_t>(q)]);
        const std::int32_t argument = pairs[2 * static_cast<std::size_t>(q) + 1];
        if (kind == QueryKind::shift) {
            slots.shift(q, argument);
        } else if (kind == QueryKind::report) {
            std::int64_t position = argument;
            if (position >= 1 && position <= std::int64_t{n} + 1) {
                report_value(writer, slots.value(q, static_cast<std::int32_t>(position - 1)));
            } else if (out_of_range.count++ == 0) {
                out_of_range.first = q;
            }
        }
    }
}

// Decimal text of a value, for the diagnostics.
std::string decimal(std::int64_t value) { return std::to_string(value); }

// The item of the input that a read was meant for, as the diagnostics name it.
std::string describe_item(std::int64_t index, std::int32_t value_count, std::int32_t query_count) {
    if (index == 0)
        return "value count";
    if (index == 1)
        return "query count";
    index -= 2;
    if (index < value_count)
        return "value " + decimal(index + 1) + " of " + decimal(value_count);
    index -= value_count;
    std::string which = index % 2 == 0 ? "kind" : "argument";
    return which + " of query " + decimal(index / 2 + 1) + " of " + decimal(query_count);
}

struct Reading {
    NumberReader reader;
    const char *input_name;
    MessageSink messages;
    std::int64_t item = 0; // index of the next item, counted over the whole input
    std::int32_t value_count = 0;
    std::int32_t query_count = 0;
};

std::string located(const Reading &reading, TextPosition where) {
    return std::string(reading.input_name) + ":" + decimal(static_cast<std::int64_t>(where.line)) + ":" +
           decimal(static_cast<std::int64_t>(where.column)) + ": ";
}

// Only the first failure of a run is diagnosed; later reads fail as already failed.
void diagnose_read(Reading &reading, ReadStatus status, TextPosition where, std::int64_t item) {
    if (status == ReadStatus::already_failed)
        return;
    std::string line = located(reading, where) + describe_item(item, reading.value_count, reading.query_count) + ": " +
                       describe(status);
    if (status == ReadStatus::read_error)
        line += std::string(": ") + std::strerror(reading.reader.read_errno);
    reading.messages.write(reading.messages.context, MessageKind::diagnostic, line);
}

bool read_item(Reading &reading, std::int32_t &target, TextPosition &where) {
    ReadStatus status = read_number(reading.reader, target, where);
    std::int64_t item = reading.item++;
    if (status == ReadStatus::ok)
        return true;
    diagnose_read(reading, status, where, item);
    return false;
}

std::uint64_t read_items(Reading &reading, std::int32_t *targets, std::uint64_t count) {
    ReadStatus status = ReadStatus::ok;
    TextPosition where;
    std::uint64_t got = read_numbers(reading.reader, targets, static_cast<std::size_t>(count), status, where);
    reading.item += static_cast<std::int64_t>(got);
    if (got < count)
        diagnose_read(reading, status, where, reading.item++);
    return got;
}

// Reads up to count items into slots, which hold room of them and spare slots more, and makes
// the room larger whenever the input goes on past it, up to count: for an input that holds
// more than its length said, whose storage then follows what is read. got is what read;
// false when larger slots could not be had.
bool read_growing(Reading &reading, Slots &slots, std::uint64_t &room, std::uint64_t spare, std::uint64_t count,
                  std::uint64_t &got) {
    constexpr std::uint64_t least_growth = std::uint64_t{1} << 12;
    got = 0;
    for (;;) {
        const std::uint64_t part = std::min(room, count) - got;
        const std::uint64_t read = read_items(reading, slots.get() + got, part);
        got += read;
        if (read < part || got == count)
            return true;
        // Only an item that reads past the room makes it larger.
        std::int32_t item = 0;
        TextPosition where;
        if (!read_item(reading, item, where))
            return true;
        const std::uint64_t larger = std::min(count, std::max(2 * room, least_growth));
        Slots grown = obtain_slots(larger + spare);
        if (!grown)
            return false;
        std::memcpy(grown.get(), slots.get(), static_cast<std::size_t>(got) * sizeof(std::int32_t));
        grown[static_cast<std::size_t>(got++)] = item;
        slots = std::move(grown);
        room = larger;
    }
}

// A count below zero is taken as 0.
void read_count(Reading &reading, std::int32_t &count, const char *name) {
    TextPosition where;
    std::int32_t value = 0;
    if (read_item(reading, value, where) && value < 0) {
        reading.messages.write(reading.messages.context, MessageKind::diagnostic,
                               located(reading, where) + name + " " + decimal(value) + " is negative, taken as 0");
        value = 0;
    }
    count = value;
}

// A known input length bounds how many numbers can follow: each takes a digit and all but the
// last a separator. Values that cannot all be present mean no query pair can be read, so no
// query is applied: only what can be read needs storage, and a short file claiming two billion
// values costs nothing. The length only guides: where the input holds more than it said, the
// storage grows as the reads fill it.
struct StoragePlan {
    bool all_values_fit;
    std::uint64_t value_room;
    std::uint64_t pair_room;
};

StoragePlan plan_storage(const ByteSource *input, std::int32_t n, std::int32_t m) {
    const std::uint64_t most_numbers =
        input != nullptr && input->length != unknown_length ? (input->length + 1) / 2 : UINT64_MAX;
    const std::uint64_t after_counts = most_numbers > 2 ? most_numbers - 2 : 0;
    const bool all_values_fit = static_cast<std::uint64_t>(n) <= after_counts;
    const std::uint64_t value_room = all_values_fit ? static_cast<std::uint64_t>(n) : 0;
    const std::uint64_t pair_room =
        all_values_fit ? std::min<std::uint64_t>(static_cast<std::uint64_t>(m), (after_counts - n + 1) / 2) : 0;
    return {all_values_fit, value_room, pair_room};
}

// Where the values, the scratch slot after them and the pairs lie.
struct Storage {
    SequenceStore store;
    std::int64_t store_inserts = 0; // the inserts the store was taken for; 0 without one
    Slots plain_slots;
    Slots pairs; // kind and argument of each pair side by side, as they are read
    bool tree_storage = false;
    std::int32_t *slots = nullptr; // the values and the scratch slot, in the store or plain slots
};

// The tree pays off only for shift queries, and whether there are any is known only once the
// pairs are read; so where pairs can follow, the tree's storage is taken first and the values
// are read into the front of its leaves, to become the tree there if shifts come, never a
// second copy. Where it cannot be had, plain slots give the same answers, only the shifts are
// slow. False when not even those could be had.
bool take_storage(Storage &storage, const StoragePlan &plan, std::int32_t n) {
    if (n > 0 && plan.pair_room != 0 &&
        storage.store.take(StoreBounds{n, n, static_cast<std::int64_t>(plan.pair_room)})) {
        storage.pairs = obtain_slots(2 * plan.pair_room);
        storage.tree_storage = storage.pairs != nullptr;
        if (storage.tree_storage)
            storage.store_inserts = static_cast<std::int64_t>(plan.pair_room);
        else
            storage.store.release();
    }
    if (!storage.tree_storage) {
        storage.plain_slots = obtain_slots(plan.value_room + 1);
        storage.pairs = obtain_slots(2 * plan.pair_room);
    }
    return plan.value_room + 1 <= SIZE_MAX && 2 * plan.pair_room <= SIZE_MAX &&
           (storage.tree_storage || storage.plain_slots) && storage.pairs;
}

void read_values_into(Reading &reading, std::int32_t *values, std::int32_t count) {
    read_items(reading, values, static_cast<std::uint64_t>(count));
}

// False when the plain slots could not grow with an input longer than it said.
bool read_values(Reading &reading, Storage &storage, const StoragePlan &plan, std::int32_t n) {
    if (storage.tree_storage) {
        storage.slots = storage.store
                            .load([&reading](std::int32_t *values, std::int32_t count) {
                                read_values_into(reading, values, count);
                            })
                            .data();
        return true;
    }
    if (plan.all_values_fit) {
        storage.slots = storage.plain_slots.get();
        read_values_into(reading, storage.slots, n);
        return true;
    }
    std::uint64_t value_room = plan.value_room;
    std::uint64_t values_read = 0;
    if (!read_growing(reading, storage.plain_slots, value_room, 1, static_cast<std::uint64_t>(n), values_read))
        return false;
    storage.slots = storage.plain_slots.get();
    return true;
}

// Pairs that never read are kind 0 and do nothing, so applying stops after the last pair whose
// kind read; its argument stays 0 if that did not read.
bool read_pairs(Reading &reading, Storage &storage, const StoragePlan &plan, std::int32_t m, std::int32_t &pairs_read) {
    std::uint64_t pair_items = 2 * plan.pair_room;
    std::uint64_t numbers_read = 0;
    if (!read_growing(reading, storage.pairs, pair_items, 0, 2 * static_cast<std::uint64_t>(m), numbers_read))
        return false;
    pairs_read = static_cast<std::int32_t>((numbers_read + 1) / 2);
    return true;
}

bool any_shift(const std::int32_t *pairs, std::int32_t count) {
    for (std::int32_t q = 0; q < count; ++q)
        if (static_cast<QueryKind>(pairs[2 * static_cast<std::size_t>(q)]) == QueryKind::shift &&
            pairs[2 * static_cast<std::size_t>(q) + 1] != 0)
            return true;
    return false;
}

// Where the input held more than its length said, the values may lie in plain slots, or the
// tree taken before the reads may be too small for the inserts of the pairs read: the tree is
// taken again, and the values (with the scratch slot) loaded into it from where they lie.
// Without the memory for it the values stay where they are, as plain slots.
void take_tree_again(Storage &storage, std::int32_t n, std::int32_t pairs_read) {
    SequenceStore larger;
    if (!larger.take(StoreBounds{n, n, pairs_read})) {
        storage.tree_storage = false;
        return;
    }
    const std::int32_t *values = storage.slots;
    std::int32_t *loaded = larger
                               .load([values](std::int32_t *into, std::int32_t count) {
                                   std::memcpy(into, values, static_cast<std::size_t>(count) * sizeof(std::int32_t));
                               })
                               .data();
    loaded[n] = values[n];
    storage.store.release();
    storage.plain_slots.reset();
    storage.store = larger;
    storage.slots = loaded;
    storage.tree_storage = true;
}

// From about 2^24 values on (64 MiB of values) an insert that moves a quarter of a 4 KiB leaf
// waits on the memory for most of its lines, and leaves in chunks pay for the search of the
// chunk; below, the leaf's lines are mostly at hand and whole leaves cost less (measured with
// chunks of 64 slots: 0.58 of the time per shift at 10^8 values, about the same at 10^7, 1.3
// times at 10^5).
inline constexpr std::int32_t chunked_leaves_from = 1 << 24;

// From 2^23 values on (32 MiB of values, more than the shared cache holds) the chunks pay
// where the shifts start far apart, and whole leaves where they keep to a few leaves, whose
// lines stay at hand (measured at 10^7 values: chunks took 0.89 to 0.93 of the whole run with
// uniform shifts, 1.16 to 1.25 with every shift at x = 1 or in 1..1000).
inline constexpr std::int32_t spread_chunks_from = 1 << 23;

// Whether most of the first shifts start more than a leaf from the shift before, judged on
// the first sampled_queries queries: enough to tell the shape of a run, and cheap beside it.
bool shifts_spread(const std::int32_t *pairs, std::int32_t count, std::int32_t n) {
    constexpr std::int32_t sampled_queries = 1 << 16;
    const std::int32_t last = count < sampled_queries ? count : sampled_queries;
    std::int64_t previous = -1;
    std::int32_t shifts = 0, far = 0;
    for (std::int32_t q = 0; q < last; ++q) {
        if (static_cast<QueryKind>(pairs[2 * q]) != QueryKind::shift || pairs[2 * q + 1] < 1)
            continue;
        // A shift of more than n steps takes n.
        const std::int64_t start = pairs[2 * q + 1] < n ? pairs[2 * q + 1] : n;
        far += previous >= 0 && (start - previous >= leaf_slots || previous - start >= leaf_slots);
        shifts += previous >= 0;
        previous = start;
    }
    return far > shifts / 2;
}

// Builds the tree of the loaded values and applies the pairs on it.
template <typename Store>
void apply_on_tree(Store &store, const Storage &storage, std::int32_t pairs_read, std::int32_t n, ReportWriter &writer,
                   OutOfRangeReports &out_of_range, FastPathCounts &counts) {
    const std::int32_t scratch = storage.slots[n];
    store.build();
    TreeSlots<Store> tree_slots{store, scratch};
    apply_queries(storage.pairs.get(), pairs_read, n, tree_slots, writer, out_of_range);
    counts.descents_guessed_right = tree_slots.descents_guessed_right;
}

// Applies the pairs read on the tree where shifts want it and it is to be had, else on the
// plain slots.
OutOfRangeReports apply_all(Storage &storage, std::int32_t pairs_read, std::int32_t n, bool wants_tree,
                            ReportWriter &writer, FastPathCounts &counts) {
    OutOfRangeReports out_of_range;
    if (wants_tree && storage.tree_storage) {
        counts.chunked_leaves =
            n >= chunked_leaves_from || (n >= spread_chunks_from && shifts_spread(storage.pairs.get(), pairs_read, n));
        if (counts.chunked_leaves) {
            apply_on_tree(storage.store, storage, pairs_read, n, writer, out_of_range, counts);
        } else {
            WholeLeafStore whole = with_whole_leaves(storage.store);
            apply_on_tree(whole, storage, pairs_read, n, writer, out_of_range, counts);
        }
    } else {
        PlainSlots plain{storage.slots, n};
        apply_queries(storage.pairs.get(), pairs_read, n, plain, writer, out_of_range);
    }
    return out_of_range;
}

std::string out_of_range_line(const OutOfRangeReports &out_of_range, const std::int32_t *pairs, std::int32_t n) {
    return "query " + decimal(out_of_range.first + 1) + " reports position " +
           decimal(pairs[2 * static_cast<std::size_t>(out_of_range.first) + 1]) + ", outside 1 to " +
           decimal(std::int64_t{n} + 1) + "; " + decimal(out_of_range.count) +
           (out_of_range.count == 1 ? " report query" : " report queries") + " out of range wrote nothing";
}

} // namespace

void shift_query(std::int32_t *slots, std::int32_t value_count, std::int32_t x) {
    if (value_count <= 0 || x == 0)
        return;
    const std::int32_t n = value_count;
    const std::int32_t steps = (x < 0 || x > n) ? n : x;
    std::int32_t *scratch = slots + n;
    if (n == 1) {
        slots[0] = *scratch;
        return;
    }
    // Each step j hands slot j's old value to the scratch slot, which the next step puts into
    // slot n-1; the first step puts the old scratch there. So after k steps slot n-1 holds
    // what slot k-2 held, unless the last steps reached slot n-2 or n-1 themselves.
    if (steps <= n - 2) {
        const std::int32_t before_last = steps >= 2 ? slots[steps - 2] : *scratch;
        const std::int32_t last_moved = slots[steps - 1];
        std::memmove(slots, slots + 1, static_cast<std::size_t>(steps) * sizeof(std::int32_t));
        slots[n - 1] = before_last;
        *scratch = last_moved;
        return;
    }
    // steps is n-1 or n: slots 0 to n-3 shift left; slot n-2 takes what slot n-3 held.
    const std::int32_t old_second_last = slots[n - 2];
    const std::int32_t into_second_last = n >= 3 ? slots[n - 3] : *scratch;
    std::memmove(slots, slots + 1, static_cast<std::size_t>(n - 2) * sizeof(std::int32_t));
    slots[n - 2] = into_second_last;
    slots[n - 1] = steps == n - 1 ? into_second_last : old_second_last;
    *scratch = old_second_last;
}

template <typename Shape>
bool shift_query(BasicSequenceStore<Shape> &store, std::int32_t &scratch, std::int32_t x, DescentHint *hint) {
    const std::int32_t n = store.size;
    if (n <= 0 || x == 0)
        return false;
    const std::int32_t steps = (x < 0 || x > n) ? n : x;
    if (n == 1) {
        store.set_value(0, scratch);
        return false;
    }
    if (steps <= n - 2) {
        // Slots 0 to k-1 take their right neighbours and slot k keeps its value: the front
        // value goes and slot k's value is doubled. Slot n-1 and the scratch slot as above.
        std::int32_t read[3];
        if (steps >= 2)
            store.erase_first_and_repeat(steps, 3, read, hint);
        else
            store.erase_first_and_repeat(steps, 2, read + 1, hint);
        store.set_last_value(steps >= 2 ? read[0] : scratch);
        scratch = read[1];
        return hint != nullptr && hint->held;
    }
    // All the work is at the end: the last three values (two when n is 2).
    std::int32_t read[3];
    if (n >= 3)
        store.read_values(n - 3, 3, read);
    else
        store.read_values(0, 2, read + 1);
    const std::int32_t old_second_last = read[1];
    const std::int32_t into_second_last = n >= 3 ? read[0] : scratch;
    store.erase_first();
    // Slot n-2 takes what slot n-3 held: until the append, the old last value is the last.
    store.set_last_value(into_second_last);
    store.append_value(steps == n - 1 ? into_second_last : old_second_last);
    scratch = old_second_last;
    return false;
}

template bool shift_query(SequenceStore &, std::int32_t &, std::int32_t, DescentHint *);
template bool shift_query(WholeLeafStore &, std::int32_t &, std::int32_t, DescentHint *);
template bool shift_query(ShapedSequenceStore &, std::int32_t &, std::int32_t, DescentHint *);

RunOutcome answer_queries(const ByteSource *input, ByteSink report, MessageSink messages, const char *input_name) {
    RunOutcome outcome;
    // Taken like every other storage of the run, so that a failure is told, not thrown.
    const std::unique_ptr<char[], FreeDeleter> input_buffer(static_cast<char *>(std::malloc(input_buffer_size)));
    const std::unique_ptr<char[], FreeDeleter> report_buffer(static_cast<char *>(std::malloc(report_buffer_size)));
    if (!input_buffer || !report_buffer) {
        // Without storage for a string: the text goes together in a buffer of its own.
        char message[160];
        const int length = std::snprintf(
            message, sizeof message, "%s%s",
            "cannot obtain storage for reading the input and writing the report: ", std::strerror(ENOMEM));
        messages.write(
            messages.context, MessageKind::diagnostic,
            std::string_view(message, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof message - 1)));
        return outcome;
    }
    ByteSource nothing{[](void *, char *, std::size_t) -> long { return 0; }, nullptr};
    Reading reading{make_number_reader(input != nullptr ? *input : nothing, input_buffer.get(), input_buffer_size),
                    input_name, messages};
    if (input == nullptr)
        reading.reader.failed = true; // the open failure has been reported already

    read_count(reading, reading.value_count, "value count");
    read_count(reading, reading.query_count, "query count");
    const std::int32_t n = reading.value_count;
    const std::int32_t m = reading.query_count;

    const StoragePlan plan = plan_storage(input, n, m);
    Storage storage;
    std::int32_t pairs_read = 0;
    const bool read_into_storage = take_storage(storage, plan, n) && read_values(reading, storage, plan, n) &&
                                   read_pairs(reading, storage, plan, m, pairs_read);
    outcome.counts = reading.reader.counts;
    if (!read_into_storage) {
        storage.store.release();
        messages.write(messages.context, MessageKind::diagnostic,
                       "cannot obtain storage for a value count of " + decimal(n) + " and a query count of " +
                           decimal(m) + ": " + std::strerror(ENOMEM));
        return outcome;
    }
    const bool wants_tree = n > 0 && any_shift(storage.pairs.get(), pairs_read);
    if (wants_tree && storage.store_inserts < pairs_read)
        take_tree_again(storage, n, pairs_read);

    if (wants_tree && !storage.tree_storage)
        messages.write(messages.context, MessageKind::note,
                       "not enough memory for the fast shift store; shift queries will be slow");
    ReportWriter writer{report, report_buffer.get(), 0, false};
    const OutOfRangeReports out_of_range = apply_all(storage, pairs_read, n, wants_tree, writer, outcome.counts);
    storage.store.release();
    write_out(writer);
    outcome.report_write_failed = writer.failed;
    if (out_of_range.count != 0)
        messages.write(messages.context, MessageKind::diagnostic,
                       out_of_range_line(out_of_range, storage.pairs.get(), n));
    return outcome;
}

} // namespace quilmo
