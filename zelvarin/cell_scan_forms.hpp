// The functions of each scan form, for the tables that list them. A build compiles only the
// forms its target can run, and its table names only those.
#pragma once

#include "cell_scan.hpp"

namespace zelvarin {

PlainLines portable_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most);
std::size_t portable_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled);

PlainLines sse2_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most);
std::size_t sse2_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled);
PlainLines sse2_block_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled,
                                  std::uint64_t most);

PlainLines avx2_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most);
std::size_t avx2_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled);

PlainLines avx512_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most);
std::size_t avx512_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled);

// Forms every processor of the target runs.
inline bool runs_everywhere() { return true; }
// By the processor's own word, in a file of its own.
bool processor_runs_avx2();
bool processor_runs_avx512();

} // namespace zelvarin
