// zelvarin run as a user runs it: a child process with its standard streams on pipes, files,
// a pseudo-terminal or closed descriptors.
#include "cell_scan.hpp"
#include "child.hpp"
#include "forms_expected.hpp"
#include "runtime.hpp"
#include "zelvarin_oracle.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using zelvarin_oracle::Check;

harness::Options zelvarin_options() { return harness::program_options("ZELVARIN_PROGRAM"); }

// Handles that only Windows has, set up by a small Windows launcher that starts the program
// through CreateProcess.
harness::Options through_launcher(std::vector<std::string> launcher_arguments) {
    harness::Options options = harness::program_options("WINDOWS_LAUNCHER");
    options.args = std::move(launcher_arguments);
    options.args.push_back(harness::program_path("ZELVARIN_PROGRAM"));
    return options;
}

harness::Result run_zelvarin(const std::string &input, harness::Options options = zelvarin_options()) {
    harness::Sandbox sandbox;
    options.input_bytes = input;
    return harness::run(options, sandbox);
}

// The module name is the program's file name: with its extension where it has one.
const std::string module_name = harness::testing_windows() ? "zelvarin.exe" : "zelvarin";

std::string report(const std::string &message) { return zelvarin_oracle::report(module_name, message); }

// The position a report shows, after checking that the rest of it reads message exactly.
std::string expect_report(const harness::Result &result, const std::string &message) {
    std::string position;
    EXPECT_EQ(zelvarin_oracle::mask_position(result.err, &position), report(message));
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_FALSE(result.timed_out);
    return position;
}

void expect_reply(const harness::Result &result) {
    EXPECT_EQ(result.out, zelvarin_oracle::reply);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(result.timed_out);
}

const std::string thirty_two_zeros(32, '0');

// Each input against where it must end: the reply, or the report of a bad number at a check.
// Several inputs are built so that a wrong line count would land on another check.
TEST(ZelvarinInput, EdgeCases) {
    const struct {
        const char *name;
        std::string input;
        Check failed; // Check::none: the reply
    } cases[] = {
        {"empty input", "", Check::none},
        {"ends inside the cell lines", "2 2\n1\n2\n", Check::none},
        {"ends inside a probe line", "0 0\n3\n1 2 3 4\n5 6", Check::none},
        {"ends just after the last probe line", "1 1\n5\n1\n1 2 3 4\n", Check::none},
        {"the final wait takes one line; what follows is never read", "0 0\n0\nthe final line\nnot a number\n",
         Check::none},
        {"row count 0: the next number is the probe count", "0 3\n1\n1 2 3 x\n", Check::probe_line},
        {"negative row count", "-1 3\n1\n1 2 3 x\n", Check::probe_line},
        {"column count 0", "3 0\n1\n1 2 3 x\n", Check::probe_line},
        {"negative column count", "2 -2147483648\n1\n1 2 3 x\n", Check::probe_line},
        {"probe count 0: the next line is the final wait's", "0 0\n0\nx y z w\n", Check::none},
        {"negative probe count", "0 0\n-5\nx\n", Check::none},
        {"counts on two lines; the rest of the second is discarded", "1\n2 x y\n3\n4\n1\n1 2 3 4\n", Check::none},
        {"a probe line's numbers on lines of their own", "0 0\n1\n1\n2\n3\n4 x\nfinal\n", Check::none},
        {"blank lines before numbers", "\n\n  \t\n\r\n1 1\n\n\n5\n0\n", Check::none},
        {"words after the needed numbers", "1 1 extra words\n5 more\n1 junk\n1 2 3 4 5 six\n", Check::none},
        {"a letter for the row count", "a 1\n", Check::first_line},
        {"a letter in a cell line", "1 2\n5\nb\n", Check::cell_line},
        {"a letter for the probe count", "0 0\nq\n", Check::probe_count_line},
        {"a letter in a probe line", "0 0\n1\n1 2 z 4\n", Check::probe_line},
        {"decimal bounds", "0 0\n1\n2147483647 -2147483648 +2147483647 -0\n", Check::none},
        {"one above the top", "2147483648 0\n", Check::first_line},
        {"one below the bottom", "0 0\n1\n1 2 3 -2147483649\n", Check::probe_line},
        {"hexadecimal forms", "0 0\n2\n$1F x1F 0X1f +$1F\n-$1F $FFFFFFFF $80000000 -$80000000\n", Check::none},
        {"hexadecimal counts", "x2 $1\n5\n6\n0X1\n1 2 3 4\n", Check::none},
        {"eight F digits read -1: no cell lines", "$FFFFFFFF 1\n1\n1 2 3 x\n", Check::probe_line},
        {"nine hexadecimal digits", "$123456789 1\n", Check::first_line},
        {"leading hexadecimal zeros are free", "$000000001 1\n5\n0\n", Check::none},
        {"a comma is no separator", "1,2 3\n", Check::first_line},
        {"a tab is one", "1\t1\n5\n0\n", Check::none},
        {"control bytes separate", std::string("1\0", 2) + "1\x01\n5\v\f\n0\n", Check::none},
        {"bytes above 0x7F belong to the token", "0 0\n1\n1 2 3 4\xe9\n", Check::probe_line},
        {"0x1A in a discarded rest of a line ends the input", "1 1 junk \x1a more\n x\n", Check::none},
        {"0x1A inside a probe line",
         "0 0\n2\n1 2\x1a"
         "3 4\nx\n",
         Check::none},
        {"32 zero digits then '5 6': row count 0, column count 5", thirty_two_zeros + "5 6\n1\n1 2 3 x\n",
         Check::probe_line},
        {"a lone CR does not end a line", "1 1\rx\n5\n0\n", Check::none},
        {"CR only: the first line skip runs to the end", "1 1\r5\r0\r", Check::none},
        {"a bad number mid probe line; the rest on the next line", "0 0\n1\n1 x\n3 4\n", Check::probe_line},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(zelvarin_oracle::run(c.input).failed, c.failed) << "the model disagrees with the table";
        harness::Result result = run_zelvarin(c.input);
        if (c.failed == Check::none) {
            expect_reply(result);
        } else {
            EXPECT_EQ(expect_report(result, "Invalid numeric input"), zelvarin_oracle::check_position(c.failed));
            EXPECT_EQ(result.out, "");
        }
    }
}

