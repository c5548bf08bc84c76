// QZSORTARRAYVB against std::sort of the same keys in a plain array. The
// caller's range must lie within one 64 KB segment, so a range holds at most
// 64,000 bytes here: 32,000 Integers, 16,000 Longs or 8,000 8-byte byte
// strings. Each iteration copies the unsorted keys back in (both sides), so
// every sort sees the same random input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "tests/support/fixture.h"

namespace {

template <typename T>
std::vector<T> random_keys(std::size_t count) {
    std::mt19937_64 rng(42);
    std::vector<T> keys(count);
    for (T& k : keys) k = static_cast<T>(rng());
    return keys;
}

using Bytes8 = std::array<std::uint8_t, 8>;

std::vector<Bytes8> random_byte_keys(std::size_t count) {
    std::mt19937 rng(42);
    std::vector<Bytes8> keys(count);
    for (Bytes8& k : keys)
        for (std::uint8_t& b : k) b = static_cast<std::uint8_t>('A' + rng() % 52);
    return keys;
}

// The caller's array in emulated memory and a parameter record describing it.
struct CallerArray {
    template <typename T>
    CallerArray(const std::vector<T>& keys, std::int16_t key_type) : bytes(keys.size() * sizeof(T)) {
        unsorted.assign(reinterpret_cast<const std::uint8_t*>(keys.data()),
                        reinterpret_cast<const std::uint8_t*>(keys.data()) + bytes);
        array = env.host.alloc_huge(0x10000);
        record = env.host.alloc_data(190);
        qz::mem::AddressSpace& m = env.machine.memory();
        m.write_u16(record.plus(0x90), 0);
        m.write_u16(record.plus(0x54), static_cast<std::uint16_t>(keys.size() - 1));
        m.write_u16(record.plus(0x78), sizeof(T));
        m.write_u16(record.plus(0x94), static_cast<std::uint16_t>(key_type));
        m.write_u16(record.plus(0x24), 0);
        target = m.span(array, static_cast<std::uint32_t>(bytes));
    }
    void reset() { std::memcpy(target.data(), unsorted.data(), bytes); }

    qz::testing::Environment env;
    std::size_t bytes;
    std::vector<std::uint8_t> unsorted;
    qz::FarPtr array;
    qz::FarPtr record;
    std::span<std::uint8_t> target;
};

void run_library_sort(benchmark::State& state, CallerArray& a, std::size_t count) {
    for (auto _ : state) {
        a.reset();
        const std::int16_t result = qz::QZSORTARRAYVB(a.env.lib, a.array, a.record);
        if (result != 0) state.SkipWithError("sort failed");
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

template <typename T, typename Less>
void run_std_sort(benchmark::State& state, const std::vector<T>& keys, Less less) {
    std::vector<T> work(keys.size());
    for (auto _ : state) {
        std::memcpy(work.data(), keys.data(), keys.size() * sizeof(T));
        std::sort(work.begin(), work.end(), less);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

constexpr std::size_t kIntegers = 32000;
constexpr std::size_t kLongs = 16000;
constexpr std::size_t kByteStrings = 8000;

void BM_SortArrayVB_Integer(benchmark::State& state) {
    CallerArray a(random_keys<std::int16_t>(kIntegers), 0);
    run_library_sort(state, a, kIntegers);
}
void BM_StdSort_Integer(benchmark::State& state) {
    run_std_sort(state, random_keys<std::int16_t>(kIntegers), std::less<>{});
}

void BM_SortArrayVB_Long(benchmark::State& state) {
    CallerArray a(random_keys<std::int32_t>(kLongs), 0);
    run_library_sort(state, a, kLongs);
}
void BM_StdSort_Long(benchmark::State& state) { run_std_sort(state, random_keys<std::int32_t>(kLongs), std::less<>{}); }

void BM_SortArrayVB_ByteString8(benchmark::State& state) {
    CallerArray a(random_byte_keys(kByteStrings), 2);
    run_library_sort(state, a, kByteStrings);
}
void BM_StdSort_ByteString8(benchmark::State& state) {
    run_std_sort(state, random_byte_keys(kByteStrings),
                 [](const Bytes8& a, const Bytes8& b) { return std::memcmp(a.data(), b.data(), 8) < 0; });
}

BENCHMARK(BM_SortArrayVB_Integer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSort_Integer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortArrayVB_Long)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSort_Long)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortArrayVB_ByteString8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdSort_ByteString8)->Unit(benchmark::kMicrosecond);

}  // namespace
