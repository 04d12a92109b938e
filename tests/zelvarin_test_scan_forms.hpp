// The scan forms the tests run: the program's list, then, on x86, the AVX-512 form in the shape
// the build's target does not take (zelvarin_avx512_other_shape.cpp), which only the tests
// carry, so that both shapes run in every suite on a processor that has AVX-512.
#pragma once

#include "cell_scan.hpp"

#include <span>

namespace zelvarin_tests {

std::span<const zelvarin::ScanForm> test_scan_forms();

} // namespace zelvarin_tests
