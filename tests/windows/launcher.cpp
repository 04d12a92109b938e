// Starts a program with standard handles that a Linux parent cannot arrange, for the tests of
// the Windows programs:
//   launcher [--null-input] [--null-output] [--as NAME] PROGRAM [ARGUMENT...]
// --null-input and --null-output give the program a null standard input or output handle;
// --as copies PROGRAM to NAME (in the current directory) and runs the copy, so the program
// sees a module name of the test's choosing; %XX in NAME stands for the byte XX of the ANSI
// code page, since a Linux parent cannot pass such bytes through Wine's command line
// unchanged. The exit status is the program's.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string decoded(const char *name) {
    std::string bytes;
    for (const char *c = name; *c != '\0'; ++c) {
        if (c[0] == '%' && c[1] != '\0' && c[2] != '\0') {
            bytes += static_cast<char>(std::strtol(std::string(c + 1, 2).c_str(), nullptr, 16));
            c += 2;
        } else {
            bytes += *c;
        }
    }
    return bytes;
}

std::string quoted(const char *word) {
    std::string text = "\"";
    for (const char *c = word; *c != '\0'; ++c) {
        if (*c == '"')
            text += '\\';
        text += *c;
    }
    return text + "\"";
}

} // namespace

int main(int argc, char **argv) {
    bool null_input = false;
    bool null_output = false;
    std::string as_name;
    int first = 1;
    for (; first < argc && std::strncmp(argv[first], "--", 2) == 0; ++first) {
        if (std::strcmp(argv[first], "--null-input") == 0)
            null_input = true;
        else if (std::strcmp(argv[first], "--null-output") == 0)
            null_output = true;
        else if (std::strcmp(argv[first], "--as") == 0 && first + 1 < argc)
            as_name = decoded(argv[++first]);
        else
            break;
    }
    if (first >= argc) {
        std::fprintf(stderr, "launcher: usage: launcher [--null-input] [--null-output] [--as NAME] PROGRAM...\n");
        return 125;
    }
    std::string program = argv[first];
    if (!as_name.empty()) {
        if (!CopyFileA(program.c_str(), as_name.c_str(), FALSE)) {
            std::fprintf(stderr, "launcher: cannot copy %s to %s: error %lu\n", program.c_str(), as_name.c_str(),
                         GetLastError());
            return 125;
        }
        program = as_name;
    }
    std::string command = quoted(program.c_str());
    for (int i = first + 1; i < argc; ++i)
        command += " " + quoted(argv[i]);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input ? nullptr : GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = null_output ? nullptr : GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &process)) {
        std::fprintf(stderr, "launcher: cannot start %s: error %lu\n", program.c_str(), GetLastError());
        return 125;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 125;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!as_name.empty())
        DeleteFileA(as_name.c_str());
    return static_cast<int>(status);
}
