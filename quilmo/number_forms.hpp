// The quick ways of the number reader, in forms that give the same results: the plain form
// (none: every number the general way, number_reader.cpp), the portable form (64 bits at a
// time, number_block_portable.cpp) and on x86 the SSSE3 form (number_block_ssse3.cpp). Each
// build lists the forms it carries in a table of its own (number_forms_*.cpp); a new reader
// runs the best one the processor has, asked once at start.
#pragma once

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
    // Whether this processor can run the form.
    bool (*runs_here)();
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

// Every form this build carries, the plain one first.
std::span<const ReadForm> read_forms();
// The one a new reader runs: the last of the table that runs here.
const ReadForm &best_read_form();

// Blank, and tab, line feed, vertical tab, form feed, carriage return (9 to 13).
inline bool is_white(char byte) { return byte == ' ' || static_cast<unsigned char>(byte - '\t') < 5; }

// The functions of each form, for the tables that list them.
const char *plain_read_one(const char *at, std::int32_t &target);
BlockRun plain_read_block(const char *buffer, std::size_t next, std::size_t filled, std::int32_t *targets,
                          std::size_t most);
const char *portable_read_one(const char *at, std::int32_t &target);
BlockRun portable_read_block(const char *buffer, std::size_t next, std::size_t filled, std::int32_t *targets,
                             std::size_t most);
const char *ssse3_read_one(const char *at, std::int32_t &target);
BlockRun ssse3_read_block(const char *buffer, std::size_t next, std::size_t filled, std::int32_t *targets,
                          std::size_t most);
bool ssse3_runs_here();

} // namespace quilmo
