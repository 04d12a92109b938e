// The bulk scan of plain cell lines called on byte ranges, form by form, against a model of
// what a number read and a line skip take: every special byte at every offset of lines of
// every length, at every place relative to the scan's steps, with the buffer ending after the
// line or inside it; runs of plain lines that each form must take; the line-end search and
// line skip on their own.
#include "cell_scan.hpp"
#include "runtime.hpp"
#include "zelvarin_forms.hpp"
#include "zelvarin_memory.hpp"
#include "zelvarin_oracle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

using zelvarin::PlainLines;
using zelvarin::ScanForm;

// What the tests hold each form to. A plain line that starts within hand_over bytes of the
// buffer's end may be left to the number read and line skip; on lines of at most 12 bytes
// one round of the scan takes short_lines_per_step lines at least.
struct Known {
    const char *name;
    std::size_t hand_over;
    std::uint64_t short_lines_per_step;
};
// A step of the wider forms is 64 bytes, or 32 on a 32-bit target, where they go in blocks of
// a word's bits.
constexpr std::uint64_t per_wide_step = sizeof(void *) >= 8 ? 4 : 2;
constexpr Known known_forms[] = {
    {"portable", 16, 1},
    {"sse2", 64, per_wide_step},
    {"avx2", 0, per_wide_step},
    {"avx512", 0, per_wide_step},
};

const Known *known(const ScanForm &form) {
    for (const Known &k : known_forms)
        if (std::string_view(k.name) == form.name)
            return &k;
    return nullptr;
}

// ---- The model ----

bool valid_token(const std::string &token) {
    // The oracle's rules; a run meets the same few tokens again and again.
    static std::unordered_map<std::string, bool> seen;
    auto [at, fresh] = seen.try_emplace(token, false);
    if (fresh)
        at->second = oracle::token_value(token).has_value();
    return at->second;
}

// Where a number read and a line skip from at stop, when the number is valid and they meet
// neither 0x1A nor the end of the bytes (where a refill or the end of the input would decide
// what follows); nothing otherwise.
std::optional<std::size_t> read_and_skip(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    while (at < bytes.size() && byte(at) <= 0x20 && byte(at) != 0x1A)
        ++at;
    std::string token;
    while (at < bytes.size() && byte(at) > 0x20 && token.size() < 32)
        token += bytes[at++];
    if (at == bytes.size() || token.empty() || !valid_token(token))
        return std::nullopt;
    for (; at < bytes.size() && bytes[at] != '\n'; ++at)
        if (byte(at) == 0x1A)
            return std::nullopt;
    if (at == bytes.size())
        return std::nullopt;
    return at + 1;
}

// Where the line from at ends (after its line feed) when it is plain: a sign or none, one to
// ten digits within range, then the line feed, or a byte up to 0x20 and a rest without 0x1A
// up to the line feed, all within the bytes.
std::optional<std::size_t> plain_line(std::string_view bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    bool minus = false;
    if (at < bytes.size() && (bytes[at] == '-' || bytes[at] == '+'))
        minus = bytes[at++] == '-';
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; at < bytes.size() && byte(at) >= '0' && byte(at) <= '9' && digits <= 10; ++at, ++digits)
        value = value * 10 + (byte(at) - '0');
    if (digits == 0 || digits > 10 || value > (minus ? 2147483648u : 2147483647u))
        return std::nullopt;
    if (at == bytes.size() || byte(at) > 0x20)
        return std::nullopt;
    for (; at < bytes.size() && bytes[at] != '\n'; ++at)
        if (byte(at) == 0x1A)
            return std::nullopt;
    if (at == bytes.size())
        return std::nullopt;
    return at + 1;
}

struct ModelLine {
    std::size_t end; // after its line feed
    bool plain;
};

