// QZSORTARRAYVB against std::sort of the same keys in a plain array. The
// caller's range must lie within one 64 KB segment, so a range holds at most
// 64,000 bytes here: 32,000 Integers, 16,000 Longs or 8,000 8-byte byte
// strings. Each round sorts the keys in a fresh order, the same on both
// sides; the order the library leaves is checked once against std::sort's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "bench/pairs.h"
#include "platform/machine_config.h"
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
    CallerArray(std::size_t bytes, std::size_t element_size, std::int16_t key_type) : bytes(bytes) {
        array = env.host.alloc_huge(0x10000);
        record = env.host.alloc_data(190);
        qz::mem::AddressSpace& m = env.machine.memory();
        m.write_u16(record.plus(0x90), 0);
        m.write_u16(record.plus(0x54), static_cast<std::uint16_t>(bytes / element_size - 1));
        m.write_u16(record.plus(0x78), static_cast<std::uint16_t>(element_size));
        m.write_u16(record.plus(0x94), static_cast<std::uint16_t>(key_type));
        m.write_u16(record.plus(0x24), 0);
        target = m.span(array, static_cast<std::uint32_t>(bytes));
    }
    template <typename T>
    void load(const std::vector<T>& keys) { std::memcpy(target.data(), keys.data(), bytes); }
    template <typename T>
    std::vector<T> contents() const {
        std::vector<T> out(bytes / sizeof(T));
        std::memcpy(out.data(), target.data(), bytes);
        return out;
    }

    qz::testing::Environment env;
    std::size_t bytes;
    qz::FarPtr array;
    qz::FarPtr record;
    std::span<std::uint8_t> target;
};

// The library's side: each round sorts the keys in a fresh order; once, out
// of the timing, its order is checked against the peer's.
template <typename T, typename Less>
void run_library_sort(benchmark::State& state, const std::vector<T>& keys, std::int16_t key_type, Less less) {
    CallerArray a(keys.size() * sizeof(T), sizeof(T), key_type);
    std::vector<T> input;
    qz::bench::time_rounds(
        state,
        [&](std::size_t round) {
            qz::bench::shuffle_for_round(keys, input, round);
            a.load(input);
        },
        [&](std::size_t) {
            if (qz::QZSORTARRAYVB(a.env.lib, a.array, a.record) != 0) state.SkipWithError("sort failed");
        });
    qz::bench::shuffle_for_round(keys, input, 1u << 20);
    a.load(input);
    if (qz::QZSORTARRAYVB(a.env.lib, a.array, a.record) != 0) state.SkipWithError("sort failed");
    std::sort(input.begin(), input.end(), less);
    if (a.contents<T>() != input) state.SkipWithError("not the order the peer leaves");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

template <typename T, typename Less>
void run_std_sort(benchmark::State& state, const std::vector<T>& keys, Less less, double aim) {
    std::vector<T> work;
    qz::bench::time_rounds(
        state, [&](std::size_t round) { qz::bench::shuffle_for_round(keys, work, round); },
        [&](std::size_t) { std::sort(work.begin(), work.end(), less); });
    if (aim > 0) qz::bench::set_aim(state, aim);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys.size()));
}

constexpr std::size_t kIntegers = 32000;
constexpr std::size_t kLongs = 16000;
constexpr std::size_t kByteStrings = 8000;

// Eight bytes as one big-endian number: the peer's order of byte strings
// (a lambda, so that std::sort inlines it).
constexpr auto bytes_before = [](const Bytes8& a, const Bytes8& b) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data(), 8);
    std::memcpy(&y, b.data(), 8);
    return __builtin_bswap64(x) < __builtin_bswap64(y);
};

void BM_SortArrayVBInteger(benchmark::State& state) {
    run_library_sort(state, random_keys<std::int16_t>(kIntegers), 0, std::less<>{});
}
void BM_SortArrayVBInteger__StdSort(benchmark::State& state) {
    run_std_sort(state, random_keys<std::int16_t>(kIntegers), std::less<>{}, 0);
}
void BM_SortArrayVBLong(benchmark::State& state) {
    run_library_sort(state, random_keys<std::int32_t>(kLongs), 0, std::less<>{});
}
void BM_SortArrayVBLong__StdSort(benchmark::State& state) {
    run_std_sort(state, random_keys<std::int32_t>(kLongs), std::less<>{}, 0);
}
// Byte strings of 8 bytes, exact case.
void BM_SortArrayVBBytes8(benchmark::State& state) {
    run_library_sort(state, random_byte_keys(kByteStrings), 2, bytes_before);
}
void BM_SortArrayVBBytes8__StdSortBigEndian64(benchmark::State& state) {
    run_std_sort(state, random_byte_keys(kByteStrings), bytes_before, 1.5);
}

BENCHMARK(BM_SortArrayVBInteger)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortArrayVBInteger__StdSort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortArrayVBLong)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortArrayVBLong__StdSort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortArrayVBBytes8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SortArrayVBBytes8__StdSortBigEndian64)->Unit(benchmark::kMicrosecond);

}  // namespace
