// Micro-benchmarks of the hot functions of both cores, each on data in memory: the sequence
// store's operations and the shift query on it, quilmo's number reader, and zelvarin's run
// over plain cell lines. Bytes per second and time per operation show what each costs on its
// own, apart from the system's reads.
#include "entry_routine.hpp"
#include "query_run.hpp"
#include "sequence_store.hpp"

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
    if (quilmo::make_sequence_store(store, values.data(), n, n))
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
        benchmark::DoNotOptimize(quilmo::value_at(store, positions[next]));
        next = (next + 1) & (positions.size() - 1);
    }
    quilmo::release_sequence_store(store);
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
    quilmo::release_sequence_store(store);
}
BENCHMARK(StoreShift)->Args({1 << 20, 0})->Args({1 << 20, 1})->Args({10000000, 0})->Args({10000000, 1});

struct Memory {
    const std::string *text;
    std::size_t at;
};

long read_memory(void *context, char *buffer, std::size_t capacity) {
    auto *memory = static_cast<Memory *>(context);
    const std::size_t size = std::min(capacity, memory->text->size() - memory->at);
    std::memcpy(buffer, memory->text->data() + memory->at, size);
    memory->at += size;
    return static_cast<long>(size);
}

// Random 32-bit values, sixteen to a line, as the benchmark inputs hold them.
void ReadNumbers(benchmark::State &state) {
    const std::vector<std::int32_t> values = random_values(1 << 20);
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += std::to_string(values[i]) + (i % 16 == 15 ? "\n" : " ");
    std::vector<std::int32_t> targets(values.size());
    std::vector<char> buffer(quilmo::input_buffer_size);
    for (auto _ : state) {
        Memory memory{&text, 0};
        quilmo::NumberReader reader =
            quilmo::make_number_reader({read_memory, &memory, text.size()}, buffer.data(), buffer.size());
        quilmo::ReadStatus status;
        quilmo::TextPosition where;
        benchmark::DoNotOptimize(quilmo::read_numbers(reader, targets.data(), targets.size(), status, where));
    }
    if (targets != values)
        state.SkipWithError("read wrong values");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ReadNumbers);

// zelvarin's whole run over a grid of cell lines held in memory.
struct Grid {
    const std::string *text;
    std::size_t at;
};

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
    Grid grid{&text, 0};
    zelvarin::Platform platform{};
    platform.context = &grid;
    platform.console_mode = [](void *) {};
    platform.open_input = [](void *) { return true; };
    platform.read_input = [](void *context, char *buffer, std::size_t capacity, int *) -> long {
        auto *g = static_cast<Grid *>(context);
        const std::size_t size = std::min(capacity, g->text->size() - g->at);
        std::memcpy(buffer, g->text->data() + g->at, size);
        g->at += size;
        return static_cast<long>(size);
    };
    platform.open_output = [](void *) { return true; };
    platform.write_output = [](void *, const char *, std::size_t size, int *) { return size; };
    platform.write_report = [](void *, const char *, std::size_t) {};
    platform.module_name = [](void *) { return std::string("zelvarin"); };
    platform.system_codes_have_messages = true;
    for (auto _ : state) {
        grid.at = 0;
        if (zelvarin::entry_routine(platform) != 0)
            state.SkipWithError("the run failed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ZelvarinCellLines)->Arg(0)->Arg(1);

} // namespace

BENCHMARK_MAIN();
