// One name looked up through QZFILEEXISTS against stat of its native name, in
// directories of 1,000, 10,000 and 30,000 empty files:
// - warm (the program has met every file once): a lower-case native file
//   named as a DOS program writes it (upper case) and as the host spells
//   it, a file a DOS program made (upper case on the host), a missing name;
// - cold (a fresh drive map and library per iteration, so nothing is cached
//   in the process; the kernel's caches are warm): 100 lookups in turn;
// - the read of a whole listing against readdir of the same directory.
// Each lookup asks for the next name in turn, so none repeats the one
// before; the peer stats the same native names in the same order.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/pairs.h"
#include "platform/dos/name_cache.h"
#include "platform/machine_config.h"
#include "tests/support/fixture.h"

namespace {

constexpr int kColdLookups = 100;

enum class NativeCase { lower, upper };

std::string file_name(int i, NativeCase spelling) {
    char name[24];
    std::snprintf(name, sizeof name, spelling == NativeCase::lower ? "f%07d.txt" : "F%07d.TXT", i);
    return name;
}

// A directory of `count` empty files named in one case, made once per run
// and left alone for a moment, so that it is as settled as any directory a
// program works in.
struct BigDirectory {
    qz::testing::TempDir dir;
    int count;
    NativeCase spelling;
    BigDirectory(int files, NativeCase native_case) : count(files), spelling(native_case) {
        for (int i = 0; i < count; ++i) {
            const int fd = ::open((dir / file_name(i, spelling)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::string native_path(int i) const { return (dir / file_name(i, spelling)).string(); }
};

BigDirectory& big_directory(int count, NativeCase spelling) {
    static std::map<std::pair<int, NativeCase>, std::unique_ptr<BigDirectory>> made;
    auto& slot = made[{count, spelling}];
    if (!slot) slot = std::make_unique<BigDirectory>(count, spelling);
    return *slot;
}

// How a lookup spells the name of file i.
enum class Asked { dos_spelling, native_spelling, missing };

std::string dos_path(const BigDirectory& big, int i, Asked asked) {
    std::string name = file_name(i, big.spelling);
    if (asked == Asked::missing) name[0] = static_cast<char>(name[0] + 1);  // g0000042.txt: not there
    if (asked != Asked::native_spelling)
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "C:\\" + name;
}

// QZFILEEXISTS through the library as a program calls it.
struct Caller {
    qz::testing::Environment env;
    qz::FarPtr text;
    explicit Caller(const BigDirectory& big)
        : env(qz::testing::config_with_drive_c(big.dir)), text(env.host.alloc_data(32)) {}
    bool exists(const std::string& path) {
        env.machine.memory().write(text, {reinterpret_cast<const std::uint8_t*>(path.c_str()), path.size() + 1});
        return qz::QZFILEEXISTS(env.lib, text) != 0;
    }
};

void check(benchmark::State& state, std::int64_t answered, std::int64_t expected) {
    if (answered != expected) state.SkipWithError("a lookup gave the wrong answer");
}

// The names asked, made before the timing.
std::vector<std::string> dos_paths(const BigDirectory& big, Asked asked) {
    std::vector<std::string> paths;
    for (int i = 0; i < big.count; ++i) paths.push_back(dos_path(big, i, asked));
    return paths;
}

std::vector<std::string> native_paths(const BigDirectory& big, bool missing) {
    std::vector<std::string> paths;
    for (int i = 0; i < big.count; ++i) {
        std::string name = file_name(i, big.spelling);
        if (missing) name[0] = static_cast<char>(name[0] + 1);
        paths.push_back((big.dir / name).string());
    }
    return paths;
}

// Warm: one untimed pass over every file first, in the way asked, so the
// kernel's name cache and the layer's caches hold what a loop after the
// first finds there.
void warm_lookups(benchmark::State& state, NativeCase spelling, Asked asked) {
    BigDirectory& big = big_directory(static_cast<int>(state.range(0)), spelling);
    Caller caller(big);
    const std::vector<std::string> paths = dos_paths(big, asked);
    for (const auto& path : paths) caller.exists(path);
    std::size_t next = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        found += caller.exists(paths[next]);
        next = (next + 1) % paths.size();
    }
    check(state, found, asked == Asked::missing ? 0 : state.iterations());
}

void warm_stats(benchmark::State& state, NativeCase spelling, bool missing, double aim) {
    qz::bench::set_aim(state, aim);
    BigDirectory& big = big_directory(static_cast<int>(state.range(0)), spelling);
    const std::vector<std::string> paths = native_paths(big, missing);
    struct stat info;
    for (const auto& path : paths) stat(path.c_str(), &info);
    std::size_t next = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        found += stat(paths[next].c_str(), &info) == 0;
        next = (next + 1) % paths.size();
    }
    check(state, found, missing ? 0 : state.iterations());
}

void BM_ExistsDosSpelling(benchmark::State& state) { warm_lookups(state, NativeCase::lower, Asked::dos_spelling); }
void BM_ExistsDosSpelling__Stat(benchmark::State& state) { warm_stats(state, NativeCase::lower, false, 1.3); }
void BM_ExistsHostSpelling(benchmark::State& state) { warm_lookups(state, NativeCase::lower, Asked::native_spelling); }
void BM_ExistsHostSpelling__Stat(benchmark::State& state) { warm_stats(state, NativeCase::lower, false, 1.3); }
void BM_ExistsDosMade(benchmark::State& state) { warm_lookups(state, NativeCase::upper, Asked::dos_spelling); }
void BM_ExistsDosMade__Stat(benchmark::State& state) { warm_stats(state, NativeCase::upper, false, 1.3); }
void BM_ExistsMissing(benchmark::State& state) { warm_lookups(state, NativeCase::lower, Asked::missing); }
void BM_ExistsMissing__Stat(benchmark::State& state) { warm_stats(state, NativeCase::lower, true, 2.0); }

#define QZ_SIZES ->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_ExistsDosSpelling) QZ_SIZES;
BENCHMARK(BM_ExistsDosSpelling__Stat) QZ_SIZES;
BENCHMARK(BM_ExistsHostSpelling) QZ_SIZES;
BENCHMARK(BM_ExistsHostSpelling__Stat) QZ_SIZES;
BENCHMARK(BM_ExistsDosMade) QZ_SIZES;
BENCHMARK(BM_ExistsDosMade__Stat) QZ_SIZES;
BENCHMARK(BM_ExistsMissing) QZ_SIZES;
BENCHMARK(BM_ExistsMissing__Stat) QZ_SIZES;

// Cold: each iteration makes a fresh drive map and library (untimed) and
// times 100 lookups of the next names in turn.
void cold_lookups(benchmark::State& state, NativeCase spelling, Asked asked, std::optional<double> aim = std::nullopt) {
    if (aim) qz::bench::set_aim(state, *aim);
    BigDirectory& big = big_directory(static_cast<int>(state.range(0)), spelling);
    const std::vector<std::string> paths = dos_paths(big, asked);
    std::size_t next = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto caller = std::make_unique<Caller>(big);
        state.ResumeTiming();
        for (int i = 0; i < kColdLookups; ++i) {
            found += caller->exists(paths[next]);
            next = (next + 1) % paths.size();
        }
        state.PauseTiming();
        caller.reset();
        state.ResumeTiming();
    }
    check(state, found, state.iterations() * kColdLookups);
}

void cold_stats(benchmark::State& state, NativeCase spelling, std::optional<double> aim) {
    if (aim) qz::bench::set_aim(state, *aim);
    BigDirectory& big = big_directory(static_cast<int>(state.range(0)), spelling);
    const std::vector<std::string> paths = native_paths(big, false);
    std::size_t next = 0;
    std::int64_t found = 0;
    struct stat info;
    for (auto _ : state) {
        // The same pauses as the library's side, so both pay for them alike.
        state.PauseTiming();
        state.ResumeTiming();
        for (int i = 0; i < kColdLookups; ++i) {
            found += stat(paths[next].c_str(), &info) == 0;
            next = (next + 1) % paths.size();
        }
        state.PauseTiming();
        state.ResumeTiming();
    }
    check(state, found, state.iterations() * kColdLookups);
}

// Lower-case native files named in DOS spelling, against stat, against the
// same files named as the host spells them, and against as many lookups of
// files whose native names are spelled exactly as asked (upper case on the
// host): aims on stat and on the exactly spelled lookups.
void BM_ColdExistsDosSpelling(benchmark::State& state) { cold_lookups(state, NativeCase::lower, Asked::dos_spelling); }
void BM_ColdExistsDosSpelling__Stat(benchmark::State& state) { cold_stats(state, NativeCase::lower, 1.5); }
void BM_ColdExistsDosSpelling__HostSpelling(benchmark::State& state) {
    cold_lookups(state, NativeCase::lower, Asked::native_spelling);
}
void BM_ColdExistsDosSpelling__ExactSpelling(benchmark::State& state) {
    cold_lookups(state, NativeCase::upper, Asked::dos_spelling, 1.5);
}
void BM_ColdExistsDosMade(benchmark::State& state) { cold_lookups(state, NativeCase::upper, Asked::dos_spelling); }
void BM_ColdExistsDosMade__Stat(benchmark::State& state) { cold_stats(state, NativeCase::upper, 1.5); }

BENCHMARK(BM_ColdExistsDosSpelling) QZ_SIZES;
BENCHMARK(BM_ColdExistsDosSpelling__Stat) QZ_SIZES;
BENCHMARK(BM_ColdExistsDosSpelling__HostSpelling) QZ_SIZES;
BENCHMARK(BM_ColdExistsDosSpelling__ExactSpelling) QZ_SIZES;
BENCHMARK(BM_ColdExistsDosMade) QZ_SIZES;
BENCHMARK(BM_ColdExistsDosMade__Stat) QZ_SIZES;

// A whole listing read by a fresh cache (short names, aliases and the three
// indexes) against readdir of the same names into strings.
void BM_ListingRead(benchmark::State& state) {
    BigDirectory& big = big_directory(static_cast<int>(state.range(0)), NativeCase::lower);
    const std::string dir = big.dir.path().string();
    std::int64_t listed = 0;
    for (auto _ : state) {
        qz::dos::NameCache cache;
        listed += static_cast<std::int64_t>(cache.listing(dir)->entries().size());
    }
    check(state, listed, state.iterations() * big.count);
}

void BM_ListingRead__Readdir(benchmark::State& state) {
    BigDirectory& big = big_directory(static_cast<int>(state.range(0)), NativeCase::lower);
    std::int64_t listed = 0;
    for (auto _ : state) {
        std::vector<std::string> names;
        DIR* dir = opendir(big.dir.path().c_str());
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        closedir(dir);
        listed += static_cast<std::int64_t>(names.size());
        benchmark::DoNotOptimize(names.data());
    }
    check(state, listed, state.iterations() * big.count);
}

#define QZ_LISTING_SIZES ->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_ListingRead) QZ_LISTING_SIZES;
BENCHMARK(BM_ListingRead__Readdir) QZ_LISTING_SIZES;

}  // namespace
