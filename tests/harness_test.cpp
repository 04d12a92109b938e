// The harness starts a program again only where Wine said it could not start it: a stand-in
// launcher gives Wine's words (or a program's own failure) for the first starts, then runs the
// program.
#include "child.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string start_exe_internal_error =
    "Application could not be started, or no application associated with the specified file.\n"
    "ShellExecuteEx failed: Internal error.\r\n\n";
const std::string start_exe_not_found =
    "Application could not be started, or no application associated with the specified file.\n"
    "ShellExecuteEx failed: File not found.\r\n\n";

// Counts its starts in DIR/starts; the first DIR/failures of them print DIR/out and DIR/err and
// end with DIR/status, the rest run the program.
const char *stand_in_launcher = "n=$(cat \"$1/starts\" 2>/dev/null || echo 0)\n"
                                "echo $((n + 1)) > \"$1/starts\"\n"
                                "if [ \"$n\" -lt \"$(cat \"$1/failures\")\" ]; then\n"
                                "  cat \"$1/out\"; cat \"$1/err\" >&2; exit \"$(cat \"$1/status\")\"\n"
                                "fi\n"
                                "shift\n"
                                "exec \"$@\"\n";

struct StartCase {
    const char *name;
    std::string out, err;
    int status;
    int failures;
    int starts;       // how many times the launcher is started in all
    bool program_ran; // the result is the program's own
};

// Test names and messages show a case by its name.
void PrintTo(const StartCase &given, std::ostream *out) { *out << given.name; }

class HarnessStart : public testing::TestWithParam<StartCase> {};

TEST_P(HarnessStart, StartsAgainOnlyWhereWineCouldNotStart) {
    const StartCase &given = GetParam();
    harness::Sandbox launcher_dir, work;
    launcher_dir.write_file("launcher.sh", stand_in_launcher);
    launcher_dir.write_file("out", given.out);
    launcher_dir.write_file("err", given.err);
    launcher_dir.write_file("status", std::to_string(given.status));
    launcher_dir.write_file("failures", std::to_string(given.failures));
    harness::Options options;
    options.launcher = {"/bin/sh", launcher_dir.file_path("launcher.sh"), launcher_dir.path()};
    options.program = "/bin/sh";
    options.args = {"-c", "printf ran"};

    testing::internal::CaptureStderr();
    const harness::Result result = harness::run(options, work);
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(launcher_dir.read_file("starts"), std::to_string(given.starts) + "\n");
    if (given.program_ran) {
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out, "ran");
    } else {
        EXPECT_EQ(result.exit_code, given.status);
        EXPECT_EQ(result.out, given.out);
        EXPECT_EQ(result.err, given.err);
    }
    const std::string note = "harness: Wine could not start /bin/sh";
    if (given.starts > 1)
        EXPECT_NE(said.find(note), std::string::npos) << said;
    else
        EXPECT_EQ(said.find(note), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HarnessStart,
    testing::Values(
        StartCase{"StartExeInternalError", start_exe_internal_error, "", 1, 1, 2, true},
        StartCase{"LauncherError1359", "", "launcher: cannot start zelvarin.exe: error 1359\r\n", 125, 1, 2, true},
        StartCase{"GivesUpAfterThreeStarts", start_exe_internal_error, "", 1, 5, 3, false},
        StartCase{"StartExeFileNotFound", start_exe_not_found, "", 1, 1, 1, false},
        StartCase{"LauncherOtherError", "", "launcher: cannot start zelvarin.exe: error 2\r\n", 125, 1, 1, false},
        StartCase{"ProgramsOwnFailure", "", "Invalid numeric input.\r\n", 1, 1, 1, false},
        StartCase{"StartExeWordsWithAnotherStatus", start_exe_internal_error, "", 2, 1, 1, false},
        StartCase{"StartExeWordsAndMore", start_exe_internal_error + "more", "", 1, 1, 1, false}),
    [](const testing::TestParamInfo<StartCase> &info) { return std::string(info.param.name); });

} // namespace
