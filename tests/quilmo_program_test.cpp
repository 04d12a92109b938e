// quilmo run as a user runs it: in a fresh directory with its two files, standard input from
// bytes, a pipe or a terminal.
#include "child.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const std::string prompt = "Press any key to continue . . . \n";

harness::Options quilmo_options() { return harness::program_options("QUILMO_PROGRAM"); }

// Here the program shows the prompt itself; on Windows the command processor shows its own.
void expect_paused(const std::string &out) {
    if (harness::testing_windows())
        EXPECT_NE(out.find("Press any key to continue"), std::string::npos) << out;
    else
        EXPECT_EQ(out, prompt);
}

// The system's own words for a failure differ between the two builds.
std::string system_text(const char *here, const char *windows) { return harness::testing_windows() ? windows : here; }

// Standard error is a text stream: on Windows each line ends in CR LF.
std::string lines(std::string text) {
    if (!harness::testing_windows())
        return text;
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
        text.replace(at, 1, "\r\n");
    return text;
}

// The writing end of the named pipe quilmo.in, once quilmo has opened it for reading (a
// blocking descriptor), or -1 when it never does.
int open_fifo_writer(const harness::Sandbox &sandbox) {
    for (int tries = 0; tries < 500; ++tries) {
        int writer = ::open(sandbox.file_path("quilmo.in").c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) {
            ::fcntl(writer, F_SETFL, 0);
            return writer;
        }
        ::usleep(10000);
    }
    return -1;
}

// quilmo on a pseudo-terminal for input and output, once it shows its prompt.
void start_on_terminal(harness::Sandbox &sandbox, std::optional<harness::Child> &child) {
    sandbox.write_file("quilmo.in", "1 1 5 2 1");
    harness::Options options = quilmo_options();
    options.input = harness::Input::Pty;
    options.output = harness::Output::Pty;
    child.emplace(options, sandbox);
    ASSERT_TRUE(child->wait_for_output("continue . . . ", 5s));
    ASSERT_TRUE(child->still_running_after(200ms)) << "it must wait for a key";
    EXPECT_EQ(sandbox.read_file("quilmo.out"), "5 ");
}

struct Outcome {
    harness::Result result;
    std::optional<std::string> report;
    std::optional<std::string> input_after;
};

Outcome run_quilmo(const std::string &input, harness::Options options = quilmo_options()) {
    harness::Sandbox sandbox;
    sandbox.write_file("quilmo.in", input);
    harness::Result result = harness::run(options, sandbox);
    return {result, sandbox.read_file("quilmo.out"), sandbox.read_file("quilmo.in")};
}

void expect_clean(const Outcome &outcome, const std::string &report) {
    EXPECT_EQ(outcome.report, report);
    EXPECT_EQ(outcome.result.err, "");
    EXPECT_EQ(outcome.result.exit_code, 0);
    expect_paused(outcome.result.out);
}

TEST(QuilmoReport, ExampleIsByteExact) {
    const std::string input = "3 3\n10 -3 7\n2 1\n2 3\n2 2\n";
    Outcome outcome = run_quilmo(input);
    expect_clean(outcome, "10 7 -3 ");
    EXPECT_EQ(outcome.input_after, input);
}

TEST(QuilmoReport, NoReportQueryLeavesAnEmptyFile) {
    expect_clean(run_quilmo("2 2 5 6 1 1 3 2"), "");
    expect_clean(run_quilmo("0 0"), "");
}

