// Torvel arrays side by side with a plain array of the same records:
// SORT by a Long key against std::sort, and SEARCH against a plain loop.
// Windows up to 262,144 elements are sorted by the quicksort; larger ones
// (and any window when no stack block can be had) by the comb sort. Each
// round sorts the records in a fresh order, the same on both sides.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "bench/pairs.h"
#include "platform/machine_config.h"
#include "tests/support/fixture.h"

namespace {

using qz::FarPtr;

constexpr std::uint16_t kRecordSize = 16;
constexpr std::size_t kKeyOffset = 4;

struct Record16 {
    std::uint8_t bytes[kRecordSize];
    std::int32_t key() const {
        std::int32_t v;
        std::memcpy(&v, bytes + kKeyOffset, 4);
        return v;
    }
};

std::vector<Record16> random_records(std::size_t count) {
    std::mt19937 rng(12345);
    std::vector<Record16> v(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto key = static_cast<std::int32_t>(rng());
        const auto payload = static_cast<std::uint32_t>(k);
        std::memset(v[k].bytes, 0, kRecordSize);
        std::memcpy(v[k].bytes + kKeyOffset, &key, 4);
        std::memcpy(v[k].bytes + 8, &payload, 4);
    }
    return v;
}

// One library with one Torvel array of 16-byte records, and its parameter
// record set for a Long key at byte 5 over the whole array.
struct TorvelFixture {
    explicit TorvelFixture(std::size_t count) : count(count) {
        params = env.host.alloc_data(190);
        const FarPtr tpl = env.host.alloc_data(kRecordSize);
        env.machine.memory().write_u16(params.plus(0x90), kRecordSize);
        env.machine.memory().write_u32(params.plus(0xb2), static_cast<std::uint32_t>(count));
        handle = qz::QZTORVELARRAYDIM(env.lib, tpl, params);
        qz::QZTORVELARRAYINFO(env.lib, handle, params);
        block = {env.machine.memory().read_u16(params.plus(0x86)), 0};
        auto& m = env.machine.memory();
        m.write_u16(params.plus(0xaa), static_cast<std::uint16_t>(handle));
        m.write_u32(params.plus(0xb2), 0);
        m.write_u32(params.plus(0xb6), 0xFFFFFFFF);
        m.write_u16(params.plus(0x92), kKeyOffset + 1);
        m.write_u16(params.plus(0x94), 3);  // integer key
        m.write_u16(params.plus(0xb0), 4);
        m.write_u16(params.plus(0x96), 0);
    }
    // 16-byte records pack their segments, so the block is the plain array.
    void load(const std::vector<Record16>& records) {
        env.machine.memory().write(block, {records.front().bytes, records.size() * kRecordSize});
    }
    void take_every_block() {
        while (env.lib.alloc_block(1)) {
        }
    }