// Past the end of input no repetition can change the outcome, so none may take time; each
// must end well inside the harness's timeout. (The model would run them all: not used here.)
TEST(ZelvarinInput, HugeCountsWithShortInputFinishAtOnce) {
    const char *inputs[] = {
        "2147483647 2147483647\n1\n",
        "2147483647 0\n1\n1 2 3 4\n",          // rows without cells hold no read at all
        "$7FFFFFFF -1\n2147483647\n1 2 3 4\n", // and then a huge probe count
        "1 2147483647\n7\n",
        "2147483647 2147483647",
    };
    for (const char *input : inputs) {
        SCOPED_TRACE(input);
        expect_reply(run_zelvarin(input));
    }
}

// count random inputs from seed against the model, each run with options.
void expect_random_inputs_as_the_model(unsigned seed, int count, const harness::Options &options) {
    std::mt19937 random(seed);
    for (int i = 0; i < count; ++i) {
        std::string input = zelvarin_oracle::random_input(random);
        SCOPED_TRACE(testing::PrintToString(input));
        zelvarin_oracle::Outcome expected = zelvarin_oracle::run(input);
        harness::Result result = run_zelvarin(input, options);
        ASSERT_EQ(result.exit_code, expected.exit_status) << "out: " << result.out << "\nerr: " << result.err;
        ASSERT_EQ(result.out, expected.out);
        ASSERT_EQ(zelvarin_oracle::mask_position(result.err),
                  expected.exit_status == 0 ? "" : report("Invalid numeric input"));
    }
}

TEST(ZelvarinInput, AgreesWithTheModelOnRandomInputs) {
    expect_random_inputs_as_the_model(7351, 200, zelvarin_options());
}

TEST(ZelvarinInput, StreamsALargeFile) {
    harness::Sandbox sandbox;
    std::string input = "1000 500\n";
    for (int i = 0; i < 500000; ++i)
        input += "-123456 and the rest of a cell line\n";
    harness::Options options = zelvarin_options();
    options.input = harness::Input::File;
    options.input_path = sandbox.file_path("grid.in");

    // Only an exact count of cell lines reaches the bad probe line: one more would take the
    // probe count line as a cell, one fewer would read the last cell as the probe count.
    sandbox.write_file("grid.in", input + "1\n1 2 3 x\n");
    expect_report(harness::run(options, sandbox), "Invalid numeric input");
    sandbox.write_file("grid.in", input + "2\n1 2 3 4\n5 6 7 8\nfinal\n");
    expect_reply(harness::run(options, sandbox));
}

