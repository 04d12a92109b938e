#include "child.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char **environ;

namespace harness {
namespace {

[[noreturn]] void fail(const std::string &what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

void close_fd(int &fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// The space below a 64-bit ELF program's image (of either byte order) that qemu-user keeps
// from its blocks, or, for a position-independent one, which qemu places near the top, the
// 32 MiB it holds above the image for the brk of a dynamically linked 64-bit program: freed
// once the program starts, that space stays cut off from the rest, where large blocks go.
unsigned long long space_qemu_keeps(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (bytes.size() < 64 || bytes.compare(0, 4, "\177ELF") != 0 || bytes[4] != 2)
        throw std::runtime_error(path + ": not a 64-bit ELF program");
    const bool big_endian = bytes[5] == 2;
    auto field = [&](std::size_t at, std::size_t size) {
        if (at + size > bytes.size())
            throw std::runtime_error(path + ": ELF header out of bounds");
        unsigned long long value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= static_cast<unsigned long long>(static_cast<unsigned char>(bytes[at + i]))
                     << 8 * (big_endian ? size - 1 - i : i);
        return value;
    };
    const unsigned long long table = field(0x20, 8), entry_size = field(0x36, 2), entries = field(0x38, 2);
    unsigned long long lowest = ~0ull;
    bool dynamic = false;
    const unsigned long long loadable = 1, interpreter = 3;
    for (unsigned long long i = 0; i < entries; ++i) {
        const unsigned long long type = field(table + i * entry_size, 4);
        if (type == loadable)
            lowest = std::min(lowest, field(table + i * entry_size + 0x10, 8));
        dynamic = dynamic || type == interpreter;
    }
    if (lowest == 0 && dynamic)
        return 32ull << 20;
    return lowest == ~0ull ? 0 : lowest;
}

void make_pipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0)
        fail("pipe");
}

// In the child: put fd on target, or close target when fd is negative.
void place(int fd, int target) {
    if (fd < 0) {
        ::close(target);
    } else if (fd == target) {
        int flags = ::fcntl(fd, F_GETFD);
        ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC);
    } else {
        ::dup2(fd, target);
    }
}

} // namespace

Sandbox::Sandbox() {
    std::string pattern = (std::filesystem::temp_directory_path() / "harness-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        fail("mkdtemp");
    path_ = pattern;
}

Sandbox::~Sandbox() {
    std::error_code ignored;
    // Restore write permission first so that read-only test directories can be removed.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::string Sandbox::file_path(std::string_view name) const { return path_ + "/" + std::string(name); }

void Sandbox::write_file(std::string_view name, std::string_view bytes, unsigned mode) const {
    std::string path = file_path(name);
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail("create " + path);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            ::close(fd);
            fail("write " + path);
        }
        done += static_cast<size_t>(n);
    }
    ::fchmod(fd, mode);
    ::close(fd);
}

std::optional<std::string> Sandbox::read_file(std::string_view name) const {
    std::ifstream in(file_path(name), std::ios::binary);
    if (!in)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    return bytes.str();
}

void Sandbox::set_mode(unsigned mode) const {
    if (::chmod(path_.c_str(), mode) != 0)
        fail("chmod " + path_);
}

std::vector<std::string> Sandbox::entries() const {
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path_))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What the parent prepares of the child's standard descriptors before the fork.
struct Child::Wiring {
    int fds[3] = {-1, -1, -1};   // for the child's 0, 1 and 2; -1 means closed
    std::vector<int> child_only; // closed in the parent after the fork
    std::string terminal;        // the pseudo-terminal's slave side, when there is one

    void give(int slot, int fd) {
        fds[slot] = fd;
        child_only.push_back(fd);
    }
    void give_file(int slot, const std::string &path, int flags) {
        int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
        if (fd < 0)
            fail("open " + path);
        give(slot, fd);
    }
};

