/*
 * Opens the input and the report through one helper that turns directories away and keeps
 * descriptors 0 to 2 free, then wraps the descriptor in a stdio stream for the reads. The pause
 * goes round stdio, with plain descriptor reads and writes. While it waits at a terminal, the
 * saved settings are shared with a signal handler, so that both ways out put them back.
 */
#include "platform.hpp"

#include "byte_stream.hpp"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace quilmo {
namespace {

// The mode must agree with the access in flags, since fdopen does not reopen the file. The 0666
// counts only when O_CREAT makes the file, and the umask narrows it.
std::FILE *open_above_standard_streams(const char *name, int flags, const char *mode) {
    int fd = ::open(name, flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return nullptr;
    // A directory opens for reading, but no read of it succeeds: it is a file that cannot be
    // opened, as the report's open finds by itself.
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return nullptr;
    }
    // With standard input closed, open can return 0; the copy then gets the lowest free descriptor
    // from 3 up, and 0 is closed again.
    if (fd <= STDERR_FILENO) {
        int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        // Kept because close may overwrite the errno that tells why the copy failed.
        int saved = errno;
        ::close(fd);
        if (moved < 0) {
            errno = saved;
            return nullptr;
        }
        fd = moved;
    }
    std::FILE *file = ::fdopen(fd, mode);
    if (file == nullptr) {
        int saved = errno;
        ::close(fd);
        errno = saved;
    }
    return file;
}

// A write may take only part of the text, so the loop goes on from the first byte not yet written.
void write_text(const char *text, std::size_t size) {
    while (size != 0) {
        ssize_t done = ::write(STDOUT_FILENO, text, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return; // nobody to show the prompt to; the wait still happens
        text += done;
        size -= static_cast<std::size_t>(done);
    }
}

char read_one_byte() {
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
    return byte;
}

// Global because a signal handler is given only the signal number. It must be filled before the
// handlers are installed.
termios saved_terminal;

// A signal during the pause must not leave the terminal without echo.
void restore_terminal_and_die(int signal_number) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

constexpr int fatal_signals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

} // namespace

std::FILE *open_query_input(const char *name) { return open_above_standard_streams(name, O_RDONLY, "r"); }

std::uint64_t input_length(std::FILE *file) {
    struct stat info {};
    if (::fstat(::fileno(file), &info) != 0 || !S_ISREG(info.st_mode))
        return unknown_length;
    return static_cast<std::uint64_t>(info.st_size);
}

long read_query_input(std::FILE *file, char *buffer, std::size_t capacity) {
    std::size_t got = std::fread(buffer, 1, capacity, file);
    // Bytes that arrived before an error are handed over first; -1 is returned only by a call that
    // got none.
    if (got == 0 && std::ferror(file))
        return -1;
    return static_cast<long>(got);
}

std::FILE *create_report(const char *name) {
    return open_above_standard_streams(name, O_WRONLY | O_CREAT | O_TRUNC, "w");
}

void pause_for_key() {
    static const char prompt[] = "Press any key to continue . . . ";
    write_text(prompt, sizeof prompt - 1);
    if (::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved_terminal) == 0) {
        struct sigaction restore {};
        restore.sa_handler = restore_terminal_and_die;
        sigemptyset(&restore.sa_mask);
        struct sigaction previous[sizeof fatal_signals / sizeof fatal_signals[0]];
        // The handlers go in before the terminal changes and come out after it is restored, so
        // neither change leaves a gap.
        for (std::size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i)
            ::sigaction(fatal_signals[i], &restore, &previous[i]);

        termios single_key = saved_terminal;
        // Without ICANON a key arrives without Enter. ISIG is left as it was, so an interrupt key
        // can still raise its signal.
        single_key.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
        // One byte ends the read, and with VTIME 0 no timer does.
        single_key.c_cc[VMIN] = 1;
        single_key.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &single_key);
        read_one_byte();
        // A key that sends several bytes (an arrow, a function key) is one key press.
        ::tcflush(STDIN_FILENO, TCIFLUSH);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);

        for (std::size_t i = 0; i < sizeof fatal_signals / sizeof fatal_signals[0]; ++i)
            ::sigaction(fatal_signals[i], &previous[i], nullptr);
    } else {
        // Input from a pipe or file gives up one byte here, and its end finishes the wait at once.
        read_one_byte();
    }
    write_text("\n", 1);
}

} // namespace quilmo
