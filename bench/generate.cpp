// Writes a query input for the benchmarks to standard output, the same bytes for the same
// arguments on every machine:
//
//   generate shifts  N M SEED [calm]   N values; M queries alternating a shift with x from N
//                                      to 2N (every one takes N steps) and a report of a
//                                      random position
//   generate mixed   N M SEED [calm]   the same with x from 1 to N
//   generate first | last | next-to-last | middle | near  N M SEED [calm]
//                                      the same with x always 1, N - 1, N - 2 or N / 2, or
//                                      from 1 to 1000: the store's worst cases
//   generate reports N M SEED          N values; M reports of random positions
//   generate cells ROWS COLUMNS SEED [tail|longtail]
//                                      a grid input for zelvarin: ROWS x COLUMNS cell lines
//                                      of one random int32 each, then one probe line and a
//                                      final line; tail puts some 40-200 bytes of ignored
//                                      text after each cell's number, longtail 100-200,
//                                      rest=L exactly L bytes (a blank, then text)
//
// calm writes every shift's kind 1 as 3: the same bytes, with no shift at all.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// splitmix64: tiny, and the same sequence everywhere, unlike the standard distributions.
struct Random {
    std::uint64_t state;
};

std::uint64_t next(Random &random) {
    std::uint64_t z = (random.state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Uniform enough for a benchmark in 1 to count.
std::int64_t from_one_to(Random &random, std::int64_t count) {
    return 1 + static_cast<std::int64_t>(next(random) % static_cast<std::uint64_t>(count));
}

std::string text;

void flush_if_full() {
    if (text.size() >= (1u << 20)) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        text.clear();
    }
}

void put(std::int64_t number, char after) {
    text += std::to_string(number);
    text += after;
    flush_if_full();
}

int usage() {
    std::fputs("usage: generate shifts|mixed|first|last|next-to-last|middle|near|reports N M SEED [calm]\n"
               "       generate cells ROWS COLUMNS SEED [tail|longtail|rest=L]\n",
               stderr);
    return 2;
}

// Words for the ignored rest of a cell line: printable, never a line feed or 0x1A.
constexpr char filler[] = "the quick brown fox jumps over the lazy dog, 12 34 $5F x7 -8; "
                          "pack my box with five dozen liquor jugs (and 0x1f tabs\tor \"quotes\")! ";

// After each number a rest of a blank and shortest to longest bytes of text, or none.
struct Rest {
    bool present;
    std::size_t shortest;
    std::size_t longest;
};

int cells(std::int64_t rows, std::int64_t columns, Random &random, Rest rest) {
    put(rows, ' ');
    put(columns, '\n');
    const std::size_t filler_size = sizeof filler - 1;
    for (std::int64_t i = 0; i < rows * columns; ++i) {
        std::uint64_t bits = next(random);
        text += std::to_string(static_cast<std::int32_t>(bits));
        if (rest.present) {
            std::size_t length = rest.shortest + (bits >> 32) % (rest.longest + 1 - rest.shortest);
            std::size_t from = (bits >> 48) % filler_size;
            text += ' ';
            for (std::size_t k = 0; k < length; ++k)
                text += filler[(from + k) % filler_size];
        }
        text += '\n';
        flush_if_full();
    }
    text += "1\n1 2 3 4\nfinal line\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
    if (argc >= 5 && std::strcmp(argv[1], "cells") == 0) {
        const std::int64_t rows = std::atoll(argv[2]);
        const std::int64_t columns = std::atoll(argv[3]);
        Random random{std::strtoull(argv[4], nullptr, 10)};
        Rest rest{false, 0, 0};
        bool known = argc == 5;
        if (argc == 6 && std::strcmp(argv[5], "tail") == 0) {
            rest = {true, 40, 200};
            known = true;
        } else if (argc == 6 && std::strcmp(argv[5], "longtail") == 0) {
            rest = {true, 100, 200};
            known = true;
        } else if (argc == 6 && std::strncmp(argv[5], "rest=", 5) == 0) {
            // The rest counts its blank: rest=1 is a lone blank, rest=0 no rest at all.
            const long length = std::atol(argv[5] + 5);
            known = length >= 0 && length <= 4096;
            if (length > 0)
                rest = {true, static_cast<std::size_t>(length - 1), static_cast<std::size_t>(length - 1)};
        }
        if (!known || rows < 1 || columns < 1 || rows > INT32_MAX || columns > INT32_MAX)
            return usage();
        return cells(rows, columns, random, rest);
    }
    if (argc != 5 && !(argc == 6 && std::strcmp(argv[5], "calm") == 0))
        return usage();
    const bool calm = argc == 6;
    const std::string workload = argv[1];
    const std::int64_t n = std::atoll(argv[2]);
    const std::int64_t m = std::atoll(argv[3]);
    Random random{std::strtoull(argv[4], nullptr, 10)};
    if (n < 1 || m < 0 || n > INT32_MAX / 2 || m > INT32_MAX)
        return usage();
    // The argument of each shift, from the workload's name.
    auto shift_argument = [&]() -> std::int64_t {
        if (workload == "shifts")
            return n - 1 + from_one_to(random, n + 1);
        if (workload == "mixed")
            return from_one_to(random, n);
        if (workload == "first")
            return 1;
        if (workload == "last")
            return n - 1;
        if (workload == "next-to-last")
            return n - 2;
        if (workload == "middle")
            return n / 2;
        return from_one_to(random, n < 1000 ? n : 1000);
    };
    const bool with_shifts = workload == "shifts" || workload == "mixed" || workload == "first" || workload == "last" ||
                             workload == "next-to-last" || workload == "middle" || workload == "near";
    if ((!with_shifts && workload != "reports") || (calm && !with_shifts))
        return usage();

    put(n, ' ');
    put(m, '\n');
    for (std::int64_t i = 0; i < n; ++i)
        put(static_cast<std::int32_t>(next(random)), i % 16 == 15 ? '\n' : ' ');
    text += '\n';
    for (std::int64_t q = 0; q < m; ++q) {
        if (with_shifts && q % 2 == 0) {
            put(calm ? 3 : 1, ' ');
            put(shift_argument(), '\n');
        } else {
            put(2, ' ');
            put(from_one_to(random, n), '\n');
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
