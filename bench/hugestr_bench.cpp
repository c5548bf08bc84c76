// Huge string arrays against std::vector<std::string>, through the C++ API:
// sorting 13,100 random texts of 5 to 40 letters (letters folded, as the
// array's default rule), and storing and fetching 13,100 texts. The sort is
// also paired through the shared library (bench/hugestr_capi_bench.cpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/huge_texts.h"
#include "bench/pairs.h"
#include "hugestr/huge_store.h"
#include "platform/machine_config.h"
#include "tests/support/fixture.h"

namespace {

using qz::bench::random_texts;
constexpr std::uint16_t kCount = qz::bench::kHugeTexts;
constexpr std::uint32_t kAreaSize = qz::bench::kHugeAreaSize;

struct HugeArray {
    HugeArray() : texts(random_texts()), record(env.host.alloc_data(190)) {
        for (const std::string& t : texts) handles.push_back(env.host.new_string(t));
        slot(0xaa, 0).slot(0x92, kCount);
        env.machine.memory().write_u32(record.plus(0xba), kAreaSize);
        if (qz::QZHUGESTRINGDIMBEST(env.lib, record) != 0) throw std::runtime_error("dim failed");
    }
    HugeArray& slot(std::uint16_t offset, std::uint16_t value) {
        env.machine.memory().write_u16(record.plus(offset), value);
        return *this;
    }
    void store_all() {
        for (std::uint16_t e = 0; e < kCount; ++e) {
            slot(0x90, e);
            qz::QZHUGESTRINGSTORE(env.lib, handles[e], record);
        }
    }
    // Every element's text, fetched.
    std::vector<std::string> all() {
        std::vector<std::string> out;
        for (std::uint16_t e = 0; e < kCount; ++e) {
            slot(0x90, e);
            const qz::HostString s = qz::QZHUGESTRINGFETCH(env.lib, record);
            out.push_back(env.host.text(s));
            env.host.release(s);
        }
        return out;
    }
    qz::testing::Environment env;
    std::vector<std::string> texts;
    std::vector<qz::HostString> handles;
    qz::FarPtr record;
};

// Each round stores the texts in a fresh order (untimed) and sorts them.
void BM_HugeStringSort(benchmark::State& state) {
    HugeArray a;
    std::vector<qz::HostString> order;
    const auto store_in_order = [&](std::size_t round) {
        qz::bench::shuffle_for_round(a.handles, order, round);
        a.slot(0xaa, 0);
        qz::QZHUGESTRINGERASEARRAY(a.env.lib, a.record);
        for (std::uint16_t e = 0; e < kCount; ++e) {
            a.slot(0x90, e);
            qz::QZHUGESTRINGSTORE(a.env.lib, order[e], a.record);
        }
        a.slot(0x90, 0).slot(0x54, kCount - 1).slot(0x92, 0).slot(0xb0, 0).slot(0x24, 0).slot(0x96, 0).slot(0xba, 0);
    };
    qz::bench::time_rounds(state, store_in_order, [&](std::size_t) {
        if (qz::QZHUGESTRINGSORT(a.env.lib, a.record) != 0) state.SkipWithError("sort failed");
    });
    // Once, untimed: the texts in the peer's order.
    store_in_order(1u << 20);
    if (qz::QZHUGESTRINGSORT(a.env.lib, a.record) != 0) state.SkipWithError("sort failed");
    if (!qz::bench::in_peer_order(a.all(), a.texts)) state.SkipWithError("not the order the peer leaves");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

void BM_HugeStringSort__StdSort(benchmark::State& state) { qz::bench::std_sort_rounds(state); }

void BM_HugeStringStore(benchmark::State& state) {
    HugeArray a;
    for (auto _ : state) {
        state.PauseTiming();
        a.slot(0xaa, 0);
        qz::QZHUGESTRINGERASEARRAY(a.env.lib, a.record);
        state.ResumeTiming();
        a.store_all();
    }
    if (a.all() != a.texts) state.SkipWithError("not the texts the peer holds");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

// A new vector each round (made and given back in the timed part; its
// strings are released untimed).
void BM_HugeStringStore__VectorAssign(benchmark::State& state) {
    const std::vector<std::string> texts = random_texts();
    bool same = true, checked = false;
    for (auto _ : state) {
        std::vector<std::string> v(kCount);
        for (std::size_t e = 0; e < kCount; ++e) v[e] = texts[e];
        benchmark::DoNotOptimize(v.data());
        state.PauseTiming();
        if (!checked) same = v == texts;
        checked = true;
        v = {};
        state.ResumeTiming();
    }
    if (!same) state.SkipWithError("wrong texts");
    qz::bench::set_aim(state, 1.4);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

// For comparison: one vector for every round, its storage kept (cleared
// untimed), as the array keeps its blocks from one ERASE to the next.
void BM_HugeStringStore__VectorReused(benchmark::State& state) {
    const std::vector<std::string> texts = random_texts();
    std::vector<std::string> v;
    v.reserve(kCount);
    for (auto _ : state) {
        state.PauseTiming();
        v.clear();
        state.ResumeTiming();
        v.resize(kCount);
        for (std::size_t e = 0; e < kCount; ++e) v[e] = texts[e];
        benchmark::DoNotOptimize(v.data());
    }
    if (v != texts) state.SkipWithError("wrong texts");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

// Each fetch makes a new host string, which the caller then releases.
void BM_HugeStringFetch(benchmark::State& state) {
    HugeArray a;
    a.store_all();
    if (a.all() != a.texts) state.SkipWithError("not the texts the peer copies");
    for (auto _ : state) {
        for (std::uint16_t e = 0; e < kCount; ++e) {
            a.slot(0x90, e);
            const qz::HostString s = qz::QZHUGESTRINGFETCH(a.env.lib, a.record);
            a.env.host.release(s);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

void BM_HugeStringFetch__CopyOut(benchmark::State& state) {
    const std::vector<std::string> texts = random_texts();
    for (auto _ : state) {
        for (std::size_t e = 0; e < kCount; ++e) {
            std::string copy = texts[e];
            benchmark::DoNotOptimize(copy.data());
        }
    }
    qz::bench::set_aim(state, 2.0);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

BENCHMARK(BM_HugeStringSort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeStringSort__StdSort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeStringStore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeStringStore__VectorAssign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeStringStore__VectorReused)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeStringFetch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeStringFetch__CopyOut)->Unit(benchmark::kMicrosecond);

}  // namespace
