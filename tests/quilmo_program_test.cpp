// quilmo run as a user runs it: in a fresh directory with its two files, standard input from
// bytes, a pipe or a terminal.
#include "child.hpp"
#include "forms_expected.hpp"
#include "number_forms.hpp"
#include "quilmo_oracle.hpp"
#include "store/sequence_store.hpp"
#include "store/store_sizing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string prompt = "Press any key to continue . . . \n";

harness::Options quilmo_options() { return harness::program_options("QUILMO_PROGRAM"); }

// The read forms of the program under test: those of these tests' own build, but for the AVX-512
// form where the program is a 32-bit x86 build, which does not carry it (quilmo/number_forms.cpp).
std::span<const quilmo::ReadForm> program_read_forms() {
    static const std::vector<quilmo::ReadForm> forms = [] {
        const std::string processor = harness::setting("PROGRAM_PROCESSOR");
        const bool x86_32 = processor.size() == 4 && processor[0] == 'i' && processor.ends_with("86");
        std::vector<quilmo::ReadForm> carried;
        for (const quilmo::ReadForm &form : quilmo::read_forms())
            if (!x86_32 || std::string_view(form.name) != "avx512")
                carried.push_back(form);
        return carried;
    }();
    return forms;
}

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
void start_on_terminal(harness::Sandbox &sandbox, std::optional<harness::Child> &child,
                       harness::Options options = quilmo_options()) {
    sandbox.write_file("quilmo.in", "1 1 5 2 1");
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

// Carriage returns are white space and take a column like any other byte, and on Windows a
// byte 0x1A ends the input where it stands, as a text file there has it; here it is not a
// number. Also with a line end and the byte 0x1A at the end of the first 64 KiB, where the
// system's reads end.
TEST(QuilmoDiagnostics, CarriageReturnsAndTheEndOfFileByte) {
    const struct {
        const char *name;
        std::string input;
        std::string report;
        std::string error; // here, and on Windows
        std::string windows_error;
    } cases[] = {
        {"CR LF before a failure", "1 1\r\n\r\n  x", "", "quilmo.in:3:3: value 1 of 1: not a number", ""},
        {"lone CR", "1 1\r7\r\r 2\r\n1 \r", "7 ", "", ""},
        {"0x1A after a number", std::string("2 1 5\x1a 6 2 1"), "", "quilmo.in:1:6: value 2 of 2: not a number",
         "quilmo.in:1:6: value 2 of 2: end of file"},
        {"0x1A first", std::string("\x1a") + "1 1 5 2 1", "", "quilmo.in:1:1: value count: not a number",
         "quilmo.in:1:1: value count: end of file"},
        {"CR LF then 0x1A", std::string("1 1 7\r\n\x1a") + "2 1", "",
         "quilmo.in:2:1: kind of query 1 of 1: not a number", "quilmo.in:2:1: kind of query 1 of 1: end of file"},
        {"lone CR then 0x1A", std::string("1 1 7 3\r\x1a"), "", "quilmo.in:1:9: argument of query 1 of 1: not a number",
         "quilmo.in:1:9: argument of query 1 of 1: end of file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome outcome = run_quilmo(c.input);
        EXPECT_EQ(outcome.report, c.report);
        const std::string &error = harness::testing_windows() && !c.windows_error.empty() ? c.windows_error : c.error;
        EXPECT_EQ(outcome.result.err, error.empty() ? "" : lines("quilmo: " + error + "\n"));
        EXPECT_EQ(outcome.result.exit_code, error.empty() ? 0 : 1);
    }
    // CR LF across the end of the first 64 KiB, then a failure a few lines on.
    for (std::size_t cr_at : {std::size_t{65534}, std::size_t{65535}, std::size_t{65536}}) {
        SCOPED_TRACE(cr_at);
        const std::string rest = "\r\n41\r\n-42\r\n43\r\n2 3\r\n2 1\r\n  y";
        Outcome outcome = run_quilmo("3 2" + std::string(cr_at - 3, ' ') + rest);
        EXPECT_EQ(outcome.report, "43 41 ");
        EXPECT_EQ(outcome.result.err, "");
        outcome = run_quilmo("3 3" + std::string(cr_at - 3, ' ') + rest);
        EXPECT_EQ(outcome.report, "43 41 ");
        EXPECT_EQ(outcome.result.err, lines("quilmo: quilmo.in:7:3: kind of query 3 of 3: not a number\n"));
    }
    // The byte 0x1A as the last of the first 64 KiB, and as the first of the next.
    for (std::size_t stop_at : {std::size_t{65535}, std::size_t{65536}}) {
        SCOPED_TRACE(stop_at);
        Outcome outcome = run_quilmo("1 1 7" + std::string(stop_at - 5, '\n') + "\x1a" + "2 1");
        const std::string at = "quilmo.in:" + std::to_string(stop_at - 4) + ":1: kind of query 1 of 1: ";
        EXPECT_EQ(outcome.result.err, lines("quilmo: " + at + system_text("not a number", "end of file") + "\n"));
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

// A directory cannot be read, so it cannot be opened as the input, as on both systems the
// report cannot be opened as one: the same line as any open that fails, with the same reason.
TEST(QuilmoFiles, InputThatIsADirectoryCannotBeOpened) {
    harness::Sandbox sandbox;
    ASSERT_EQ(::mkdir(sandbox.file_path("quilmo.in").c_str(), 0755), 0);
    sandbox.write_file("quilmo.out", "old report ");
    harness::Result result = harness::run(quilmo_options(), sandbox);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, lines("quilmo: quilmo.in: cannot open: Is a directory\n"));
    expect_paused(result.out);
    EXPECT_EQ(sandbox.read_file("quilmo.out"), "");
}

TEST(QuilmoFiles, ReportThatCannotBeCreated) {
    harness::Sandbox sandbox;
    sandbox.write_file("quilmo.in", "1 1 8 2 1");
    ASSERT_EQ(::mkdir(sandbox.file_path("quilmo.out").c_str(), 0755), 0);
    harness::Result result = harness::run(quilmo_options(), sandbox);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, lines("quilmo: quilmo.out: cannot open: Is a directory\n"));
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
    // Wine itself needs more; a 32-bit program has 2 GiB at most anyway.
    if (!harness::testing_windows() && !harness::testing_under_x86_64_emulator())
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
    SKIP_UNDER_X86_64_EMULATOR("needs an address-space limit");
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

// Under every address-space limit from one the program cannot even start in up to one it runs
// in, it starts not at all, says that storage cannot be obtained, or answers in full: never an
// uncaught exception, always the pause. Somewhere in between lies a limit that leaves too little
// for the buffers it reads and writes through, which it takes before anything else.
TEST(QuilmoFiles, EveryLimitOnTheAddressSpaceIsTold) {
    SKIP_ON_WINDOWS("needs an address-space limit");
    if (harness::setting("SANITIZED") == "1" || harness::testing_under_emulator())
        GTEST_SKIP() << "the limit is the program's own only when it runs natively and unsanitized";
    const std::string buffers_message =
        "quilmo: cannot obtain storage for reading the input and writing the report: Cannot allocate memory\n";
    int told = 0;
    bool answered = false;
    for (unsigned long long limit = 1ull << 20; limit <= 64ull << 20 && !answered; limit += 16ull << 10) {
        SCOPED_TRACE(limit);
        harness::Options options = quilmo_options();
        options.address_space_limit = limit;
        const Outcome outcome = run_quilmo("3 2 1 2 3 1 1 2 1", options);
        ASSERT_EQ(outcome.result.term_signal, 0) << outcome.result.err;
        if (outcome.result.exit_code == 127) {
            // The system's loader could not map the program: nothing of it ran.
            ASSERT_EQ(outcome.report, std::nullopt) << outcome.result.err;
            continue;
        }
        expect_paused(outcome.result.out);
        if (outcome.result.exit_code == 0) {
            EXPECT_EQ(outcome.report, "2 ");
            EXPECT_EQ(outcome.result.err, "");
            answered = true;
            continue;
        }
        ASSERT_EQ(outcome.result.exit_code, 1) << outcome.result.err;
        EXPECT_NE(outcome.report, std::optional<std::string>("2 "));
        // The files' own storage, then the buffers: the values and pairs take a few bytes.
        const std::string &err = outcome.result.err;
        told += err.find(buffers_message) != std::string::npos;
        for (std::size_t at = 0, end; at < err.size(); at = end + 1) {
            end = err.find('\n', at);
            ASSERT_NE(end, std::string::npos) << err;
            const std::string message = err.substr(at, end - at + 1);
            EXPECT_TRUE(message == buffers_message ||
                        message == "quilmo: quilmo.in: cannot open: Cannot allocate memory\n" ||
                        message == "quilmo: quilmo.out: cannot open: Cannot allocate memory\n")
                << message;
        }
    }
    EXPECT_TRUE(answered) << "no limit up to 64 MiB let the program run";
    EXPECT_GT(told, 0) << "no limit left too little for the buffers alone";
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

// A large input with shift queries in the sandbox's quilmo.in, and the report the literal step
// loop gives for it: n values, then m queries, every other one a shift (mostly of one to four
// steps, some of any count, some to the end and beyond), the rest reports from anywhere. It is
// written piece by piece and the model's slots are let go, so that the test holds little when
// it starts the program: a child starts out with its parent's memory, and the peak the system
// reports for it counts that too.
struct LargeRun {
    std::int32_t n, m;
    std::string report;
    std::int64_t lines = 0; // in the file
};

LargeRun write_large_run(const harness::Sandbox &sandbox, std::int32_t n, std::int32_t m) {
    LargeRun run{n, m, "", 1};
    std::FILE *file = std::fopen(sandbox.file_path("quilmo.in").c_str(), "wb");
    if (file == nullptr)
        return run;
    std::string text = std::to_string(n) + " " + std::to_string(m) + "\n";
    auto put = [&](const std::string &more) {
        text += more;
        if (text.size() >= (1u << 16)) {
            std::fwrite(text.data(), 1, text.size(), file);
            text.clear();
        }
    };
    std::mt19937 random(static_cast<std::uint32_t>(n));
    std::vector<std::int32_t> slots(static_cast<std::size_t>(n) + 1);
    for (std::int32_t i = 0; i < n; ++i) {
        slots[i] = static_cast<std::int32_t>(random());
        put(std::to_string(slots[i]) + (i % 16 == 15 || i == n - 1 ? '\n' : ' '));
    }
    run.lines += (n + 15) / 16;
    const std::int32_t far[] = {n - 2, n - 1, n, n + 5, -1, INT_MIN};
    for (std::int32_t q = 0; q < m; ++q) {
        const std::int32_t kind = q % 2 == 0 ? 1 : 2;
        std::int32_t argument = 1 + static_cast<std::int32_t>(random() % 4);
        if (kind == 2)
            argument = 1 + static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(n + 1));
        else if (q % 4000 == 0) // rarely: each takes n steps of the model
            argument = far[q / 4000 % 6];
        else if (q % 4000 == 2000)
            argument = 1 + static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(n));
        put(std::to_string(kind) + " " + std::to_string(argument) + "\n");
        if (kind == 1)
            quilmo_oracle::shift_steps(slots, n, argument);
        else
            run.report += std::to_string(slots[argument - 1]) + " ";
    }
    run.lines += m;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    return run;
}

// Claims two queries more in the header of a large run's input (the same number of digits) and
// adds them: a report out of range, and a kind that does not read, on a line of its own.
void spoil_large_run(const harness::Sandbox &sandbox, const LargeRun &run) {
    ASSERT_EQ(std::to_string(run.m).size(), std::to_string(run.m + 2).size());
    std::FILE *file = std::fopen(sandbox.file_path("quilmo.in").c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    const std::string header = std::to_string(run.n) + " " + std::to_string(run.m + 2);
    std::fwrite(header.data(), 1, header.size(), file);
    std::fseek(file, 0, SEEK_END);
    std::fputs("2 0\nx\n", file);
    std::fclose(file);
}

harness::Options large_run_options() {
    harness::Options options = quilmo_options();
    options.timeout = std::chrono::seconds(300);
    return options;
}

// Megabytes of report: only whether they are the same, and where they first differ.
void expect_report(const harness::Sandbox &sandbox, const std::string &expected) {
    const std::string report = sandbox.read_file("quilmo.out").value_or("(none)");
    EXPECT_TRUE(report == expected) << quilmo_oracle::where_reports_differ(report, expected);
}

// The values are never held twice, once read and once in the tree: a run with shifts peaks at
// the tree's storage and the query pairs beyond a run on a tiny input (the program and its
// buffers), and a little more. A sanitized build keeps a shadow byte for every eight.
TEST(QuilmoMemory, ShiftsPeakAtTheTreeAndThePairs) {
    harness::Sandbox sandbox;
    const LargeRun run = write_large_run(sandbox, 10000000, 20000);
    const Outcome tiny = run_quilmo("2 3 -9 4 2 2 1 2 2 1");
    ASSERT_EQ(tiny.report, "4 0 ");
    ASSERT_GT(tiny.result.peak_memory_kib, 0);
    const harness::Result result = harness::run(large_run_options(), sandbox);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    expect_report(sandbox, run.report);
    std::int64_t storage_kib =
        static_cast<std::int64_t>(quilmo::sequence_store_bytes(quilmo::StoreBounds{run.n, run.n, run.m}) +
                                  8 * static_cast<std::size_t>(run.m)) /
        1024;
    if (harness::setting("SANITIZED") == "1")
        storage_kib += storage_kib / 8;
    EXPECT_LE(result.peak_memory_kib, tiny.result.peak_memory_kib + storage_kib + 4096)
        << "tiny run: " << tiny.result.peak_memory_kib << " KiB, storage " << storage_kib << " KiB";
}

// Under an address-space limit that holds the tree and the pairs but no flat copy of the values
// besides, the run takes the tree: the literal model's answers and nothing said. Under one that
// holds the plain slots and not the tree, it says so before the queries, gives the same answers
// the slow way and exits with status 0; with problems in the input too, the note comes after
// the reading's diagnostics and before the queries'. (A sanitized run takes the limit as one on
// each allocation, which the tree's largest block and the plain slots fall on either side of.)
TEST(QuilmoMemory, AtTheLimitOfMemory) {
    SKIP_ON_WINDOWS("needs an address-space limit");
    SKIP_UNDER_X86_64_EMULATOR("needs an address-space limit");
    harness::Sandbox sandbox;
    const LargeRun run = write_large_run(sandbox, 20000000, 20000);
    const std::uint64_t tree = quilmo::sequence_store_bytes(quilmo::StoreBounds{run.n, run.n, run.m + 2});
    const std::uint64_t plain = 4 * (static_cast<std::uint64_t>(run.n) + 1);
    const std::uint64_t pairs = 8 * (static_cast<std::uint64_t>(run.m) + 2);
    const std::string note = "quilmo: not enough memory for the fast shift store; shift queries will be slow\n";
    harness::Options options = large_run_options();

    options.address_space_limit = tree + pairs + plain / 2;
    harness::Result result = harness::run(options, sandbox);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0);
    expect_report(sandbox, run.report);

    options.address_space_limit = plain + pairs + (tree - plain) / 2;
    result = harness::run(options, sandbox);
    EXPECT_EQ(result.err, note);
    EXPECT_EQ(result.exit_code, 0);
    expect_report(sandbox, run.report);

    spoil_large_run(sandbox, run);
    result = harness::run(options, sandbox);
    EXPECT_EQ(result.err, "quilmo: quilmo.in:" + std::to_string(run.lines + 2) + ":1: kind of query " +
                              std::to_string(run.m + 2) + " of " + std::to_string(run.m + 2) + ": not a number\n" +
                              note + "quilmo: query " + std::to_string(run.m + 1) +
                              " reports position 0, outside 1 to " + std::to_string(run.n + 1) +
                              "; 1 report query out of range wrote nothing\n");
    EXPECT_EQ(result.exit_code, 1);
    expect_report(sandbox, run.report);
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

// Files under /proc give a length of 0, whatever they hold. /proc/self/cmdline holds the
// program's own command line, which quilmo ignores and the test chooses: the input as argv[0],
// then a NUL that no read of the run reaches. A link to it is an input whose length says 0 and
// that holds a whole run: a short one, and one of some 80 KiB, longer than the input buffer
// and holding more values and pairs than a length of 0 leaves room for.
TEST(QuilmoFiles, InputLongerThanItsLengthIsReadToItsEnd) {
    SKIP_ON_WINDOWS("files under /proc exist only here");
    harness::Options options = quilmo_options();
    if (!options.launcher.empty())
        GTEST_SKIP() << "argv[0] cannot be chosen through a launcher";
    struct stat info {};
    ASSERT_EQ(::stat("/proc/self/cmdline", &info), 0);
    ASSERT_TRUE(S_ISREG(info.st_mode));
    ASSERT_EQ(info.st_size, 0) << "the case needs a regular file whose length says less than it holds";

    std::mt19937 random(2718);
    const std::int32_t n = 6000;
    std::string large = std::to_string(n) + " 6000\n";
    for (std::int32_t i = 0; i < n; ++i)
        large += std::to_string(static_cast<std::int32_t>(random() % 2000000) - 1000000) + " ";
    for (int q = 0; q < 6000; ++q)
        large += (q % 3 == 0 ? "1 " : "2 ") + std::to_string(1 + random() % (n + 1)) + "\n";
    ASSERT_GT(large.size(), std::size_t{1} << 16);
    const struct {
        std::string input;
        std::string report;
    } cases[] = {
        {"3 3 10 -3 7 2 1 2 3 2 2", "10 7 -3 "},
        {large, quilmo_oracle::run(large).report},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        harness::Sandbox sandbox;
        ASSERT_EQ(::symlink("/proc/self/cmdline", sandbox.file_path("quilmo.in").c_str()), 0);
        options.argv0 = c.input;
        const harness::Result result = harness::run(options, sandbox);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.exit_code, 0);
        expect_paused(result.out);
        const std::optional<std::string> report = sandbox.read_file("quilmo.out");
        ASSERT_TRUE(report.has_value());
        EXPECT_TRUE(*report == c.report) << quilmo_oracle::where_reports_differ(*report, c.report);
    }
}

// A read that fails is a failure of the item it was for, with the system's reason, not the
// end of the input. The program's own memory, read through /proc from address 0, where
// nothing is mapped, fails at once (EIO).
TEST(QuilmoFiles, ReadErrorIsDiagnosedWithTheSystemsReason) {
    SKIP_ON_WINDOWS("files under /proc exist only here");
    harness::Sandbox sandbox;
    ASSERT_EQ(::symlink("/proc/self/mem", sandbox.file_path("quilmo.in").c_str()), 0);
    const harness::Result result = harness::run(quilmo_options(), sandbox);
    EXPECT_EQ(result.err, "quilmo: quilmo.in:1:1: value count: read error: Input/output error\n");
    EXPECT_EQ(result.exit_code, 1);
    expect_paused(result.out);
    EXPECT_EQ(sandbox.read_file("quilmo.out"), "");
}

// Started with standard input closed, a file opens on descriptor 0 and must move above 2;
// where the limit on descriptors leaves no room there, the open fails with the system's
// reason and the file is not kept on 0. A shell holds descriptor 3 and sets the limit to 4.
TEST(QuilmoFiles, NoRoomAboveTheStandardStreamsFailsTheOpens) {
    SKIP_ON_WINDOWS("closed descriptors and their limit exist only here");
    if (harness::testing_under_emulator())
        GTEST_SKIP() << "the emulator needs descriptors of its own";
    if (harness::setting("SANITIZED") == "1")
        GTEST_SKIP() << "the sanitizers' run-time needs descriptors of its own, and waits for them";
    harness::Options options = quilmo_options();
    options.launcher.insert(options.launcher.begin(),
                            {"/bin/sh", "-c", "exec 3</dev/null && ulimit -n 4 && exec \"$0\" \"$@\""});
    options.input = harness::Input::Closed;
    const Outcome outcome = run_quilmo("1 1 8 2 1", options);
    EXPECT_EQ(outcome.result.err, "quilmo: quilmo.in: cannot open: Too many open files\n"
                                  "quilmo: quilmo.out: cannot open: Too many open files\n");
    EXPECT_EQ(outcome.result.exit_code, 1);
    expect_paused(outcome.result.out);
    // The report was made before its descriptor could not be moved: it is there, and empty.
    EXPECT_EQ(outcome.report, "");
}

// The descriptors of 0 to 2 that a process holds a file of its sandbox on, and whether it
// holds both quilmo.in and quilmo.out on any, as the system shows them.
struct HeldFiles {
    std::vector<int> on_standard; // descriptors 0 to 2 that hold one of the two files
    bool input = false, report = false;
};

HeldFiles held_files(pid_t pid, const harness::Sandbox &sandbox) {
    HeldFiles held;
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (int fd = 0; fd < 64; ++fd) {
        char target[4096];
        const ssize_t size = ::readlink((fds + "/" + std::to_string(fd)).c_str(), target, sizeof target);
        if (size <= 0)
            continue;
        const std::string file(target, static_cast<std::size_t>(size));
        const bool input = file == std::filesystem::canonical(sandbox.file_path("quilmo.in")).string();
        const bool report = file == std::filesystem::canonical(sandbox.file_path("quilmo.out")).string();
        held.input = held.input || input;
        held.report = held.report || report;
        if ((input || report) && fd <= 2)
            held.on_standard.push_back(fd);
    }
    return held;
}

// Started with standard error closed (or standard output, or both) and an input that draws a
// diagnostic, the files must take descriptors above 2: a file on descriptor 2 would take the
// diagnostics, and one on 1 the prompt. Seen while quilmo waits for its key, when both files
// are open and the report is written.
TEST(QuilmoFiles, ClosedStandardOutputOrErrorNeverReceivesAFile) {
    SKIP_ON_WINDOWS("closed descriptors exist only here; the Windows runtime always reserves 0 to 2");
    const struct {
        const char *name;
        harness::Output output, error;
    } cases[] = {
        {"standard error closed", harness::Output::Capture, harness::Output::Closed},
        {"standard output closed", harness::Output::Closed, harness::Output::Capture},
        {"both closed", harness::Output::Closed, harness::Output::Closed},
    };
    const std::string input = "3 4 10 -3 7 2 1 2 3 2 2 x";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        harness::Sandbox sandbox;
        sandbox.write_file("quilmo.in", input);
        harness::Options options = quilmo_options();
        options.input = harness::Input::OpenPipe;
        options.output = c.output;
        options.error = c.error;
        harness::Child child(options, sandbox);
        for (int tries = 0; tries < 500 && sandbox.read_file("quilmo.out") != "10 7 -3 "; ++tries)
            child.still_running_after(10ms);
        ASSERT_EQ(sandbox.read_file("quilmo.out"), "10 7 -3 ");
        ASSERT_TRUE(child.still_running_after(100ms)) << "it must wait for a key";
        const HeldFiles held = held_files(child.pid(), sandbox);
        EXPECT_TRUE(held.input && held.report) << "both files are open while it waits";
        EXPECT_EQ(held.on_standard, std::vector<int>{});
        child.send("q");
        const harness::Result result = child.finish();
        EXPECT_EQ(result.exit_code, 1);
        if (c.error == harness::Output::Capture) {
            EXPECT_EQ(result.err, "quilmo: quilmo.in:1:25: kind of query 4 of 4: not a number\n");
        }
        EXPECT_EQ(sandbox.read_file("quilmo.out"), "10 7 -3 ");
        EXPECT_EQ(sandbox.read_file("quilmo.in"), input);
    }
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

// The bytes the terminal holds for its next reader, taken from it: through a descriptor of
// its own, in single bytes without waiting, as the program left them.
std::string input_left_on(int terminal) {
    termios modes{};
    if (::tcgetattr(terminal, &modes) != 0)
        return "(no terminal)";
    modes.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    ::tcsetattr(terminal, TCSANOW, &modes);
    std::string left;
    char bytes[64];
    for (ssize_t got; (got = ::read(terminal, bytes, sizeof bytes)) > 0;)
        left.append(bytes, static_cast<std::size_t>(got));
    return left;
}

// One key ends the wait, without Enter and without its echo, and the terminal is as it was
// after it: a key that sends several bytes (an arrow) leaves none of them to the next reader,
// and a terminal whose reads were set to wait for no byte at all still waits for the key.
TEST(QuilmoPause, OnATerminalOneKeyWithoutEnter) {
    SKIP_ON_WINDOWS("needs a pseudo-terminal");
    const struct {
        const char *name;
        const char *key;
        const char *printable;       // of the key, which the terminal must not show
        const char *terminal_set_up; // stty settings made before the program starts, or nullptr
    } cases[] = {
        {"a key", "#", "#", nullptr},
        {"an arrow", "\x1b[A", "[A", nullptr},
        {"reads that wait for no byte", "#", "#", "min 0 time 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        harness::Options options = quilmo_options();
        if (c.terminal_set_up != nullptr)
            options.launcher.insert(
                options.launcher.begin(),
                {"/bin/sh", "-c", std::string("stty ") + c.terminal_set_up + " && exec \"$0\" \"$@\""});
        harness::Sandbox sandbox;
        std::optional<harness::Child> child;
        ASSERT_NO_FATAL_FAILURE(start_on_terminal(sandbox, child, options));
        // The terminal, held open here so that what it holds stays after the program ends.
        char name[PATH_MAX] = {};
        const std::string standard_input = "/proc/" + std::to_string(child->pid()) + "/fd/0";
        ASSERT_GT(::readlink(standard_input.c_str(), name, sizeof name - 1), 0);
        const int terminal = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(terminal, 0) << name;
        child->send(c.key);
        harness::Result result = child->finish();
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_FALSE(result.timed_out);
        EXPECT_EQ(result.out.find(c.printable), std::string::npos) << "the key must not be echoed";
        EXPECT_EQ(child->terminal_local_flags() & (ICANON | ECHO), ICANON | ECHO) << "the terminal must be as it was";
        EXPECT_EQ(input_left_on(terminal), "");
        ::close(terminal);
    }
}

// Each signal that ends a program at a terminal, typed there or sent, restores the terminal
// before it ends the program, and the report is kept.
TEST(QuilmoPause, EndingSignalsRestoreTheTerminalAndTheReportIsKept) {
    SKIP_ON_WINDOWS("needs a pseudo-terminal");
    SKIP_UNDER_X86_64_EMULATOR("the emulator crashes a program whose signal handler interrupts a read");
    // SIGQUIT ends a program with a core file, which no case here needs.
    rlimit core{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &core), 0);
    const rlimit no_core{0, core.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &no_core), 0);
    const struct {
        const char *name;
        const char *typed; // nullptr: the signal is sent
        int signal;
    } cases[] = {
        {"Ctrl-C", "\x03", SIGINT},
        {"Ctrl-\\", "\x1c", SIGQUIT},
        {"SIGTERM sent", nullptr, SIGTERM},
        {"SIGHUP sent", nullptr, SIGHUP},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        harness::Sandbox sandbox;
        std::optional<harness::Child> child;
        ASSERT_NO_FATAL_FAILURE(start_on_terminal(sandbox, child));
        long during = child->terminal_local_flags();
        EXPECT_EQ(during & (ICANON | ECHO), 0) << "waiting for a single key without echo";
        if (c.typed != nullptr)
            child->send(c.typed);
        else
            child->send_signal(c.signal);
        harness::Result result = child->finish();
        EXPECT_EQ(result.term_signal, c.signal);
        long after = child->terminal_local_flags();
        EXPECT_EQ(after & (ICANON | ECHO), ICANON | ECHO);
        EXPECT_EQ(sandbox.read_file("quilmo.out"), "5 ");
    }
    ::setrlimit(RLIMIT_CORE, &core);
}

} // namespace

