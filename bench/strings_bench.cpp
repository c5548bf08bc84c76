// Substring search over a 60,000-byte text whose only occurrence of a
// 10-byte needle is at its very end: QZFWDINSTRS against memmem, and
// QZFWDINSTRNS (letters folded) against std::search with a folding
// predicate and against strcasestr. The needle begins and ends with a letter that is frequent in
// the text, so first-byte candidates are many.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <strings.h>
#include <string>

#include "bench/pairs.h"
#include "platform/machine_config.h"
#include "tests/support/fixture.h"

namespace {

constexpr std::size_t kTextSize = 60000;
const std::string kNeedle = "exercitat!";

std::string haystack() {
    const std::string words =
        "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et "
        "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip "
        "ex ea commodo consequat. ";
    std::string t;
    while (t.size() < kTextSize) t += words;
    t.resize(kTextSize - kNeedle.size());
    return t + kNeedle;
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

struct SearchFixture {
    SearchFixture() : text(haystack()) {
        text_handle = env.host.new_string(text);
        exact_needle = env.host.new_string(kNeedle);
        folded_needle = env.host.new_string(upper(kNeedle));
    }
    qz::testing::Environment env;
    std::string text;
    qz::HostString text_handle, exact_needle, folded_needle;
};

void report(benchmark::State& state, std::int64_t found) {
    if (found != static_cast<std::int64_t>(kTextSize - kNeedle.size() + 1)) state.SkipWithError("wrong position");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kTextSize));
}

void BM_FwdInStrS__Memmem(benchmark::State& state) {
    SearchFixture f;
    std::int64_t found = 0;
    for (auto _ : state) {
        const void* hit = memmem(f.text.data(), f.text.size(), kNeedle.data(), kNeedle.size());
        benchmark::DoNotOptimize(hit);
        found = static_cast<const char*>(hit) - f.text.data() + 1;
    }
    report(state, found);
    qz::bench::set_aim(state, 1.5);
}
BENCHMARK(BM_FwdInStrS__Memmem);

void BM_FwdInStrS(benchmark::State& state) {
    SearchFixture f;
    std::int64_t found = 0;
    for (auto _ : state) {
        const std::int16_t r = qz::QZFWDINSTRS(f.env.lib, 1, f.text_handle, f.exact_needle);
        benchmark::DoNotOptimize(r);
        found = static_cast<std::uint16_t>(r);
    }
    report(state, found);
}
BENCHMARK(BM_FwdInStrS);

void BM_FwdInStrNS__StdSearchFolded(benchmark::State& state) {
    SearchFixture f;
    const std::string needle = upper(kNeedle);
    auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; };
    std::int64_t found = 0;
    for (auto _ : state) {
        const auto hit = std::search(f.text.begin(), f.text.end(), needle.begin(), needle.end(),
                                     [&](char a, char b) { return fold(a) == fold(b); });
        benchmark::DoNotOptimize(hit);
        found = hit - f.text.begin() + 1;
    }
    report(state, found);
}
BENCHMARK(BM_FwdInStrNS__StdSearchFolded);

// The C library's own case-folding search (the "C" locale folds A-Z only),
// the peer that sets the aim; the folding std::search is for comparison.
void BM_FwdInStrNS__Strcasestr(benchmark::State& state) {
    SearchFixture f;
    const std::string needle = upper(kNeedle);
    std::int64_t found = 0;
    for (auto _ : state) {
        const char* hit = strcasestr(f.text.c_str(), needle.c_str());
        benchmark::DoNotOptimize(hit);
        found = hit == nullptr ? 0 : hit - f.text.c_str() + 1;
    }
    report(state, found);
    qz::bench::set_aim(state, 1.0);
}
BENCHMARK(BM_FwdInStrNS__Strcasestr);

void BM_FwdInStrNS(benchmark::State& state) {
    SearchFixture f;
    std::int64_t found = 0;
    for (auto _ : state) {
        const std::int16_t r = qz::QZFWDINSTRNS(f.env.lib, 1, f.text_handle, f.folded_needle);
        benchmark::DoNotOptimize(r);
        found = static_cast<std::uint16_t>(r);
    }
    report(state, found);
}
BENCHMARK(BM_FwdInStrNS);

}  // namespace
