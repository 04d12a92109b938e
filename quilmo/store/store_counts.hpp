// What the store counts of its faster ways as the queries run, for the tests alone: nothing in
// the program reads these. Counted in the form the query loop works on, and handed over once
// the queries have run.
#pragma once

#include <cstdint>

namespace quilmo {

struct StoreCounts {
    // Queries on the tree whose descent took the path its look-ahead had found, all of it: what
    // makes the descents cheap.
    std::int64_t descents_guessed_right = 0;
    // Whether the tree's leaves were in chunks: from tuning::chunked_leaves_from values on, and
    // from tuning::spread_chunks_from where the shifts start far apart.
    bool chunked_leaves = false;
};

} // namespace quilmo
