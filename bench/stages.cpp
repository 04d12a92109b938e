// A timing build of the two readers: each mode runs a program's reading up to one stage and
// stops, so that the stages can be timed against one another and against `wc -l` on the same
// file (bench/stages.sh). Built from the programs' own reader code; nothing ships it.
//
//   stages zelvarin-read [SIZE]   standard input read in pieces of SIZE bytes (zelvarin's own
//                                 buffer by default), nothing looked at
//   stages zelvarin-feeds         the same, and the line feeds counted with the compares and
//                                 counts of the AVX-512 scan's blocks
//   stages zelvarin-mapped-feeds  the same over standard input mapped into memory, not read
//   stages quilmo-read [SIZE]     quilmo.in read as quilmo reads it (the same buffer), nothing
//                                 looked at
//   stages quilmo-tokens          the same, and every token start found by white space bits
//   stages quilmo-parse           the counts, the values and the pairs read into storage of
//                                 their size, as quilmo reads them, and no query applied
//
// Each mode prints one number (bytes, lines or tokens) so that nothing it does is left out.
#include "number_forms.hpp"
#include "number_reader.hpp"
#include "platform.hpp"
#include "query_run.hpp"
#include "runtime.hpp"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <memory>
#include <string_view>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int usage() {
    std::fputs("usage: stages zelvarin-read [SIZE] | zelvarin-feeds | zelvarin-mapped-feeds | quilmo-read [SIZE] | "
               "quilmo-tokens | "
               "quilmo-parse\n",
               stderr);
    return 2;
}

// Reads standard input through buffer in pieces of size; calls look(bytes, count) on each.
template <class Look>
bool read_input(char *buffer, std::size_t size, Look look) {
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, size);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        look(buffer, static_cast<std::size_t>(got));
    }
}

// The line feeds of bytes counted 64 at a time, with the compares and counts of the scan's
// blocks: what finding the line ends costs, without anything decided about the lines.
[[gnu::target("avx512f,avx512bw,popcnt")]] std::uint64_t count_line_feeds(const char *bytes, std::size_t size) {
    std::uint64_t lines = 0;
    std::size_t at = 0;
    const __m512i line_feed = _mm512_set1_epi8('\n');
    for (; size - at >= 64; at += 64)
        lines += static_cast<std::uint64_t>(
            _mm_popcnt_u64(_mm512_cmpeq_epu8_mask(_mm512_loadu_si512(bytes + at), line_feed)));
    for (; at < size; ++at)
        lines += bytes[at] == '\n';
    return lines;
}

// Standard input mapped, not read, and its line feeds counted as above: what reading costs
// when the system's pages are looked at where they lie.
int zelvarin_mapped_feeds() {
    struct stat info {};
    if (::fstat(STDIN_FILENO, &info) != 0 || !S_ISREG(info.st_mode) || !__builtin_cpu_supports("avx512bw"))
        return 1;
    const auto size = static_cast<std::size_t>(info.st_size);
    void *bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, STDIN_FILENO, 0);
    if (bytes == MAP_FAILED)
        return 1;
    ::madvise(bytes, size, MADV_SEQUENTIAL);
    std::printf("%llu\n", static_cast<unsigned long long>(count_line_feeds(static_cast<const char *>(bytes), size)));
    return 0;
}

int zelvarin_stage(bool feeds, std::size_t size) {
    if (feeds && !__builtin_cpu_supports("avx512bw"))
        return 1;
    std::unique_ptr<char[]> buffer(new char[size]);
    std::uint64_t counted = 0;
    const bool read = read_input(buffer.get(), size, [&](const char *bytes, std::size_t got) {
        counted += feeds ? count_line_feeds(bytes, got) : got;
    });
    std::printf("%llu\n", static_cast<unsigned long long>(counted));
    return read ? 0 : 1;
}

long read_file(void *context, char *buffer, std::size_t capacity) {
    return quilmo::read_query_input(static_cast<std::FILE *>(context), buffer, capacity);
}

