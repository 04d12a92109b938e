// The read floor of a build: a loop that reads its input and counts the line feeds as `wc -l`
// does on this machine, built by bench/wine_floor.sh as a 32-bit and a 64-bit Windows console
// program and as a Linux one, and run beside the programs, so that what Wine adds to a read is
// told apart from what the programs add. Not part of the programs and never shipped.
//
//   read_floor [FILE]              FILE or standard input, in `wc -l`'s pieces (16320 bytes)
//   read_floor --programs [FILE]   FILE in quilmo's pieces (64 KiB), standard input in
//                                  zelvarin's (256 KiB)
//
// `wc -l` here reads 16320 bytes at a time (strace), 255 × 64, the most a byte lane counts: it
// counts a piece's line feeds in byte lanes. This loop does the same with the compiler's own
// vectors (SSE2 on both x86 targets), so that on Linux it takes what `wc -l` takes. A count a
// byte at a time into a wider counter takes more (docs/benchmarks.md, "The Windows builds
// against a floor in `wc -l`'s pieces").
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

char buffer[std::size_t{1} << 18];

#ifdef _WIN32
using Input = HANDLE;
bool open_input(const char *name, Input &input) {
    input = name == nullptr ? GetStdHandle(STD_INPUT_HANDLE)
                            : CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
    return input != INVALID_HANDLE_VALUE && input != nullptr;
}
std::size_t read_piece(Input input, std::size_t size) {
    DWORD got = 0;
    return ReadFile(input, buffer, static_cast<DWORD>(size), &got, nullptr) ? got : 0;
}
#else
using Input = int;
bool open_input(const char *name, Input &input) {
    input = name == nullptr ? STDIN_FILENO : ::open(name, O_RDONLY);
    return input >= 0;
}
std::size_t read_piece(Input input, std::size_t size) {
    const ssize_t got = ::read(input, buffer, size);
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}
#endif

// Counted into a byte per stretch, short enough that a byte cannot overflow: the compiler
// turns it into byte compares as wide as its vectors.
unsigned long long line_feeds(std::size_t got) {
    unsigned long long lines = 0;
    std::size_t i = 0;
    for (constexpr std::size_t stretch = 240; got - i >= stretch; i += stretch) {
        unsigned char in_stretch = 0;
        for (std::size_t k = 0; k < stretch; ++k)
            in_stretch = static_cast<unsigned char>(in_stretch + (buffer[i + k] == '\n'));
        lines += in_stretch;
    }
    for (; i < got; ++i)
        lines += buffer[i] == '\n';
    return lines;
}

} // namespace

int main(int argc, char **argv) {
    const bool programs = argc > 1 && std::strcmp(argv[1], "--programs") == 0;
    const int named = programs ? 2 : 1;
    Input input;
    if (argc > named + 1 || !open_input(argc == named + 1 ? argv[named] : nullptr, input))
        return 1;
    std::size_t piece = 16320;
    if (programs)
        piece = argc == named + 1 ? std::size_t{1} << 16 : sizeof buffer;
    unsigned long long lines = 0;
    for (std::size_t got; (got = read_piece(input, piece)) != 0;)
        lines += line_feeds(got);
    std::printf("%llu\n", lines);
    return 0;
}
