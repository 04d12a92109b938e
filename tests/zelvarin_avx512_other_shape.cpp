// The AVX-512 scan form in the shape the build's target does not take, from the form's own code
// (cell_scan_avx512.hpp): the 32-bit target's, with its masks in the mask registers, in a 64-bit
// build, and the 64-bit target's in a 32-bit one. The program never runs it; the tests run it
// as one more form, by the same target as the form's file.
#include "zelvarin_test_scan_forms.hpp"

#include <vector>

#if defined(__x86_64__) || defined(__i386__)

#include "cell_scan.hpp"
#include "form_target.hpp"

#include <cstring>
#include <immintrin.h>
#include <type_traits>

PROCESSOR_FORM_TARGET("avx512f,avx512bw,avx512vl,bmi,bmi2,lzcnt,popcnt")

#include "cell_scan_avx512.hpp"

namespace zelvarin {
namespace {

using OtherShape = Avx512<!avx512_looks_back>;

PlainLines other_shape_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled,
                                   std::uint64_t most, FastPathCounts &counts) {
    return block_plain_lines<OtherShape>(buffer, next, filled, most, counts);
}

std::size_t other_shape_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled) {
    return block_find_line_end<OtherShape>(buffer, at, filled);
}

} // namespace

PROCESSOR_FORM_TARGET_END

// The program's AVX-512 entry but for its name and its code.
const ScanForm avx512_other_shape_scan_form = {.name =
                                                   OtherShape::looks_back ? "avx512_looking_back" : "avx512_doubling",
                                               .needs = form_needs,
                                               .block_size = 64,
                                               .hand_over = 0,
                                               .plain_lines = other_shape_plain_lines,
                                               .find_line_end = other_shape_find_line_end};

} // namespace zelvarin

#endif

std::span<const zelvarin::ScanForm> zelvarin_tests::test_scan_forms() {
    static const std::vector<zelvarin::ScanForm> forms = [] {
        std::vector<zelvarin::ScanForm> all(zelvarin::scan_forms().begin(), zelvarin::scan_forms().end());
#if defined(__x86_64__) || defined(__i386__)
        all.push_back(zelvarin::avx512_other_shape_scan_form);
#endif
        return all;
    }();
    return forms;
}
