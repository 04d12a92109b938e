// The portable form of the quick ways: eight bytes to a 64-bit word, in any byte order, for
// processors without the SSSE3 form.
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

// One bit for each white space byte of the 64 from at, the first byte lowest. Every byte is
// told apart on its own: no sum below carries into the next byte.
inline std::uint64_t white_bits(const char *at) {
    std::uint64_t bits = 0;
    for (unsigned i = 0; i < block_size / 8; ++i) {
        const std::uint64_t word = word_at(at + 8 * i);
        const std::uint64_t low = word & each_byte(0x7F);
        const std::uint64_t from_tab = low + each_byte(0x80 - '\t');        // top bit: 9 or more
        const std::uint64_t past_return = low + each_byte(0x80 - '\r' - 1); // top bit: 14 or more
        const std::uint64_t not_blank = (low ^ each_byte(' ')) + each_byte(0x7F);
        const std::uint64_t white = ((from_tab & ~past_return) | ~not_blank) & ~word & each_byte(0x80);
        // The top bit of byte j lands on bit 56 + j, and no two products meet.
        bits |= ((white >> 7) * 0x0102040810204080ull) >> 56 << (8 * i);
    }
    return bits;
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
    const char *block = buffer + next;
    const char *after_last = block; // the byte after the last number read
    std::size_t taken = 0;
    // A number may start at next itself: whatever ended the one before is not part of it.
    std::uint64_t white_before = 1;
    for (; end - block >= block_room; block += block_size) {
        const std::uint64_t white = white_bits(block);
        std::uint64_t starts = ~white & (white << 1 | white_before);
        white_before = white >> 63;
        while (starts != 0) {
            const char *token = block + std::countr_zero(starts);
            starts &= starts - 1;
            std::int32_t value;
            const char *after = read_at(token, value);
            if (after == nullptr || !is_white(*after))
                return {taken, static_cast<std::size_t>(token - buffer)};
            targets[taken] = value;
            after_last = after;
            if (++taken == most)
                return {taken, static_cast<std::size_t>(after_last - buffer)};
        }
    }
    return {taken, static_cast<std::size_t>((after_last > block ? after_last : block) - buffer)};
}

} // namespace quilmo
