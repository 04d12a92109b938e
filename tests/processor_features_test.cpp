// The processor's features as a plain function of its answers, and the choice of a form by
// them and by name.
#include "features.hpp"
#include "form_choice.hpp"
#include "form_target.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

namespace {

using namespace processor;

// A processor of today with AVX-512 and a system that saves every register: leaf 1 with SSE2
// (edx 26), SSSE3 (ecx 9), POPCNT (23), OSXSAVE (27) and AVX (28); leaf 7 with BMI1 (3), AVX2
// (5), BMI2 (8), AVX-512F (16), BW (30), VL (31) in ebx, VBMI (1) and VBMI2 (6) in ecx; LZCNT
// (extended ecx 5); XCR0 0xE7.
constexpr ProcessorWords everything{0x16,
                                    1u << 9 | 1u << 23 | 1u << 27 | 1u << 28,
                                    1u << 26,
                                    1u << 3 | 1u << 5 | 1u << 8 | 1u << 16 | 1u << 30 | 1u << 31,
                                    1u << 1 | 1u << 6,
                                    0x80000008u,
                                    1u << 5,
                                    0xE7};
// The five AVX-512 features as one mask, because the saved-state cases below lose them together,
// while a cleared leaf 7 bit takes away just one of them.
constexpr Features avx512 = avx512f | avx512bw | avx512vl | avx512vbmi | avx512vbmi2;
// What features_of must find in everything. The cases subtract from it, so a feature added here
// also needs its bit set in everything.
constexpr Features all = sse2 | ssse3 | popcnt | lzcnt | bmi1 | bmi2 | avx2 | avx512;

// Takes the words by value, so everything stays whole for the next case. The member pointer picks
// the word and clear is a mask, not a bit number: with(everything, &ProcessorWords::leaf7_ebx, 1u
// << 8) drops BMI2 and leaves the other leaf 7 bits set, hence all & ~bmi2.
ProcessorWords with(ProcessorWords words, std::uint32_t ProcessorWords::*field, std::uint32_t clear) {
    words.*field &= ~clear;
    return words;
}

// Apart from the empty words, each case takes one thing away from everything, so a failing name
// points at one rule of features_of.
TEST(ProcessorFeatures, AreWhatTheAnswersAndTheSavedStateAllow) {
    ProcessorWords no_state = everything;
    // Bit 2 of XCR0, the AVX state, is clear here while the CPUID bits still announce AVX2 and
    // AVX-512, so both must go. BMI1 and BMI2 work on general registers and stay.
    no_state.enabled_state = 0x03; // SSE only
    ProcessorWords avx_state_only = everything;
    // 0x07 has the AVX state in bit 2 but lacks bits 5 to 7 (0xE0) that AVX-512 needs: avx2 stays
    // and the whole avx512 mask goes.
    avx_state_only.enabled_state = 0x07;
    ProcessorWords short_leaves = everything;
    // BMI1, BMI2, AVX2 and AVX-512 are all reported in leaf 7, so only the leaf 1 features and
    // lzcnt are left.
    short_leaves.highest_leaf = 6; // leaf 7 beyond the processor's last: its bits mean nothing
    ProcessorWords no_extended = everything;
    // LZCNT is reported in leaf 0x80000001, one past this limit, so its bit must be ignored
    // although it is still set in the words.
    no_extended.highest_extended_leaf = 0x80000000u;
    const struct {
        const char *name;
        ProcessorWords words;
        Features features;
    } cases[] = {
        {"nothing answered", {}, 0},
        {"everything", everything, all},
        {"no OSXSAVE: XCR0 cannot be read", with(everything, &ProcessorWords::leaf1_ecx, 1u << 27),
         all & ~(avx2 | avx512)},
        {"no AVX in leaf 1", with(everything, &ProcessorWords::leaf1_ecx, 1u << 28), all & ~(avx2 | avx512)},
        {"no AVX state in XCR0", no_state, all & ~(avx2 | avx512)},
        {"AVX state without the AVX-512 state", avx_state_only, all & ~avx512},
        {"AVX2 without BMI2", with(everything, &ProcessorWords::leaf7_ebx, 1u << 8), all & ~bmi2},
        {"AVX-512F without BW", with(everything, &ProcessorWords::leaf7_ebx, 1u << 30), all & ~avx512bw},
        {"AVX-512 without VL", with(everything, &ProcessorWords::leaf7_ebx, 1u << 31), all & ~avx512vl},
        {"AVX-512 without VBMI", with(everything, &ProcessorWords::leaf7_ecx, 1u << 1), all & ~avx512vbmi},
        {"AVX-512 without VBMI2", with(everything, &ProcessorWords::leaf7_ecx, 1u << 6), all & ~avx512vbmi2},
        {"no AVX2", with(everything, &ProcessorWords::leaf7_ebx, 1u << 5), all & ~avx2},
        {"no leaf 7", short_leaves, sse2 | ssse3 | popcnt | lzcnt},
        {"no extended leaf 1", no_extended, all & ~lzcnt},
        {"no SSSE3", with(everything, &ProcessorWords::leaf1_ecx, 1u << 9), all & ~ssse3},
        {"no POPCNT", with(everything, &ProcessorWords::leaf1_ecx, 1u << 23), all & ~popcnt},
        {"no SSE2", with(everything, &ProcessorWords::leaf1_edx, 1u << 26), all & ~sse2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(features_of(c.words), c.features) << c.name;
}

// The processor's own answers against the compiler's run-time check of the same features.
TEST(ProcessorFeatures, OfThisProcessorAsTheCompilerSeesThem) {
    EXPECT_EQ(this_processor(), features_of(ask_processor()));
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    const struct {
        Features feature;
        bool compiler_says;
    } features[] = {
        {sse2, __builtin_cpu_supports("sse2") != 0},
        {ssse3, __builtin_cpu_supports("ssse3") != 0},
        {popcnt, __builtin_cpu_supports("popcnt") != 0},
        {bmi1, __builtin_cpu_supports("bmi") != 0},
        {bmi2, __builtin_cpu_supports("bmi2") != 0},
        {avx2, __builtin_cpu_supports("avx2") != 0},
        {avx512f, __builtin_cpu_supports("avx512f") != 0},
        {avx512bw, __builtin_cpu_supports("avx512bw") != 0},
        {avx512vl, __builtin_cpu_supports("avx512vl") != 0},
        {avx512vbmi, __builtin_cpu_supports("avx512vbmi") != 0},
        {avx512vbmi2, __builtin_cpu_supports("avx512vbmi2") != 0},
    };
    // The masked value is the feature's own bit, not 1, so it is turned into a bool before the
    // comparison.
    for (const auto &f : features)
        EXPECT_EQ((this_processor() & f.feature) != 0, f.compiler_says) << "feature bit " << f.feature;
#else
    EXPECT_EQ(this_processor(), 0u);
#endif
}

// Under a processor model (the emulated presets), the features found are the model's, named
// as target options by the test run's PROCESSOR_MODEL_FEATURES.
TEST(ProcessorFeatures, AreThoseOfTheProcessorModel) {
    // Unset skips the test, but an empty value does not: needs_of("") is 0, so the processor must
    // then show no features at all.
    const char *model = std::getenv("PROCESSOR_MODEL_FEATURES");
    if (model == nullptr)
        GTEST_SKIP() << "not under a processor model";
    // Checked apart from the comparison below, so that an option name needs_of does not know shows
    // up as such and not just as a difference in features.
    EXPECT_EQ(needs_of(model) & unknown_option, 0u) << model;
    // Equality, not a subset: a feature found beyond the model's fails as well as a missing one.
    EXPECT_EQ(this_processor(), needs_of(model)) << model;
}

// A form's target gives its needs: each option's feature and those the compiler turns on with
// it; an option the check has no feature for, or an empty one, marks the needs as unknown.
TEST(FormTarget, NeedsAreWhatTheOptionsTurnOn) {
    // Needs follow the chain of options. For "avx512vl,bmi", avx512vl brings avx512f, that brings
    // avx2, and that brings ssse3, popcnt and sse2; bmi adds bmi1. AVX2 does not bring BMI or
    // LZCNT, so a form using those must name them.
    const struct {
        const char *target;
        Features needs;
    } cases[] = {
        {"", 0},
        {"sse2", sse2},
        {"ssse3", ssse3 | sse2},
        {"popcnt,lzcnt,bmi,bmi2", popcnt | lzcnt | bmi1 | bmi2},
        {"avx2", avx2 | ssse3 | popcnt | sse2},
        {"avx2,bmi,bmi2,lzcnt,popcnt", avx2 | bmi1 | bmi2 | lzcnt | popcnt | ssse3 | sse2},
        {"avx512bw", avx512bw | avx512f | avx2 | ssse3 | popcnt | sse2},
        {"avx512vl,bmi", avx512vl | avx512f | avx2 | ssse3 | popcnt | sse2 | bmi1},
        {"avx512f,avx512bw,avx512vl", avx512f | avx512bw | avx512vl | avx2 | ssse3 | popcnt | sse2},
        {"avx512vbmi", avx512vbmi | avx512bw | avx512f | avx2 | ssse3 | popcnt | sse2},
        {"avx512bw,avx512vbmi2", avx512vbmi2 | avx512bw | avx512f | avx2 | ssse3 | popcnt | sse2},
    };
    for (const auto &c : cases)
        EXPECT_EQ(needs_of(c.target), c.needs) << c.target;
    // Names must match exactly: the option is "bmi" though the feature is bmi1, case counts, and
    // blanks are not trimmed. Only the unknown_option bit is tested, so what else the needs hold
    // is left open.
    for (const char *unknown :
         {"avx", "sse4.2", "bmi1", "AVX2", "avx2,", ",avx2", "avx2,,bmi", "avx2 ,bmi", "arch=haswell"})
        EXPECT_NE(needs_of(unknown) & unknown_option, 0u) << unknown;
    static_assert(needs_of("ssse3") == (ssse3 | sse2), "the needs are known when the form compiles");
}

struct Form {
    const char *name;
    Features needs;
};
// Listed from narrowest to widest. The first needs nothing, so there is a form to fall back on for
// any processor. A form runs only with all its needs present: avx2 without sse2 gives "plain".
constexpr std::array<Form, 3> forms = {{{"plain", 0}, {"wide", sse2}, {"wider", sse2 | avx2}}};

// A null or empty name leaves the choice free. A name that is unknown or cannot run here gives an
// error and still yields the widest form that runs, so choice.form can be used either way: "wider"
// on sse2 alone gives "wide" with a message.
TEST(FormChoice, TheWidestThatRunsUnlessOneIsNamed) {
    const struct {
        Features here;
        const char *forced;
        const char *chosen;
        std::string error;
    } cases[] = {
        {sse2 | avx2, nullptr, "wider", ""},
        {sse2, nullptr, "wide", ""},
        {avx2, nullptr, "plain", ""},
        {0, nullptr, "plain", ""},
        {sse2 | avx2, "", "wider", ""},
        {sse2 | avx2, "plain", "plain", ""},
        {sse2 | avx2, "wide", "wide", ""},
        {sse2, "wider", "wide",
         "FORM: this processor cannot run the form \"wider\"; the build has plain, wide, wider, of which this "
         "processor runs plain, wide"},
        {sse2 | avx2, "widest", "wider",
         "FORM: no form \"widest\" in this build; the build has plain, wide, wider, of which this processor runs "
         "plain, wide, wider"},
        {sse2 | avx2, "Wide", "wider",
         "FORM: no form \"Wide\" in this build; the build has plain, wide, wider, of which this processor runs "
         "plain, wide, wider"},
    };
    for (const auto &c : cases) {
        const FormChoice<Form> choice = choose_form<Form>(forms, c.here, "FORM", c.forced);
        // Compares the characters, since comparing the two const char pointers would compare
        // addresses.
        EXPECT_STREQ(choice.form->name, c.chosen) << (c.forced ? c.forced : "(unset)") << " on " << c.here;
        EXPECT_EQ(choice.error, c.error);
    }
}

} // namespace
