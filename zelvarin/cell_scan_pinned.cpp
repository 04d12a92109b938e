// Instead of the choice at start-up, for programs that measure one scan form alone: the form
// named ZELVARIN_PINNED_FORM when the program is built, or no run at all where the processor
// does not run it.
#include "cell_scan.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zelvarin {

const ScanForm &best_scan_form() {
    static const ScanForm &pinned = []() -> const ScanForm & {
        for (const ScanForm &form : scan_forms())
            if (std::string_view(form.name) == ZELVARIN_PINNED_FORM && form.runs_here())
                return form;
        std::fputs("zelvarin: this build or processor has no scan form " ZELVARIN_PINNED_FORM "\n", stderr);
        std::exit(2);
    }();
    return pinned;
}

} // namespace zelvarin
