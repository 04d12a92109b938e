// The scan forms of an x86-64 build: SSE2 is in the target's base set, AVX2 and AVX-512 run
// where the processor has them. The SSE2 form goes by windows, faster here than in blocks on
// long rests and as fast on short lines.
#include "cell_scan_forms.hpp"

namespace zelvarin {
namespace {

constexpr ScanForm forms[] = {
    {"portable", portable_plain_lines, portable_find_line_end, runs_everywhere},
    {"sse2", sse2_plain_lines, sse2_find_line_end, runs_everywhere},
    {"avx2", avx2_plain_lines, avx2_find_line_end, processor_runs_avx2},
    {"avx512", avx512_plain_lines, avx512_find_line_end, processor_runs_avx512},
};

} // namespace

std::span<const ScanForm> scan_forms() { return forms; }

} // namespace zelvarin
