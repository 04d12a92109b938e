// The number reader's forms over arbitrary bytes, each against the plain form: the same
// numbers, the same failure at the same position. The first byte chooses the buffer's size,
// the second how large the pieces of the source are and how many numbers a read asks for.
#include "number_forms.hpp"
#include "number_reader.hpp"
#include "quilmo_memory.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Run {
    MemoryInput text;
    std::vector<char> buffer; // exactly the capacity, so a read past it is seen
    quilmo::NumberReader reader;

    Run(const char *bytes, std::size_t size, std::size_t piece, std::size_t capacity, const quilmo::ReadForm &form)
        : text{std::string(bytes, size), piece}, buffer(capacity) {
        reader = quilmo::make_number_reader(memory_source(text, true), buffer.data(), buffer.size());
        reader.form = &form;
    }
};

void expect(bool holds) {
    if (!holds)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    // Sizes around a 64-byte block and the room the block way needs, and larger ones.
    const std::size_t capacities[] = {1, 15, 16, 17, 63, 64, 65, 78, 79, 80, 81, 127, 128, 200, 1000, 4096};
    const std::size_t capacity = capacities[data[0] % std::size(capacities)];
    const std::size_t piece = data[1] % 4 == 0 ? 1 + data[1] / 4 : capacity;
    const std::size_t many = 1 + data[1] % 61;
    const char *text = reinterpret_cast<const char *>(data + 2);
    const std::size_t length = size - 2;

    const quilmo::ReadForm &plain_form = quilmo::read_forms()[0];
    for (const quilmo::ReadForm &form : quilmo::read_forms()) {
        if (&form == &plain_form || !processor::runs_here(form))
            continue;
        Run plain(text, length, piece, capacity, plain_form);
        Run fast(text, length, piece, capacity, form);
        for (int call = 0;; ++call) {
            const bool failed_before = plain.reader.failed;
            if (call % 3 == 0) {
                std::int32_t plain_value = 77, fast_value = 77;
                quilmo::TextPosition plain_where, fast_where;
                expect(quilmo::read_number(plain.reader, plain_value, plain_where) ==
                       quilmo::read_number(fast.reader, fast_value, fast_where));
                expect(plain_value == fast_value && plain_where.line == fast_where.line &&
                       plain_where.column == fast_where.column);
            } else {
                std::vector<std::int32_t> plain_values(many, 77), fast_values(many, 77);
                quilmo::ReadStatus plain_status, fast_status;
                quilmo::TextPosition plain_where, fast_where;
                expect(quilmo::read_numbers(plain.reader, plain_values.data(), many, plain_status, plain_where) ==
                       quilmo::read_numbers(fast.reader, fast_values.data(), many, fast_status, fast_where));
                expect(plain_values == fast_values && plain_status == fast_status);
                if (plain_status != quilmo::ReadStatus::ok)
                    expect(plain_where.line == fast_where.line && plain_where.column == fast_where.column);
            }
            expect(plain.reader.failed == fast.reader.failed && plain.reader.read_errno == fast.reader.read_errno);
            if (failed_before)
                break;
        }
    }
    return 0;
}
