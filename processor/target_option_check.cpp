// Compiled once for each target option of form_target.hpp, with the compiler's own option for
// it (-mOPTION): the features the compiler then turns on, as its macros show them, must be
// those the table gives the option, so that a form's needs cover every instruction its target
// lets the compiler use. SSE2 is in the base set of every x86 build.
#include "form_target.hpp"

#include <iterator>

namespace {

using namespace processor;

constexpr Features turned_on = sse2
#if defined(__SSSE3__)
                               | ssse3
#endif
#if defined(__POPCNT__)
                               | popcnt
#endif
#if defined(__LZCNT__)
                               | lzcnt
#endif
#if defined(__BMI__)
                               | bmi1
#endif
#if defined(__BMI2__)
                               | bmi2
#endif
#if defined(__AVX2__)
                               | avx2
#endif
#if defined(__AVX512F__)
                               | avx512f
#endif
#if defined(__AVX512BW__)
                               | avx512bw
#endif
#if defined(__AVX512VL__)
                               | avx512vl
#endif
#if defined(__AVX512VBMI__)
                               | avx512vbmi
#endif
#if defined(__AVX512VBMI2__)
                               | avx512vbmi2
#endif
    ;

static_assert(std::size(target_options) == TARGET_OPTION_COUNT, "every target option is checked");
static_assert((needs_of(TARGET_OPTION) | sse2) == turned_on, "the compiler turns on what the table says");

} // namespace
