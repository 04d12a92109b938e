// The scan forms of a 32-bit x86 build (the Windows one): SSE2 is in its base set, AVX2 and
// AVX-512 run where the processor has them. The SSE2 form goes in blocks here: the window
// form's 64-bit masks cost two words of work each on this target.
#include "cell_scan_forms.hpp"

namespace zelvarin {
namespace {

constexpr ScanForm forms[] = {
    {"portable", portable_plain_lines, portable_find_line_end, runs_everywhere},
    {"sse2", sse2_block_plain_lines, sse2_find_line_end, runs_everywhere},
    {"avx2", avx2_plain_lines, avx2_find_line_end, processor_runs_avx2},
    {"avx512", avx512_plain_lines, avx512_find_line_end, processor_runs_avx512},
};

} // namespace

std::span<const ScanForm> scan_forms() { return forms; }

} // namespace zelvarin
