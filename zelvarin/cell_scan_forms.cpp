// The scan forms, listed once, the portable form first and the widest last. Each form's file
// defines its entry: its name, the features it needs (for a fast form, from the target its
// code is compiled for), how it steps and its functions. The x86 forms are in every x86 build
// (and compile to nothing elsewhere); the processor decides at start whether they run.
#include "cell_scan.hpp"

#include <cstdlib>

namespace zelvarin {

extern const ScanForm portable_scan_form;
#if defined(__x86_64__) || defined(__i386__)
extern const ScanForm sse2_scan_form, avx2_scan_form, avx512_scan_form;
#endif

std::span<const ScanForm> scan_forms() {
    // Copies made at the first call, from entries that are constant: set before anything runs.
    static const ScanForm forms[] = {
        portable_scan_form,
#if defined(__x86_64__) || defined(__i386__)
        sse2_scan_form,
        avx2_scan_form,
        avx512_scan_form,
#endif
    };
    return forms;
}

const processor::FormChoice<ScanForm> &chosen_scan_form() {
    static const processor::FormChoice<ScanForm> chosen = processor::choose_form<ScanForm>(
        scan_forms(), processor::this_processor(), "ZELVARIN_FORM", std::getenv("ZELVARIN_FORM"));
    return chosen;
}

} // namespace zelvarin
