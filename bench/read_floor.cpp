// The read floor of a build: a plain loop that reads its input and counts the line feeds, as
// `wc -l` does, built by bench/wine_floor.sh as a 32-bit and a 64-bit Windows console program
// and as a Linux one, and run beside the programs, so that what Wine adds to a read is told
// apart from what the programs add. Not part of the programs and never shipped.
//
//   read_floor          standard input, in zelvarin's pieces (256 KiB)
//   read_floor FILE     FILE, in quilmo's pieces (64 KiB)
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cstddef>
#include <cstdio>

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

} // namespace

int main(int argc, char **argv) {
    Input input;
    if (argc > 2 || !open_input(argc == 2 ? argv[1] : nullptr, input))
        return 1;
    const std::size_t piece = argc == 2 ? std::size_t{1} << 16 : sizeof buffer;
    unsigned long long lines = 0;
    for (std::size_t got; (got = read_piece(input, piece)) != 0;) {
        // Counted into a byte per stretch, which the compiler turns into wide byte compares,
        // as fast as `wc -l` counts.
        std::size_t i = 0;
        for (constexpr std::size_t stretch = 240; got - i >= stretch; i += stretch) {
            unsigned char in_stretch = 0;
            for (std::size_t k = 0; k < stretch; ++k)
                in_stretch = static_cast<unsigned char>(in_stretch + (buffer[i + k] == '\n'));
            lines += in_stretch;
        }
        for (; i < got; ++i)
            lines += buffer[i] == '\n';
    }
    std::printf("%llu\n", lines);
    return 0;
}
