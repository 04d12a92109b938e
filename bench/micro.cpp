// Micro-benchmarks of the hot functions of both cores, each on data in memory: the sequence
// store's operations and the shift query on it, quilmo's number reader in each of its forms,
// zelvarin's run over plain cell lines and its scan of them, form by form (with the tests' own,
// the AVX-512 form in the shape the build's target does not take). Bytes per second and
// time per operation show what each costs on its own, apart from the system's reads.
#include "cell_scan.hpp"
#include "entry_routine.hpp"
#include "number_forms.hpp"
#include "number_reader.hpp"
#include "query_run.hpp"
#include "quilmo_memory.hpp"
#include "store/sequence_store.hpp"
#include "store/shift_query.hpp"
#include "zelvarin_memory.hpp"
#include "zelvarin_test_scan_forms.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::int32_t> random_values(std::int32_t count) {
    std::mt19937 random(1);
    std::vector<std::int32_t> values(static_cast<std::size_t>(count));
    for (std::int32_t &value : values)
        value = static_cast<std::int32_t>(random());
    return values;
}

// Positions drawn in advance, so the loop measures the store and not the generator.
std::vector<std::int32_t> random_positions(std::int32_t below, std::size_t count) {
    std::mt19937 random(2);
    std::vector<std::int32_t> positions(count);
    for (std::int32_t &position : positions)
        position = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(below));
    return positions;
}

// A store of n random values; false (and the benchmark skipped) when it cannot be had.
bool make_store(benchmark::State &state, quilmo::SequenceStore &store, std::int32_t n) {
    const std::vector<std::int32_t> values = random_values(n);
    if (store.make(values.data(), n, n))
        return true;
    state.SkipWithError("no storage");
    return false;
}

void StoreValueAt(benchmark::State &state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    quilmo::SequenceStore store;
    if (!make_store(state, store, n))
        return;
    const std::vector<std::int32_t> positions = random_positions(n, 1 << 16);
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.value_at(positions[next]));
        next = (next + 1) & (positions.size() - 1);
    }
    store = {};
}
BENCHMARK(StoreValueAt)->Arg(1 << 20)->Arg(10000000);

// A shift query with x drawn from 1 to n, or x beyond n (every step, the whole sequence).
void StoreShift(benchmark::State &state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    const bool whole = state.range(1) != 0;
    quilmo::SequenceStore store;
    if (!make_store(state, store, n))
        return;
    const std::vector<std::int32_t> positions = random_positions(n, 1 << 16);
    std::int32_t scratch = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        quilmo::shift_query(store, scratch, whole ? n + 1 : positions[next] + 1);
        next = (next + 1) & (positions.size() - 1);
    }
    benchmark::DoNotOptimize(scratch);
    store = {};
}
BENCHMARK(StoreShift)->Args({1 << 20, 0})->Args({1 << 20, 1})->Args({10000000, 0})->Args({10000000, 1});

// Shift queries with x drawn from 1 to n as the query run applies them to a large store: every
// line the insert will move asked for eight queries ahead.
void StoreShiftAhead(benchmark::State &state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    quilmo::SequenceStore store;
    if (!make_store(state, store, n))
        return;
    const std::vector<std::int32_t> positions = random_positions(n - 1, 1 << 16);
    std::int32_t scratch = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::int32_t ahead = positions[(next + 8) & (positions.size() - 1)] + 1;
        store.prefetch_insert(store.leaf_spot(ahead));
        quilmo::shift_query(store, scratch, positions[next] + 1);
        next = (next + 1) & (positions.size() - 1);
    }
    benchmark::DoNotOptimize(scratch);
    store = {};
}
BENCHMARK(StoreShiftAhead)->Arg(10000000);