namespace quilmo {
// Test names and messages show a form by its name.
inline void PrintTo(const ReadForm &form, std::ostream *out) { *out << form.name; }
} // namespace quilmo

namespace {

// The whole program once under each read form it carries, forced by QUILMO_FORM: a long
// input in every layout the readers take apart, and the same with a bad token deep inside, each
// against the model's report and diagnostics.
class QuilmoEveryForm : public testing::TestWithParam<quilmo::ReadForm> {
protected:
    void SetUp() override {
        if (!processor::runs_here(GetParam()))
            GTEST_SKIP() << "this processor does not run the " << GetParam().name << " form";
        options_.environment.push_back(std::string("QUILMO_FORM=") + GetParam().name);
    }
    harness::Options options_ = quilmo_options();
};
INSTANTIATE_TEST_SUITE_P(EveryReadForm, QuilmoEveryForm, testing::ValuesIn(program_read_forms()),
                         [](const testing::TestParamInfo<quilmo::ReadForm> &info) { return info.param.name; });

std::string long_input(std::mt19937 &random, std::int32_t n, std::int32_t m) {
    static const char *const white[] = {" ", "  ", "\n", "\t", "\r\n", " \n\n", "\v", "\f"};
    auto number = [&](std::int32_t value) {
        switch (random() % 8) {
        case 0:
            return value >= 0 ? "+" + std::to_string(value) : std::to_string(value);
        case 1:
            return value >= 0 ? "000" + std::to_string(value % 1000) : std::to_string(value);
        default:
            return std::to_string(value);
        }
    };
    std::string text = std::to_string(n) + "\n" + std::to_string(m) + "\n";
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t value =
            i % 97 == 0 ? (i % 2 == 0 ? INT32_MAX : INT32_MIN) : static_cast<std::int32_t>(random());
        text += number(value) + white[random() % std::size(white)];
    }
    for (std::int32_t q = 0; q < m; ++q) {
        const bool shift = q % 2 == 0;
        text += number(shift ? 1 : 2) + " " +
                number(shift ? 1 + static_cast<std::int32_t>(random() % 50)
                             : static_cast<std::int32_t>(random() % (n + 2))) +
                "\n";
    }
    return text;
}

