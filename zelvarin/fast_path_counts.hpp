// What the program counts of its faster ways as it runs, for the tests alone: nothing in the
// program reads these. Tests see from them that the scan takes what it is for, without timing
// anything. The scan adds to them once a call ends, never in its loop.
#pragma once

#include <cstdint>

namespace zelvarin {

struct FastPathCounts {
    // Cell lines the scan took in bulk.
    std::uint64_t bulk_lines = 0;
    // Blocks of bytes the scan looked at, or lines decided one by one by a form without blocks:
    // tests see from it that a block takes its lines at once.
    std::uint64_t scan_steps = 0;
};

} // namespace zelvarin