// Random 32-bit values, sixteen to a line, as the benchmark inputs hold them, read through
// the given form of the reader's quick ways; one benchmark for each form the build carries.
void ReadNumbers(benchmark::State &state, const quilmo::ReadForm *form) {
    if (!processor::runs_here(*form)) {
        state.SkipWithError("this processor cannot run the form");
        return;
    }
    const std::vector<std::int32_t> values = random_values(1 << 20);
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += std::to_string(values[i]) + (i % 16 == 15 ? "\n" : " ");
    std::vector<std::int32_t> targets(values.size());
    std::vector<char> buffer(quilmo::input_buffer_size);
    MemoryInput memory{text};
    for (auto _ : state) {
        memory.at = 0;
        memory.ended = false;
        quilmo::NumberReader reader =
            quilmo::make_number_reader(memory_source(memory, true), buffer.data(), buffer.size());
        reader.form = form;
        quilmo::ReadStatus status;
        quilmo::TextPosition where;
        benchmark::DoNotOptimize(quilmo::read_numbers(reader, targets.data(), targets.size(), status, where));
    }
    if (targets != values)
        state.SkipWithError("read wrong values");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

const bool read_benchmarks = [] {
    for (const quilmo::ReadForm &form : quilmo::read_forms())
        benchmark::RegisterBenchmark((std::string("ReadNumbers/") + form.name).c_str(), ReadNumbers, &form);
    return true;
}();

// zelvarin's whole run over a grid of cell lines held in memory.
void ZelvarinCellLines(benchmark::State &state) {
    const bool tails = state.range(0) != 0;
    const std::vector<std::int32_t> values = random_values(1 << 20);
    std::string text = "1024 1024\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += std::to_string(values[i]);
        if (tails)
            text += std::string(" and the rest of the line, ignored ") + std::string(100 + i % 100, '.');
        text += '\n';
    }
    text += "1\n1 2 3 4\nfinal\n";
    MemoryStreams streams = memory_streams(text, std::size_t{1} << 20);
    const zelvarin::Platform platform = memory_platform(streams);
    for (auto _ : state) {
        streams.at = 0;
        streams.out.clear();
        if (zelvarin::entry_routine(platform) != 0)
            state.SkipWithError("the run failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ZelvarinCellLines)->Arg(0)->Arg(1);

// Plain cell lines of random values, with a rest of 100 to 200 bytes or none, as in bench/run.sh:
// some 5 MB, which the caches hold, as they hold the program's buffer.
std::string plain_cell_lines(bool tails) {
    const std::vector<std::int32_t> values = random_values(tails ? 1 << 15 : 1 << 19);
    std::mt19937 random(3);
    std::string text;
    for (const std::int32_t value : values) {
        text += std::to_string(value);
        if (tails)
            text += ' ' + std::string(99 + random() % 101, 'r');
        text += '\n';
    }
    return text;
}

// One scan form alone over the lines in memory, a buffer's worth at a time as the program
// fills its buffer; the few lines a form leaves at a buffer's end begin the next one.
void ZelvarinScanForm(benchmark::State &state, const zelvarin::ScanForm *form, bool tails) {
    const std::string text = plain_cell_lines(tails);
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    constexpr std::size_t buffer = std::size_t{1} << 18;
    zelvarin::FastPathCounts counts;
    for (auto _ : state) {
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t filled = std::min(text.size(), at + buffer);
            const zelvarin::PlainLines got = form->plain_lines(bytes, at, filled, ~std::uint64_t{0} >> 1, counts);
            benchmark::DoNotOptimize(got.taken);
            if (got.next == at)
                break;
            at = got.next;
        }
        // Only the hand-over at the very end may stay.
        if (text.size() - at > 64) {
            state.SkipWithError("the form left plain lines");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// Every form the build carries and the tests' own that this processor runs.
const bool scan_forms_registered = [] {
    for (const zelvarin::ScanForm &form : zelvarin_tests::test_scan_forms())
        if (processor::runs_here(form))
            for (const bool tails : {false, true})
                benchmark::RegisterBenchmark(
                    (std::string("ZelvarinScanForm/") + form.name + (tails ? "/tails" : "/short")).c_str(),
                    ZelvarinScanForm, &form, tails);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
