#include "platform.hpp"

#include "byte_stream.hpp"

#include <cstdlib>
#include <sys/stat.h>

namespace quilmo {

// The C runtime keeps descriptors 0 to 2 for the standard streams even when the process was
// started without them, so the files cannot land there.
std::FILE *open_query_input(const char *name) { return std::fopen(name, "r"); }

std::uint64_t input_length(std::FILE *file) {
    struct _stat64 info {};
    if (::_fstat64(::_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return unknown_length;
    // In text mode line ends shrink while they are read, so this is an upper bound.
    return static_cast<std::uint64_t>(info.st_size);
}

std::FILE *create_report(const char *name) { return std::fopen(name, "w"); }

void pause_for_key() { static_cast<void>(std::system("PAUSE")); }

} // namespace quilmo
