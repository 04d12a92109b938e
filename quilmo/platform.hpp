// What differs between the systems quilmo runs on: opening its two files and the pause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace quilmo {

// Opens name for reading only; nullptr with errno set when it cannot be opened, a directory
// included (EISDIR). The file never lands on descriptors 0 to 2, so a program started with a
// standard stream closed cannot have its input taken for that stream.
std::FILE *open_query_input(const char *name);

// The size of a regular file as the system gives it now, or unknown_length for anything else
// (a pipe, a device). Only a guide: the file may hold more (files under /proc give 0).
std::uint64_t input_length(std::FILE *file);

// Reads up to capacity bytes of the query input into buffer: how many it read, 0 at the end
// of the input, -1 on a read error with errno set.
long read_query_input(std::FILE *file, char *buffer, std::size_t capacity);

// Creates name or empties it, for writing, under the same rule.
std::FILE *create_report(const char *name);

// Waits for the person at the console: shows the prompt and waits for one key.
void pause_for_key();

} // namespace quilmo
