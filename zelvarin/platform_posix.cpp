#include "platform.hpp"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace zelvarin {
namespace {

void console_mode(void *) {
    // A reader that has gone must show up as a failed write (EPIPE) that the check reports,
    // not as a silent death.
    ::signal(SIGPIPE, SIG_IGN);
}

// Descriptor 0 always exists to be tried; a closed one fails at its first read (EBADF).
bool open_input(void *) { return true; }

long read_input(void *, char *buffer, std::size_t capacity, int *error) {
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, buffer, capacity);
        if (got >= 0)
            return static_cast<long>(got);
        if (errno != EINTR) {
            *error = errno;
            return -1;
        }
    }
}

bool open_output(void *) {
    struct stat info {};
    return ::fstat(STDOUT_FILENO, &info) == 0;
}

std::size_t write_output(void *, const char *bytes, std::size_t size, int *error) {
    for (;;) {
        ssize_t n = ::write(STDOUT_FILENO, bytes, size);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR) {
            *error = errno;
            return 0;
        }
    }
}

// Text here is already in the terminal's character set: there is nothing to convert. Written
// while the system takes it; a failure ends it.
void write_report(void *, const char *text, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(STDERR_FILENO, text, size);
        if (n > 0) {
            text += n;
            size -= static_cast<std::size_t>(n);
        } else if (n == 0 || errno != EINTR) {
            return;
        }
    }
}

// The file actually running, whatever name the caller put in argv[0]. Only the name is made
// a string: one as short as the program's own needs no storage from the heap.
std::string module_name(void *context) {
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    const char *full = "";
    if (length > 0) {
        path[length] = '\0';
        full = path;
    } else if (context != nullptr) {
        full = static_cast<const char *>(context);
    }
    const char *slash = std::strrchr(full, '/');
    return slash == nullptr ? full : slash + 1;
}

} // namespace

Platform system_platform(const char *argv0) {
    return {const_cast<char *>(argv0),
            console_mode,
            open_input,
            read_input,
            open_output,
            write_output,
            write_report,
            module_name,
            false};
}

} // namespace zelvarin