// The lines from at that a number read and a line skip take whole, one after another, up to
// the first they do not.
std::vector<ModelLine> model_lines(std::string_view bytes, std::size_t at) {
    std::vector<ModelLine> lines;
    for (;;) {
        const std::optional<std::size_t> end = read_and_skip(bytes, at);
        const std::optional<std::size_t> plain = plain_line(bytes, at);
        // The model's two halves must agree: a plain line is read and skipped whole.
        if (plain && plain != end)
            ADD_FAILURE() << "model: plain line at " << at << " of " << testing::PrintToString(bytes);
        if (!end)
            return lines;
        lines.push_back({*end, plain.has_value()});
        at = *end;
    }
}

// One scan against the model. lines are the lines from next that a number read and a line
// skip take whole: the scan must take some of them from the first on, stop at the start of
// the next, and leave a plain one only after the most lines or within its hand-over.
testing::AssertionResult as_model(const PlainLines &got, std::size_t next, std::size_t filled, std::uint64_t most,
                                  std::size_t hand_over, std::span<const ModelLine> before, std::size_t offset,
                                  std::span<const ModelLine> after) {
    const std::size_t known = before.size() + after.size();
    auto end_of = [&](std::size_t i) {
        return i < before.size() ? before[i].end : offset + after[i - before.size()].end;
    };
    auto plain = [&](std::size_t i) { return i < before.size() ? before[i].plain : after[i - before.size()].plain; };
    if (got.taken > most)
        return testing::AssertionFailure() << "took " << got.taken << " lines, at most " << most << " asked";
    if (got.taken > known)
        return testing::AssertionFailure()
               << "took " << got.taken << " lines, but a number read and line skip take " << known << " whole";
    const std::size_t stop = got.taken == 0 ? next : end_of(got.taken - 1);
    if (got.next != stop)
        return testing::AssertionFailure()
               << "took " << got.taken << " lines and stopped at " << got.next << ", where they end at " << stop;
    if (got.taken < most && got.taken < known && plain(got.taken) && filled - stop >= hand_over)
        return testing::AssertionFailure() << "left the plain line at " << stop << ", " << filled - stop
                                           << " bytes before the end, after " << got.taken << " lines";
    return testing::AssertionSuccess();
}

// ---- Lines and buffers ----

// A plain line of length bytes (from 2 on; 1 is a lone line feed). Up to 12 bytes a number
// alone, up to the range's edges; longer ones a sign or none, one to ten digits by turns,
// then a byte up to 0x20 and a tail of every kind of byte but the line feed and 0x1A.
std::string base_line(std::size_t length) {
    static const char *const short_lines[] = {"\n",         "5\n",         "-0\n",         "+99\n",
                                              "1234\n",     "-9999\n",     "+00001\n",     "1000000\n",
                                              "-8765432\n", "+99999999\n", "2147483647\n", "-2147483648\n"};
    if (length <= std::size(short_lines))
        return short_lines[length - 1];
    std::string line;
    if (length % 3 != 0)
        line += length % 3 == 1 ? '-' : '+';
    const std::size_t digits = 1 + length * 3 % 10;
    if (digits == 10) {
        static const char *const ten[] = {"2147483647", "1999999999", "0000000042", "2147483646"};
        line += line == "-" && length / 10 % 2 == 0 ? "2147483648" : ten[length / 10 % 4];
    } else {
        line += std::string_view("9081726354").substr(0, digits);
    }
    static const std::string gaps("\t \0\r ", 5);
    static const std::string tail("x9 -+.,\t\r\0\x80\xffZ7$0 ", 17);
    line += gaps[length / 10 % gaps.size()];
    for (std::size_t i = 0; line.size() < length - 1; ++i)
        line += tail[(length + i) % tail.size()];
    return line + '\n';
}

// The lines a scan meets after the one under test: plain ones of many kinds, more than 64
// bytes of them, so that a plain line under test is never within a hand-over.
const std::string after_lines = "12\n-7 ab\n2147483647\n+0\n5\r\n-2147483648\n33 \t9\n0000000001\n4\n"
                                "+2147483647 z\n77\n6 " +
                                std::string(40, 'q') + "\n8\n";

