/*
 * Carries the run-time layer's input, output and error report over Win32 handles. The open
 * functions store the standard handles in one shared static that the read and write functions use,
 * so a stream must be opened first. Failures come back as Win32 error codes. The error report
 * fetches its handle on each call and needs no open.
 */
#include "platform.hpp"

#include <windows.h>

namespace zelvarin {
namespace {

struct Handles {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE output = INVALID_HANDLE_VALUE;
};

Handles handles;

// Console programs already report to standard error; nothing to switch.
void console_mode(void *) {}

// A null handle opens without complaint; its first read fails with the system's code.
bool open_input(void *) {
    handles.input = GetStdHandle(STD_INPUT_HANDLE);
    return handles.input != INVALID_HANDLE_VALUE;
}

long read_input(void *, char *buffer, std::size_t capacity, int *error) {
    // The cap keeps the request within a DWORD and the returned count positive in Windows' 32-bit
    // long, apart from the -1 of a failure.
    DWORD wanted = capacity > 0x40000000 ? 0x40000000 : static_cast<DWORD>(capacity);
    DWORD got = 0;
    if (ReadFile(handles.input, buffer, wanted, &got, nullptr))
        return static_cast<long>(got);
    DWORD code = GetLastError();
    if (code == ERROR_BROKEN_PIPE)
        return 0; // the writer has gone: the end of input, not a failure
    *error = static_cast<int>(code);
    return -1;
}

bool open_output(void *) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    if (output == INVALID_HANDLE_VALUE || output == nullptr)
        return false;
    // FILE_TYPE_UNKNOWN can be a valid answer as well as a failure; only the last error tells them
    // apart, so a stale code must be cleared first.
    SetLastError(NO_ERROR);
    if (GetFileType(output) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) {
        CloseHandle(output);
        return false;
    }
    handles.output = output;
    return true;
}

std::size_t write_all(HANDLE handle, const char *bytes, std::size_t size, int *error) {
    std::size_t done = 0;
    while (done < size) {
        std::size_t left = size - done;
        DWORD piece = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(handle, bytes + done, piece, &written, nullptr)) {
            *error = static_cast<int>(GetLastError());
            break;
        }
        // Success without progress would loop forever; it ends as a short count with error 0,
        // which the run-time layer reports as a full disk.
        if (written == 0) {
            *error = 0;
            break;
        }
        done += written;
    }
    return done;
}

std::size_t write_output(void *, const char *bytes, std::size_t size, int *error) {
    return write_all(handles.output, bytes, size, error);
}

// The report is ANSI text; the console shows the OEM code page.
void write_report(void *, const char *text, std::size_t size) {
    std::string converted(text, size);
    CharToOemBuffA(converted.data(), converted.data(), static_cast<DWORD>(converted.size()));
    int ignored = 0;
    write_all(GetStdHandle(STD_ERROR_HANDLE), converted.data(), converted.size(), &ignored);
}

std::string module_name(void *) {
    char path[MAX_PATH + 1];
    // On failure the length is 0 and the name comes out empty.
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string full(path, length);
    std::size_t separator = full.find_last_of("\\/");
    return separator == std::string::npos ? full : full.substr(separator + 1);
}

} // namespace

Platform system_platform(const char *) {
    return {nullptr, console_mode, open_input, read_input, open_output, write_output, write_report, module_name, true};
}

} // namespace zelvarin