// A gigabyte of cell lines through a pipe streams through in constant memory: the run's peak
// stays within a few MiB of a run on a tiny input. The exact line count decides whether the
// probe count line is found where it is.
TEST(ZelvarinInput, GigabyteOfCellLinesThroughAPipe) {
    const harness::Result tiny = run_zelvarin("1 1\n5\n1\n1 2 3 4\nfinal\n");
    expect_reply(tiny);
    ASSERT_GT(tiny.peak_memory_kib, 0);

    harness::Sandbox sandbox;
    harness::Options options = zelvarin_options();
    options.input = harness::Input::OpenPipe;
    options.timeout = std::chrono::minutes(5);
    harness::Child child(options, sandbox);
    const int lines_per_piece = 1 << 19;
    const int pieces = 1024; // 2^29 lines of two bytes: 1 GiB
    child.send_all("1 " + std::to_string(lines_per_piece * pieces) + "\n");
    std::string piece;
    for (int i = 0; i < lines_per_piece; ++i)
        piece += i % 2 == 0 ? "7\n" : "0\n";
    for (int i = 0; i < pieces; ++i)
        child.send_all(piece);
    ASSERT_TRUE(child.still_running_after(std::chrono::milliseconds(0)));
    child.send_all("1\n1 2 3 4\n");
    ASSERT_TRUE(child.wait_for_output(zelvarin_oracle::reply, std::chrono::seconds(60)));
    child.send_all("final\n");
    const harness::Result result = child.finish();
    expect_reply(result);
    EXPECT_LT(result.peak_memory_kib, tiny.peak_memory_kib + 4 * 1024) << "tiny run: " << tiny.peak_memory_kib;
}

// Every way a run can fail on a real system, and the position each check shows.
TEST(ZelvarinFailures, SystemFailuresAndTheirChecks) {
    auto with = [](harness::Input input, harness::Output output, std::string path = "") {
        harness::Options options = zelvarin_options();
        options.input = input;
        options.output = output;
        options.output_path = path;
        return options;
    };
    const std::string grid = "1 1\n5\n1\n1 2 3 4\nfinal\n";
    // The system's codes differ: errno here, Windows error codes there (112 is a full disk;
    // a pipe without a reader is 233 under Wine, where Windows itself says 232). Closed
    // descriptors exist only here.
    const bool windows = harness::testing_windows();
    const struct {
        const char *name;
        harness::Options options;
        std::string input;
        Check check;
        const char *message;
        const char *windows_message; // nullptr: not a case there
    } cases[] = {
        {"standard input closed", with(harness::Input::Closed, harness::Output::Capture), "", Check::first_line,
         "I/O error 9", nullptr},
        {"a letter", with(harness::Input::Bytes, harness::Output::Capture), "x", Check::first_line,
         "Invalid numeric input", "Invalid numeric input"},
        {"standard output closed", with(harness::Input::Bytes, harness::Output::Closed), grid, Check::reply,
         "I/O error 105", nullptr},
        {"standard output closed, but a bad probe line comes first",
         with(harness::Input::Bytes, harness::Output::Closed), "1 1\n5\n1\n1 2 3 4x\n", Check::probe_line,
         "Invalid numeric input", nullptr},
        {"standard output on a full device", with(harness::Input::Bytes, harness::Output::File, "/dev/full"), grid,
         Check::reply, "I/O error 28", "I/O error 112"},
        {"standard output a pipe whose reader has gone", with(harness::Input::Bytes, harness::Output::Broken), grid,
         Check::reply, "I/O error 32", "I/O error 233"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (windows && c.windows_message == nullptr)
            continue;
        harness::Result result = run_zelvarin(c.input, c.options);
        EXPECT_EQ(expect_report(result, windows ? c.windows_message : c.message),
                  zelvarin_oracle::check_position(c.check));
        EXPECT_EQ(result.out, "");
    }
}

TEST(ZelvarinFailures, ReportWithStandardErrorClosedStillEndsWithStatusOne) {
    harness::Options options = zelvarin_options();
    options.output = harness::Output::Broken;
    options.error = harness::Output::Closed;
    harness::Result result = run_zelvarin("0 0\n0\n", options);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.term_signal, 0);
}

