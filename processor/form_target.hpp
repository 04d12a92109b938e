// A fast form's instruction set, named once, in the form's own file: the same text is the
// compiler's target for the form's code and, read at compile time, the features its entry in
// the program's list asks of the processor. The list and the instructions compiled into the
// form cannot disagree, and the rest of the program keeps to the build's base set. A form's
// file, after every header whose code is not the form's own:
//
//     PROCESSOR_FORM_TARGET("avx2,bmi,bmi2")
//     ... the form's code, which may use those instructions ...
//     PROCESSOR_FORM_TARGET_END
//
// and its entry takes form_needs, which the macro defines. Inline functions of headers read
// before the target stay compiled for the base set, so a copy the linker keeps from any file
// runs everywhere.
#pragma once

#include "features.hpp"

#include <string_view>

namespace processor {

// A target option the compiler knows and the features it turns on: the one it names and those
// it implies that the processor check asks for (AVX2 turns on SSSE3 and, by SSE4.2, POPCNT).
// Implied instructions that the check does not ask for (SSE3, SSE4, AVX) come with every
// processor that has the feature that implies them. The build holds each entry to what the
// compiler turns on (target_option_check.cpp).
struct TargetOption {
    std::string_view name;
    Features turns_on;
};

inline constexpr Features avx2_turns_on = avx2 | ssse3 | popcnt | sse2;
// Clang's AVX512-VBMI2 turns on AVX512-BW as well, GCC's does not.
#if defined(__clang__)
inline constexpr Features avx512vbmi2_turns_on = avx512vbmi2 | avx512bw | avx512f | avx2_turns_on;
#else
inline constexpr Features avx512vbmi2_turns_on = avx512vbmi2 | avx512f | avx2_turns_on;
#endif
inline constexpr TargetOption target_options[] = {
    {"sse2", sse2},
    {"ssse3", ssse3 | sse2},
    {"popcnt", popcnt},
    {"lzcnt", lzcnt},
    {"bmi", bmi1},
    {"bmi2", bmi2},
    {"avx2", avx2_turns_on},
    {"avx512f", avx512f | avx2_turns_on},
    {"avx512bw", avx512bw | avx512f | avx2_turns_on},
    {"avx512vl", avx512vl | avx512f | avx2_turns_on},
    {"avx512vbmi", avx512vbmi | avx512bw | avx512f | avx2_turns_on},
    {"avx512vbmi2", avx512vbmi2_turns_on},
};

// Set for a target option the table lacks: no processor has it, and a form's target that
// names one does not compile.
inline constexpr Features unknown_option = 1u << 31;

// The features a target turns on: its options, separated by commas, as the compiler names them.
constexpr Features needs_of(std::string_view target) {
    Features needs = 0;
    for (bool more = !target.empty(); more;) {
        const std::size_t comma = target.find(',');
        Features turns_on = unknown_option;
        for (const TargetOption &known : target_options)
            if (known.name == target.substr(0, comma))
                turns_on = known.turns_on;
        needs |= turns_on;
        more = comma != std::string_view::npos;
        target.remove_prefix(more ? comma + 1 : target.size());
    }
    return needs;
}

} // namespace processor

#define PROCESSOR_PRAGMA(text) _Pragma(#text)

// Clang takes a target for a stretch of code as an attribute applied to every function in it.
#if defined(__clang__)
#define PROCESSOR_TARGET_BEGIN(options)                                                                                \
    PROCESSOR_PRAGMA(clang attribute push(__attribute__((target(options))), apply_to = function))
#define PROCESSOR_FORM_TARGET_END PROCESSOR_PRAGMA(clang attribute pop)
#else
#define PROCESSOR_TARGET_BEGIN(options) PROCESSOR_PRAGMA(GCC push_options) PROCESSOR_PRAGMA(GCC target(options))
#define PROCESSOR_FORM_TARGET_END PROCESSOR_PRAGMA(GCC pop_options)
#endif

#define PROCESSOR_FORM_TARGET(options)                                                                                 \
    constexpr processor::Features form_needs = processor::needs_of(options);                                           \
    static_assert((form_needs & processor::unknown_option) == 0, "a target option the processor check does not know"); \
    PROCESSOR_TARGET_BEGIN(options)
