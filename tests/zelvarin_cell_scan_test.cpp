// The bulk scan of plain cell lines called on byte ranges, form by form, against a model of
// what a number read and a line skip take: every special byte at every offset of lines of
// every length, at every place relative to the scan's steps, with the buffer ending after the
// line or inside it; runs of plain lines that each form must take; the line-end search and
// line skip on their own.
#include "border_tokens.hpp"
#include "cell_scan.hpp"
#include "forms_expected.hpp"
#include "runtime.hpp"
#include "zelvarin_forms.hpp"
#include "zelvarin_memory.hpp"
#include "zelvarin_oracle.hpp"
#include "zelvarin_scan_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using zelvarin::PlainLines;
using zelvarin::ScanForm;

using scan_model::ModelLine;

// The model's lines from at, which must agree with themselves.
std::vector<ModelLine> model_lines(std::string_view bytes, std::size_t at) {
    std::string trouble;
    std::vector<ModelLine> lines = scan_model::model_lines(bytes, at, trouble);
    if (!trouble.empty())
        ADD_FAILURE() << trouble << " in " << testing::PrintToString(bytes);
    return lines;
}

testing::AssertionResult as_model(const PlainLines &got, std::size_t next, std::size_t filled, std::uint64_t most,
                                  std::size_t hand_over, std::span<const ModelLine> before, std::size_t offset,
                                  std::span<const ModelLine> after) {
    const std::string trouble = scan_model::against_model(got, next, filled, most, hand_over, before, offset, after);
    if (trouble.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << trouble;
}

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
// first block; 1 byte cannot be a line, so b = 1 is one line of 65 bytes instead.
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
        hand_over_ = form_->hand_over;
    }

    // The line under test is text[0, line_length); the scan must give the model's result at
    // every alignment. Returns false after the first failure.
    bool expect_at_every_alignment(const std::string &text, std::size_t line_length) {
        const std::vector<ModelLine> model = model_lines(text, 0);
        for (const Alignment &alignment : alignments()) {
            const std::size_t filled = buffer_.place(alignment, text);
            const std::uint64_t most = 1000;
            zelvarin::FastPathCounts counts;
            const PlainLines got = form_->plain_lines(buffer_.data(), alignment.start, filled, most, counts);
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

// What every form promises the tests hold it to: the portable form first, running everywhere,
// a line at a time with a hand-over of a sign, ten digits, the byte after them and the rest of
// a 16-byte look; every other form a block form that leaves nothing to a hand-over.
TEST(ZelvarinCellScanForms, EveryFormSaysHowItStepsAndTheChoiceIsTheWidestThatRunsHere) {
    const std::span<const ScanForm> forms = zelvarin::scan_forms();
    ASSERT_FALSE(forms.empty());
    EXPECT_STREQ(forms.front().name, "portable");
    EXPECT_EQ(forms.front().needs, 0u);
    EXPECT_EQ(forms.front().block_size, 0u);
    EXPECT_EQ(forms.front().hand_over, 16u);
    std::vector<std::string> names;
    for (const ScanForm &form : forms.subspan(1)) {
        names.push_back(form.name);
        EXPECT_GE(form.block_size, 32u) << form.name;
        EXPECT_EQ(form.hand_over, 0u) << form.name;
    }
    auto runs = [&](std::string_view name) {
        for (const ScanForm &form : forms)
            if (name == form.name)
                return processor::runs_here(form);
        ADD_FAILURE() << "no form " << name;
        return false;
    };
    // Compiled for x86, the build must carry the x86 forms, and the processor's word on the
    // wide ones, by the compiler's own run-time check, must be the same.
#if defined(__x86_64__) || defined(__i386__)
    for (const char *name : {"sse2", "avx2", "avx512"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    __builtin_cpu_init();
    EXPECT_EQ(runs("sse2"), __builtin_cpu_supports("sse2") != 0);
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                      __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
    EXPECT_EQ(runs("avx2"), avx2);
    EXPECT_EQ(runs("avx512"), avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                  __builtin_cpu_supports("avx512vl"));
#else
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(runs("portable"));
#endif
    const ScanForm *widest = nullptr;
    for (const ScanForm &form : forms)
        if (processor::runs_here(form))
            widest = &form;
    if (std::getenv("ZELVARIN_FORM") == nullptr) {
        EXPECT_EQ(zelvarin::chosen_scan_form().form, widest);
        EXPECT_EQ(zelvarin::chosen_scan_form().error, "");
    }
    EXPECT_EQ(std::make_unique<zelvarin::Runtime>()->scan, zelvarin::chosen_scan_form().form);
    // Under a processor model, the forms that run are the model's, whatever the check says.
    if (const auto model = model_forms("PROCESSOR_MODEL_ZELVARIN_FORMS")) {
        EXPECT_EQ(forms_that_run(forms), *model);
        EXPECT_EQ(widest->name, model->back());
    }
}

TEST_P(ZelvarinCellScan, SpecialBytesInShortLines) { special_bytes_in_lines(1, 70); }
TEST_P(ZelvarinCellScan, SpecialBytesInLongLines) { special_bytes_in_lines(71, 200); }

// The bytes that border the digits: '/' and ':' on either side of '0' to '9', and after the
// digits 0x1A, 0x20 and 0x21 (the end of the input, the last byte that ends a token and the
// first that does not). Each before, among, after and in place of each digit of runs that
// start and end with '0' and '9', of one to eleven digits, with a sign or none, at every
// alignment: a form whose digit test takes one byte too many or too few meets its wrong byte
// where the digit run starts, within it and where it ends, at every place of its words.
TEST_P(ZelvarinCellScan, BytesThatBorderTheDigits) {
    for (const std::string &token : tokens_with_border_bytes()) {
        const std::string line = token + "\n";
        if (!expect_at_every_alignment(line + after_lines, line.size()))
            return;
    }
}

// Digits in a line's rest are no token, however many there are: runs of ten, eleven and more,
// from "214" on and below it, after a sign or none, right after the number's blank or further
// on, ending at the line feed or at a blank, at every alignment. A form that looks at the
// digits before each byte itself must weigh them only where a token ends.
TEST_P(ZelvarinCellScan, DigitRunsInTheRestAreNoToken) {
    static const char *const numbers[] = {"7", "-2147483648", "+0000000001"};
    static const char *const gaps[] = {" ", "\t", " x", "\r-"};
    static const char *const runs[] = {"12345678901",  "99999999999999999999", "2147483648",  "2150000000",
                                       "3000000000",   "2147483647",           "00000000000", "-2147483649",
                                       "+12345678901", "2147483648 2147483648"};
    for (const char *number : numbers)
        for (const char *gap : gaps)
            for (const char *run : runs)
                for (const char *after : {"", " 5"}) {
                    const std::string line = std::string(number) + gap + run + after + "\n";
                    if (!expect_at_every_alignment(line + after_lines, line.size()))
                        return;
                }
}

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

using scan_model::plain_lines;
using scan_model::short_plain_lines;

TEST_P(ZelvarinCellScan, TakesEveryPlainLineUpToItsHandOver) {
    const ScanForm &form = GetParam();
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
        zelvarin::FastPathCounts counts;
        const PlainLines got = GetParam().plain_lines(buffer.data(), next, buffer.size(), 1 << 20, counts);
        ASSERT_TRUE(as_model(got, next, buffer.size(), 1 << 20, form.hand_over, {}, next, model));
    }
}

// Lines of length bytes, 2 to 12, that a block takes by its bits alone; variant picks one.
std::string block_line(std::size_t length, std::size_t variant) {
    std::string line;
    const std::size_t sign = length == 12 || (length > 2 && variant % 3 != 0) ? 1 : 0;
    if (sign != 0)
        line += variant % 2 == 0 ? '-' : '+';
    const std::size_t digits = length - 1 - sign;
    if (digits == 10)
        line += variant % 2 == 0 ? "1999999999" : "0000000042";
    else
        line += std::string_view("90817263549081726354").substr(variant % 10, digits);
    return line + '\n';
}

// The most steps a form may need for lines of at most longest bytes that its block takes by
// the bits alone, and singles more lines (or steps) of its own.
std::uint64_t most_steps(const ScanForm &form, std::uint64_t lines, std::size_t longest, std::uint64_t singles = 0) {
    if (form.block_size == 0)
        return lines + singles;
    const std::size_t per_block = form.block_size / longest;
    return (lines + per_block - 1) / per_block + singles;
}

TEST_P(ZelvarinCellScan, BlocksTakeTheirLinesAtOnce) {
    const ScanForm &form = GetParam();
    for (std::size_t length = 2; length <= 12; ++length)
        for (const bool rests : {false, true}) {
            if (rests && length < 4)
                continue;
            // Lines of one length, every third of them with a rest when rests are asked for.
            std::string text;
            std::uint64_t with_rest = 0;
            for (std::size_t i = 0; i < 600; ++i) {
                if (rests && i % 3 == 1) {
                    text += "5 " + std::string(length - 3, 'r') + "\n";
                    ++with_rest;
                } else {
                    text += block_line(length, i);
                }
            }
            const std::string_view view(text);
            SCOPED_TRACE(testing::PrintToString(text.substr(0, 64)) + "...");
            zelvarin::FastPathCounts counts;
            const PlainLines got = GetParam().plain_lines(reinterpret_cast<const unsigned char *>(view.data()), 0,
                                                          view.size(), 1 << 20, counts);
            ASSERT_TRUE(as_model(got, 0, view.size(), 1 << 20, form.hand_over, {}, 0, model_lines(text, 0)));
            EXPECT_EQ(counts.bulk_lines, got.taken);
            EXPECT_LE(counts.scan_steps, most_steps(form, got.taken, length, with_rest)) << got.taken << " lines";
            // A form without blocks decides each line by itself.
            if (form.block_size == 0) {
                EXPECT_EQ(counts.scan_steps, got.taken);
            }
        }
}

TEST_P(ZelvarinCellScan, ShortLinesAfterLongOnesGoABlockAtATime) {
    const ScanForm &form = GetParam();
    std::mt19937 random(74);
    std::string text;
    std::uint64_t long_lines = 0, short_lines = 0;
    for (int stretch = 0; stretch < 20; ++stretch) {
        text += "31 " + std::string(100 + random() % 100, 'w') + "\n";
        ++long_lines;
        for (int i = 0; i < 100; ++i, ++short_lines)
            text += block_line(2 + random() % 11, random());
    }
    const std::string_view view(text);
    zelvarin::FastPathCounts counts;
    const PlainLines got =
        GetParam().plain_lines(reinterpret_cast<const unsigned char *>(view.data()), 0, view.size(), 1 << 20, counts);
    ASSERT_TRUE(as_model(got, 0, view.size(), 1 << 20, form.hand_over, {}, 0, model_lines(text, 0)));
    EXPECT_EQ(counts.bulk_lines, got.taken);
    // A long line may take a step or two of its own, and so may the short line after it.
    EXPECT_LE(counts.scan_steps, most_steps(form, short_lines, 12, 3 * long_lines) + 1);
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
            zelvarin::FastPathCounts counts;
            const PlainLines got = GetParam().plain_lines(reinterpret_cast<const unsigned char *>(view.data()), 0,
                                                          view.size(), most, counts);
            ASSERT_EQ(got.taken, most) << testing::PrintToString(text);
            ASSERT_EQ(got.next, most == 0 ? 0 : model[most - 1].end) << testing::PrintToString(text);
        }
    }
}

TEST_P(ZelvarinCellScan, LineEndSearchFindsTheFirstLineFeedOr1A) {
    // Every start offset, every length of the rest, a line feed, a 0x1A or both (the first
    // wins) at every place in it, or none. Past the end, a byte that is neither and then line
    // feeds and 0x1A: a search that reads on finds one of them. Among the bytes around them
    // are 0x0B and 0x1B, one above a line feed and a 0x1A: beside one of those, a word's
    // zero-byte test also flags the byte that the borrow reaches, so a search that took the
    // place from the flags in the wrong byte order would stop there, at every byte of a word.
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
                    MemoryStreams streams = memory_streams(input, piece);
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
