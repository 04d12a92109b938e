#include "platform.hpp"

#include "byte_stream.hpp"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace quilmo {
namespace {

// The query input ends at its first byte 0x1A, as a text file does for the C runtime.
constexpr char end_of_file_byte = 0x1A;
bool input_ended = false;

// The index of the first byte 0x1A of bytes[0] to bytes[size - 1], or size. Looked for 64
// bytes at a time, which the compiler turns into wide compares.
std::size_t end_of_file_in(const char *bytes, std::size_t size) {
    std::size_t at = 0;
    for (; size - at >= 64; at += 64) {
        unsigned char any = 0;
        for (std::size_t i = 0; i < 64; ++i)
            any |= bytes[at + i] == end_of_file_byte;
        if (any != 0)
            break;
    }
    while (at < size && bytes[at] != end_of_file_byte)
        ++at;
    return at;
}

// The C runtime refuses a directory as it refuses a file without the right to it; the
// reason given is the one the other systems give.
std::FILE *open_file(const char *name, const char *mode) {
    std::FILE *file = std::fopen(name, mode);
    if (file == nullptr && errno == EACCES) {
        struct _stat64 info {};
        const bool directory = ::_stat64(name, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFDIR;
        errno = directory ? EISDIR : EACCES;
    }
    return file;
}

} // namespace

// The C runtime keeps descriptors 0 to 2 for the standard streams even when the process was
// started without them, so the files cannot land there. The input opens in binary mode: the
// text mode looks at every byte, one at a time, to drop the carriage return of each CR LF,
// which the reader passes over as white space anyway, at a line's end where no position
// falls; the one thing it does besides, ending the input at a byte 0x1A, read_query_input
// does.
std::FILE *open_query_input(const char *name) { return open_file(name, "rb"); }

std::uint64_t input_length(std::FILE *file) {
    struct _stat64 info {};
    if (::_fstat64(::_fileno(file), &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG)
        return unknown_length;
    // A byte 0x1A may end the input before this.
    return static_cast<std::uint64_t>(info.st_size);
}

long read_query_input(std::FILE *file, char *buffer, std::size_t capacity) {
    if (input_ended)
        return 0;
    std::size_t got = std::fread(buffer, 1, capacity, file);
    if (got == 0 && std::ferror(file))
        return -1;
    std::size_t kept = end_of_file_in(buffer, got);
    input_ended = kept < got;
    return static_cast<long>(kept);
}

// In binary mode too: the report never holds a line feed, which is all the text mode would
// change, and it would look at every byte for one.
std::FILE *create_report(const char *name) { return open_file(name, "wb"); }

void pause_for_key() { static_cast<void>(std::system("PAUSE")); }

} // namespace quilmo
