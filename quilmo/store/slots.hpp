// Plain slots of 32-bit values, taken with calloc: the system leaves their zero pages untouched
// until written, so slots that are never written cost nothing. The run's query list and the
// store's plain form take them; a failure is a null pointer, never an exception.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace quilmo {

struct FreeSlots {
    void operator()(std::int32_t *slots) const { std::free(slots); }
};
using Slots = std::unique_ptr<std::int32_t[], FreeSlots>;

// count slots that read 0; null when they cannot be had.
inline Slots obtain_slots(std::uint64_t count) {
    if (count > SIZE_MAX / sizeof(std::int32_t))
        return nullptr;
    const std::size_t size = static_cast<std::size_t>(count == 0 ? 1 : count);
    return Slots(static_cast<std::int32_t *>(std::calloc(size, sizeof(std::int32_t))));
}

} // namespace quilmo