    std::size_t count;
    qz::testing::Environment env;
    FarPtr params;
    FarPtr block;
    std::int16_t handle = 0;
};

// A lambda, so that std::sort inlines it.
constexpr auto key_less = [](const Record16& a, const Record16& b) { return a.key() < b.key(); };

// The library's order checked once against std::sort's: the same keys in
// the same order (equal keys may carry their payloads in another order).
bool same_keys_as_std_sort(TorvelFixture& f, const std::vector<Record16>& pristine) {
    std::vector<Record16> input;
    qz::bench::shuffle_for_round(pristine, input, 1u << 20);
    f.load(input);
    if (qz::QZTORVELARRAYSORT(f.env.lib, f.params) != 0) return false;
    std::vector<Record16> library(f.count);
    f.env.machine.memory().read(f.block, {library.front().bytes, f.count * kRecordSize});
    std::sort(input.begin(), input.end(), key_less);
    return std::equal(library.begin(), library.end(), input.begin(),
                      [](const Record16& a, const Record16& b) { return a.key() == b.key(); });
}

// SORT of the whole array; with `without_stack` the block table is full,
// so the comb sort takes every window.
void torvel_sort(benchmark::State& state, bool without_stack) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto pristine = random_records(count);
    TorvelFixture f(count);
    if (without_stack) f.take_every_block();
    std::vector<Record16> input;
    const auto rounds = qz::bench::time_rounds(
        state,
        [&](std::size_t round) {
            qz::bench::shuffle_for_round(pristine, input, round);
            f.load(input);
        },
        [&](std::size_t) { benchmark::DoNotOptimize(qz::QZTORVELARRAYSORT(f.env.lib, f.params)); });
    if (!same_keys_as_std_sort(f, pristine)) state.SkipWithError("not the order std::sort leaves");
    if (count > 262144) qz::bench::set_round_spread(state, rounds, 1.5);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void std_sort(benchmark::State& state, double aim) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto pristine = random_records(count);
    std::vector<Record16> work;
    qz::bench::time_rounds(
        state, [&](std::size_t round) { qz::bench::shuffle_for_round(pristine, work, round); },
        [&](std::size_t) { std::sort(work.begin(), work.end(), key_less); });
    if (aim > 0) qz::bench::set_aim(state, aim);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

// Windows up to 262,144 records by the quicksort, larger ones (1,000,000)
// by the comb sort, as the stack rule has it. The comb sort's time depends
// on the order (its finish once took ten times the median round), so the
// large pair runs 40 fresh orders a repetition, the same on both sides, and
// the library's side also gives its slowest round against its median one.
void BM_TorvelSort(benchmark::State& state) { torvel_sort(state, false); }
void BM_TorvelSort__StdSort(benchmark::State& state) { std_sort(state, state.range(0) > 262144 ? 1.2 : 0); }
// The comb sort forced on a window the quicksort would take.
void BM_TorvelCombSort(benchmark::State& state) { torvel_sort(state, true); }
void BM_TorvelCombSort__StdSort(benchmark::State& state) { std_sort(state, 0); }

constexpr int kLargeSortRounds = 40;
BENCHMARK(BM_TorvelSort)->Arg(262144)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorvelSort)->Arg(1000000)->Iterations(kLargeSortRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorvelSort__StdSort)->Arg(262144)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorvelSort__StdSort)->Arg(1000000)->Iterations(kLargeSortRounds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorvelCombSort)->Arg(262144)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TorvelCombSort__StdSort)->Arg(262144)->Unit(benchmark::kMillisecond);

// SEARCH for a key only the last record holds: the whole window is read.
void BM_TorvelSearch(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    auto records = random_records(count);
    for (auto& r : records)
        if (r.key() == 424242) r.bytes[kKeyOffset] ^= 1;
    const std::int32_t wanted = 424242;
    std::memcpy(records.back().bytes + kKeyOffset, &wanted, 4);
    TorvelFixture f(count);
    f.load(records);
    const FarPtr key_record = f.env.host.alloc_data(kRecordSize);
    f.env.machine.memory().write(key_record, {records.back().bytes, kRecordSize});
    for (auto _ : state) benchmark::DoNotOptimize(qz::QZTORVELARRAYSEARCH(f.env.lib, key_record, f.params));
    if (qz::QZTORVELARRAYSEARCH(f.env.lib, key_record, f.params) != static_cast<std::int32_t>(count - 1))
        state.SkipWithError("wrong result");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

void BM_TorvelSearch__PlainLoop(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    auto records = random_records(count);
    for (auto& r : records)
        if (r.key() == 424242) r.bytes[kKeyOffset] ^= 1;
    const std::int32_t wanted = 424242;
    std::memcpy(records.back().bytes + kKeyOffset, &wanted, 4);
    std::size_t found = count;
    for (auto _ : state) {
        benchmark::ClobberMemory();
        found = count;
        for (std::size_t k = 0; k < count; ++k)
            if (records[k].key() == wanted) {
                found = k;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
    if (found != count - 1) state.SkipWithError("wrong result");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

BENCHMARK(BM_TorvelSearch)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TorvelSearch__PlainLoop)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
