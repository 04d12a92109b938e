// The whole entry routine driven over memory: input handed out in pieces of any size,
// standard output and the report captured, failures of the system made to order.
#include "entry_routine.hpp"
#include "runtime.hpp"
#include "zelvarin_forms.hpp"
#include "zelvarin_memory.hpp"
#include "zelvarin_oracle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>

namespace {

// While on, every request of operator new is counted: a test sees what storage the code under
// it takes from the heap.
bool counting_allocations = false;
std::size_t allocations = 0;

} // namespace

// The blocks come from malloc and go back to free, which the compiler cannot tell.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void *operator new(std::size_t size) {
    if (counting_allocations)
        ++allocations;
    if (void *block = std::malloc(size == 0 ? 1 : size))
        return block;
    throw std::bad_alloc();
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

struct Finished {
    int status;
    std::string out;
    std::string err; // position masked
    std::string position;
};

Finished run(MemoryStreams &m, const zelvarin::ScanForm &form) {
    zelvarin::Platform platform = memory_platform(m);
    int status = run_with_form(platform, form).status;
    Finished result{status, m.out, zelvarin_oracle::mask_position(m.err), ""};
    zelvarin_oracle::mask_position(m.err, &result.position);
    return result;
}

std::string report(const std::string &message) { return zelvarin_oracle::report("zelvarin", message); }

class ZelvarinEntryRoutine : public ScanFormTest {};
ZELVARIN_EVERY_SCAN_FORM(ZelvarinEntryRoutine);

TEST_P(ZelvarinEntryRoutine, AgreesWithTheModelOnRandomInputsInAnyPieces) {
    std::mt19937 random(20240611);
    std::map<zelvarin_oracle::Check, std::set<std::string>> positions;
    for (int i = 0; i < 3000; ++i) {
        MemoryStreams m;
        m.input = zelvarin_oracle::random_input(random);
        m.piece = i % 3 == 0 ? 1 + random() % 7 : 1 << 20;
        SCOPED_TRACE(testing::PrintToString(m.input) + " in pieces of " + std::to_string(m.piece));
        zelvarin_oracle::Outcome expected = zelvarin_oracle::run(m.input);
        Finished got = run(m, GetParam());
        ASSERT_EQ(got.status, expected.exit_status);
        ASSERT_EQ(got.out, expected.out);
        ASSERT_EQ(got.err, expected.exit_status == 0 ? "" : report("Invalid numeric input"));
        ASSERT_TRUE(m.console_mode);
        positions[expected.failed].insert(got.position);
    }
    // Every way through the input occurs, each failing check always shows one position.
    EXPECT_EQ(positions.size(), 5u);
    for (const auto &[check, seen] : positions)
        EXPECT_EQ(seen.size(), 1u) << zelvarin_oracle::check_name(check);
}

