// What the benchmark pairs share (bench/README.md gives the convention):
// the aim a peer sets for the library's side, and the fresh input of each
// round, the same for both sides of a pair.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <random>
#include <vector>

namespace qz::bench {

// The most the library's side may take, as a multiple of this peer's
// time; tools/bench.sh reads it from the peer's counters.
inline void set_aim(benchmark::State& state, double aim) { state.counters["aim"] = aim; }

// The input of round `round`: the pristine values in an order of that
// round's own, so that no round sorts what an earlier one sorted and both
// sides of a pair see the same sequence of inputs.
template <typename T>
void shuffle_for_round(const std::vector<T>& pristine, std::vector<T>& work, std::size_t round) {
    work = pristine;
    std::mt19937_64 rng(0x51ed5eedu + round);
    std::shuffle(work.begin(), work.end(), rng);
}

// Runs `sort_round(round)` once per iteration, timed, after `prepare(round)`
// untimed; gives the wall time of each round in seconds.
template <typename Prepare, typename Sort>
std::vector<double> time_rounds(benchmark::State& state, Prepare&& prepare, Sort&& sort_round) {
    std::vector<double> seconds;
    std::size_t round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        prepare(round);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        sort_round(round);
        benchmark::ClobberMemory();
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ++round;
    }
    return seconds;
}

// The slowest round against the median round, as the counter worst_round,
// with the most it may be (tools/bench.sh marks it met or not).
inline void set_round_spread(benchmark::State& state, std::vector<double> seconds, double aim) {
    if (seconds.empty()) return;
    std::sort(seconds.begin(), seconds.end());
    const std::size_t n = seconds.size();
    const double median = n % 2 ? seconds[n / 2] : (seconds[n / 2 - 1] + seconds[n / 2]) / 2;
    state.counters["worst_round"] = seconds.back() / median;
    state.counters["worst_round_aim"] = aim;
}

}  // namespace qz::bench
