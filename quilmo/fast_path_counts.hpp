// What the program counts of its faster ways as it runs, for the tests alone: nothing in the
// program reads these. Tests see from them that each faster way takes what it is for, without
// timing anything. Each is counted where that costs nothing on the hot path: the general
// reads on the general way, the block reads once a block run ends.
#pragma once

#include "store/store_counts.hpp"

#include <cstdint>

namespace quilmo {

// The store's own counts are its (store/store_counts.hpp).
struct FastPathCounts : StoreCounts {
    // Reads that went the general way. A number of one to ten digits in range whose first byte
    // the buffer already holds, with at least 16 bytes from it on, never does.
    std::uint64_t general_reads = 0;
    // Numbers that read_numbers took the block way, counted once a block run ends. Each number
    // of one to ten digits in range that white space follows, with at least 79 bytes of the
    // buffer from its first byte on, goes that way unless the general way had to refill the
    // buffer for it.
    std::uint64_t block_reads = 0;
};

} // namespace quilmo