// Each input against the report it must give with no diagnostic.
TEST(QuilmoReport, LayoutsAndQueryKinds) {
    const struct {
        const char *name;
        std::string input;
        std::string report;
    } cases[] = {
        {"one line", "3 2 10 -3 7 2 1 2 3", "10 7 "},
        {"one number per line", "3\n2\n10\n-3\n7\n2\n1\n2\n3\n", "10 7 "},
        {"tabs, empty lines, CR LF", "\t3\r\n\r\n2\t10 -3\v7\f\n\n2 1\r\n2\t3", "10 7 "},
        {"plus signs and leading zeros", "1 2 +007 2 001 +2 +1", "7 7 "},
        {"same position twice", "2 2 4 5 2 2 2 2", "5 5 "},
        {"other kinds do nothing but take their argument", "2 4 8 9 0 1 3 2 -1 1 2 1", "8 "},
        {"positions 1, n and n+1 (the scratch slot starts 0)", "3 3 4 5 6 2 1 2 3 2 4", "4 6 0 "},
        {"no values: position 1 is the scratch slot", "0 3 1 5 2 1 1 -1", "0 "},
        {"shift then the scratch slot", "5 2 1 2 3 4 5 1 2 2 6", "2 "},
        {"shifts in a row", "5 9 1 2 3 4 5 1 2 1 2 1 5 2 1 2 2 2 3 2 4 2 5 2 6", "3 3 4 3 4 4 "},
        {"text after the last needed number", "1 1 42 2 1 99 junk 12abc", "42 "},
        {"the bounds", "2 2 2147483647 -2147483648 2 1 2 2", "2147483647 -2147483648 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expect_clean(run_quilmo(c.input), c.report);
    }
}

// Longer than the report buffer, so it leaves in several pieces.
TEST(QuilmoReport, LongReportLeavesInFullAndInOrder) {
    std::string input = "1 8000 -1234567890";
    std::string expected;
    for (int q = 0; q < 8000; ++q) {
        input += " 2 1";
        expected += "-1234567890 ";
    }
    expect_clean(run_quilmo(input), expected);
}

// Inputs that stop reading before all numbers are in: the report of what did read, one line
// naming the first item that did not, exit status 1.
TEST(QuilmoDiagnostics, ReadFailuresNameTheItem) {
    const struct {
        const char *name;
        std::string input;
        std::string report;
        std::string error;
    } cases[] = {
        {"empty file", "", "", "quilmo.in:1:1: value count: end of file"},
        {"no query count", "3\n", "", "quilmo.in:2:1: query count: end of file"},
        {"values missing", "3 1\n4 5", "", "quilmo.in:2:4: value 3 of 3: end of file"},
        {"pairs missing: the pairs before are applied", "1 3 7\n2 1\n2 1", "7 7 ",
         "quilmo.in:3:4: kind of query 3 of 3: end of file"},
        {"argument missing: applied with argument 0", "1 1 7 1", "",
         "quilmo.in:1:8: argument of query 1 of 1: end of file"},
        {"letters after digits", "2 1 12abc 5 2 1", "", "quilmo.in:1:7: value 2 of 2: not a number"},
        {"sign and blank", "1 1 - 5 2 1", "", "quilmo.in:1:5: value 1 of 1: not a number"},
        {"a point", "2 1 1.5 2 2 1", "", "quilmo.in:1:6: value 2 of 2: not a number"},
        {"a comma", "1 1 3,5 2 1", "", "quilmo.in:1:6: kind of query 1 of 1: not a number"},
        {"one past the top", "1 1 2147483648 2 1", "", "quilmo.in:1:5: value 1 of 1: out of range"},
        {"one past the bottom", "1\n1\n-2147483649\n2 1", "", "quilmo.in:3:1: value 1 of 1: out of range"},
        {"failure stays: later numbers are not read", "2 2 5 x 6 2 1 2 2", "",
         "quilmo.in:1:7: value 2 of 2: not a number"},
        {"failure in the counts", "abc 1 2", "", "quilmo.in:1:1: value count: not a number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = run_quilmo(c.input);
        EXPECT_EQ(outcome.report, c.report);
        EXPECT_EQ(outcome.result.err, lines("quilmo: " + c.error + "\n"));
        EXPECT_EQ(outcome.result.exit_code, 1);
        expect_paused(outcome.result.out);
        EXPECT_EQ(outcome.input_after, c.input);
    }
}

TEST(QuilmoDiagnostics, UnreadValuesReadZero) {
    // Value 2 and 3 never read; the report query of the third pair never read either.
    Outcome outcome = run_quilmo("3 2 9");
    EXPECT_EQ(outcome.report, "");
    EXPECT_EQ(outcome.result.exit_code, 1);
    // A kind 2 whose argument did not read reports position 0, which is outside the store.
    outcome = run_quilmo("1 1 9 2");
    EXPECT_EQ(outcome.report, "");
    EXPECT_EQ(outcome.result.err, lines("quilmo: quilmo.in:1:8: argument of query 1 of 1: end of file\n"
                                        "quilmo: query 1 reports position 0, outside 1 to 2; "
                                        "1 report query out of range wrote nothing\n"));
}

TEST(QuilmoDiagnostics, NegativeCountsAreTakenAsZero) {
    Outcome outcome = run_quilmo("-3 2 2 1 2 1");
    // n = 0, so both pairs read from "2 1 2 1" and report the scratch slot.
    EXPECT_EQ(outcome.report, "0 0 ");
    EXPECT_EQ(outcome.result.err, lines("quilmo: quilmo.in:1:1: value count -3 is negative, taken as 0\n"));
    EXPECT_EQ(outcome.result.exit_code, 1);

    outcome = run_quilmo("1 \n  -00005 4 2 1");
    EXPECT_EQ(outcome.report, "");
    EXPECT_EQ(outcome.result.err, lines("quilmo: quilmo.in:2:3: query count -5 is negative, taken as 0\n"));
    EXPECT_EQ(outcome.result.exit_code, 1);
}

TEST(QuilmoDiagnostics, ReportPositionsOutsideTheStoreWriteNothing) {
    Outcome outcome = run_quilmo("2 6 5 6 2 1 2 0 2 4 2 -2147483648 2 3 2 2147483647");
    EXPECT_EQ(outcome.report, "5 0 ");
    EXPECT_EQ(outcome.result.err, lines("quilmo: query 2 reports position 0, outside 1 to 3; "
                                        "4 report queries out of range wrote nothing\n"));
    EXPECT_EQ(outcome.result.exit_code, 1);
}

TEST(QuilmoFiles, ReadOnlyInputWorksAndStaysUnchanged) {
    harness::Sandbox sandbox;
    sandbox.set_mode(0777);
    const std::string input = "1 1 8 2 1";
    sandbox.write_file("quilmo.in", input, 0444);
    harness::Options options = quilmo_options();
    options.unprivileged = true; // as root any file is writable
    harness::Result result = harness::run(options, sandbox);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(sandbox.read_file("quilmo.out"), "8 ");
    EXPECT_EQ(sandbox.read_file("quilmo.in"), input);
    struct stat info {};
    ASSERT_EQ(::stat(sandbox.file_path("quilmo.in").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);
}

TEST(QuilmoFiles, MissingInputStillEmptiesTheReportAndPauses) {
    harness::Sandbox sandbox;
    sandbox.write_file("quilmo.out", "old report from an earlier run ");
    harness::Result result = harness::run(quilmo_options(), sandbox);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, lines("quilmo: quilmo.in: cannot open: No such file or directory\n"));
    expect_paused(result.out);
    EXPECT_EQ(sandbox.read_file("quilmo.out"), "");
    EXPECT_EQ(sandbox.entries(), (std::vector<std::string>{"quilmo.out"}));
}

TEST(QuilmoFiles, InputThatCannotBeReadIsDiagnosed) {
    harness::Sandbox sandbox;
    ASSERT_EQ(::mkdir(sandbox.file_path("quilmo.in").c_str(), 0755), 0);
    harness::Result result = harness::run(quilmo_options(), sandbox);
    EXPECT_EQ(result.exit_code, 1);
    // Here a directory opens and fails at the first read; on Windows it does not open.
    EXPECT_EQ(result.err, lines(system_text("quilmo: quilmo.in:1:1: value count: read error: Is a directory\n",
                                            "quilmo: quilmo.in: cannot open: Permission denied\n")));
    EXPECT_EQ(sandbox.read_file("quilmo.out"), "");
}

TEST(QuilmoFiles, ReportThatCannotBeCreated) {
    harness::Sandbox sandbox;
    sandbox.write_file("quilmo.in", "1 1 8 2 1");
    ASSERT_EQ(::mkdir(sandbox.file_path("quilmo.out").c_str(), 0755), 0);
    harness::Result result = harness::run(quilmo_options(), sandbox);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              lines("quilmo: quilmo.out: cannot open: " + system_text("Is a directory", "Permission denied") + "\n"));
    expect_paused(result.out);
}

TEST(QuilmoFiles, ReadOnlyWorkingDirectory) {
    SKIP_ON_WINDOWS("needs an unprivileged user, and Wine runs as the user who made its prefix");
    harness::Sandbox sandbox;
    const std::string input = "1 1 8 2 1";
    sandbox.write_file("quilmo.in", input);
    sandbox.set_mode(0555);
    harness::Options options = quilmo_options();
    options.unprivileged = true;
    harness::Result result = harness::run(options, sandbox);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "quilmo: quilmo.out: cannot open: Permission denied\n");
    expect_paused(result.out);
    EXPECT_EQ(sandbox.entries(), (std::vector<std::string>{"quilmo.in"}));
    EXPECT_EQ(sandbox.read_file("quilmo.in"), input);
}

