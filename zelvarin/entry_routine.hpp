// zelvarin's entry routine: reads the grid input line by line from standard input, checking
// each line, writes the fixed reply and waits for one more line.
#pragma once

#include "platform.hpp"

#include <cstdint>

namespace zelvarin {

// Where each input/output check stands, as the error report shows it. Fixed, so that a
// report names the same check in every build.
enum class Check : std::uint32_t {
    first_line = 0x00002010,
    cell_line = 0x00002020,
    probe_count_line = 0x00002030,
    probe_line = 0x00002040,
    reply = 0x00002050,
    final_wait = 0x00002060,
};

struct Runtime;

// What entry_routine gives, in place of an exit status, when the storage of its run-time layer
// cannot be obtained: nothing has been read or written, and the caller says so.
inline constexpr int no_storage = -1;

// Runs the whole program over platform and gives its exit status: 0 after the normal end,
// 1 after an error report; or no_storage.
int entry_routine(const Platform &platform);
// The same over a run-time layer whose platform and scan form are set; it is left as the run
// ended it, for tests to look into.
int entry_routine(Runtime &runtime);

} // namespace zelvarin
