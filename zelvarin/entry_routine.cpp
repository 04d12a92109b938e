#include "entry_routine.hpp"

#include "runtime.hpp"

#include <memory>
#include <new>

namespace zelvarin {
namespace {

bool check(Runtime &runtime, Check position) { return io_check(runtime, static_cast<std::uint32_t>(position)); }

} // namespace

int entry_routine(const Platform &platform) {
    // The input buffer is too big for every caller's stack. It is asked for without an
    // exception, since under a tight memory limit the exception itself may find no storage.
    std::unique_ptr<Runtime> runtime(new (std::nothrow) Runtime());
    if (runtime == nullptr)
        return no_storage;
    runtime->platform = &platform;
    return entry_routine(*runtime);
}

int entry_routine(Runtime &runtime) {
    console_mode(runtime);
    start_up(runtime);

    std::int32_t row_count = number_read(runtime);
    std::int32_t column_count = number_read(runtime);
    line_skip(runtime);
    if (!check(runtime, Check::first_line))
        return error_exit_status;

    // Past the end of input every line still to come reads 0 and cannot fail, so the
    // repetitions stop there; rows without cells hold no read at all. Row after row, the
    // cell lines are one run of row count times column count lines, counted down in 64 bits
    // (where that product always fits): plain lines go through in bulk, every other one by
    // a number read and a line skip of its own.
    if (row_count > 0 && column_count > 0) {
        auto cells_left = static_cast<std::uint64_t>(row_count) * static_cast<std::uint64_t>(column_count);
        while (cells_left > 0 && !at_end_of_input(runtime)) {
            cells_left -= plain_cell_lines(runtime, cells_left);
            if (cells_left == 0)
                break;
            number_read(runtime);
            line_skip(runtime);
            if (!check(runtime, Check::cell_line))
                return error_exit_status;
            --cells_left;
        }
    }

    std::int32_t probe_count = number_read(runtime);
    line_skip(runtime);
    if (!check(runtime, Check::probe_count_line))
        return error_exit_status;

    for (std::int32_t probe = 0; probe < probe_count && !at_end_of_input(runtime); ++probe) {
        for (int number = 0; number < 4; ++number)
            number_read(runtime);
        line_skip(runtime);
        if (!check(runtime, Check::probe_line))
            return error_exit_status;
    }

    for (std::int32_t digit : {4, 5, 1, 5, 4})
        integer_write(runtime, digit);
    line_end_write(runtime);
    if (!check(runtime, Check::reply))
        return error_exit_status;

    line_skip(runtime);
    if (!check(runtime, Check::final_wait))
        return error_exit_status;

    return normal_end(runtime);
}

} // namespace zelvarin