// Standard output missing: a closed descriptor here, a null handle on Windows. The run reads
// all of its input first; the check after the reply reports it.
TEST(ZelvarinFailures, MissingStandardOutputIsReportedOnlyAfterAllInputIsRead) {
    harness::Sandbox sandbox;
    harness::Options options = zelvarin_options();
    if (harness::testing_windows())
        options = through_launcher({"--null-output"});
    else
        options.output = harness::Output::Closed;
    options.input = harness::Input::OpenPipe;
    harness::Child child(options, sandbox);
    child.send("2 1\n5\n");
    EXPECT_TRUE(child.still_running_after(300ms)) << "it must wait for the rest of the grid";
    child.send("6\n1\n1 2 3 4\n");
    // No final line is sent: the report comes after the reply, before the final wait.
    harness::Result result = child.finish();
    EXPECT_EQ(expect_report(result, "I/O error 105"), zelvarin_oracle::check_position(Check::reply));
}

// The module name is the file that runs, with its extension, not what argv[0] says.
TEST(ZelvarinFailures, ReportNamesTheProgramFile) {
    harness::Options options = zelvarin_options();
    options.argv0 = "/somewhere/else/called-otherwise";
    expect_report(run_zelvarin("x", options), "Invalid numeric input");

    harness::Sandbox sandbox;
    std::string copy = sandbox.file_path("grid-responder.exe");
    std::filesystem::copy_file(options.program, copy);
    ::chmod(copy.c_str(), 0755);
    options.program = copy;
    options.input_bytes = "x";
    harness::Result result = harness::run(options, sandbox);
    EXPECT_EQ(zelvarin_oracle::mask_position(result.err),
              zelvarin_oracle::report("grid-responder.exe", "Invalid numeric input"));
}

// Folders one in another below parent, whose path from the root is longer than the system's
// limit on a path (PATH_MAX): made and removed a folder at a time, through descriptors, since
// no call takes a path that long. A running program moved into the deepest one is a file that
// /proc cannot name.
class DeepFolders {
public:
    explicit DeepFolders(const std::string &parent) {
        const std::string name(200, 'd');
        int at = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (std::size_t length = parent.size(); at >= 0 && length <= PATH_MAX; length += name.size() + 1) {
            folders_.push_back(at);
            at = ::mkdirat(at, name.c_str(), 0700) == 0 ? ::openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                                        : -1;
        }
        if (at >= 0)
            folders_.push_back(at);
        made_ = at >= 0;
    }
    ~DeepFolders() {
        const std::string name(200, 'd');
        for (std::size_t i = folders_.size(); i-- > 0;) {
            ::close(folders_[i]);
            if (i > 0)
                ::unlinkat(folders_[i - 1], name.c_str(), AT_REMOVEDIR);
        }
    }
    DeepFolders(const DeepFolders &) = delete;
    DeepFolders &operator=(const DeepFolders &) = delete;

    bool made() const { return made_; }
    int parent() const { return folders_.front(); }
    int deepest() const { return folders_.back(); }

private:
    std::vector<int> folders_;
    bool made_ = false;
};

