// Huge string arrays against std::vector<std::string>: sorting 13,100
// random texts of 5 to 40 letters (letters folded, as the array's default
// rule), and storing and fetching 13,100 texts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "hugestr/huge_store.h"
#include "bench/pairs.h"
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
    qz::testing::Environment env;
    std::vector<std::string> texts;
    std::vector<qz::HostString> handles;
    qz::FarPtr record;
};

constexpr auto folded_less = [](const std::string& a, const std::string& b) { return folded_before(a, b); };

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
    // Once, untimed: the texts in the peer's order (texts equal under the
    // rule may stand either way round).
    store_in_order(1u << 20);
    if (qz::QZHUGESTRINGSORT(a.env.lib, a.record) != 0) state.SkipWithError("sort failed");
    std::vector<std::string> expected = a.texts;
    std::sort(expected.begin(), expected.end(), folded_less);
    for (std::uint16_t e = 0; e < kCount; ++e) {
        a.slot(0x90, e);
        const qz::HostString s = qz::QZHUGESTRINGFETCH(a.env.lib, a.record);
        const std::string text = a.env.host.text(s);
        a.env.host.release(s);
        if (folded_before(text, expected[e]) || folded_before(expected[e], text)) {
            state.SkipWithError("not the order the peer leaves");
            break;
        }
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kCount));
}

void BM_HugeStringSort__StdSort(benchmark::State& state) {
    const std::vector<std::string> texts = random_texts();
    std::vector<std::string> work;
    qz::bench::time_rounds(
        state, [&](std::size_t round) { qz::bench::shuffle_for_round(texts, work, round); },
        [&](std::size_t) { std::sort(work.begin(), work.end(), folded_less); });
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

void BM_HugeStringStore__VectorAssign(benchmark::State& state) {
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

void BM_HugeStringFetch__CopyOut(benchmark::State& state) {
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
BENCHMARK(BM_HugeStringSort__StdSort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeStringStore)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeStringStore__VectorAssign)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeStringFetch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HugeStringFetch__CopyOut)->Unit(benchmark::kMicrosecond);

}  // namespace
