// zelvarin's bulk scan of plain cell lines over arbitrary bytes, every form the build carries
// and the tests' own (zelvarin_test_scan_forms.hpp) against the model, and each form's line-end
// search against a plain one. The first byte says where the scan starts, the second how many
// lines it may take at most; the rest is the buffer, allocated to its size so that a read past
// it is found.
#include "cell_scan.hpp"
#include "zelvarin_scan_model.hpp"
#include "zelvarin_test_scan_forms.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char *form, const std::string &what) {
    std::fprintf(stderr, "%s: %s\n", form, what.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::size_t filled = size - 2;
    const std::size_t next = std::min<std::size_t>(data[0] % 64, filled);
    const std::uint64_t most = data[1] == 0xFF ? ~std::uint64_t{0} : data[1];
    const auto buffer = std::make_unique<unsigned char[]>(filled + (filled == 0 ? 1 : 0));
    std::copy(data + 2, data + size, buffer.get());
    const std::string_view bytes(reinterpret_cast<const char *>(buffer.get()), filled);

    std::string trouble;
    const std::vector<scan_model::ModelLine> lines = scan_model::model_lines(bytes, next, trouble);
    if (!trouble.empty())
        fail("model", trouble);
    for (const zelvarin::ScanForm &form : zelvarin_tests::test_scan_forms()) {
        if (!processor::runs_here(form))
            continue; // the processor has no such instructions
        zelvarin::FastPathCounts counts;
        const zelvarin::PlainLines got = form.plain_lines(buffer.get(), next, filled, most, counts);
        const std::string wrong = scan_model::against_model(got, next, filled, most, form.hand_over, {}, 0, lines);
        if (!wrong.empty())
            fail(form.name, wrong);
        // From where the scan starts and from every line start the model knows.
        for (std::size_t line = 0; line <= lines.size(); ++line) {
            const std::size_t from = line == 0 ? next : lines[line - 1].end;
            std::size_t end = from;
            while (end < filled && bytes[end] != '\n' && bytes[end] != '\x1a')
                ++end;
            if (form.find_line_end(buffer.get(), from, filled) != end)
                fail(form.name, "line end from " + std::to_string(from));
        }
    }
    return 0;
}