namespace {

// What the child does from the fork to exec, all of it worked out before the fork: in the child
// only async-signal-safe calls.
struct Launch {
    const char *program; // looked for on PATH when it has no slash
    char *const *argv;
    char *const *envp;
    const char *directory;
    const char *terminal;       // the slave side to open, or nullptr
    bool on_terminal[3];        // which of 0, 1 and 2 go to it
    int fds[3];                 // as Child::Wiring has them
    bool drop_privileges;       // become nobody
    rlim_t address_space_limit; // 0: none
};

[[noreturn]] void become_program(Launch launch) {
    ::setsid();
    if (launch.terminal != nullptr) {
        int slave = ::open(launch.terminal, O_RDWR);
        if (slave < 0)
            ::_exit(126);
        ::ioctl(slave, TIOCSCTTY, 0);
        for (int slot = 0; slot < 3; ++slot)
            if (launch.on_terminal[slot])
                launch.fds[slot] = slave;
    }
    // Move sources out of the way of 0..2 before placing them, so none is overwritten.
    for (int &fd : launch.fds)
        if (fd >= 0 && fd < 3)
            fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    for (int slot = 0; slot < 3; ++slot)
        place(launch.fds[slot], slot);
    ::signal(SIGPIPE, SIG_DFL);
    if (launch.drop_privileges) {
        const gid_t nobody_group = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody_group) != 0 || ::setuid(65534) != 0)
            ::_exit(126);
    }
    if (launch.address_space_limit != 0) {
        rlimit limit{launch.address_space_limit, launch.address_space_limit};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    if (::chdir(launch.directory) != 0)
        ::_exit(126);
    if (std::strchr(launch.program, '/') == nullptr)
        ::execvpe(launch.program, launch.argv, launch.envp);
    else
        ::execve(launch.program, launch.argv, launch.envp);
    ::_exit(127);
}

// The launcher's words, then the program and its arguments.
std::vector<std::string> command_words(const Options &options, const std::string &program) {
    std::vector<std::string> words = options.launcher;
    if (options.launcher_is_emulator) {
        if (!options.argv0.empty())
            words.insert(words.end(), {"-0", options.argv0});
        // qemu-user keeps space beside the image (space_qemu_keeps) and maps the whole stack at
        // once, where a native process counts neither: the space it reserves is the limit plus
        // both, with the stack at its usual 8 MiB.
        const unsigned long long stack = 8ull << 20;
        if (options.address_space_limit != 0)
            words.insert(words.end(),
                         {"-s", std::to_string(stack), "-R",
                          std::to_string(options.address_space_limit + stack + space_qemu_keeps(options.program))});
    }
    words.push_back(program);
    words.insert(words.end(), options.args.begin(), options.args.end());
    return words;
}

// The test's own environment with the options' entries on top.
std::vector<std::string> environment_words(const Options &options, bool sanitized) {
    std::vector<std::string> words;
    for (char **entry = environ; *entry != nullptr; ++entry)
        words.emplace_back(*entry);
    words.insert(words.end(), options.environment.begin(), options.environment.end());
    // A sanitized program reserves far more address space than it uses, so there the limit
    // becomes the sanitizer's own limit on one allocation, failing it the same way.
    if (sanitized && options.address_space_limit != 0)
        words.push_back("ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=" +
                        std::to_string(options.address_space_limit >> 20));
    return words;
}

