#include "memory_pages.hpp"

namespace quilmo {

// Systems without a way to ask keep the pages they give.
bool large_pages_possible() { return false; }

bool ask_for_large_pages(void *, std::size_t) { return false; }

} // namespace quilmo