// Plain lines of b bytes in all before the one under test, so that it starts at b in the scan's
// first window; 1 byte cannot be a line, so b = 1 is one line of 65 bytes instead, after which
// the SSE2 form takes lines one by one.
std::string lines_before(std::size_t b) {
    if (b == 1)
        return "9 " + std::string(62, 'p') + "\n";
    // Indexed by length less 2.
    static const char *const pieces[] = {"7\n", "-4\n", "12 \n", "+9 x\n", "1234\r\n", "-55\t.,\n", "0000000\n"};
    std::string lines;
    for (std::size_t i = 0; lines.size() < b; ++i) {
        const std::size_t left = b - lines.size();
        std::string_view piece = pieces[i % std::size(pieces)];
        if (left <= 8 && left >= 2)
            piece = pieces[left - 2];
        else if (piece.size() > left - 2)
            piece = pieces[0];
        lines += piece;
    }
    return lines;
}

// Where a scan starts in its buffer, 0 to 63, and how many bytes of plain lines come before
// the line under test: every start offset and every offset within a 64-byte step, each once.
struct Alignment {
    std::size_t start;
    std::string lines;            // lines_before of 0 to 63 bytes
    std::vector<ModelLine> model; // their ends counted from the buffer's start
};

const std::vector<Alignment> &alignments() {
    static const std::vector<Alignment> all = [] {
        std::vector<std::size_t> before(64);
        for (std::size_t i = 0; i < 64; ++i)
            before[i] = i;
        std::shuffle(before.begin(), before.end(), std::mt19937(71));
        std::vector<Alignment> result;
        for (std::size_t start = 0; start < 64; ++start) {
            std::string lines = lines_before(before[start]);
            if (lines.size() != before[start] && before[start] != 1)
                ADD_FAILURE() << "lines before of " << lines.size() << " bytes for " << before[start];
            std::vector<ModelLine> model = model_lines(lines, 0);
            for (ModelLine &line : model)
                line.end += start;
            result.push_back({start, lines, model});
        }
        return result;
    }();
    return all;
}

// The bytes a scan runs over: some before its start, then the lines, then bytes past the end
// of the filled part that would make a line look whole if the scan read them.
class ScanBuffer {
public:
    // Places lines_before and text from start on; gives the buffer's filled size.
    std::size_t place(const Alignment &alignment, std::string_view text) {
        std::memset(bytes_, '7', alignment.start);
        std::memcpy(bytes_ + alignment.start, alignment.lines.data(), alignment.lines.size());
        const std::size_t at = alignment.start + alignment.lines.size();
        std::memcpy(bytes_ + at, text.data(), text.size());
        std::memset(bytes_ + at + text.size(), '\n', past);
        return at + text.size();
    }
    const unsigned char *data() const { return bytes_; }

private:
    static constexpr std::size_t past = 80;
    alignas(64) unsigned char bytes_[1024];
};

// Every line of the given lengths with one special byte at one offset, or cut short by the
// buffer's end at every place, at every alignment, against the model.
class ZelvarinCellScan : public ScanFormTest {
protected:
    void SetUp() override {
        ScanFormTest::SetUp();
        if (IsSkipped())
            return;
        form_ = &GetParam();
        ASSERT_NE(known(*form_), nullptr) << "a form the tests do not know: " << form_->name;
        hand_over_ = known(*form_)->hand_over;
    }

    // The line under test is text[0, line_length); the scan must give the model's result at
    // every alignment. Returns false after the first failure.
    bool expect_at_every_alignment(const std::string &text, std::size_t line_length) {
        const std::vector<ModelLine> model = model_lines(text, 0);
        for (const Alignment &alignment : alignments()) {
            const std::size_t filled = buffer_.place(alignment, text);
            const std::uint64_t most = 1000;
            const PlainLines got = form_->plain_lines(buffer_.data(), alignment.start, filled, most);
            const testing::AssertionResult result =
                as_model(got, alignment.start, filled, most, hand_over_, alignment.model,
                         alignment.start + alignment.lines.size(), model);
            if (!result) {
                ADD_FAILURE() << result.message() << "\nline " << testing::PrintToString(text.substr(0, line_length))
                              << " of " << line_length << " bytes, after " << alignment.lines.size()
                              << " bytes of lines from " << alignment.start << ", buffer filled to " << filled
                              << "; the bytes from the start: "
                              << testing::PrintToString(
                                     std::string_view(reinterpret_cast<const char *>(buffer_.data()) + alignment.start,
                                                      filled - alignment.start));
                return false;
            }
        }
        return true;
    }

