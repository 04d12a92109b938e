#include "platform.hpp"

#include <windows.h>

#include <cstring>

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

// True when the system took all of it.
bool write_all(HANDLE handle, const char *bytes, std::size_t size) {
    while (size > 0) {
        DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, piece, &written, nullptr) || written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

// A successful write that took no bytes (a pipe that does not wait, with its buffer full)
// gives 0 and no code: the run-time layer decides what that means.
std::size_t write_output(void *, const char *bytes, std::size_t size, int *error) {
    DWORD piece = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handles.output, bytes, piece, &written, nullptr)) {
        *error = static_cast<int>(GetLastError());
        return 0;
    }
    return written;
}

// The report is ANSI text; the console shows the OEM code page. It is converted piece by piece
// in a buffer of its own larger than any report, so that it needs no storage that could be
// missing and never splits a character of two bytes.
void write_report(void *, const char *text, std::size_t size) {
    const HANDLE error_handle = GetStdHandle(STD_ERROR_HANDLE);
    char piece[1024];
    while (size > 0) {
        const std::size_t length = size < sizeof piece ? size : sizeof piece;
        std::memcpy(piece, text, length);
        CharToOemBuffA(piece, piece, static_cast<DWORD>(length));
        if (!write_all(error_handle, piece, length))
            return;
        text += length;
        size -= length;
    }
}

// Only the name is made a string: one as short as the program's own needs no storage from
// the heap.
std::string module_name(void *) {
    char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    path[length < MAX_PATH ? length : MAX_PATH] = '\0';
    const char *name = path;
    for (const char *c = path; *c != '\0'; ++c)
        if (*c == '\\' || *c == '/')
            name = c + 1;
    return name;
}

} // namespace

Platform system_platform(const char *) {
    return {nullptr, console_mode, open_input, read_input, open_output, write_output, write_report, module_name, true};
}

} // namespace zelvarin