// What exec takes: a pointer to each word, then a null pointer.
std::vector<char *> pointers_to(std::vector<std::string> &words) {
    std::vector<char *> pointers;
    for (auto &word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

Child::Child(const Options &options, const Sandbox &sandbox) {
    deadline_ = std::chrono::steady_clock::now() + options.timeout;
    Wiring wiring;
    if (options.input == Input::Pty || options.output == Output::Pty)
        wiring.terminal = open_terminal();
    wire_input(options, wiring);
    wire_output(options.output, options.output_path, 1, out_fd_, wiring);
    wire_output(options.error, options.error_path, 2, err_fd_, wiring);
    watch_terminal();

    const bool drop_privileges =
        options.unprivileged && (options.launcher.empty() || options.launcher_is_emulator) && ::geteuid() == 0;
    const std::string program = drop_privileges ? copy_for_everyone(options.program) : options.program;
    std::vector<std::string> words = command_words(options, program);
    std::vector<char *> argv = pointers_to(words);
    std::string argv0 = options.argv0;
    if (!argv0.empty() && options.launcher.empty())
        argv[0] = argv0.data();
    const bool sanitized = setting("SANITIZED") == "1";
    std::vector<std::string> environment = environment_words(options, sanitized);
    std::vector<char *> envp = pointers_to(environment);

    const Launch launch{
        .program = words[0].c_str(),
        .argv = argv.data(),
        .envp = envp.data(),
        .directory = sandbox.path().c_str(),
        .terminal = wiring.terminal.empty() ? nullptr : wiring.terminal.c_str(),
        .on_terminal = {options.input == Input::Pty, options.output == Output::Pty, options.error == Output::Pty},
        .fds = {wiring.fds[0], wiring.fds[1], wiring.fds[2]},
        .drop_privileges = drop_privileges,
        .address_space_limit = sanitized || options.launcher_is_emulator ? 0 : options.address_space_limit,
    };
    pid_ = ::fork();
    if (pid_ < 0)
        fail("fork");
    if (pid_ == 0)
        become_program(launch);
    for (int fd : wiring.child_only)
        ::close(fd);
    if (input_is_bytes_ && pending_input_.empty())
        close_input();
}

std::string Child::open_terminal() {
    pty_master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (pty_master_ < 0 || ::grantpt(pty_master_) != 0 || ::unlockpt(pty_master_) != 0)
        fail("pseudo-terminal");
    return ::ptsname(pty_master_);
}

void Child::wire_input(const Options &options, Wiring &wiring) {
    switch (options.input) {
    case Input::Bytes:
    case Input::OpenPipe: {
        int fds[2];
        make_pipe(fds);
        wiring.give(0, fds[0]);
        input_fd_ = fds[1];
        ::fcntl(input_fd_, F_SETFL, O_NONBLOCK);
        input_is_bytes_ = options.input == Input::Bytes;
        if (input_is_bytes_)
            pending_input_ = options.input_bytes;
        break;
    }
    case Input::Pty:
        input_fd_ = pty_master_;
        break;
    case Input::File:
        wiring.give_file(0, options.input_path, O_RDONLY);
        break;
    case Input::Closed:
        break;
    }
}

void Child::wire_output(Output kind, const std::string &path, int slot, int &parent_end, Wiring &wiring) {
    switch (kind) {
    case Output::Capture: {
        int fds[2];
        make_pipe(fds);
        wiring.give(slot, fds[1]);
        parent_end = fds[0];
        ::fcntl(parent_end, F_SETFL, O_NONBLOCK);
        break;
    }
    case Output::Broken: {
        int fds[2];
        make_pipe(fds);
        wiring.give(slot, fds[1]);
        ::close(fds[0]);
        break;
    }
    case Output::Pty:
        if (wiring.terminal.empty())
            throw std::runtime_error("Output::Pty needs a pseudo-terminal");
        if (slot == 1)
            parent_end = pty_master_;
        break;
    case Output::File:
        wiring.give_file(slot, path, O_WRONLY | O_CREAT | O_APPEND);
        break;
    case Output::Closed:
        break;
    }
}

// The terminal's own echo must be read even when the program's output goes elsewhere.
void Child::watch_terminal() {
    if (pty_master_ < 0)
        return;
    ::fcntl(pty_master_, F_SETFL, O_NONBLOCK);
    if (out_fd_ != pty_master_)
        echo_fd_ = pty_master_;
}

// The build tree may lie in a folder that only root can enter: an unprivileged child runs a
// copy from a folder that everyone can.
std::string Child::copy_for_everyone(const std::string &program) {
    std::string pattern = (std::filesystem::temp_directory_path() / "harness-program-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        fail("mkdtemp");
    program_copy_dir_ = pattern;
    ::chmod(program_copy_dir_.c_str(), 0755);
    std::string copy = program_copy_dir_ + "/" + std::filesystem::path(program).filename().string();
    std::filesystem::copy_file(program, copy);
    ::chmod(copy.c_str(), 0755);
    return copy;
}

Child::~Child() {
    if (!exited_) {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        reap(true);
    }
    if (input_fd_ != pty_master_)
        close_fd(input_fd_);
    if (out_fd_ != pty_master_)
        close_fd(out_fd_);
    close_fd(err_fd_);
    close_fd(pty_master_);
    if (!program_copy_dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(program_copy_dir_, ignored);
    }
}

void Child::send(std::string_view bytes) {
    if (input_fd_ < 0)
        throw std::runtime_error("the child's input is closed");
    pending_input_.append(bytes);
    pump(std::chrono::steady_clock::now(), {});
}

void Child::send_all(std::string_view bytes) {
    send(bytes);
    while (!pending_input_.empty() && !reap(false) && std::chrono::steady_clock::now() < deadline_)
        pump(std::chrono::steady_clock::now() + std::chrono::milliseconds(20), {}, true);
}

void Child::close_input() {
    if (input_fd_ >= 0 && input_fd_ != pty_master_) {
        // Whatever is still pending goes first, as long as the child takes it.
        while (!pending_input_.empty() && !exited_ && std::chrono::steady_clock::now() < deadline_)
            pump(std::chrono::steady_clock::now() + std::chrono::milliseconds(20), {}, true);
        close_fd(input_fd_);
    }
}

bool Child::reap(bool block) {
    if (exited_)
        return true;
    int status = 0;
    rusage usage{};
    pid_t got = ::wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
    if (got != pid_)
        return false;
    exited_ = true;
    result_.peak_memory_kib = static_cast<long long>(usage.ru_maxrss);
    if (WIFEXITED(status))
        result_.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result_.term_signal = WTERMSIG(status);
    return true;
}

// Moves bytes between the test and the child until `until`, until needle shows in the
// output, until every output stream has ended, or (with until_sent) as soon as no input is
// pending. Returns true when needle was seen.
bool Child::pump(std::chrono::steady_clock::time_point until, std::string_view needle, bool until_sent) {
    char buffer[65536];
    for (;;) {
        if (!needle.empty() && result_.out.find(needle) != std::string::npos)
            return true;
        pollfd fds[4];
        int count = 0;
        int out_slot = -1, err_slot = -1, in_slot = -1, echo_slot = -1;
        if (out_fd_ >= 0) {
            out_slot = count;
            fds[count++] = {out_fd_, POLLIN, 0};
        }
        if (err_fd_ >= 0) {
            err_slot = count;
            fds[count++] = {err_fd_, POLLIN, 0};
        }
        if (echo_fd_ >= 0) {
            echo_slot = count;
            fds[count++] = {echo_fd_, POLLIN, 0};
        }
        if (input_fd_ >= 0 && !pending_input_.empty()) {
            if (input_fd_ == out_fd_ || input_fd_ == echo_fd_) {
                in_slot = input_fd_ == out_fd_ ? out_slot : echo_slot;
                fds[in_slot].events |= POLLOUT;
            } else {
                in_slot = count;
                fds[count++] = {input_fd_, POLLOUT, 0};
            }
        }
        if (count == 0) {
            ::usleep(2000);
            return false;
        }
        auto now = std::chrono::steady_clock::now();
        int wait_ms = 0;
        if (until > now)
            wait_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1);
        int ready = ::poll(fds, static_cast<nfds_t>(count), wait_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        auto drain = [&](int slot, int &fd, std::string &into) {
            if (slot < 0 || fd < 0 || !(fds[slot].revents & (POLLIN | POLLHUP | POLLERR)))
                return;
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                into.append(buffer, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // End of the stream; a pty master reports EIO once the slave side is gone.
                if (fd == pty_master_) {
                    if (input_fd_ == pty_master_)
                        input_fd_ = -1;
                    fd = -1;
                } else {
                    close_fd(fd);
                }
            }
        };
        if (in_slot >= 0 && input_fd_ >= 0 && (fds[in_slot].revents & (POLLOUT | POLLERR))) {
            ssize_t n = ::write(input_fd_, pending_input_.data() + input_sent_, pending_input_.size() - input_sent_);
            if (n > 0) {
                // Long inputs leave in many writes: drop what has gone only now and then.
                input_sent_ += static_cast<size_t>(n);
                if (input_sent_ == pending_input_.size()) {
                    pending_input_.clear();
                    input_sent_ = 0;
                } else if (input_sent_ > (std::size_t{1} << 20)) {
                    pending_input_.erase(0, input_sent_);
                    input_sent_ = 0;
                }
                if (pending_input_.empty() && input_is_bytes_)
                    close_input();
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // The child no longer reads: drop what it will never take.
                pending_input_.clear();
                input_sent_ = 0;
                if (input_fd_ != pty_master_)
                    close_fd(input_fd_);
            }
        }
        drain(out_slot, out_fd_, result_.out);
        drain(err_slot, err_fd_, result_.err);
        drain(echo_slot, echo_fd_, echo_);
        if (until_sent && pending_input_.empty())
            return false;
    }
}

bool Child::wait_for_output(std::string_view needle, std::chrono::milliseconds limit) {
    auto until = std::min(deadline_, std::chrono::steady_clock::now() + limit);
    while (std::chrono::steady_clock::now() < until) {
        if (pump(until, needle))
            return true;
        if (reap(false) && out_fd_ < 0)
            break;
    }
    return result_.out.find(needle) != std::string::npos;
}

bool Child::still_running_after(std::chrono::milliseconds limit) {
    auto until = std::min(deadline_, std::chrono::steady_clock::now() + limit);
    while (std::chrono::steady_clock::now() < until) {
        pump(std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(10)), {});
        if (reap(false))
            return false;
    }
    return !reap(false);
}

long Child::terminal_local_flags() const {
    termios settings{};
    if (pty_master_ < 0 || ::tcgetattr(pty_master_, &settings) != 0)
        return -1;
    return static_cast<long>(settings.c_lflag);
}

void Child::send_signal(int signal_number) { ::kill(pid_, signal_number); }

Result Child::finish() {
    while (!exited_) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline_) {
            result_.timed_out = true;
            ::kill(-pid_, SIGKILL);
            ::kill(pid_, SIGKILL);
            reap(true);
            break;
        }
        pump(std::min(deadline_, now + std::chrono::milliseconds(10)), {});
        reap(false);
    }
    // Collect what the child left in its pipes; descendants holding them open are not waited for.
    auto drain_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while ((out_fd_ >= 0 || err_fd_ >= 0 || echo_fd_ >= 0) && std::chrono::steady_clock::now() < drain_until)
        pump(std::chrono::steady_clock::now() + std::chrono::milliseconds(20), {});
    // The sanitizer's note about an allocation it refused as asked is not the program's output.
    static const std::string refused = "WARNING: AddressSanitizer failed to allocate";
    for (std::size_t at = result_.err.find(refused); at != std::string::npos; at = result_.err.find(refused)) {
        std::size_t begin = result_.err.rfind('\n', at);
        begin = begin == std::string::npos ? 0 : begin + 1;
        std::size_t end = result_.err.find('\n', at);
        result_.err.erase(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
    }
    return result_;
}

namespace {

// Wine's word that a process it was starting ended before its start-up was done (error 1359,
// ERROR_INTERNAL_ERROR): the program under test never ran. Said by Wine's start.exe (through
// which the 32-bit loader starts a 64-bit program) on standard output with its exit status 1,
// or by the test's launcher (tests/windows/launcher.cpp) with its 125. Nothing else is Wine's
// failure to start, and a program's own failure never looks like either.
bool wine_could_not_start(const Result &result) {
    static const std::string start_exe =
        "Application could not be started, or no application associated with the specified file.\n"
        "ShellExecuteEx failed: Internal error.\r\n\n";
    if (result.exit_code == 1 && result.out == start_exe && result.err.empty())
        return true;
    const std::string &said = result.err;
    return result.exit_code == 125 && result.out.empty() && said.starts_with("launcher: cannot start ") &&
           said.ends_with(": error 1359\r\n") && std::count(said.begin(), said.end(), '\n') == 1;
}

} // namespace

Result run(const Options &options, const Sandbox &sandbox) {
    Result result = Child(options, sandbox).finish();
    for (int again = 1; again <= 2 && wine_could_not_start(result); ++again) {
        std::fprintf(stderr, "harness: Wine could not start %s (%s); starting it again\n", options.program.c_str(),
                     result.out.empty() ? "launcher: error 1359" : "start.exe: Internal error");
        result = Child(options, sandbox).finish();
    }
    return result;
}

namespace {

struct Setting {
    const char *name;
    const char *value;
};

// Written by the build: where the programs under test are and how to start them.
constexpr Setting build_settings[] = {
#include "settings.inc"
};

} // namespace

std::string setting(const char *name) {
    if (const char *value = std::getenv(name))
        return value;
    for (const Setting &entry : build_settings)
        if (std::strcmp(entry.name, name) == 0)
            return entry.value;
    return {};
}

std::string program_path(const char *variable) {
    std::string value = setting(variable);
    if (value.empty())
        throw std::runtime_error(std::string("no program is set for ") + variable);
    return value;
}

} // namespace harness

namespace harness {

Options program_options(const char *variable) {
    Options options;
    options.program = program_path(variable);
    std::istringstream words(setting("PROGRAM_LAUNCHER"));
    for (std::string word; words >> word;)
        options.launcher.push_back(word);
    options.launcher_is_emulator = testing_under_emulator();
    for (const char *name : {"WINEDEBUG", "WINEPREFIX"})
        if (std::string value = setting(name); !value.empty())
            options.environment.push_back(std::string(name) + "=" + value);
    return options;
}

bool testing_windows() { return setting("PROGRAM_PLATFORM") == "windows"; }

bool testing_under_emulator() { return setting("EMULATED") == "1"; }

bool testing_under_x86_64_emulator() { return testing_under_emulator() && setting("PROGRAM_PROCESSOR") == "x86_64"; }

} // namespace harness