    // Each special byte at every offset of a line of every length in [from, to].
    void special_bytes_in_lines(std::size_t from, std::size_t to) {
        // Kinds of special byte; a kind of several takes one of them by the line's offset.
        static const std::vector<std::string> kinds = {
            "\x1a", "\n", std::string(" \t\0", 3), "\r", "a.,", "-+", "70",
        };
        for (std::size_t length = from; length <= to; ++length) {
            const std::string line = base_line(length);
            for (const std::string &kind : kinds)
                for (std::size_t offset = 0; offset < length; ++offset) {
                    std::string text = line + after_lines;
                    text[offset] = kind[(offset + length) % kind.size()];
                    if (!expect_at_every_alignment(text, length))
                        return;
                }
        }
    }

    const ScanForm *form_ = nullptr;
    std::size_t hand_over_ = 0;
    ScanBuffer buffer_;
};
ZELVARIN_EVERY_SCAN_FORM(ZelvarinCellScan);

TEST(ZelvarinCellScanForms, EveryFormIsKnownAndTheBestIsTheWidestThatRunsHere) {
    const std::span<const ScanForm> forms = zelvarin::scan_forms();
    ASSERT_FALSE(forms.empty());
    EXPECT_STREQ(forms.front().name, "portable");
    EXPECT_TRUE(forms.front().runs_here());
    std::vector<std::string> names;
    for (const ScanForm &form : forms) {
        EXPECT_NE(known(form), nullptr) << form.name;
        names.push_back(form.name);
    }
    auto runs = [&](std::string_view name) {
        for (const ScanForm &form : forms)
            if (name == form.name)
                return form.runs_here();
        ADD_FAILURE() << "no form " << name;
        return false;
    };
    // Compiled for x86 with SSE2, the build must carry every x86 form, and the processor's
    // word on the wide ones, by the compiler's own run-time check, must be the same.
#if defined(__SSE2__)
    EXPECT_EQ(names, (std::vector<std::string>{"portable", "sse2", "avx2", "avx512"}));
    EXPECT_TRUE(runs("sse2"));
    __builtin_cpu_init();
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    EXPECT_EQ(runs("avx2"), avx2);
    EXPECT_EQ(runs("avx512"), avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vl"));
#else
    EXPECT_EQ(names, std::vector<std::string>{"portable"});
#endif
    const ScanForm *widest = nullptr;
    for (const ScanForm &form : forms)
        if (form.runs_here())
            widest = &form;
    EXPECT_EQ(&zelvarin::best_scan_form(), widest);
    EXPECT_EQ(std::make_unique<zelvarin::Runtime>()->scan, &zelvarin::best_scan_form());
}

TEST_P(ZelvarinCellScan, SpecialBytesInShortLines) { special_bytes_in_lines(1, 70); }
TEST_P(ZelvarinCellScan, SpecialBytesInLongLines) { special_bytes_in_lines(71, 200); }

TEST_P(ZelvarinCellScan, BufferEndsInsideTheLine) {
    // The buffer ends after every byte of the line; the last byte in it as it was, or a line
    // feed or 0x1A.
    for (std::size_t length = 1; length <= 200; ++length) {
        const std::string line = base_line(length);
        for (std::size_t cut = 0; cut <= length; ++cut)
            for (const char last : {'\0', '\n', '\x1a'}) {
                std::string text = line.substr(0, cut);
                if (last != '\0') {
                    if (cut == 0)
                        continue;
                    text.back() = last;
                }
                if (!expect_at_every_alignment(text, cut))
                    return;
            }
    }
}

// Plain cell lines of every kind: short "<int32>\n" ones, signs, ten digits up to the range's
// edges, blanks and tails up to 200 bytes.
const std::vector<std::string> &plain_lines() {
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> all = {
            "0\n",
            "7\n",
            "-5\n",
            "+12\n",
            "-0\n",
            "123456789\n",
            "-987654321\n",
            "1999999999\n",
            "-1999999999\n",
            "2147483647\n",
            "+2147483647\n",
            "-2147483648\n",
            "2000000000\n",
            "0000000001\n",
            "-0000000007\n",
            "+0000000000\n",
            "42 and more\n",
            "5\r\n",
            "6\t tab\n",
            "8 \r\n",
            "9 \x80\xff\n",
            "3 + - 1 2\n",
            "-2147483648 x\n",
        };
        for (std::size_t tail : {40, 63, 64, 65, 100, 127, 128, 150, 199, 200})
            all.push_back("31 " + std::string(tail - 1, 'w') + "\n");
        return all;
    }();
    return lines;
}

