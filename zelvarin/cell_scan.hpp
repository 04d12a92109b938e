// The bulk way through cell lines, over a byte range alone: the plain cell lines that follow
// one another from a place in the input buffer, and the line-end search that line skip shares
// with it. Each form (portable, SSE2, AVX2, AVX-512) has a file of its own, which defines its
// entry, and cell_scan_forms.cpp lists them; a run takes the widest that the processor runs, or
// the one that ZELVARIN_FORM names.
#pragma once

#include "fast_path_counts.hpp"
#include "features.hpp"
#include "form_choice.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace zelvarin {

// The byte that ends a text file's input where it stands (as a Windows text file has it): no
// cell line that holds one is plain, and line skip stops at it.
inline constexpr unsigned char end_of_file_byte = 0x1A;

struct PlainLines {
    std::uint64_t taken; // lines
    std::size_t next;    // the start of the first line not taken
};

struct ScanForm {
    const char *name;
    processor::Features needs; // a fast form's: those its target turns on (form_target.hpp)
    // Bytes a step takes: a block form's block; 0 for a form that goes a line at a time.
    std::size_t block_size;
    // A form without blocks may leave a plain line that starts this close to the buffer's end
    // (where its reads would pass the bytes filled) to the number read and line skip.
    std::size_t hand_over;
    // Takes up to most lines from buffer[next] on, each exactly as a number read and a line
    // skip would take it, as long as they are plain: a sign or none, one to ten decimal digits
    // within range, then the line feed, or a byte up to 0x20 and a rest without 0x1A up to the
    // line feed, all before filled. Stops at the first line that is anything else, or at
    // one within the hand-over. Adds the lines taken and the steps to counts.
    PlainLines (*plain_lines)(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most,
                              FastPathCounts &counts);
    // The first line feed or 0x1A from at on, or filled when there is none before it.
    std::size_t (*find_line_end)(const unsigned char *buffer, std::size_t at, std::size_t filled);
};

// Every form this build carries, the portable one first and the widest last.
std::span<const ScanForm> scan_forms();

// The form a run takes: the one ZELVARIN_FORM names, read once, or the widest that runs here.
// Where the variable names a form the build lacks or this processor cannot run, the choice
// holds the error for the program to report, and the widest form.
const processor::FormChoice<ScanForm> &chosen_scan_form();

} // namespace zelvarin