TEST_P(QuilmoEveryForm, RunsAsTheModelSays) {
    std::mt19937 random(9137);
    const std::string input = long_input(random, 120000, 4000);
    std::string broken = input;
    broken.insert(broken.size() / 2, "12x");
    for (const std::string *text : std::vector<const std::string *>{&input, &broken}) {
        Outcome outcome = run_quilmo(*text, options_);
        const quilmo_oracle::Run expected = quilmo_oracle::run(*text);
        EXPECT_EQ(outcome.report, expected.report);
        std::string diagnostics;
        for (const std::string &line : quilmo_oracle::diagnostics_of(*text))
            diagnostics += "quilmo: " + line + "\n";
        EXPECT_EQ(outcome.result.err, lines(diagnostics));
        EXPECT_EQ(outcome.result.exit_code, expected.clean ? 0 : 1);
        EXPECT_EQ(text == &broken, !expected.clean) << "the bad token must draw a diagnostic";
        expect_paused(outcome.result.out);
    }
}

// A form the build lacks or this processor cannot run ends the run before it opens either file:
// one line that names the forms, a status of its own, and no pause.
TEST(QuilmoForm, ANameItCannotRunIsAnErrorBeforeAnyFileIsOpened) {
    const auto cases = form_errors(program_read_forms(), "avx1024", "Plain");
    for (const auto &[name, error] : cases) {
        SCOPED_TRACE(name);
        harness::Sandbox sandbox;
        sandbox.write_file("quilmo.in", "1 1 5 2 1");
        sandbox.write_file("quilmo.out", "an earlier report");
        harness::Options options = quilmo_options();
        options.environment.push_back("QUILMO_FORM=" + name);
        const harness::Result result = harness::run(options, sandbox);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.out, "") << "no pause";
        EXPECT_EQ(result.err, lines("quilmo: QUILMO_FORM: " + error + "\n"));
        EXPECT_EQ(sandbox.read_file("quilmo.out"), "an earlier report");
    }
}

// Under a processor model the program runs exactly the model's forms: a name it lacks lists
// them, and each other form the build carries is refused before any file is opened, never run
// (each of the model's own runs whole in EveryReadForm).
TEST(QuilmoForm, UnderAProcessorModelRunsItsFormsAndNoOther) {
    const auto runs = model_forms("PROCESSOR_MODEL_QUILMO_FORMS");
    if (!runs)
        GTEST_SKIP() << "not under a processor model";
    for (const auto &[name, error] : model_form_errors(program_read_forms(), *runs)) {
        SCOPED_TRACE(name);
        harness::Sandbox sandbox;
        sandbox.write_file("quilmo.in", "1 1 5 2 1");
        harness::Options options = quilmo_options();
        options.environment.push_back("QUILMO_FORM=" + name);
        const harness::Result result = harness::run(options, sandbox);
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, lines("quilmo: QUILMO_FORM: " + error + "\n"));
        EXPECT_EQ(sandbox.read_file("quilmo.out"), std::nullopt) << "no report begun";
    }
}

} // namespace
