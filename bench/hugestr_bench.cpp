// Huge string arrays against std::vector<std::string>: sorting 13,100
// random texts of 5 to 40 letters (letters folded, as the array's default
// rule), and storing and fetching 13,100 texts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "hugestr/huge_store.h"
#include "tests/support/fixture.h"

namespace {

constexpr std::uint16_t kCount = 13100;
constexpr std::uint32_t kAreaSize = kCount * 44;

std::vector<std::string> random_texts() {
    std::mt19937 rng(42);
    std::vector<std::string> texts(kCount);
    for (std::string& t : texts) {
        const std::size_t length = 5 + rng() % 36;
        for (std::size_t k = 0; k < length; ++k) {
            const unsigned letter = rng() % 52;
            t += static_cast<char>(letter < 26 ? 'a' + letter : 'A' + letter - 26);
        }
    }
    return texts;
}

// The array's folding rule, for the peer: the first operand's lower-case
// letter is tried as upper case, then matched against a lower-case second.
bool folded_before(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t k = 0; k < n; ++k) {
        auto x = static_cast<unsigned char>(a[k]);
        const auto y = static_cast<unsigned char>(b[k]);
        if (x == y) continue;
        if (x >= 'a' && x <= 'z') {
            x = static_cast<unsigned char>(x - 0x20);
            if (x == y) continue;
        }
        if (y >= 'a' && y <= 'z') x |= 0x20;
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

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
    // The array's two blocks, to put the unsorted state back between runs.
    std::vector<std::span<std::uint8_t>> blocks() {
        const auto& a = env.lib.state<qz::hugestr::State>().arrays[0];
        return {env.machine.memory().span({a.index_block, 0}, a.count * 5u),
                env.machine.memory().huge_span({a.data_block, 0}, a.area_size)};
    }

    qz::testing::Environment env;
    std::vector<std::string> texts;
    std::vector<qz::HostString> handles;
    qz::FarPtr record;
};

void BM_HugeStringSort(benchmark::State& state) {
    HugeArray a;
    a.store_all();
    std::vector<std::vector<std::uint8_t>> saved;
    for (auto b : a.blocks()) saved.emplace_back(b.begin(), b.end());
    for (auto _ : state) {
        state.PauseTiming();
        auto blocks = a.blocks();
        for (std::size_t k = 0; k < blocks.size(); ++k) std::copy(saved[k].begin(), saved[k].end(), blocks[k].begin());
        a.slot(0x90, 0).slot(0x54, kCount - 1).slot(0x92, 0).slot(0xb0, 0).slot(0x24, 0).slot(0x96, 0).slot(0xba, 0);
        state.ResumeTiming();
        if (qz::QZHUGESTRINGSORT(a.env.lib, a.record) != 0) state.SkipWithError("sort failed");
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

void BM_StdSortStrings(benchmark::State& state) {
    const std::vector<std::string> texts = random_texts();
    std::vector<std::string> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = texts;
        state.ResumeTiming();
        std::sort(work.begin(), work.end(), folded_before);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

void BM_HugeStringStore(benchmark::State& state) {
    HugeArray a;
    for (auto _ : state) {
        state.PauseTiming();
        a.slot(0xaa, 0);
        qz::QZHUGESTRINGERASEARRAY(a.env.lib, a.record);
        state.ResumeTiming();
        a.store_all();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

void BM_VectorStore(benchmark::State& state) {
    const std::vector<std::string> texts = random_texts();
    for (auto _ : state) {
        std::vector<std::string> v(kCount);
        for (std::size_t e = 0; e < kCount; ++e) v[e] = texts[e];
        benchmark::DoNotOptimize(v.data());
        state.PauseTiming();
        v = {};
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

// Each fetch makes a new host string, which the caller then releases.
void BM_HugeStringFetch(benchmark::State& state) {
    HugeArray a;
    a.store_all();
    for (auto _ : state) {
        for (std::uint16_t e = 0; e < kCount; ++e) {
            a.slot(0x90, e);
            const qz::HostString s = qz::QZHUGESTRINGFETCH(a.env.lib, a.record);
            a.env.host.release(s);
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

void BM_VectorFetch(benchmark::State& state) {
    const std::vector<std::string> texts = random_texts();
    for (auto _ : state) {
        for (std::size_t e = 0; e < kCount; ++e) {
            std::string copy = texts[e];
            benchmark::DoNotOptimize(copy.data());
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

BENCHMARK(BM_HugeStringSort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSortStrings)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeStringStore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorStore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeStringFetch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VectorFetch)->Unit(benchmark::kMicrosecond);

}  // namespace
