// quilmo: answers the shift and report queries of "quilmo.in" into "quilmo.out", then waits
// for a key at the console.
#include "byte_stream.hpp"
#include "number_forms.hpp"
#include "platform.hpp"
#include "query_run.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

constexpr const char *input_name = "quilmo.in";
constexpr const char *report_name = "quilmo.out";
// A read form named in QUILMO_FORM that this build or processor lacks: nothing is opened.
constexpr int form_error_status = 2;

int exit_status = 0;

// A message of the run as one line of standard error, which takes no storage to write.
void say_line(std::string_view message) {
    std::fprintf(stderr, "quilmo: %.*s\n", static_cast<int>(message.size()), message.data());
}

void diagnose(std::string_view message) {
    say_line(message);
    exit_status = 1;
}

// Without a string: a file that cannot be opened for want of memory is told too.
void diagnose_file(const char *name, const char *what, int error) {
    std::fprintf(stderr, "quilmo: %s: %s: %s\n", name, what, std::strerror(error));
    exit_status = 1;
}

long read_file(void *context, char *buffer, std::size_t capacity) {
    return quilmo::read_query_input(static_cast<std::FILE *>(context), buffer, capacity);
}

struct ReportFile {
    std::FILE *file;
    int write_errno;
};

bool write_report(void *context, const char *bytes, std::size_t size) {
    auto *report = static_cast<ReportFile *>(context);
    if (report->file == nullptr)
        return true; // the open failure has been reported; the text has nowhere to go
    errno = 0;
    if (std::fwrite(bytes, 1, size, report->file) == size && std::fflush(report->file) == 0)
        return true;
    report->write_errno = errno != 0 ? errno : EIO;
    return false;
}

// A note says how the run goes, with nothing wrong.
void say(void *, quilmo::MessageKind kind, std::string_view message) {
    if (kind == quilmo::MessageKind::diagnostic)
        diagnose(message);
    else
        say_line(message);
}

} // namespace

int main() {
    if (const std::string &error = quilmo::chosen_read_form().error; !error.empty()) {
        std::fprintf(stderr, "quilmo: %s\n", error.c_str());
        return form_error_status;
    }
    std::FILE *input = quilmo::open_query_input(input_name);
    if (input == nullptr)
        diagnose_file(input_name, "cannot open", errno);
    ReportFile report{quilmo::create_report(report_name), 0};
    if (report.file == nullptr)
        diagnose_file(report_name, "cannot open", errno);
    else
        std::setvbuf(report.file, nullptr, _IONBF, 0); // the query run keeps the write buffer

    quilmo::ByteSource source{read_file, input,
                              input != nullptr ? quilmo::input_length(input) : quilmo::unknown_length};
    quilmo::RunOutcome outcome;
    try {
        outcome = quilmo::answer_queries(input != nullptr ? &source : nullptr, {write_report, &report}, {say, nullptr},
                                         input_name);
        if (outcome.report_write_failed)
            diagnose_file(report_name, "cannot write", report.write_errno);
    } catch (const std::bad_alloc &) {
        // The run's own storage is told where it is taken; this is the text of a message that
        // could not be had. Said without taking more.
        std::fprintf(stderr, "%s%s\n", "quilmo: cannot obtain storage: ", std::strerror(ENOMEM));
        exit_status = 1;
    }

    // The report is complete on disk before the wait, so closing the console loses nothing.
    quilmo::pause_for_key();

    if (report.file != nullptr && std::fclose(report.file) != 0 && !outcome.report_write_failed)
        diagnose_file(report_name, "cannot close", errno);
    if (input != nullptr)
        std::fclose(input);
    return exit_status;
}
