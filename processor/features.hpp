// What the processor runs, for the programs' fast forms: each form names the features it
// needs, and a form runs here when this processor (and its system) has all of them. The
// decision is a plain function of the processor's answers, so that tests can hold it to any
// pattern of them; the answers themselves are asked once.
#pragma once

#include <cstdint>

namespace processor {

using Features = std::uint32_t;

// One bit each. A feature that needs saved register state (the AVX and AVX-512 registers) is
// set only where the system has enabled that state.
inline constexpr Features sse2 = 1u << 0;
inline constexpr Features ssse3 = 1u << 1;
inline constexpr Features popcnt = 1u << 2;
inline constexpr Features lzcnt = 1u << 3;
inline constexpr Features bmi1 = 1u << 4;
inline constexpr Features bmi2 = 1u << 5;
inline constexpr Features avx2 = 1u << 6;
inline constexpr Features avx512f = 1u << 7;
inline constexpr Features avx512bw = 1u << 8;
inline constexpr Features avx512vl = 1u << 9;
inline constexpr Features avx512vbmi = 1u << 10;
inline constexpr Features avx512vbmi2 = 1u << 11;

// The registers cpuid and xgetbv give, as far as the features need them; zero where a leaf is
// past the processor's highest.
struct ProcessorWords {
    std::uint32_t highest_leaf;          // leaf 0, eax
    std::uint32_t leaf1_ecx, leaf1_edx;  // leaf 1
    std::uint32_t leaf7_ebx, leaf7_ecx;  // leaf 7, subleaf 0
    std::uint32_t highest_extended_leaf; // leaf 0x80000000, eax
    std::uint32_t extended1_ecx;         // leaf 0x80000001
    std::uint64_t enabled_state;         // XCR0, where leaf 1 says the system enables xgetbv
};

Features features_of(const ProcessorWords &words);

// This processor's words: all zero on a target that is not x86.
ProcessorWords ask_processor();

// This processor's features, asked once.
Features this_processor();

inline bool has_all(Features here, Features needed) { return (needed & ~here) == 0; }

} // namespace processor
