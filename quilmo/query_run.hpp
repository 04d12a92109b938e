// The query run: counts, values and query pairs read from the query input, queries applied in
// order, report text written out. Works on any byte source and sink, so tests drive it in
// memory; files, descriptors and the pause belong to main.
#pragma once

#include "byte_stream.hpp"
#include "fast_path_counts.hpp"
#include "sequence_store.hpp"

#include <cstddef>
#include <cstdint>

namespace quilmo {

// Report text leaves in pieces of this size, never one write per value; all of it is out
// before the pause.
inline constexpr std::size_t report_buffer_size = std::size_t{1} << 16;
inline constexpr std::size_t input_buffer_size = std::size_t{1} << 16;

struct RunOutcome {
    bool report_write_failed = false; // the sink refused bytes; later report text was dropped
    FastPathCounts counts;            // for the tests: what the reads and the descents took
};

// The shift query on slots 0 to value_count (the last one the scratch slot), with argument x.
// Gives the same slots as shift steps j = 0, 1, ... while j < value_count and j != x, each step
// copying slot n to n-1, slot j to n, then slot j+1 to j; but as one block move.
void shift_query(std::int32_t *slots, std::int32_t value_count, std::int32_t x);

// The same query on a sequence store of value_count values with the scratch slot kept apart.
// A query of k steps takes the store from V0 ... to V1 ... Vk Vk ...: one erase at the front,
// one insert and two point writes, whatever k.
// With a hint (see DescentHint) the descent to position x is guided by it; true when that
// descent took place and every slot of the hint held.
template <typename Shape>
bool shift_query(BasicSequenceStore<Shape> &store, std::int32_t &scratch, std::int32_t x, DescentHint *hint = nullptr);

// Reads everything from input (nullptr when the query input file could not be opened: both
// counts are then 0 and nothing is diagnosed about reading), applies the queries and writes
// the report to report. Diagnostics and notes go to messages where they are found, so what is
// known once everything is read (a run that will be slow, above all) is said before the wait
// for the queries. input_name labels positions in the diagnostics.
RunOutcome answer_queries(const ByteSource *input, ByteSink report, MessageSink messages, const char *input_name);

} // namespace quilmo
