#include "shift_query.hpp"

#include <cstring>

namespace quilmo {

void shift_query(std::int32_t *slots, std::int32_t value_count, std::int32_t x) {
    if (value_count <= 0 || x == 0)
        return;
    const std::int32_t n = value_count;
    const std::int32_t steps = (x < 0 || x > n) ? n : x;
    std::int32_t *scratch = slots + n;
    if (n == 1) {
        slots[0] = *scratch;
        return;
    }
    // Each step j hands slot j's old value to the scratch slot, which the next step puts into
    // slot n-1; the first step puts the old scratch there. So after k steps slot n-1 holds
    // what slot k-2 held, unless the last steps reached slot n-2 or n-1 themselves.
    if (steps <= n - 2) {
        const std::int32_t before_last = steps >= 2 ? slots[steps - 2] : *scratch;
        const std::int32_t last_moved = slots[steps - 1];
        std::memmove(slots, slots + 1, static_cast<std::size_t>(steps) * sizeof(std::int32_t));
        slots[n - 1] = before_last;
        *scratch = last_moved;
        return;
    }
    // steps is n-1 or n: slots 0 to n-3 shift left; slot n-2 takes what slot n-3 held.
    const std::int32_t old_second_last = slots[n - 2];
    const std::int32_t into_second_last = n >= 3 ? slots[n - 3] : *scratch;
    std::memmove(slots, slots + 1, static_cast<std::size_t>(n - 2) * sizeof(std::int32_t));
    slots[n - 2] = into_second_last;
    slots[n - 1] = steps == n - 1 ? into_second_last : old_second_last;
    *scratch = old_second_last;
}

template <typename Shape>
Guess shift_query(BasicSequenceStore<Shape> &store, std::int32_t &scratch, std::int32_t x, DescentHint *hint) {
    const std::int32_t n = store.count();
    if (n <= 0 || x == 0)
        return Guess::missed;
    const std::int32_t steps = (x < 0 || x > n) ? n : x;
    if (n == 1) {
        store.set_value(0, scratch);
        return Guess::missed;
    }
    if (steps <= n - 2) {
        // Slots 0 to k-1 take their right neighbours and slot k keeps its value: the front
        // value goes and slot k's value is doubled. Slot n-1 and the scratch slot as above.
        std::int32_t read[3];
        if (steps >= 2)
            store.erase_first_and_repeat(steps, 3, read, hint);
        else
            store.erase_first_and_repeat(steps, 2, read + 1, hint);
        store.set_last_value(steps >= 2 ? read[0] : scratch);
        scratch = read[1];
        return hint != nullptr && hint->held ? Guess::held : Guess::missed;
    }
    // All the work is at the end: the last three values (two when n is 2).
    std::int32_t read[3];
    if (n >= 3)
        store.read_values(n - 3, 3, read);
    else
        store.read_values(0, 2, read + 1);
    const std::int32_t old_second_last = read[1];
    const std::int32_t into_second_last = n >= 3 ? read[0] : scratch;
    store.erase_first();
    // Slot n-2 takes what slot n-3 held: until the append, the old last value is the last.
    store.set_last_value(into_second_last);
    store.append_value(steps == n - 1 ? into_second_last : old_second_last);
    scratch = old_second_last;
    return Guess::missed;
}

template Guess shift_query(SequenceStore &, std::int32_t &, std::int32_t, DescentHint *);
template Guess shift_query(WholeLeafStore &, std::int32_t &, std::int32_t, DescentHint *);
template Guess shift_query(ShapedSequenceStore &, std::int32_t &, std::int32_t, DescentHint *);

} // namespace quilmo
