// zelvarin: the grid input responder.
#include "cell_scan.hpp"
#include "entry_routine.hpp"
#include "platform.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

// A scan form named in ZELVARIN_FORM that this build or processor lacks.
constexpr int form_error_status = 2;
constexpr int storage_error_status = 1;

int main(int, char **argv) {
    try {
        if (const std::string &error = zelvarin::chosen_scan_form().error; !error.empty()) {
            std::fprintf(stderr, "zelvarin: %s\n", error.c_str());
            return form_error_status;
        }
        const int status = zelvarin::entry_routine(zelvarin::system_platform(argv[0]));
        if (status != zelvarin::no_storage)
            return status;
    } catch (const std::bad_alloc &) {
        // Any other storage that cannot be obtained ends the run the same way: the text of a
        // ZELVARIN_FORM error, or a program file name longer than a short string holds.
    }
    std::fputs("zelvarin: cannot obtain storage: ", stderr);
    std::fputs(std::strerror(ENOMEM), stderr);
    std::fputs("\n", stderr);
    return storage_error_status;
}
