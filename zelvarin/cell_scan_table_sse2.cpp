// The scan forms of a build whose target always has SSE2 (x86-64): the SSE2 form runs.
#include "cell_scan_forms.hpp"

namespace zelvarin {
namespace {

constexpr ScanForm forms[] = {
    {"portable", portable_plain_lines, portable_find_line_end},
    {"sse2", sse2_plain_lines, sse2_find_line_end},
};

} // namespace

std::span<const ScanForm> scan_forms() { return forms; }
const ScanForm &best_scan_form() { return forms[1]; }

} // namespace zelvarin
