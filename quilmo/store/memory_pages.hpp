// Large pages for a block of memory, where the system has them: what differs between systems is
// in memory_pages_<system>.cpp, chosen by CMake.
#pragma once

#include <cstddef>

namespace quilmo {

// Whether this build can ask for large pages at all.
bool large_pages_possible();

// Asks the system to back the whole pages of block[0] to block[size - 1] with large pages once
// they are touched; their contents stay as they are. True when the system took the request.
bool ask_for_large_pages(void *block, std::size_t size);

} // namespace quilmo
