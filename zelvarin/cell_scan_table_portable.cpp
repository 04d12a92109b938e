// The scan forms of a build whose target has nothing wider than the portable form.
#include "cell_scan_forms.hpp"

namespace zelvarin {
namespace {

constexpr ScanForm forms[] = {
    {"portable", portable_plain_lines, portable_find_line_end},
};

} // namespace

std::span<const ScanForm> scan_forms() { return forms; }
const ScanForm &best_scan_form() { return forms[0]; }

} // namespace zelvarin