TEST_P(ZelvarinEntryRoutine, EachCheckHasAFixedPositionOfItsOwn) {
    auto failing_read = [](std::string input) {
        MemoryStreams m;
        m.input = std::move(input);
        m.error_at_end = EIO;
        return m;
    };
    auto no_output = [](std::string input) {
        MemoryStreams m;
        m.input = std::move(input);
        m.output_available = false;
        return m;
    };
    auto text = [](std::string input) {
        MemoryStreams m;
        m.input = std::move(input);
        return m;
    };
    // Two different inputs for each check; both must show the same position.
    const struct {
        zelvarin_oracle::Check check;
        MemoryStreams first, second;
        const char *message;
    } cases[] = {
        {zelvarin_oracle::Check::first_line, text("x"), text("1 2,\n"), "Invalid numeric input"},
        {zelvarin_oracle::Check::cell_line, text("1 1\nx\n"), text("2 2\n1\n2\n3\n4x\n"), "Invalid numeric input"},
        {zelvarin_oracle::Check::probe_count_line, text("0 0\nx\n"), text("1 1\n5\n$\n"), "Invalid numeric input"},
        {zelvarin_oracle::Check::probe_line, text("0 0\n1\nx\n"), text("0 0\n2\n1 2 3 4\n1 2 3 4x\n"),
         "Invalid numeric input"},
        {zelvarin_oracle::Check::reply, no_output(""), no_output("1 1\n5\n1\n1 2 3 4\n"), "I/O error 105"},
        {zelvarin_oracle::Check::final_wait, failing_read("0 0\n0\n"), failing_read("1 1\n5\n1\n1 2 3 4\n"),
         "I/O error 5"},
    };
    std::set<std::string> all;
    for (auto c : cases) {
        SCOPED_TRACE(zelvarin_oracle::check_name(c.check));
        Finished first = run(c.first, GetParam());
        Finished second = run(c.second, GetParam());
        EXPECT_EQ(first.status, 1);
        EXPECT_EQ(first.err, report(c.message));
        EXPECT_EQ(second.err, report(c.message));
        EXPECT_EQ(first.position, second.position);
        // Only the last check comes after the reply, which is then out in full.
        EXPECT_EQ(first.out, c.check == zelvarin_oracle::Check::final_wait ? zelvarin_oracle::reply : "");
        all.insert(first.position);
    }
    EXPECT_EQ(all.size(), 6u);
}

TEST_P(ZelvarinEntryRoutine, CodesOfTheLayerAndOfTheSystem) {
    {
        MemoryStreams m; // no standard input at all: reported at the first line, nothing read
        m.input = "0 0\n0\n";
        m.input_available = false;
        Finished r = run(m, GetParam());
        EXPECT_EQ(r.err, report("I/O error 104"));
        EXPECT_EQ(m.reads, 0u);
        EXPECT_EQ(r.out, "");
    }
    {
        MemoryStreams m; // a system code that equals one of the layer's own is still just a number
        m.output_room = 0;
        m.write_error = 106;
        Finished r = run(m, GetParam());
        EXPECT_EQ(r.err, report("I/O error 106"));
        EXPECT_EQ(r.status, 1);
    }
    {
        MemoryStreams m; // the lowest system code (EPERM, as a sealed file gives) is the system's too
        m.output_room = 0;
        m.write_error = 1;
        Finished r = run(m, GetParam());
        EXPECT_EQ(r.err, report("I/O error 1"));
        EXPECT_EQ(r.status, 1);
    }
    {
        MemoryStreams m; // on a system whose codes the messages were written for, they apply
        m.output_room = 0;
        m.write_error = 5;
        m.system_codes_have_messages = true;
        EXPECT_EQ(run(m, GetParam()).err, report("File access denied"));
    }
    {
        MemoryStreams m; // standard output takes part of the reply, then fails: that part stays out
        m.output_room = 3;
        m.write_error = ENOSPC;
        Finished r = run(m, GetParam());
        EXPECT_EQ(r.out, "451");
        EXPECT_EQ(r.err, report("I/O error 28"));
    }
    {
        MemoryStreams m; // a write that stops short without a reason from the system ran out of room
        m.output_room = 5;
        Finished r = run(m, GetParam());
        EXPECT_EQ(r.out, "45154");
        EXPECT_EQ(r.err, report("Disk full"));
    }
}

// A report is put together in place, without storage from the heap, so that it can still be
// made when no more is to be had: for a message of the table and for a system's number.
TEST_P(ZelvarinEntryRoutine, AReportNeedsNoStorage) {
    MemoryStreams bad_number;
    bad_number.input = "1 x\n";
    MemoryStreams full_disk;
    full_disk.input = "0 0\n0\n\n";
    full_disk.output_room = 0;
    full_disk.write_error = ENOSPC;
    for (MemoryStreams *m : {&bad_number, &full_disk}) {
        SCOPED_TRACE(m->input);
        m->err.reserve(1024);
        zelvarin::Platform platform = memory_platform(*m);
        auto runtime = std::make_unique<zelvarin::Runtime>();
        runtime->platform = &platform;
        runtime->scan = &GetParam();
        allocations = 0;
        counting_allocations = true;
        const int status = zelvarin::entry_routine(*runtime);
        counting_allocations = false;
        EXPECT_EQ(status, 1);
        EXPECT_EQ(allocations, 0u);
        EXPECT_NE(m->err.find("Exception EInOutError in module zelvarin at "), std::string::npos);
    }
    EXPECT_EQ(zelvarin_oracle::mask_position(bad_number.err), report("Invalid numeric input"));
    EXPECT_EQ(zelvarin_oracle::mask_position(full_disk.err), report("I/O error 28"));
}

