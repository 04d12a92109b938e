// The scan forms, listed once: a form's name, the processor features it needs, how it steps
// and its functions, the portable form first and the widest last. The x86 forms are in every
// x86 build, each file compiled for its own instructions (and to nothing elsewhere); the
// processor decides at start whether they run.
#include "cell_scan.hpp"

#include <cstdlib>

namespace zelvarin {

PlainLines portable_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most,
                                FastPathCounts &counts);
std::size_t portable_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled);
#if defined(__x86_64__) || defined(__i386__)
PlainLines sse2_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most,
                            FastPathCounts &counts);
std::size_t sse2_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled);
PlainLines avx2_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most,
                            FastPathCounts &counts);
std::size_t avx2_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled);
PlainLines avx512_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most,
                              FastPathCounts &counts);
std::size_t avx512_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled);
#endif

namespace {

using namespace processor;

// The blocks of a form with masks in machine words have a word's bits; the AVX-512 form's
// masks are the processor's mask registers, 64 bits on every target.
constexpr std::size_t word_bits = sizeof(void *) * 8;

constexpr ScanForm forms[] = {
    // Its hand-over: room for a 16-byte look at a sign, ten digits and the byte after them.
    {"portable", 0, 0, 16, portable_plain_lines, portable_find_line_end},
#if defined(__x86_64__) || defined(__i386__)
    {"sse2", sse2, word_bits, 0, sse2_plain_lines, sse2_find_line_end},
    {"avx2", avx2 | bmi1 | bmi2 | lzcnt | popcnt, word_bits, 0, avx2_plain_lines, avx2_find_line_end},
    {"avx512", avx512f | avx512bw | avx512vl | avx2 | bmi1 | bmi2 | lzcnt | popcnt, 64, 0, avx512_plain_lines,
     avx512_find_line_end},
#endif
};

} // namespace

std::span<const ScanForm> scan_forms() { return forms; }

const FormChoice<ScanForm> &chosen_scan_form() {
    static const FormChoice<ScanForm> chosen =
        choose_form<ScanForm>(forms, this_processor(), "ZELVARIN_FORM", std::getenv("ZELVARIN_FORM"));
    return chosen;
}

} // namespace zelvarin
