// The quick ways of the number reader, in forms that give the same results: the plain form
// (none: every number the general way, number_reader.cpp), the portable form (64 bits at a
// time, number_block_portable.cpp), on x86 the SSSE3 form (number_block_ssse3.cpp) and on
// x86-64 the AVX-512 form (number_block_avx512.cpp). Each file defines its form's entry, and
// number_forms.cpp lists them once. A new reader runs the
// widest that the processor runs, or the one that QUILMO_FORM names.
#pragma once

#include "features.hpp"
#include "form_choice.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace quilmo {

// Bytes from a number's first byte that are always in the buffer when a quick way reads it:
// a sign, ten digits and the byte after them, and a whole 16-byte load.
inline constexpr std::ptrdiff_t quick_room = 16;

// The block way steps through 64 bytes at a time and reads each number that starts in a step
// the quick way, so a step needs quick_room bytes after its last byte but one.
inline constexpr std::size_t block_size = 64;
inline constexpr std::ptrdiff_t block_room = block_size + quick_room - 1;

struct BlockRun {
    std::size_t taken; // numbers read
    std::size_t next;  // where reading goes on in the buffer
};

struct ReadForm {
    const char *name;
    processor::Features needs; // a fast form's: those its target turns on (form_target.hpp)
    // Reads the number whose first byte is at (white space already skipped), with at least
    // quick_room bytes of the buffer from it on, when it has one to ten digits and is in
    // range; returns the byte after its digits, or nullptr to leave it to the general way.
    const char *(*read_one)(const char *at, std::int32_t &target);
    // Reads numbers from buffer[next] on into targets, up to most, while each is what
    // read_one takes and a white space byte follows it, and at least while the block it
    // starts in has block_room bytes before filled (a form that steps from number to number
    // goes on while quick_room bytes are left). Where it stops, next is at or before the
    // first byte of the next token, so the general way sees that token whole.
    BlockRun (*read_block)(const char *buffer, std::size_t next, std::size_t filled, std::int32_t *targets,
                           std::size_t most);
};

// Every form this build carries, the plain one first and the widest last.
std::span<const ReadForm> read_forms();

// The form a new reader runs: the one QUILMO_FORM names, read once, or the widest that runs
// here. Where the variable names a form the build lacks or this processor cannot run, the
// choice holds the error for the program to report, and the widest form.
const processor::FormChoice<ReadForm> &chosen_read_form();

// Blank, and tab, line feed, vertical tab, form feed, carriage return (9 to 13).
inline bool is_white(char byte) { return byte == ' ' || static_cast<unsigned char>(byte - '\t') < 5; }

} // namespace quilmo
