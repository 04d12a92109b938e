// Runs a program the way a user does: as a child process in its own fresh directory, with its
// standard streams wired to bytes, pipes, files, a pseudo-terminal or nothing at all.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace harness {

// A fresh temporary directory that is removed with everything in it when the value dies.
class Sandbox {
public:
    Sandbox();
    ~Sandbox();
    Sandbox(const Sandbox &) = delete;
    Sandbox &operator=(const Sandbox &) = delete;

    const std::string &path() const { return path_; }
    std::string file_path(std::string_view name) const;
    void write_file(std::string_view name, std::string_view bytes, unsigned mode = 0644) const;
    // nullopt when the file does not exist or cannot be read.
    std::optional<std::string> read_file(std::string_view name) const;
    // Permissions of the sandbox directory itself (it starts as 0700).
    void set_mode(unsigned mode) const;
    // Names of the entries directly inside the sandbox, sorted.
    std::vector<std::string> entries() const;

private:
    std::string path_;
};

enum class Input {
    Bytes,    // the bytes of input_bytes through a pipe, then end of input
    OpenPipe, // a pipe the test writes to with Child::send and ends with Child::close_input
    Pty,      // the slave side of a pseudo-terminal; the test types through Child::send
    File,     // the file at input_path
    Closed,   // descriptor 0 closed
};

enum class Output {
    Capture, // a pipe whose bytes end up in Result::out (or Result::err)
    Pty,     // standard output on the pseudo-terminal (needs Input::Pty)
    File,    // the file at the path given (for example /dev/full)
    Closed,  // descriptor closed
    Broken,  // a pipe whose reading end is already closed
};

struct Options {
    std::string program; // absolute path of the executable
    std::vector<std::string> args;
    // Words put in front of the program, for example a loader that runs it.
    std::vector<std::string> launcher;
    // The launcher is qemu-user, running a program built for another processor: argv0 and the
    // address-space limit are given to it as its own options (-0, -R), since it takes neither
    // from the process it runs in.
    bool launcher_is_emulator = false;
    // Extra environment entries ("NAME=value") on top of the test's own environment.
    std::vector<std::string> environment;
    // argv[0] as the program sees it; the program's path when empty.
    std::string argv0;

    Input input = Input::Bytes;
    std::string input_bytes;
    std::string input_path;

    Output output = Output::Capture;
    std::string output_path;
    Output error = Output::Capture;
    std::string error_path;

    // Run the child as an ordinary user (nobody) when the tests run as root, so that file
    // permissions apply to it; the sandbox must then be open to it (Sandbox::set_mode).
    // Not with a launcher other than the emulator: Wine keeps its prefix to the user who made it.
    bool unprivileged = false;

    // Limit on the child's address space in bytes (0: none), to make allocations fail. Under
    // the emulator, the space it reserves for the program, with room for what it puts there
    // that a native process does not count.
    unsigned long long address_space_limit = 0;

    std::chrono::milliseconds timeout{10000};
};

struct Result {
    int exit_code = -1;  // the exit status when the child exited normally
    int term_signal = 0; // the signal that ended it, 0 when it exited
    bool timed_out = false;
    // The child's largest resident set in KiB, as the system measured it at its end.
    long long peak_memory_kib = 0;
    std::string out; // standard output (on a pty: everything the terminal showed)
    std::string err;
};

// A running child. Its output is collected while the test waits in any of the calls below.
class Child {
public:
    Child(const Options &options, const Sandbox &sandbox);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    // Write to the child's standard input (pipe or terminal).
    void send(std::string_view bytes);
    // Write and wait until the child has taken all of it (or the time is up); for long inputs
    // sent piece by piece.
    void send_all(std::string_view bytes);
    // End of input on the pipe; on a terminal the caller sends the end-of-file key itself.
    void close_input();
    // Collect output until standard output (pty or pipe) contains needle or the time is up.
    bool wait_for_output(std::string_view needle, std::chrono::milliseconds limit);
    // True when the child is still running after waiting up to limit.
    bool still_running_after(std::chrono::milliseconds limit);
    void send_signal(int signal_number);
    // Wait for the end (killing the child at the timeout) and hand over everything collected.
    Result finish();

    // The pseudo-terminal's current local-mode flags (c_lflag), or -1 without a terminal.
    long terminal_local_flags() const;

    pid_t pid() const { return pid_; }
    const std::string &output_so_far() const { return result_.out; }

private:
    struct Wiring;
    // The steps of starting the child, in the order the constructor takes them.
    std::string open_terminal();
    void wire_input(const Options &options, Wiring &wiring);
    void wire_output(Output kind, const std::string &path, int slot, int &parent_end, Wiring &wiring);
    void watch_terminal();
    std::string copy_for_everyone(const std::string &program);

    bool pump(std::chrono::steady_clock::time_point until, std::string_view needle, bool until_sent = false);
    bool reap(bool block);

    pid_t pid_ = -1;
    int input_fd_ = -1; // pipe writing end or pty master
    int out_fd_ = -1;   // pipe reading end or pty master
    int err_fd_ = -1;
    int pty_master_ = -1;
    int echo_fd_ = -1; // pty master when the program's output is not on the terminal
    std::string echo_;
    std::string program_copy_dir_; // a copy of the program that an unprivileged child can run
    std::string pending_input_;
    std::size_t input_sent_ = 0; // bytes at the front of pending_input_ already written
    bool input_is_bytes_ = false;
    bool exited_ = false;
    std::chrono::steady_clock::time_point deadline_;
    Result result_;
};

// Start, feed input_bytes, wait for the end. Where Wine says it could not start the program, which
// then never ran, it is started again (twice at most), and the test's standard error says so.
Result run(const Options &options, const Sandbox &sandbox);

// A setting of the build (QUILMO_PROGRAM, PROGRAM_LAUNCHER, ...); an environment variable of
// the same name overrides it. Empty when neither has it.
std::string setting(const char *name);

// Path of a program under test, from its setting.
std::string program_path(const char *variable);

// Options that run the program named by the environment variable, through the launcher the
// build names in PROGRAM_LAUNCHER (Wine for the Windows programs).
Options program_options(const char *variable);

// True when the programs under test are the Windows build (PROGRAM_PLATFORM=windows).
bool testing_windows();

// True when the tests and the programs under test run under qemu-user (EMULATED=1: a cross
// build for another processor).
bool testing_under_emulator();

// True when they run under qemu-x86_64 (the x86-64 builds as processor models), which (7.2)
// cannot start a program in a reserved guest space, the way an address-space limit is applied
// under the emulator (the space leaves out the guest's vsyscall page), and crashes a program
// whose signal handler interrupts a read.
bool testing_under_x86_64_emulator();

} // namespace harness

// For GoogleTest bodies: a case that needs what only one of the two systems has.
#define SKIP_ON_WINDOWS(why)                                                                                           \
    if (harness::testing_windows())                                                                                    \
    GTEST_SKIP() << why
#define SKIP_UNLESS_WINDOWS(why)                                                                                       \
    if (!harness::testing_windows())                                                                                   \
    GTEST_SKIP() << why
#define SKIP_UNDER_X86_64_EMULATOR(why)                                                                                \
    if (harness::testing_under_x86_64_emulator())                                                                      \
    GTEST_SKIP() << why
