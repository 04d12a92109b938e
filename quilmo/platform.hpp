// What differs between the systems quilmo runs on: opening its two files and the pause.
#pragma once

#include <cstdint>
#include <cstdio>

namespace quilmo {

// Opens name for reading only. The file never lands on descriptors 0 to 2, so a program
// started with a standard stream closed cannot have its input taken for that stream.
std::FILE *open_query_input(const char *name);

// The size of a regular file, or unknown_length for anything else (a pipe, a device).
std::uint64_t input_length(std::FILE *file);

// Creates name or empties it, for writing, under the same rule.
std::FILE *create_report(const char *name);

// Waits for the person at the console: shows the prompt and waits for one key.
void pause_for_key();

} // namespace quilmo
