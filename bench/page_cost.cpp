// What the system takes to give a program fresh memory: a block of SIZE MiB mapped, asked for
// small or large pages, and written in order four bytes at a time, as quilmo's reads fill its
// values and its query pairs. Each round maps a new block, times its first touch, unmaps it and
// waits GAP milliseconds, so that what the system does with freed memory meanwhile shows.
//
//   page_cost small|large|small-populated|large-populated SIZE [ROUNDS [GAP]]
//
// "populated" asks for all the pages in one call (MADV_POPULATE_WRITE) before the writes. Prints
// one line a round: the milliseconds of CPU time and of wall time that the first touch took,
// and the page faults it counted. Linux only; nothing ships it.
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

constexpr std::size_t large_page = std::size_t{2} << 20;

double cpu_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

long faults() {
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

int usage() {
    std::fputs("usage: page_cost small|large|small-populated|large-populated SIZE [ROUNDS [GAP]]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 3 || argc > 5)
        return usage();
    const std::string_view mode = argv[1];
    const bool large = mode.starts_with("large");
    const bool populated = mode.ends_with("-populated");
    if (!large && !mode.starts_with("small"))
        return usage();
    const std::size_t size = static_cast<std::size_t>(std::strtoul(argv[2], nullptr, 10)) << 20;
    const long rounds = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 1;
    const long gap = argc > 4 ? std::strtol(argv[4], nullptr, 10) : 0;
    if (size == 0 || rounds < 1 || gap < 0)
        return usage();

    for (long round = 0; round < rounds; ++round) {
        // One large page more, so that the block can start on a large page's boundary.
        void *mapped = ::mmap(nullptr, size + large_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            std::fprintf(stderr, "page_cost: cannot map %zu bytes: %s\n", size, std::strerror(errno));
            return 1;
        }
        auto *block = reinterpret_cast<std::uint32_t *>((reinterpret_cast<std::uintptr_t>(mapped) + large_page - 1) &
                                                        ~std::uintptr_t{large_page - 1});
        ::madvise(block, size, large ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
        const auto wall_start = std::chrono::steady_clock::now();
        const double cpu_start = cpu_ms();
        const long faults_start = faults();
        if (populated && ::madvise(block, size, MADV_POPULATE_WRITE) != 0) {
            std::fprintf(stderr, "page_cost: cannot populate: %s\n", std::strerror(errno));
            return 1;
        }
        for (std::size_t i = 0; i < size / sizeof *block; ++i)
            block[i] = static_cast<std::uint32_t>(i) * 2654435761u;
        const double cpu = cpu_ms() - cpu_start;
        const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - wall_start;
        const long counted = faults() - faults_start;
        // The block goes to munmap, which the compiler cannot see into, so the writes stay.
        ::munmap(mapped, size + large_page);
        std::printf("%s %zu MiB: %.2f ms CPU, %.2f ms wall, %ld faults\n", argv[1], size >> 20, cpu, wall.count(),
                    counted);
        std::fflush(stdout);
        if (gap > 0 && round + 1 < rounds)
            std::this_thread::sleep_for(std::chrono::milliseconds(gap));
    }
    return 0;
}