TEST(QuilmoFiles, ReportOnAFullDevice) {
    harness::Sandbox sandbox;
    sandbox.write_file("quilmo.in", "1 1 8 2 1");
    ASSERT_EQ(::symlink("/dev/full", sandbox.file_path("quilmo.out").c_str()), 0);
    harness::Result result = harness::run(quilmo_options(), sandbox);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, lines("quilmo: quilmo.out: cannot write: No space left on device\n"));
    expect_paused(result.out);
}

TEST(QuilmoFiles, HugeCountsWithAShortFileTakeNoStorage) {
    // Far less address space than two billion slots would need.
    harness::Options options = quilmo_options();
    if (!harness::testing_windows()) // Wine itself needs more; a 32-bit program has 2 GiB at most anyway
        options.address_space_limit = 256ull << 20;
    Outcome outcome = run_quilmo("2000000000 2000000000\n1 2", options);
    EXPECT_FALSE(outcome.result.timed_out);
    EXPECT_EQ(outcome.result.exit_code, 1);
    EXPECT_EQ(outcome.result.err, lines("quilmo: quilmo.in:2:4: value 3 of 2000000000: end of file\n"));
    EXPECT_EQ(outcome.report, "");

    outcome = run_quilmo("1 2147483647 5 2 1 2 1", options);
    EXPECT_EQ(outcome.report, "5 5 ");
    EXPECT_EQ(outcome.result.err, lines("quilmo: quilmo.in:1:23: kind of query 3 of 2147483647: end of file\n"));
}

