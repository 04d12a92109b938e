// zelvarin's number read over arbitrary bytes, read after read until the end of input, against
// a plain model of the token rules written out here.
#include "runtime.hpp"
#include "zelvarin_memory.hpp"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace {

// Any byte that is not a hex digit becomes 99, above either base, so the one comparison rejects it
// together with digits too large for the base: 'a' gives 10 in base 16 but -1 in base 10.
int digit_value(unsigned char c, int base) {
    int value = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : 99;
    return value < base ? value : -1;
}

std::optional<std::int32_t> model_value(const std::string &token) {
    std::size_t at = 0;
    bool minus = false;
    if (at < token.size() && (token[at] == '+' || token[at] == '-'))
        minus = token[at++] == '-';
    int base = 10;
    // The prefix is looked for after the sign, so "-$10" is -16.
    if (at < token.size() && (token[at] == '$' || token[at] == 'x' || token[at] == 'X')) {
        base = 16;
        at += 1;
    } else if (at + 1 < token.size() && token[at] == '0' && (token[at + 1] == 'x' || token[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    // A sign or prefix with no digit after it, such as "-" or "0x", is not a number.
    if (at == token.size())
        return std::nullopt;
    std::uint64_t value = 0;
    int significant = 0;
    for (; at < token.size(); ++at) {
        int digit = digit_value(static_cast<unsigned char>(token[at]), base);
        if (digit < 0)
            return std::nullopt;
        // Leading zeros leave value at 0 and are not counted, so they never use up the digit
        // limit. That limit also keeps value well inside 64 bits.
        if (value != 0 || digit != 0)
            ++significant;
        if (significant > (base == 16 ? 8 : 11))
            return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    // Hex digits give a 32-bit pattern, not a magnitude: "$FFFFFFFF" is -1 and "-$FFFFFFFF" is 1.
    // Unsigned subtraction wraps, so no negation can overflow.
    if (base == 16) {
        auto bits = static_cast<std::uint32_t>(value);
        return static_cast<std::int32_t>(minus ? 0u - bits : bits);
    }
    // The negative side reaches one further: "-2147483648" passes, "2147483648" does not. The
    // negation below is done in 64 bits because that magnitude does not fit in 32.
    if (value > (minus ? 2147483648u : 2147483647u))
        return std::nullopt;
    return static_cast<std::int32_t>(minus ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    MemoryStreams streams = memory_streams({reinterpret_cast<const char *>(data), size}, 5);
    zelvarin::Platform platform = memory_platform(streams);
    auto runtime = std::make_unique<zelvarin::Runtime>();
    runtime->platform = &platform;
    zelvarin::start_up(*runtime);

    std::size_t at = 0;
    for (;;) {
        while (at < size && data[at] <= 0x20 && data[at] != 0x1A)
            ++at;
        bool input_over = at == size || data[at] == 0x1A;
        std::string token;
        // A token stops at 32 bytes and the next round takes up the rest, so 40 digits in a row
        // are expected as reads of 32 and 8.
        while (!input_over && at < size && data[at] > 0x20 && token.size() < 32)
            token += static_cast<char>(data[at++]);

        // Cleared each round, so that one token's failure is not counted against the next.
        runtime->pending_error = 0;
        std::int32_t value = zelvarin::number_read(*runtime);
        if (input_over) {
            // The end: 0 without a failure, from now on.
            if (value != 0 || runtime->pending_error != 0 || !zelvarin::at_end_of_input(*runtime))
                std::abort();
            return 0;
        }
        std::optional<std::int32_t> expected = model_value(token);
        // After an expected failure only the error code is compared; the returned value is
        // ignored.
        if (expected ? (runtime->pending_error != 0 || value != *expected)
                     : runtime->pending_error != zelvarin::error_invalid_number)
            std::abort();
    }
}
