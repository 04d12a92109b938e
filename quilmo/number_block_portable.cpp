// The portable form of the quick ways, for processors without the SSSE3 form: eight bytes to a
// 64-bit word, in any byte order. Its block way steps from number to number: the white space
// bits of 64 bytes, in 64-bit words, would cost more than they save, so it takes every number
// that has quick_room bytes left, which keeps what the block way promises.
#include "number_forms.hpp"

#include <bit>

namespace quilmo {
namespace {

// Eight bytes, the first one lowest, whatever the byte order; compilers make it one load.
inline std::uint64_t word_at(const char *at) {
    const auto *bytes = reinterpret_cast<const unsigned char *>(at);
    return std::uint64_t{bytes[0]} | std::uint64_t{bytes[1]} << 8 | std::uint64_t{bytes[2]} << 16 |
           std::uint64_t{bytes[3]} << 24 | std::uint64_t{bytes[4]} << 32 | std::uint64_t{bytes[5]} << 40 |
           std::uint64_t{bytes[6]} << 48 | std::uint64_t{bytes[7]} << 56;
}

constexpr std::uint64_t each_byte(unsigned char byte) { return 0x0101010101010101ull * byte; }

// The count of decimal digits that lead the eight bytes of word, the first byte lowest, with
// '0' already taken from each byte. A borrow or carry across bytes starts only at a byte that
// is not a digit, so it can only spoil bytes after the digits that count.
inline unsigned leading_digits(std::uint64_t word) {
    std::uint64_t not_digit = (word | (word + each_byte(0x76))) & each_byte(0x80);
    return not_digit == 0 ? 8 : static_cast<unsigned>(std::countr_zero(not_digit)) / 8;
}

// The value of eight digits, the first one in the lowest byte, '0' already taken from each.
inline std::uint64_t eight_digits(std::uint64_t word) {
    word = word * 10 + (word >> 8);
    return (((word & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
            (((word >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
           32;
}

// The quick read of one number at at, as read_one describes it.
[[gnu::always_inline]] inline const char *read_at(const char *at, std::int32_t &target) {
    const bool negative = *at == '-';
    at += negative || *at == '+';
    const std::uint64_t word = word_at(at) - each_byte('0');
    unsigned count = leading_digits(word);
    if (count == 0)
        return nullptr;
    std::uint64_t magnitude = eight_digits(word << (8 * (8 - count)));
    at += count;
    if (count == 8) {
        for (unsigned more = 0; more < 2 && static_cast<unsigned char>(*at - '0') <= 9; ++more)
            magnitude = magnitude * 10 + static_cast<unsigned char>(*at++ - '0');
        if (static_cast<unsigned char>(*at - '0') <= 9)
            return nullptr; // eleven digits or more: leading zeros, or out of range
    }
    if (magnitude > (negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1))
        return nullptr;
    target = static_cast<std::int32_t>(negative ? 0u - static_cast<std::uint32_t>(magnitude)
                                                : static_cast<std::uint32_t>(magnitude));
    return at;
}

} // namespace

const char *portable_read_one(const char *at, std::int32_t &target) { return read_at(at, target); }

BlockRun portable_read_block(const char *buffer, std::size_t next, std::size_t filled, std::int32_t *targets,
                             std::size_t most) {
    const char *const end = buffer + filled;
    const char *at = buffer + next;
    std::size_t taken = 0;
    while (taken < most) {
        while (at < end && is_white(*at))
            ++at;
        if (end - at < quick_room)
            break;
        std::int32_t value;
        const char *after = read_at(at, value);
        if (after == nullptr || !is_white(*after))
            break;
        targets[taken++] = value;
        at = after;
    }
    return {taken, static_cast<std::size_t>(at - buffer)};
}

extern constinit const ReadForm portable_read_form = {
    .name = "portable", .needs = 0, .read_one = portable_read_one, .read_block = portable_read_block};

} // namespace quilmo
