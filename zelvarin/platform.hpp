// What differs between the systems zelvarin runs on: the standard handles, the signal set-up
// and the program's own name. The run-time layer reaches the system only through this table,
// so tests can run it over memory and each system supplies one file of its own.
#pragma once

#include <cstddef>
#include <string>

namespace zelvarin {

struct Platform {
    void *context;

    // Prepares the process for console input and output before anything is read or written.
    void (*console_mode)(void *context);

    // False when the system has no standard input handle to give.
    bool (*open_input)(void *context);
    // Reads up to capacity bytes of standard input. Returns how many it read, 0 at the end of
    // the input (a pipe whose writer has gone included), or -1 with the system's error code
    // in *error.
    long (*read_input)(void *context, char *buffer, std::size_t capacity, int *error);

    // False when standard output is missing or of a kind the system cannot tell.
    bool (*open_output)(void *context);
    // One write of up to size bytes (size > 0) to standard output: returns how many the
    // system took, which may be fewer. 0 when it took none: then *error holds the system's
    // error code, or stays 0 where the write succeeded without taking a byte.
    std::size_t (*write_output)(void *context, const char *bytes, std::size_t size, int *error);

    // Shows the error report on standard error in the console's character set, ignoring
    // failures.
    void (*write_report)(void *context, const char *text, std::size_t size);

    // The file name of the running program, without its folder.
    std::string (*module_name)(void *context);

    // Whether the system's own error codes are the ones the fixed messages (2 to 5, 100, 101,
    // 106) were written for; otherwise a system code is only ever shown as its number.
    bool system_codes_have_messages;
};

// The platform of the system this build is for. argv0 names the program when the system
// cannot say which file it runs.
Platform system_platform(const char *argv0);

} // namespace zelvarin