// The first lines are the short ones, at most 12 bytes each.
constexpr std::size_t short_plain_lines = 16;

TEST_P(ZelvarinCellScan, TakesEveryPlainLineUpToItsHandOver) {
    const Known &form = *known(GetParam());
    std::mt19937 random(72);
    for (int round = 0; round < 400; ++round) {
        // Short lines only, or any; a buffer that ends after a line or inside one.
        const bool short_only = round % 2 == 0;
        std::string text;
        const std::size_t count = 1 + random() % 300;
        for (std::size_t i = 0; i < count; ++i)
            text += plain_lines()[random() % (short_only ? short_plain_lines : plain_lines().size())];
        if (round % 4 == 1)
            text.resize(text.size() - 1 - random() % std::min<std::size_t>(text.size(), 100));
        const std::size_t next = random() % 64;
        std::vector<unsigned char> buffer(next, '7');
        buffer.insert(buffer.end(), text.begin(), text.end());
        const std::vector<ModelLine> model = model_lines(text, 0);
        SCOPED_TRACE(testing::PrintToString(text) + " from " + std::to_string(next));
        const PlainLines got = GetParam().plain_lines(buffer.data(), next, buffer.size(), 1 << 20);
        ASSERT_TRUE(as_model(got, next, buffer.size(), 1 << 20, form.hand_over, {}, next, model));
        if (short_only && got.taken > 0) {
            EXPECT_LE(got.steps * form.short_lines_per_step, got.taken + form.short_lines_per_step)
                << "rounds of the scan for " << got.taken << " short lines";
        }
    }
}

TEST_P(ZelvarinCellScan, ShortLinesAfterLongOnesGoManyARound) {
    const Known &form = *known(GetParam());
    std::mt19937 random(74);
    std::string text;
    std::uint64_t long_lines = 0, short_lines = 0;
    for (int stretch = 0; stretch < 20; ++stretch) {
        text += "31 " + std::string(100 + random() % 100, 'w') + "\n";
        ++long_lines;
        for (int i = 0; i < 100; ++i, ++short_lines)
            text += plain_lines()[random() % short_plain_lines];
    }
    const std::string_view view(text);
    const PlainLines got =
        GetParam().plain_lines(reinterpret_cast<const unsigned char *>(view.data()), 0, view.size(), 1 << 20);
    ASSERT_TRUE(as_model(got, 0, view.size(), 1 << 20, form.hand_over, {}, 0, model_lines(text, 0)));
    // A long line may take a round or two of its own, and so may the short line after it.
    EXPECT_LE(got.steps * form.short_lines_per_step, short_lines + (3 * long_lines + 1) * form.short_lines_per_step);
}

TEST_P(ZelvarinCellScan, TakesNoMoreLinesThanAsked) {
    std::mt19937 random(73);
    for (int round = 0; round < 20; ++round) {
        std::string text;
        for (int i = 0; i < 80; ++i)
            text += plain_lines()[random() % (round % 2 == 0 ? short_plain_lines : plain_lines().size())];
        // Far from the end of the buffer, exactly as many lines as asked are taken.
        for (int i = 0; i < 40; ++i)
            text += "1\n";
        const std::string_view view(text);
        const std::vector<ModelLine> model = model_lines(text, 0);
        ASSERT_EQ(model.size(), 120u);
        for (std::uint64_t most = 0; most <= 80; ++most) {
            const PlainLines got =
                GetParam().plain_lines(reinterpret_cast<const unsigned char *>(view.data()), 0, view.size(), most);
            ASSERT_EQ(got.taken, most) << testing::PrintToString(text);
            ASSERT_EQ(got.next, most == 0 ? 0 : model[most - 1].end) << testing::PrintToString(text);
        }
    }
}

