// Lookups and listings in large directories, against the host calls that do
// the same work, in one run:
// - QZFILEEXISTS of an 8.3 name whose native entry is in lower case, spelled
//   as a DOS program does (upper case), in directories of 1,000, 10,000 and
//   30,000 such files, against stat of the host's name of the same file;
//   and the same for names that no file has;
// - a find-first/find-next listing of 10,000 files through the DOS layer
//   against readdir and fstatat of the same directory.
// Each iteration asks for the next name in turn, so no lookup repeats the
// one before.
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
#include <string>
#include <thread>

#include "platform/dos/posix_dos.h"
#include "platform/machine.h"
#include "bench/pairs.h"
#include "platform/machine_config.h"
#include "tests/support/fixture.h"

namespace {

std::string file_name(int i) {
    char name[24];
    std::snprintf(name, sizeof name, "f%07d.txt", i);
    return name;
}

// A directory of `count` lower-case files, made once per run and left alone
// for a moment, so that it is as settled as any directory a program works in.
struct BigDirectory {
    qz::testing::TempDir dir;
    int count;
    explicit BigDirectory(int files) : count(files) {
        for (int i = 0; i < count; ++i) {
            const int fd = ::open((dir / file_name(i)).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) ::close(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
};

BigDirectory& big_directory(int count) {
    static std::map<int, std::unique_ptr<BigDirectory>> made;
    auto& slot = made[count];
    if (!slot) slot = std::make_unique<BigDirectory>(count);
    return *slot;
}

// The names looked up: those of the files, or as many that no file has.
enum class Names { existing, missing };

int name_number(const BigDirectory& big, int i, Names names) {
    return names == Names::existing ? i : big.count + i;
}

// QZFILEEXISTS of every name in turn, in upper case as a DOS program writes it.
void file_exists(benchmark::State& state, Names names) {
    BigDirectory& big = big_directory(static_cast<int>(state.range(0)));
    qz::testing::Environment env(qz::testing::config_with_drive_c(big.dir));
    const qz::FarPtr path = env.host.alloc_data(32);
    auto exists = [&](int i, bool upper) {
        std::string text = "C:\\" + file_name(i);
        if (upper)
            for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        env.machine.memory().write(path, {reinterpret_cast<const std::uint8_t*>(text.c_str()), text.size() + 1});
        return qz::QZFILEEXISTS(env.lib, path) != 0;
    };
    // One untimed pass over the names in the host's spelling first, as the
    // peer makes: the program has met every name once, so the kernel's name
    // cache and the layer's caches are warm, as in any loop after the first.
    for (int i = 0; i < big.count; ++i) exists(name_number(big, i, names), false);
    int next = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        found += exists(name_number(big, next, names), true);
        next = (next + 1) % big.count;
    }
    // The peer's answers: every file found, no missing one.
    if (found != (names == Names::existing ? state.iterations() : 0)) state.SkipWithError("not the answers of stat");
}

// stat of the host's name of the same file (or of the missing one).
void native_stat(benchmark::State& state, Names names) {
    BigDirectory& big = big_directory(static_cast<int>(state.range(0)));
    const std::string dir = big.dir.path().string() + "/";
    struct stat info;
    for (int i = 0; i < big.count; ++i) ::stat((dir + file_name(name_number(big, i, names))).c_str(), &info);  // warm
    int next = 0;
    std::int64_t found = 0;
    for (auto _ : state) {
        found += ::stat((dir + file_name(name_number(big, next, names))).c_str(), &info) == 0;
        next = (next + 1) % big.count;
    }
    if (found != (names == Names::existing ? state.iterations() : 0)) state.SkipWithError("wrong answers");
}

void BM_FileExists(benchmark::State& state) { file_exists(state, Names::existing); }
void BM_FileExists__Stat(benchmark::State& state) {
    qz::bench::set_aim(state, 1.3);
    native_stat(state, Names::existing);
}
void BM_FileExistsMissing(benchmark::State& state) { file_exists(state, Names::missing); }
void BM_FileExistsMissing__Stat(benchmark::State& state) {
    qz::bench::set_aim(state, 2.0);
    native_stat(state, Names::missing);
}
BENCHMARK(BM_FileExists)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileExists__Stat)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileExistsMissing)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FileExistsMissing__Stat)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMicrosecond);

constexpr int kListed = 10000;

// find first / find next of *.* through the DOS layer, every record read.
void BM_FindListing(benchmark::State& state) {
    BigDirectory& big = big_directory(kListed);
    qz::Machine machine(qz::testing::config_with_drive_c(big.dir));
    qz::dos::Dos& dos = machine.dos();
    const qz::FarPtr dta(machine.memory().map_block(64), 0);
    dos.set_dta(dta);
    std::int64_t listed = 0;
    for (auto _ : state) {
        std::uint64_t bytes = 0;
        for (auto s = dos.find_first("C:\\*.*", 0); s.ok(); s = dos.find_next()) {
            const auto record = machine.memory().span(dta, qz::dos::kFindRecordSize);
            bytes += record[qz::dos::kFindSize] + record[qz::dos::kFindName];
            ++listed;
        }
        benchmark::DoNotOptimize(bytes);
    }
    if (listed != state.iterations() * kListed) state.SkipWithError("the listing is not complete");
}
BENCHMARK(BM_FindListing)->Unit(benchmark::kMillisecond);

// readdir of the same directory and fstatat of each entry through its
// descriptor.
void BM_FindListing__ReaddirFstatat(benchmark::State& state) {
    qz::bench::set_aim(state, 1.5);
    BigDirectory& big = big_directory(kListed);
    std::int64_t listed = 0;
    for (auto _ : state) {
        std::uint64_t bytes = 0;
        DIR* dir = opendir(big.dir.path().c_str());
        while (const dirent* entry = readdir(dir)) {
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
            struct stat info;
            if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            bytes += static_cast<std::uint64_t>(info.st_size) + static_cast<unsigned char>(entry->d_name[0]);
            ++listed;
        }
        closedir(dir);
        benchmark::DoNotOptimize(bytes);
    }
    if (listed != state.iterations() * kListed) state.SkipWithError("the listing is not complete");
}
BENCHMARK(BM_FindListing__ReaddirFstatat)->Unit(benchmark::kMillisecond);

}  // namespace
