/*
 * Turns the words of cpuid and xgetbv into a set of feature bits. ask_processor gathers the words,
 * features_of decides from them alone, and this_processor joins the two and keeps the result. Each
 * step of the gathering rests on an earlier one: a leaf is read only once the highest of its range
 * is known, and xgetbv runs only on what leaf 1 said.
 */
#include "features.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace processor {
namespace {

constexpr bool bit(std::uint64_t word, unsigned n) { return (word >> n & 1) != 0; }

} // namespace

Features features_of(const ProcessorWords &w) {
    Features found = 0;
    auto set = [&found](bool present, Features feature) { found |= present ? feature : 0; };
    // A word whose leaf lies past the highest counts as zero whatever it holds: with highest_leaf
    // 1, a leaf7_ebx of all ones gives no bmi1.
    const std::uint32_t leaf1_ecx = w.highest_leaf >= 1 ? w.leaf1_ecx : 0;
    const std::uint32_t leaf1_edx = w.highest_leaf >= 1 ? w.leaf1_edx : 0;
    const std::uint32_t leaf7_ebx = w.highest_leaf >= 7 ? w.leaf7_ebx : 0;
    const std::uint32_t leaf7_ecx = w.highest_leaf >= 7 ? w.leaf7_ecx : 0;
    const std::uint32_t extended1_ecx = w.highest_extended_leaf >= 0x80000001u ? w.extended1_ecx : 0;
    // XCR0 means something only where the system has turned xgetbv on (OSXSAVE). Bit 1 is the
    // SSE state, 2 the upper halves of the AVX registers, 5 to 7 the mask registers and the
    // upper halves and upper sixteen of the AVX-512 ones.
    const std::uint64_t state = bit(leaf1_ecx, 27) ? w.enabled_state : 0;
    // Both bits must be set: a state of 0x02 gives no avx2 even where leaf 7 reports it.
    const bool avx_state = (state & 0x06) == 0x06 && bit(leaf1_ecx, 28);
    // A state of 0x07 passes avx_state but fails here; 0xE7 passes both.
    const bool avx512_state = avx_state && (state & 0xE6) == 0xE6;
    set(bit(leaf1_edx, 26), sse2);
    set(bit(leaf1_ecx, 9), ssse3);
    set(bit(leaf1_ecx, 23), popcnt);
    set(bit(extended1_ecx, 5), lzcnt);
    set(bit(leaf7_ebx, 3), bmi1);
    set(bit(leaf7_ebx, 8), bmi2);
    set(avx_state && bit(leaf7_ebx, 5), avx2);
    set(avx512_state && bit(leaf7_ebx, 16), avx512f);
    set(avx512_state && bit(leaf7_ebx, 30), avx512bw);
    set(avx512_state && bit(leaf7_ebx, 31), avx512vl);
    set(avx512_state && bit(leaf7_ecx, 1), avx512vbmi);
    set(avx512_state && bit(leaf7_ecx, 6), avx512vbmi2);
    return found;
}

#if defined(__x86_64__) || defined(__i386__)

ProcessorWords ask_processor() {
    // Zeroed first, so that a leaf that is not read leaves zeros and the OSXSAVE test below then
    // fails.
    ProcessorWords words{};
    unsigned a = 0, b = 0, c = 0, d = 0;
    words.highest_leaf = __get_cpuid_max(0, nullptr);
    if (words.highest_leaf >= 1 && __get_cpuid(1, &a, &b, &c, &d) != 0) {
        words.leaf1_ecx = c;
        words.leaf1_edx = d;
    }
    if (words.highest_leaf >= 7 && __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0) {
        words.leaf7_ebx = b;
        words.leaf7_ecx = c;
    }
    words.highest_extended_leaf = __get_cpuid_max(0x80000000u, nullptr);
    if (words.highest_extended_leaf >= 0x80000001u && __get_cpuid(0x80000001u, &a, &b, &c, &d) != 0)
        words.extended1_ecx = c;
    // xgetbv itself faults unless the system has turned it on.
    if (bit(words.leaf1_ecx, 27)) {
        unsigned low = 0, high = 0;
        // ecx chooses the register, 0 for XCR0; the value comes back in two halves, edx the upper.
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        words.enabled_state = static_cast<std::uint64_t>(high) << 32 | low;
    }
    return words;
}

#else

ProcessorWords ask_processor() { return {}; }

#endif

Features this_processor() {
    static const Features asked = features_of(ask_processor());
    return asked;
}

} // namespace processor