// Where the system cannot say which file runs, argv[0] names the program: its last part.
// The program's folder is moved, while it waits for input, into folders whose path is too long
// for /proc to give.
TEST(ZelvarinFailures, ReportNamesTheProgramByArgv0WhereTheSystemCannot) {
    SKIP_ON_WINDOWS("the system always names the running file there");
    if (harness::testing_under_emulator())
        GTEST_SKIP() << "the emulator answers for /proc/self/exe from the path it started with";
    harness::Sandbox sandbox;
    std::filesystem::create_directory(sandbox.file_path("bin"));
    harness::Options options = zelvarin_options();
    const std::string copy = sandbox.file_path("bin/zelvarin");
    std::filesystem::copy_file(options.program, copy);
    ::chmod(copy.c_str(), 0755);
    options.program = copy;
    options.argv0 = "/somewhere/else/called-otherwise";
    options.input = harness::Input::OpenPipe;
    harness::Child child(options, sandbox);
    ASSERT_TRUE(child.still_running_after(100ms)) << "it must wait for input";

    DeepFolders deep(sandbox.path());
    ASSERT_TRUE(deep.made()) << std::strerror(errno);
    ASSERT_EQ(::renameat(deep.parent(), "bin", deep.deepest(), "bin"), 0) << std::strerror(errno);
    char path[PATH_MAX];
    errno = 0;
    const std::string exe = "/proc/" + std::to_string(child.pid()) + "/exe";
    EXPECT_EQ(::readlink(exe.c_str(), path, sizeof path), -1) << "the case needs a program that /proc cannot name";
    EXPECT_EQ(errno, ENAMETOOLONG);
    child.send("x\n");
    child.close_input();
    const harness::Result result = child.finish();
    ::renameat(deep.deepest(), "bin", deep.parent(), "bin");
    EXPECT_EQ(zelvarin_oracle::mask_position(result.err),
              zelvarin_oracle::report("called-otherwise", "Invalid numeric input"));
    EXPECT_EQ(result.exit_code, 1);
}

// Under an address-space limit that holds the program but not its input buffer, it says so and
// ends with status 1, having written nothing. The least limit it runs under is found by
// halving, so that the case holds for a build of any size; half a buffer below that limit the
// program still starts, and the buffer cannot be had.
TEST(ZelvarinFailures, StorageThatCannotBeObtained) {
    SKIP_ON_WINDOWS("needs an address-space limit");
    if (harness::setting("SANITIZED") == "1")
        GTEST_SKIP() << "a sanitized program reserves far more address space than it uses";
    if (harness::testing_under_emulator())
        GTEST_SKIP() << "qemu-user maps the buffer in the space below the image, which its reservation holds anyway";
    const auto run_under = [](unsigned long long limit) {
        harness::Options options = zelvarin_options();
        options.address_space_limit = limit;
        return run_zelvarin("1 1\n5\n0\n\n", options);
    };
    const auto runs = [](const harness::Result &result) {
        return result.exit_code == 0 && result.out == zelvarin_oracle::reply;
    };
    const unsigned long long page = 4096;
    unsigned long long too_little = page, enough = 1ull << 30;
    ASSERT_TRUE(runs(run_under(enough)));
    while (enough - too_little > page) {
        const unsigned long long middle = (too_little + enough) / 2 / page * page;
        (runs(run_under(middle)) ? enough : too_little) = middle;
    }
    const harness::Result result = run_under(enough - zelvarin::input_buffer_size / 2);
    EXPECT_EQ(result.err, "zelvarin: cannot obtain storage: Cannot allocate memory\n");
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.term_signal, 0);
    EXPECT_EQ(result.out, "");
}

// The reply is written at its line end, so a reader gets it before it sends the last line.
TEST(ZelvarinReply, ArrivesThroughAPipeBeforeTheFinalLine) {
    harness::Sandbox sandbox;
    harness::Options options = zelvarin_options();
    options.input = harness::Input::OpenPipe;
    harness::Child child(options, sandbox);
    child.send("1 1\n5\n1\n1 2 3 4\n");
    ASSERT_TRUE(child.wait_for_output(zelvarin_oracle::reply, 5s));
    EXPECT_TRUE(child.still_running_after(200ms)) << "it must wait for the final line";
    child.send("final line\n"); // the pipe stays open: one line is all the final wait takes
    harness::Result result = child.finish();
    expect_reply(result);
}

// Standard input an open pipe, standard output the file reply.txt in the sandbox.
harness::Options reply_to_a_file(const harness::Sandbox &sandbox) {
    harness::Options options = zelvarin_options();
    options.input = harness::Input::OpenPipe;
    options.output = harness::Output::File;
    options.output_path = sandbox.file_path("reply.txt");
    return options;
}

