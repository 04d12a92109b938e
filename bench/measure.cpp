// Runs a program once in a given directory, standard input from /dev/null (so quilmo's pause
// returns at once) or from FILE, and standard output to /dev/null, and prints its wall time in
// seconds and its peak resident memory in KiB: "0.123456 4096".
//
//   measure [-i FILE] DIRECTORY PROGRAM [ARGUMENTS...]
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char **argv) {
    const char *input = "/dev/null";
    if (argc >= 3 && std::strcmp(argv[1], "-i") == 0) {
        input = argv[2];
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) {
        std::fputs("usage: measure [-i FILE] DIRECTORY PROGRAM [ARGUMENTS...]\n", stderr);
        return 2;
    }
    timespec start{}, end{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t child = ::fork();
    if (child < 0) {
        std::perror("measure: fork");
        return 1;
    }
    if (child == 0) {
        int nothing = ::open("/dev/null", O_WRONLY);
        int source = ::open(input, O_RDONLY);
        if (::chdir(argv[1]) != 0 || nothing < 0 || source < 0 || ::dup2(source, 0) < 0 || ::dup2(nothing, 1) < 0) {
            std::perror("measure: child setup");
            ::_exit(127);
        }
        ::execvp(argv[2], argv + 2);
        std::fprintf(stderr, "measure: %s: %s\n", argv[2], std::strerror(errno));
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("measure: wait4");
            return 1;
        }
    }
    ::clock_gettime(CLOCK_MONOTONIC, &end);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "measure: %s did not end cleanly (status %d)\n", argv[2], status);
        return 1;
    }
    double seconds =
        static_cast<double>(end.tv_sec - start.tv_sec) + 1e-9 * static_cast<double>(end.tv_nsec - start.tv_nsec);
    std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
    return 0;
}
