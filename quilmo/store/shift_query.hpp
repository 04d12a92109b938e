// The shift query itself, on the plain slots (the reference) and on the tree.
#pragma once

#include "sequence_store.hpp"

#include <cstdint>

namespace quilmo {

// The shift query on slots 0 to value_count (the last one the scratch slot), with argument x.
// Gives the same slots as shift steps j = 0, 1, ... while j < value_count and j != x, each step
// copying slot n to n-1, slot j to n, then slot j+1 to j; but as one block move.
void shift_query(std::int32_t *slots, std::int32_t value_count, std::int32_t x);

// Whether a guided descent took the path its hint named, all of it: what makes descents cheap.
enum class Guess : std::uint8_t { held, missed };

// The same query on a sequence store of value_count values with the scratch slot kept apart.
// A query of k steps takes the store from V0 ... to V1 ... Vk Vk ...: one erase at the front,
// one insert and two point writes, whatever k. With a hint (see DescentHint) the descent to
// position x is guided by it; held when that descent took place and every slot of the hint held.
template <typename Shape>
Guess shift_query(BasicSequenceStore<Shape> &store, std::int32_t &scratch, std::int32_t x, DescentHint *hint = nullptr);

} // namespace quilmo
