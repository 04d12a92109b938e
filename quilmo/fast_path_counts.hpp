// What the program counts of its faster ways as it runs, for the tests alone: nothing in the
// program reads these. Tests see from them that each faster way takes what it is for, without
// timing anything. Each is counted where that costs nothing on the hot path: the general
// reads on the general way, the block reads once a block run ends, the descents in the tree's
// own value, which the run takes over at its end.
#pragma once

#include <cstdint>

namespace quilmo {

struct FastPathCounts {
    // Reads that went the general way. A number of one to ten digits in range whose first byte
    // the buffer already holds, with at least 16 bytes from it on, never does.
    std::uint64_t general_reads = 0;
    // Numbers that read_numbers took the block way, counted once a block run ends. Each number
    // of one to ten digits in range that white space follows, with at least 79 bytes of the
    // buffer from its first byte on, goes that way unless the general way had to refill the
    // buffer for it.
    std::uint64_t block_reads = 0;
    // Queries on the tree whose descent took the path its look-ahead had found, all of it: what
    // makes the descents cheap.
    std::int64_t descents_guessed_right = 0;
    // Whether the tree's leaves were in chunks: from 2^24 values on, and from 2^23 where the
    // shifts start far apart.
    bool chunked_leaves = false;
};

} // namespace quilmo
