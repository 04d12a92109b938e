// The scan form the program runs: the widest of those the build carries that this processor
// runs, chosen once, at the first run-time layer's start.
#include "cell_scan.hpp"

namespace zelvarin {

const ScanForm &best_scan_form() {
    static const ScanForm &chosen = []() -> const ScanForm & {
        const std::span<const ScanForm> forms = scan_forms();
        for (std::size_t i = forms.size(); i-- > 1;)
            if (forms[i].runs_here())
                return forms[i];
        return forms[0];
    }();
    return chosen;
}

} // namespace zelvarin
