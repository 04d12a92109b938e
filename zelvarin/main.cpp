// zelvarin: the grid input responder.
#include "cell_scan.hpp"
#include "entry_routine.hpp"
#include "platform.hpp"

#include <cstdio>

// A scan form named in ZELVARIN_FORM that this build or processor lacks.
constexpr int form_error_status = 2;

int main(int, char **argv) {
    if (const std::string &error = zelvarin::chosen_scan_form().error; !error.empty()) {
        std::fprintf(stderr, "zelvarin: %s\n", error.c_str());
        return form_error_status;
    }
    return zelvarin::entry_routine(zelvarin::system_platform(argv[0]));
}
