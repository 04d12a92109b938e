// The query list as the store sees it: read in full before the first query runs, so the store
// chooses its slots by it and looks ahead in it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quilmo {

// The first number of a query pair. Any other kind does nothing.
enum class QueryKind : std::int32_t { shift = 1, report = 2 };

// The query pairs read, kind and argument side by side, and the count of values they apply to.
struct QueryList {
    const std::int32_t *pairs;
    std::int32_t count;
    std::int32_t value_count;

    QueryKind kind(std::int32_t q) const { return static_cast<QueryKind>(pairs[2 * static_cast<std::size_t>(q)]); }
    std::int32_t argument(std::int32_t q) const { return pairs[2 * static_cast<std::size_t>(q) + 1]; }
};

} // namespace quilmo
