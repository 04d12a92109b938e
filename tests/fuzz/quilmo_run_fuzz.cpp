// The whole query run over arbitrary bytes, against the literal model: the same report, the
// same verdict (clean or diagnosed), and no crash or out-of-bounds access on the way.
#include "query_run.hpp"
#include "quilmo_oracle.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Text {
    const char *bytes;
    std::size_t size;
    std::size_t at;
};

long read_text(void *context, char *buffer, std::size_t capacity) {
    auto *text = static_cast<Text *>(context);
    // Small pieces, so numbers cross buffer refills.
    std::size_t size = text->size - text->at;
    if (size > capacity)
        size = capacity;
    if (size > 7)
        size = 7;
    std::memcpy(buffer, text->bytes + text->at, size);
    text->at += size;
    return static_cast<long>(size);
}

bool collect(void *context, const char *bytes, std::size_t size) {
    static_cast<std::string *>(context)->append(bytes, size);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string input(reinterpret_cast<const char *>(data), size);
    quilmo_oracle::Run expected = quilmo_oracle::run(input);
    // With its length known, as for a regular file: storage then follows what the input holds,
    // never the counts alone, so no input can ask for more memory than its own size allows.
    Text text{input.data(), input.size(), 0};
    quilmo::ByteSource source{read_text, &text, input.size()};
    std::string report;
    quilmo::RunOutcome outcome = quilmo::answer_queries(&source, {collect, &report}, "quilmo.in");
    if (report != expected.report || outcome.diagnostics.empty() != expected.clean)
        std::abort();
    return 0;
}