// Killed during the final wait, it has already delivered the whole reply.
TEST(ZelvarinReply, KilledDuringTheFinalWaitTheReplyIsKept) {
    harness::Sandbox sandbox;
    harness::Child child(reply_to_a_file(sandbox), sandbox);
    child.send("0 0\n0\n");
    for (int i = 0; i < 500 && sandbox.read_file("reply.txt") != zelvarin_oracle::reply; ++i)
        ASSERT_TRUE(child.still_running_after(10ms)) << "it must wait for the final line";
    child.send_signal(SIGKILL);
    harness::Result result = child.finish();
    EXPECT_EQ(result.term_signal, SIGKILL);
    EXPECT_EQ(sandbox.read_file("reply.txt"), zelvarin_oracle::reply);
}

TEST(ZelvarinReply, IsInAFileBeforeTheFinalLine) {
    harness::Sandbox sandbox;
    harness::Child child(reply_to_a_file(sandbox), sandbox);
    child.send("0 0\n0\n");
    bool arrived = false;
    for (int i = 0; i < 500 && !arrived; ++i)
        arrived = sandbox.read_file("reply.txt") == zelvarin_oracle::reply || !child.still_running_after(10ms);
    EXPECT_EQ(sandbox.read_file("reply.txt"), zelvarin_oracle::reply);
    EXPECT_TRUE(child.still_running_after(100ms));
    child.send("\n");
    harness::Result result = child.finish();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sandbox.read_file("reply.txt"), zelvarin_oracle::reply);
}

TEST(ZelvarinReply, ShownOnATerminalBeforeTheFinalWait) {
    SKIP_ON_WINDOWS("needs a pseudo-terminal");
    harness::Sandbox sandbox;
    harness::Options options = zelvarin_options();
    options.input = harness::Input::Pty;
    options.output = harness::Output::Pty;
    harness::Child child(options, sandbox);
    child.send("1 1\n5\n1\n1 2 3 4\n");
    ASSERT_TRUE(child.wait_for_output("45154", 5s));
    EXPECT_TRUE(child.still_running_after(200ms)) << "it must wait for Enter";
    // The typed lines' echo, then the reply; the terminal shows its LF as CR LF.
    EXPECT_EQ(child.output_so_far(), "1 1\r\n5\r\n1\r\n1 2 3 4\r\n45154\r\r\n");
    child.send("\n");
    harness::Result result = child.finish();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "1 1\r\n5\r\n1\r\n1 2 3 4\r\n45154\r\r\n\r\n");
}

// At a console the rest of a probe line may come on later lines; the report waits for it.
TEST(ZelvarinReply, BadNumberMidProbeLineAtATerminalReadsTheLineFirst) {
    SKIP_ON_WINDOWS("needs a pseudo-terminal");
    harness::Sandbox sandbox;
    harness::Options options = zelvarin_options();
    options.input = harness::Input::Pty;
    harness::Child child(options, sandbox);
    child.send("0 0\n1\n1 x\n");
    EXPECT_TRUE(child.still_running_after(300ms)) << "two numbers of the probe line are still to come";
    child.send("3\n");
    EXPECT_TRUE(child.still_running_after(100ms)) << "one number is still to come";
    child.send("4 and the rest\n");
    harness::Result result = child.finish();
    expect_report(result, "Invalid numeric input");
    EXPECT_EQ(result.out, "");
}

// Windows-only handle cases. The position is the documented one of the first-line check.
const char *const windows_handles_only = "a Windows handle case; Linux has no null handles";

TEST(ZelvarinWindows, NullStandardInputFailsAtTheFirstRead) {
    SKIP_UNLESS_WINDOWS(windows_handles_only);
    harness::Result result = run_zelvarin("1 1\n5\n", through_launcher({"--null-input"}));
    // The read of a null handle fails with the system's code for an invalid handle.
    EXPECT_EQ(expect_report(result, "I/O error 6"), zelvarin_oracle::check_position(Check::first_line));
    EXPECT_EQ(result.out, "");
}

TEST(ZelvarinWindows, ModuleNameIsShownInTheConsoleCodePage) {
    SKIP_UNLESS_WINDOWS(windows_handles_only);
    // E9 is e-acute in the ANSI code page; the console's OEM code page has it at 82.
    harness::Result result = run_zelvarin("x", through_launcher({"--as", "zelvar%E9n.exe"}));
    EXPECT_EQ(zelvarin_oracle::mask_position(result.err),
              zelvarin_oracle::report("zelvar\x82n.exe", "Invalid numeric input"));
    EXPECT_EQ(result.exit_code, 1);
}

} // namespace

