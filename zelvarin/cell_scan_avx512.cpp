// The AVX-512 scan form: blocks of 64 bytes, the bits of each found by compares straight into
// mask registers. On a 32-bit target every mask of a block stays in the mask registers, which
// are 64 bits wide there too, where a 64-bit mask in general registers would take a pair of
// them, of which that target has too few: the ands, ors and the run-end sum are mask
// instructions, and only a block that stops the scan brings its bits to the general
// registers. What a block needs of the bytes before it comes from loads of those bytes, not
// from masks carried over, so that a single bit goes on from block to block. On a 64-bit
// target the masks are in general registers, and the digits before each byte are counted in
// the vector registers, which also carry that count's part of the block before. The code of both
// shapes is in cell_scan_avx512.hpp; this file builds the one of its target. Compiled for
// AVX-512F, BW and VL and the bit instructions; run only where the processor has them all
// and the system saves the mask registers.
#if defined(__x86_64__) || defined(__i386__)

#include "cell_scan.hpp"
#include "form_target.hpp"

#include <cstring>
#include <immintrin.h>
#include <type_traits>

PROCESSOR_FORM_TARGET("avx512f,avx512bw,avx512vl,bmi,bmi2,lzcnt,popcnt")

#include "cell_scan_avx512.hpp"

namespace zelvarin {

PlainLines avx512_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most,
                              FastPathCounts &counts) {
    return block_plain_lines<Avx512<avx512_looks_back>>(buffer, next, filled, most, counts);
}

std::size_t avx512_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled) {
    return block_find_line_end<Avx512<avx512_looks_back>>(buffer, at, filled);
}

PROCESSOR_FORM_TARGET_END

extern constinit const ScanForm avx512_scan_form = {.name = "avx512",
                                                    .needs = form_needs,
                                                    .block_size = 64,
                                                    .hand_over = 0,
                                                    .plain_lines = avx512_plain_lines,
                                                    .find_line_end = avx512_find_line_end};

} // namespace zelvarin

#endif