TEST_P(ZelvarinCellScan, LineEndSearchFindsTheFirstLineFeedOr1A) {
    // Every start offset, every length of the rest, a line feed, a 0x1A or both (the first
    // wins) at every place in it, or none. Past the end, a byte that is neither and then line
    // feeds and 0x1A: a search that reads on finds one of them.
    std::vector<unsigned char> bytes(64 + 200 + 64);
    for (std::size_t from = 0; from < 64; ++from)
        for (std::size_t length = 0; length <= 200; ++length) {
            const std::size_t filled = from + length;
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = i < filled    ? static_cast<unsigned char>("x \r\t9-\x19\x1b\x0b\x8a\xff"[i % 11])
                           : i == filled ? 'x'
                                         : static_cast<unsigned char>(i % 2 == 0 ? '\n' : 0x1A);
            ASSERT_EQ(GetParam().find_line_end(bytes.data(), from, filled), filled)
                << "from " << from << " to " << filled << ", none";
            for (std::size_t hit = from; hit < filled; ++hit)
                for (const char *stops : {"\n", "\x1a", "\n\x1a", "\x1a\n"}) {
                    const std::size_t count = std::min<std::size_t>(std::strlen(stops), filled - hit);
                    std::vector<unsigned char> kept(bytes.begin() + hit, bytes.begin() + hit + count);
                    std::memcpy(bytes.data() + hit, stops, count);
                    ASSERT_EQ(GetParam().find_line_end(bytes.data(), from, filled), hit)
                        << "from " << from << " to " << filled << ", " << testing::PrintToString(std::string(stops))
                        << " at " << hit;
                    std::copy(kept.begin(), kept.end(), bytes.begin() + hit);
                }
        }
}

TEST_P(ZelvarinCellScan, LineSkipStopsWhereTheModelDoes) {
    // A rest of every length with a line feed or a 0x1A (or neither) at every place, read in
    // pieces of many sizes: line skip must stop after the line feed, or at the 0x1A with the
    // input ended, or at the end of the input.
    auto runtime = std::make_unique<zelvarin::Runtime>();
    for (std::size_t length = 0; length <= 200; ++length)
        for (std::size_t hit = 0; hit <= length; ++hit)
            for (const char stop : {'\n', '\x1a'}) {
                std::string input(length, ' ');
                for (std::size_t i = 0; i < length; ++i)
                    input[i] = "rest of a line 9 -\r\t\x80"[i % 22];
                if (hit < length)
                    input[hit] = stop;
                input += "\n7\n";
                const bool ends_input = hit < length && stop == '\x1a';
                const std::size_t expected = hit < length ? hit + (stop == '\n' ? 1 : 0) : length + 1;
                for (const std::size_t piece : {1, 3, 16, 63, 64, 65, 100, 1 << 20}) {
                    MemoryStreams streams{input.data(), input.size(), 0, {}, {}, piece};
                    const zelvarin::Platform platform = memory_platform(streams);
                    runtime->platform = &platform;
                    runtime->scan = &GetParam();
                    zelvarin::start_up(*runtime);
                    zelvarin::line_skip(*runtime);
                    const std::size_t stopped = streams.at - runtime->input_filled + runtime->input_next;
                    ASSERT_EQ(stopped, expected) << testing::PrintToString(input) << " in pieces of " << piece;
                    ASSERT_EQ(zelvarin::at_end_of_input(*runtime), ends_input)
                        << testing::PrintToString(input) << " in pieces of " << piece;
                    ASSERT_EQ(runtime->pending_error, 0);
                }
            }
}

} // namespace
