// The scan forms of a build whose target always has SSE2 but whose compiler has no wider
// forms.
#include "cell_scan_forms.hpp"

namespace zelvarin {
namespace {

constexpr ScanForm forms[] = {
    {"portable", portable_plain_lines, portable_find_line_end, runs_everywhere},
    {"sse2", sse2_plain_lines, sse2_find_line_end, runs_everywhere},
};

} // namespace

std::span<const ScanForm> scan_forms() { return forms; }

} // namespace zelvarin
