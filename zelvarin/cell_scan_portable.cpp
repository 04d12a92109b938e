// The portable scan form: a line at a time, a word at a time through long rests. Every target
// can run it; each wider form must give its results.
#include "cell_scan.hpp"
#include "cell_scan_line.hpp"

#include <cstring>

namespace zelvarin {
namespace {

std::size_t digit_run(const unsigned char *buffer, std::size_t from) {
    std::size_t run = 0;
    while (run <= 10 && static_cast<unsigned>(buffer[from + run]) - '0' <= 9)
        ++run;
    return run;
}

// Room for a sign, ten digits and the byte after them; a line that starts closer to the end
// is left to the number read and line skip.
constexpr std::size_t hand_over = 16;

} // namespace

std::size_t portable_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled) {
    // A byte equal to the one sought leaves a zero byte in the word's XOR.
    using Word = std::size_t;
    constexpr Word ones = ~Word{0} / 0xFF;
    constexpr Word highs = ones * 0x80;
    auto has_zero_byte = [](Word v) { return ((v - ones) & ~v & highs) != 0; };
    for (; at + sizeof(Word) <= filled; at += sizeof(Word)) {
        Word word;
        std::memcpy(&word, buffer + at, sizeof word);
        if (has_zero_byte(word ^ (ones * '\n')) || has_zero_byte(word ^ (ones * end_of_file_byte)))
            break;
    }
    while (at < filled && buffer[at] != '\n' && buffer[at] != end_of_file_byte)
        ++at;
    return at;
}

PlainLines portable_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most,
                                FastPathCounts &counts) {
    std::size_t at = next;
    std::uint64_t taken = 0;
    while (taken < most && filled - at >= hand_over) {
        const std::size_t end = plain_line_end<digit_run, portable_find_line_end>(buffer, at, filled);
        if (end == 0)
            break;
        at = end;
        ++taken;
    }
    counts.bulk_lines += taken;
    counts.scan_steps += taken;
    return {taken, at};
}

extern constinit const ScanForm portable_scan_form = {.name = "portable",
                                                      .needs = 0,
                                                      .block_size = 0,
                                                      .hand_over = hand_over,
                                                      .plain_lines = portable_plain_lines,
                                                      .find_line_end = portable_find_line_end};

} // namespace zelvarin
