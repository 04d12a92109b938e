// What the processor runs, for the scan forms wider than the target's base set: the
// instructions by cpuid, and whether the system saves the wide registers across a switch of
// threads by the state it has enabled (XCR0). Asked once.
#include "cell_scan_forms.hpp"

#include <cpuid.h>

namespace zelvarin {
namespace {

struct Processor {
    bool avx2;
    bool avx512;
};

// XCR0: bit 1 the SSE registers, 2 the upper halves of the AVX ones, 5 to 7 the mask
// registers and the AVX-512 state.
unsigned long long enabled_state() {
    unsigned low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return static_cast<unsigned long long>(high) << 32 | low;
}

Processor ask() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0)
        return {false, false};
    // xgetbv itself needs OSXSAVE.
    if ((c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0 || (c & bit_POPCNT) == 0)
        return {false, false};
    const unsigned long long state = enabled_state();
    const bool wide_registers = (state & 0x06) == 0x06;
    const bool mask_registers = (state & 0xE6) == 0xE6;
    unsigned extended = 0;
    if (__get_cpuid(0x80000001, &a, &b, &extended, &d) == 0 || (extended & bit_LZCNT) == 0)
        return {false, false};
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0)
        return {false, false};
    const bool bit_manipulation = (b & bit_BMI) != 0 && (b & bit_BMI2) != 0;
    const bool avx2 = wide_registers && bit_manipulation && (b & bit_AVX2) != 0;
    const bool avx512 =
        avx2 && mask_registers && (b & bit_AVX512F) != 0 && (b & bit_AVX512BW) != 0 && (b & bit_AVX512VL) != 0;
    return {avx2, avx512};
}

const Processor &processor() {
    static const Processor asked = ask();
    return asked;
}

} // namespace

bool processor_runs_avx2() { return processor().avx2; }
bool processor_runs_avx512() { return processor().avx512; }

} // namespace zelvarin
