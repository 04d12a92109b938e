// The query run: counts, values and query pairs read from the query input, queries applied in
// order, report text written out. Works on any byte source and sink, so tests drive it in
// memory; files, descriptors and the pause belong to main.
#pragma once

#include "byte_stream.hpp"
#include "fast_path_counts.hpp"
#include "report_writer.hpp"

#include <cstddef>
#include <cstdint>

namespace quilmo {

// The query input is read through a buffer of this size; the report leaves in pieces of
// report_buffer_size, all of it before the pause.
inline constexpr std::size_t input_buffer_size = std::size_t{1} << 16;

struct RunOutcome {
    bool report_write_failed = false; // the sink refused bytes; later report text was dropped
    FastPathCounts counts;            // for the tests: what the reads and the descents took
};

// Reads everything from input (nullptr when the query input file could not be opened: both
// counts are then 0 and nothing is diagnosed about reading), applies the queries and writes
// the report to report. Diagnostics and notes go to messages where they are found, so what is
// known once everything is read (a run that will be slow, above all) is said before the wait
// for the queries. input_name labels positions in the diagnostics.
RunOutcome answer_queries(const ByteSource *input, ByteSink report, MessageSink messages, const char *input_name);

} // namespace quilmo
