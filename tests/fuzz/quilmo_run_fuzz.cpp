// The whole query run over arbitrary bytes, against the literal model: the same report, the
// same verdict (clean or diagnosed), and no crash or out-of-bounds access on the way.
#include "query_run.hpp"
#include "quilmo_memory.hpp"
#include "quilmo_oracle.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    quilmo_oracle::Run expected = quilmo_oracle::run(input);
    // With its length known, as for a regular file: storage then follows what the input holds,
    // never the counts alone, so no input can ask for more memory than its own size allows. In
    // small pieces, so numbers cross buffer refills, and in one, so the reader's quick ways
    // take them.
    for (std::size_t piece : {std::size_t{7}, input.size()}) {
        MemoryInput text{input, piece};
        quilmo::ByteSource source = memory_source(text, true);
        MemoryOutput report;
        MemoryMessages lines;
        quilmo::answer_queries(&source, memory_sink(report), memory_messages(lines), "quilmo.in");
        if (report.bytes != expected.report || lines.diagnostics.empty() != expected.clean)
            std::abort();
    }
    return 0;
}
