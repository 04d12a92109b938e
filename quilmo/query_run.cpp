#include "query_run.hpp"

#include "diagnosed_reading.hpp"
#include "report_writer.hpp"
#include "store/query_list.hpp"
#include "store/shift_store.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace quilmo {
namespace {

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

// The run's storage: the store, and the query pairs, kind and argument side by side as they
// are read.
struct Storage {
    ShiftStore store;
    Slots plain; // the values while they are read into plain slots
    Slots pairs;
    bool tree = false; // the values go into the front of the tree's leaves
};

// Where pairs can follow, the tree's storage is taken first and the values are read into the
// front of its leaves (the store decides later what they become). Where it cannot be had,
// plain slots give the same answers, only the shifts are slow. False when not even those
// could be had.
bool take_storage(Storage &storage, const StoragePlan &plan, std::int32_t n) {
    if (n > 0 && plan.pair_room != 0 && storage.store.take_tree(n, static_cast<std::int64_t>(plan.pair_room))) {
        storage.pairs = obtain_slots(2 * plan.pair_room);
        storage.tree = storage.pairs != nullptr;
        if (!storage.tree)
            storage.store = ShiftStore{};
    }
    if (!storage.tree) {
        storage.plain = obtain_slots(plan.value_room + 1);
        storage.pairs = obtain_slots(2 * plan.pair_room);
    }
    return plan.value_room + 1 <= SIZE_MAX && 2 * plan.pair_room <= SIZE_MAX && (storage.tree || storage.plain) &&
           storage.pairs;
}

// False when the plain slots could not grow with an input longer than it said.
bool read_values(Reading &reading, Storage &storage, const StoragePlan &plan, std::int32_t n) {
    if (storage.tree) {
        read_items(reading, storage.store.values(), static_cast<std::uint64_t>(n));
        return true;
    }
    if (plan.all_values_fit) {
        read_items(reading, storage.plain.get(), static_cast<std::uint64_t>(n));
    } else {
        std::uint64_t value_room = plan.value_room;
        std::uint64_t values_read = 0;
        if (!read_growing(reading, storage.plain, value_room, 1, static_cast<std::uint64_t>(n), values_read))
            return false;
    }
    storage.store.take_plain(std::move(storage.plain), n);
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

// Report queries whose position lies outside the store: how many, and the first of them.
struct OutOfRangeReports {
    std::int64_t count = 0;
    std::int32_t first = 0;
};

template <typename QuerySlots>
void apply_queries(QuerySlots &store, const QueryList queries, ReportWriter &writer, OutOfRangeReports &out_of_range) {
    for (std::int32_t q = 0; q < queries.count; ++q) {
        store.look_ahead(queries, q);
        const QueryKind kind = queries.kind(q);
        const std::int32_t argument = queries.argument(q);
        if (kind == QueryKind::shift) {
            store.shift(q, argument);
        } else if (kind == QueryKind::report) {
            std::int64_t position = argument;
            if (position >= 1 && position <= std::int64_t{queries.value_count} + 1) {
                report_value(writer, store.value(q, static_cast<std::int32_t>(position - 1)));
            } else if (out_of_range.count++ == 0) {
                out_of_range.first = q;
            }
        }
    }
}

std::string out_of_range_message(const OutOfRangeReports &out_of_range, const QueryList &queries) {
    return "query " + decimal(out_of_range.first + 1) + " reports position " +
           decimal(queries.argument(out_of_range.first)) + ", outside 1 to " +
           decimal(std::int64_t{queries.value_count} + 1) + "; " + decimal(out_of_range.count) +
           (out_of_range.count == 1 ? " report query" : " report queries") + " out of range wrote nothing";
}

struct FreeBuffer {
    void operator()(char *buffer) const { std::free(buffer); }
};
using Buffer = std::unique_ptr<char[], FreeBuffer>;

} // namespace

RunOutcome answer_queries(const ByteSource *input, ByteSink report, MessageSink messages, const char *input_name) {
    RunOutcome outcome;
    // Taken like every other storage of the run, so that a failure is told, not thrown.
    const Buffer input_buffer(static_cast<char *>(std::malloc(input_buffer_size)));
    const Buffer report_buffer(static_cast<char *>(std::malloc(report_buffer_size)));
    if (!input_buffer || !report_buffer) {
        // Without storage for a string: the text goes together in a buffer of its own.
        char message[160];
        const int length = std::snprintf(
            message, sizeof message, "%s%s",
            "cannot obtain storage for reading the input and writing the report: ", std::strerror(ENOMEM));
        messages.write(messages.context, MessageKind::diagnostic,
                       std::string_view(message, std::min(static_cast<std::size_t>(length), sizeof message - 1)));
        return outcome;
    }

    // Reading, with its diagnostics.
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
        messages.write(messages.context, MessageKind::diagnostic,
                       "cannot obtain storage for a value count of " + decimal(n) + " and a query count of " +
                           decimal(m) + ": " + std::strerror(ENOMEM));
        return outcome;
    }

    // The store, for the query list read.
    const QueryList queries{storage.pairs.get(), pairs_read, n};
    if (storage.store.prepare(queries) == Prepared::plain_for_want_of_memory)
        messages.write(messages.context, MessageKind::note,
                       "not enough memory for the fast shift store; shift queries will be slow");

    // The queries, and the report.
    ReportWriter writer{report, report_buffer.get(), 0, false};
    OutOfRangeReports out_of_range;
    storage.store.answer([&](auto &slots) { apply_queries(slots, queries, writer, out_of_range); }, outcome.counts);
    write_out(writer);
    outcome.report_write_failed = writer.failed;
    if (out_of_range.count != 0)
        messages.write(messages.context, MessageKind::diagnostic, out_of_range_message(out_of_range, queries));
    return outcome;
}

} // namespace quilmo