// Through a named pipe the length of the input is unknown, so the counts decide the storage.
TEST(QuilmoFiles, StorageThatCannotBeObtained) {
    SKIP_ON_WINDOWS("needs a named pipe and an address-space limit");
    // Either the slots or the query pairs alone are more than the limit allows.
    const struct {
        const char *input;
        const char *counts;
    } cases[] = {
        {"300000000 1 5 2 1", "a value count of 300000000 and a query count of 1"},
        {"1 300000000 5 2 1", "a value count of 1 and a query count of 300000000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input);
        harness::Sandbox sandbox;
        ASSERT_EQ(::mkfifo(sandbox.file_path("quilmo.in").c_str(), 0600), 0);
        harness::Options options = quilmo_options();
        options.address_space_limit = 256ull << 20;
        harness::Child child(options, sandbox);
        int writer = open_fifo_writer(sandbox);
        ASSERT_GE(writer, 0) << "quilmo never opened its input";
        const std::string input = c.input;
        ASSERT_EQ(::write(writer, input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(writer);
        harness::Result result = child.finish();
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err,
                  lines(std::string("quilmo: cannot obtain storage for ") + c.counts + ": Cannot allocate memory\n"));
        EXPECT_EQ(sandbox.read_file("quilmo.out"), "");
        expect_paused(result.out);
    }
}

// A gigabyte of line ends through a named pipe: the input streams through the buffer, in a
// peak within a few MiB of a run on a tiny input, and the line count of the diagnostic is
// right far beyond any buffer.
TEST(QuilmoFiles, GigabyteInputStreamsThrough) {
    SKIP_ON_WINDOWS("needs a named pipe");
    const Outcome tiny = run_quilmo("2 3 -9 4 2 2 1 2 2 1");
    ASSERT_EQ(tiny.report, "4 0 ");
    ASSERT_GT(tiny.result.peak_memory_kib, 0);
    harness::Sandbox sandbox;
    ASSERT_EQ(::mkfifo(sandbox.file_path("quilmo.in").c_str(), 0600), 0);
    harness::Options options = quilmo_options();
    options.timeout = 120s;
    harness::Child child(options, sandbox);
    int writer = open_fifo_writer(sandbox);
    ASSERT_GE(writer, 0) << "quilmo never opened its input";
    const std::string line_ends(1 << 20, '\n');
    const int pieces = 1024;
    for (int i = 0; i < pieces; ++i)
        ASSERT_EQ(::write(writer, line_ends.data(), line_ends.size()), static_cast<ssize_t>(line_ends.size()));
    const std::string numbers = "2 3 -9 4 2 2 1 2 2";
    ASSERT_EQ(::write(writer, numbers.data(), numbers.size()), static_cast<ssize_t>(numbers.size()));
    ::close(writer);
    harness::Result result = child.finish();
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_code, 1);
    // Report 2, a shift of 2, then a report whose argument never read and is taken as 0.
    EXPECT_EQ(result.err, "quilmo: quilmo.in:1073741825:19: argument of query 3 of 3: end of file\n"
                          "quilmo: query 3 reports position 0, outside 1 to 3; "
                          "1 report query out of range wrote nothing\n");
    EXPECT_EQ(sandbox.read_file("quilmo.out"), "4 ");
    EXPECT_LT(result.peak_memory_kib, tiny.result.peak_memory_kib + 4 * 1024)
        << "tiny run: " << tiny.result.peak_memory_kib;
}

TEST(QuilmoFiles, ClosedStandardStreamsNeverReceiveTheFiles) {
    SKIP_ON_WINDOWS("closed descriptors exist only here; the Windows runtime always reserves 0 to 2");
    harness::Options options = quilmo_options();
    options.input = harness::Input::Closed;
    options.output = harness::Output::Closed;
    options.error = harness::Output::Closed;
    const std::string input = "3 3 10 -3 7 2 1 2 3 2 2";
    Outcome outcome = run_quilmo(input, options);
    EXPECT_EQ(outcome.result.exit_code, 0);
    EXPECT_EQ(outcome.report, "10 7 -3 ");
    EXPECT_EQ(outcome.input_after, input);
}

TEST(QuilmoPause, OnAPipeTheReportIsCompleteWhileItWaits) {
    harness::Sandbox sandbox;
    sandbox.write_file("quilmo.in", "3 3 10 -3 7 2 1 2 3 2 2");
    harness::Options options = quilmo_options();
    options.input = harness::Input::OpenPipe;
    harness::Child child(options, sandbox);
    ASSERT_TRUE(child.wait_for_output("Press any key to continue", 10s));
    EXPECT_TRUE(child.still_running_after(200ms));
    EXPECT_EQ(sandbox.read_file("quilmo.out"), "10 7 -3 ");
    child.send("q");
    harness::Result result = child.finish();
    EXPECT_EQ(result.exit_code, 0);
    expect_paused(result.out);
}

TEST(QuilmoPause, KilledWhileItWaitsTheReportIsKept) {
    // One report shorter than the write buffer, one many times longer.
    for (int reports : {2, 5000}) {
        SCOPED_TRACE(reports);
        harness::Sandbox sandbox;
        std::string input = "2 " + std::to_string(reports) + " 31 -4";
        std::string expected;
        for (int q = 0; q < reports; ++q) {
            input += q % 2 == 0 ? " 2 1" : " 2 2";
            expected += q % 2 == 0 ? "31 " : "-4 ";
        }
        sandbox.write_file("quilmo.in", input);
        harness::Options options = quilmo_options();
        options.input = harness::Input::OpenPipe;
        harness::Child child(options, sandbox);
        ASSERT_TRUE(child.wait_for_output("Press any key to continue", 10s));
        ASSERT_TRUE(child.still_running_after(100ms));
        child.send_signal(SIGKILL);
        harness::Result result = child.finish();
        EXPECT_EQ(result.term_signal, SIGKILL);
        EXPECT_EQ(sandbox.read_file("quilmo.out"), expected);
    }
}

TEST(QuilmoPause, OnATerminalOneKeyWithoutEnter) {
    SKIP_ON_WINDOWS("needs a pseudo-terminal");
    harness::Sandbox sandbox;
    std::optional<harness::Child> child;
    ASSERT_NO_FATAL_FAILURE(start_on_terminal(sandbox, child));
    child->send("#");
    harness::Result result = child->finish();
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.out.find('#'), std::string::npos) << "the key must not be echoed";
}

TEST(QuilmoPause, CtrlCRestoresTheTerminalAndTheReportIsKept) {
    SKIP_ON_WINDOWS("needs a pseudo-terminal");
    harness::Sandbox sandbox;
    std::optional<harness::Child> child;
    ASSERT_NO_FATAL_FAILURE(start_on_terminal(sandbox, child));
    long during = child->terminal_local_flags();
    EXPECT_EQ(during & (ICANON | ECHO), 0) << "waiting for a single key without echo";
    child->send("\x03");
    harness::Result result = child->finish();
    EXPECT_EQ(result.term_signal, SIGINT);
    long after = child->terminal_local_flags();
    EXPECT_EQ(after & (ICANON | ECHO), ICANON | ECHO);
    EXPECT_EQ(sandbox.read_file("quilmo.out"), "5 ");
}

} // namespace