// One bit for each white space byte of the 64 from at, the way the SSSE3 block way finds them:
// a table shuffle on each byte's low half and a compare.
[[gnu::target("ssse3")]] std::uint64_t white_bits(const unsigned char *at) {
    std::uint64_t bits = 0;
    const __m128i white_of_low_half = _mm_setr_epi8(' ', 0, 0, 0, 0, 0, 0, 0, 0, '\t', '\n', '\v', '\f', '\r', 0, 0);
    for (unsigned i = 0; i < 4; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16 * i));
        const __m128i white = _mm_cmpeq_epi8(_mm_shuffle_epi8(white_of_low_half, bytes), bytes);
        bits |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(white))} << (16 * i);
    }
    return bits;
}

int quilmo_read(bool tokens, std::size_t size) {
    std::FILE *input = quilmo::open_query_input("quilmo.in");
    if (input == nullptr)
        return 1;
    std::unique_ptr<char[]> buffer(new char[size + 64]);
    std::uint64_t counted = 0;
    std::uint64_t white_before = 1;
    for (long got; (got = quilmo::read_query_input(input, buffer.get(), size)) > 0;) {
        if (!tokens) {
            counted += static_cast<std::uint64_t>(got);
            continue;
        }
        std::memset(buffer.get() + got, ' ', 64);
        const auto *bytes = reinterpret_cast<const unsigned char *>(buffer.get());
        for (long at = 0; at < got; at += 64) {
            const std::uint64_t white = white_bits(bytes + at);
            counted += static_cast<unsigned>(std::popcount(~white & (white << 1 | white_before)));
            white_before = white >> 63;
        }
    }
    std::printf("%llu\n", static_cast<unsigned long long>(counted));
    return 0;
}

// The counts, the values and the pairs, each into storage of its size from calloc, as quilmo
// takes them, through the same reader and buffer.
int quilmo_parse() {
    std::FILE *input = quilmo::open_query_input("quilmo.in");
    if (input == nullptr)
        return 1;
    std::unique_ptr<char[]> buffer(new char[quilmo::input_buffer_size]);
    quilmo::NumberReader reader = quilmo::make_number_reader({read_file, input, quilmo::input_length(input)},
                                                             buffer.get(), quilmo::input_buffer_size);
    std::int32_t counts[2] = {0, 0};
    quilmo::TextPosition where;
    for (std::int32_t &count : counts)
        if (quilmo::read_number(reader, count, where) != quilmo::ReadStatus::ok || count < 0)
            return 1;
    auto *values = static_cast<std::int32_t *>(std::calloc(static_cast<std::size_t>(counts[0]) + 1, 4));
    auto *pairs = static_cast<std::int32_t *>(std::calloc(2 * static_cast<std::size_t>(counts[1]) + 1, 4));
    if (values == nullptr || pairs == nullptr)
        return 1;
    quilmo::ReadStatus status;
    std::size_t got = quilmo::read_numbers(reader, values, static_cast<std::size_t>(counts[0]), status, where);
    got += quilmo::read_numbers(reader, pairs, 2 * static_cast<std::size_t>(counts[1]), status, where);
    std::int64_t sum = 0;
    for (std::int32_t i = 0; i < counts[1]; ++i)
        sum += values[static_cast<std::uint32_t>(pairs[2 * i + 1]) % static_cast<std::uint32_t>(counts[0] + 1)];
    std::printf("%zu %lld\n", got, static_cast<long long>(sum));
    std::free(values);
    std::free(pairs);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2 || argc > 3)
        return usage();
    const std::string_view mode = argv[1];
    const std::size_t size = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 0;
    if (argc == 3 && (size == 0 || (mode != "zelvarin-read" && mode != "quilmo-read")))
        return usage();
    if (mode == "zelvarin-mapped-feeds" && argc == 2)
        return zelvarin_mapped_feeds();
    if (mode == "zelvarin-read" || mode == "zelvarin-feeds")
        return zelvarin_stage(mode == "zelvarin-feeds", size != 0 ? size : zelvarin::input_buffer_size);
    if (mode == "quilmo-read" || mode == "quilmo-tokens")
        return quilmo_read(mode == "quilmo-tokens", size != 0 ? size : quilmo::input_buffer_size);
    if (mode == "quilmo-parse")
        return quilmo_parse();
    return usage();
}