namespace zelvarin {
// Test names and messages show a form by its name.
inline void PrintTo(const ScanForm &form, std::ostream *out) { *out << form.name; }
} // namespace zelvarin

namespace {

// Standard error is a text stream: on Windows each line ends in CR LF.
std::string windows_lines(std::string text) {
    if (!harness::testing_windows())
        return text;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.replace(at, 1, "\r\n");
    return text;
}

// The whole program once under each scan form the build carries, forced by ZELVARIN_FORM: the
// random inputs against the model, and a file of every kind of cell line.
class ZelvarinEveryForm : public testing::TestWithParam<zelvarin::ScanForm> {
protected:
    void SetUp() override {
        if (!processor::runs_here(GetParam()))
            GTEST_SKIP() << "this processor does not run the " << GetParam().name << " form";
        options_.environment.push_back(std::string("ZELVARIN_FORM=") + GetParam().name);
    }
    harness::Options options_ = zelvarin_options();
};
INSTANTIATE_TEST_SUITE_P(EveryScanForm, ZelvarinEveryForm, testing::ValuesIn(zelvarin::scan_forms()),
                         [](const testing::TestParamInfo<zelvarin::ScanForm> &info) { return info.param.name; });

TEST_P(ZelvarinEveryForm, RunsAsTheModelSays) {
    expect_random_inputs_as_the_model(7352, 40, options_);
    if (HasFatalFailure())
        return;
    std::mt19937 random(7353);
    // Plain lines of every length, long rests and lines the bulk way leaves to the number read,
    // past several refills of the buffer; an exact count reaches the bad probe line.
    std::string cells;
    std::uint64_t count = 0;
    for (; cells.size() < 3000000; ++count) {
        const auto value = static_cast<std::int32_t>(random());
        switch (random() % 6) {
        case 0:
            cells += "$" + std::to_string(value & 0xFFFF) + "\n";
            break;
        case 1:
            cells += std::to_string(value) + " " + std::string(random() % 300, 'r') + "\n";
            break;
        case 2:
            cells += "+" + std::to_string(value & 0x7FFFFFFF) + "\t\r\n";
            break;
        default:
            cells += std::to_string(value) + "\n";
        }
    }
    expect_report(run_zelvarin("1 " + std::to_string(count) + "\n" + cells + "1\n1 2 3 x\n", options_),
                  "Invalid numeric input");
}

// A form the build lacks or this processor cannot run ends the run before it reads anything:
// one line that names the forms, and a status of its own.
TEST(ZelvarinForm, ANameItCannotRunIsAnErrorBeforeAnyInput) {
    const auto cases = form_errors(zelvarin::scan_forms(), "avx1024", "AVX2");
    for (const auto &[name, error] : cases) {
        SCOPED_TRACE(name);
        harness::Sandbox sandbox;
        harness::Options options = zelvarin_options();
        options.environment.push_back("ZELVARIN_FORM=" + name);
        options.input = harness::Input::OpenPipe; // never written: a read would wait
        harness::Child child(options, sandbox);
        EXPECT_FALSE(child.still_running_after(5s));
        const harness::Result result = child.finish();
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, windows_lines("zelvarin: ZELVARIN_FORM: " + error + "\n"));
    }
}

// Under a processor model the program runs exactly the model's forms: a name it lacks lists
// them, and each other form the build carries is refused before any input, never run (each of
// the model's own runs whole in EveryScanForm).
TEST(ZelvarinForm, UnderAProcessorModelRunsItsFormsAndNoOther) {
    const auto runs = model_forms("PROCESSOR_MODEL_ZELVARIN_FORMS");
    if (!runs)
        GTEST_SKIP() << "not under a processor model";
    for (const auto &[name, error] : model_form_errors(zelvarin::scan_forms(), *runs)) {
        SCOPED_TRACE(name);
        harness::Options options = zelvarin_options();
        options.environment.push_back("ZELVARIN_FORM=" + name);
        const harness::Result result = run_zelvarin("1 1\n5\n1\n1 1 1 1\n", options);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, windows_lines("zelvarin: ZELVARIN_FORM: " + error + "\n"));
    }
}

} // namespace
