// The functions of each scan form, for the tables that list them. A build compiles only the
// forms its target can run, and its table names only those.
#pragma once

#include "cell_scan.hpp"

namespace zelvarin {

PlainLines portable_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most);
std::size_t portable_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled);

PlainLines sse2_plain_lines(const unsigned char *buffer, std::size_t next, std::size_t filled, std::uint64_t most);
std::size_t sse2_find_line_end(const unsigned char *buffer, std::size_t at, std::size_t filled);

} // namespace zelvarin
