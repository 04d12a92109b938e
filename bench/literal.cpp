// The reference for the benchmarks' ratios: quilmo's run done literally, with the shift query
// as its step loop and a naive reader (the test suite's model). Reads "quilmo.in" and writes
// "quilmo.out" in the current directory, without the pause.
#include "quilmo_oracle.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

int main() {
    std::ifstream input("quilmo.in", std::ios::binary);
    if (!input) {
        std::fputs("literal: cannot open quilmo.in\n", stderr);
        return 1;
    }
    std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    quilmo_oracle::Run run = quilmo_oracle::run(text);
    std::FILE *report = std::fopen("quilmo.out", "wb");
    if (report == nullptr || std::fwrite(run.report.data(), 1, run.report.size(), report) != run.report.size() ||
        std::fclose(report) != 0) {
        std::fputs("literal: cannot write quilmo.out\n", stderr);
        return 1;
    }
    return run.clean ? 0 : 1;
}
