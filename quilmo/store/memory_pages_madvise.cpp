#include "memory_pages.hpp"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace quilmo {

bool large_pages_possible() { return true; }

bool ask_for_large_pages(void *block, std::size_t size) {
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (page_size <= 0)
        return false;
    const std::uintptr_t page = static_cast<std::uintptr_t>(page_size);
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(block);
    // The advice takes whole pages; the parts of pages at either end are left out.
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t end = (start + size) & ~(page - 1);
    return end > first && ::madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE) == 0;
}

} // namespace quilmo