// Standard output may take each write in part: the layer writes the rest until all is out. A
// write that succeeds and takes nothing is out of room, and is not tried again (it could go on
// taking nothing for ever).
TEST_P(ZelvarinEntryRoutine, WritesThatTakePartOrNothing) {
    {
        MemoryStreams m;
        m.input = "0 0\n0\n\n";
        m.output_piece = 2;
        Finished r = run(m, GetParam());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, zelvarin_oracle::reply);
        EXPECT_EQ(m.writes, 4u);
    }
    {
        MemoryStreams m;
        m.input = "0 0\n0\n\n";
        m.output_room = 0;
        Finished r = run(m, GetParam());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, report("Disk full"));
        EXPECT_EQ(r.position, zelvarin_oracle::check_position(zelvarin_oracle::Check::reply));
        EXPECT_EQ(m.writes, 1u);
    }
    {
        MemoryStreams m; // part of it taken, then nothing: what was taken stays out
        m.input = "0 0\n0\n\n";
        m.output_piece = 3;
        m.output_room = 3;
        Finished r = run(m, GetParam());
        EXPECT_EQ(r.out, "451");
        EXPECT_EQ(r.err, report("Disk full"));
        EXPECT_EQ(m.writes, 2u);
    }
}

TEST_P(ZelvarinEntryRoutine, ReadsThroughABigBufferAndNoFurtherThanNeeded) {
    // Cell lines well past one buffer: every read offers at least 64 KiB, and takes no more
    // than one buffer holds.
    std::string input = "300 100\n";
    for (int i = 0; i < 30000; ++i)
        input += "12345 and the rest of a cell line\n";
    input += "1\n1 2 3 4\nfinal\n";
    MemoryStreams big;
    big.input = input;
    EXPECT_EQ(run(big, GetParam()).out, zelvarin_oracle::reply);
    EXPECT_GE(big.smallest_capacity, std::size_t{1} << 16);
    EXPECT_GE(big.reads, big.input.size() / zelvarin::input_buffer_size);

    // Byte by byte, so every read is visible: the final wait takes one line and stops.
    MemoryStreams m;
    m.input = "0 0\n0\nlast line\nnever read";
    m.piece = 1;
    EXPECT_EQ(run(m, GetParam()).status, 0);
    EXPECT_EQ(m.at, m.input.find("never"));

    // 0x1A ends the input where it stands: nothing after it is read.
    MemoryStreams stop;
    stop.input = "1 1 junk \x1a more\n x\n";
    stop.piece = 1;
    EXPECT_EQ(run(stop, GetParam()).out, zelvarin_oracle::reply);
    EXPECT_EQ(stop.at, stop.input.find('\x1a') + 1);
    EXPECT_EQ(stop.reads, stop.at); // one read per byte, none after it
}

TEST_P(ZelvarinEntryRoutine, HugeCountsStopReadingAtTheEndOfInput) {
    const char *inputs[] = {
        "2147483647 2147483647\n5\n",
        "2147483647 0\n",
        "$7FFFFFFF -1\n2147483647\n1 2 3 4\n",
        "1 2147483647\n",
    };
    for (const char *input : inputs) {
        SCOPED_TRACE(input);
        MemoryStreams m;
        m.input = input;
        Finished r = run(m, GetParam());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, zelvarin_oracle::reply);
        EXPECT_LE(m.reads, 2u); // the input, then its end; never again
    }
}

} // namespace
