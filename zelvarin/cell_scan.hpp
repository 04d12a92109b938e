// The bulk way through cell lines, over a byte range alone: the plain cell lines that follow
// one another from a place in the input buffer, and the line-end search that line skip shares
// with it. Each form (portable, SSE2) has a file of its own; the build lists the forms its
// target can run in a table, and the program runs the best of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zelvarin {

struct PlainLines {
    std::uint64_t taken; // lines
    std::size_t next;    // the start of the first line not taken
    // Windows of bytes looked at and lines decided on their own: tests see from it that a
    // window takes its lines at once.
    std::uint64_t steps;
};

struct ScanForm {
    const char *name;
    // Takes up to most lines from buffer[next] on, each exactly as a number read and a line
    // skip would take it, as long as they are plain: a sign or none, one to ten decimal digits
    // within range, then the line feed, or a byte up to 0x20 and a rest without 0x1A up to the
    // line feed, all before filled. Stops at the first line that is anything else; a line that
    // starts within the last bytes of the buffer (a form's own hand-over, 64 at most) may be
    // left even when it is plain.
    PlainLines (*plain_lines)(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most);
    // The first line feed or 0x1A from at on, or filled when there is none before it.
    std::size_t (*find_line_end)(const unsigned char *buffer, std::size_t at, std::size_t filled);
};

// Every form this build carries, the portable one first and the best last.
std::span<const ScanForm> scan_forms();
// The one the program runs.
const ScanForm &best_scan_form();

} // namespace zelvarin
