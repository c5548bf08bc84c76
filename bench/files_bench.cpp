// Copying and expanding files against the host's own ways of doing the same:
//   QZLZEXPAND of a 10 MB SZDD file      vs libmspack's decompressor on its own buffered (stdio) I/O
//   QZCOPYFILE of a 100 MB file          vs a copy_file_range loop in this process
//   `qzutil call QZCOPYFILE` as a process vs `cp` as a process
// Each iteration writes a fresh destination (the old one is removed outside
// the timing); both sides of a pair read the same source, warm in the page
// cache, and the output of each side is checked once.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <mspack.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/memory/address_space.h"
#include "qzutil/exports.h"
#include "bench/pairs.h"
#include "tests/support/fixture.h"
#include "tests/support/szdd.h"

namespace {

using qz::FarPtr;

constexpr std::size_t kCopySize = 100u << 20;
constexpr std::size_t kExpandedSize = 10u << 20;

void write_file(const std::filesystem::path& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The files, made once, and a library whose C: drive holds them.
struct Setup {
    Setup() {
        expanded = qz::testing::setup_like_data(kExpandedSize);
        // The compressed file by Debian's mscompress where it is installed
        // (the encoder of the tests is slow on 10 MB).
        write_file(dir.path() / "SETUP.BIN", expanded);
        const std::string bin = (dir.path() / "SETUP.BIN").string();
        if (std::system(("mscompress '" + bin + "' > /dev/null 2>&1").c_str()) == 0 &&
            std::filesystem::exists(bin + "_"))
            std::filesystem::rename(bin + "_", dir.path() / "SETUP.BI_");
        else
            write_file(dir.path() / "SETUP.BI_", qz::testing::compressed(expanded));
        std::filesystem::remove(dir.path() / "SETUP.BIN");

        std::string big(kCopySize, '\0');
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 2654435761u >> 13);
        write_file(dir.path() / "BIG.DAT", big);

        env = std::make_unique<qz::testing::Environment>(qz::testing::config_with_drive_c(dir));
    }
    FarPtr bstr(std::string_view text) {
        const FarPtr at = env->host.alloc_data(static_cast<std::uint16_t>(text.size() + 1));
        env->machine.memory().write(at, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        return at;
    }
    std::string host(std::string_view name) const { return (dir.path() / name).string(); }

    qz::testing::TempDir dir;
    std::string expanded;
    std::unique_ptr<qz::testing::Environment> env;
};

Setup& setup() {
    static Setup s;
    return s;
}

// Removes the destination of the last iteration, outside the timing.
void fresh_destination(benchmark::State& state, const std::string& path) {
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
}

bool same_as_source(const std::string& path, const std::string& source) {
    struct stat a, b;
    return ::stat(path.c_str(), &a) == 0 && ::stat(source.c_str(), &b) == 0 && a.st_size == b.st_size &&
           read_file(path) == read_file(source);
}

// --- expansion ---

void BM_LzExpand(benchmark::State& state) {
    Setup& s = setup();
    const FarPtr from = s.bstr("C:\\SETUP.BI_");
    const FarPtr to = s.bstr("C:\\SETUP.BIN");
    for (auto _ : state) {
        fresh_destination(state, s.host("SETUP.BIN"));
        if (qz::QZLZEXPAND(s.env->lib, from, to, 0) != static_cast<std::int32_t>(kExpandedSize))
            state.SkipWithError("expansion failed");
    }
    if (read_file(s.host("SETUP.BIN")) != s.expanded) state.SkipWithError("wrong output");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kExpandedSize));
}

void BM_LzExpand__MspackStdio(benchmark::State& state) {
    qz::bench::set_aim(state, 1.2);
    Setup& s = setup();
    msszdd_decompressor* szdd = mspack_create_szdd_decompressor(nullptr);  // its own stdio I/O
    const std::string from = s.host("SETUP.BI_");
    const std::string to = s.host("PEER.BIN");
    for (auto _ : state) {
        fresh_destination(state, to);
        msszddd_header* header = szdd->open(szdd, from.c_str());
        if (header == nullptr || szdd->extract(szdd, header, to.c_str()) != MSPACK_ERR_OK)
            state.SkipWithError("expansion failed");
        if (header != nullptr) szdd->close(szdd, header);
    }
    mspack_destroy_szdd_decompressor(szdd);
    if (read_file(to) != s.expanded) state.SkipWithError("wrong output");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kExpandedSize));
}

// --- copies in this process ---

void BM_CopyFile(benchmark::State& state) {
    Setup& s = setup();
    const FarPtr from = s.bstr("C:\\BIG.DAT");
    const FarPtr to = s.bstr("C:\\COPY.DAT");
    for (auto _ : state) {
        fresh_destination(state, s.host("COPY.DAT"));
        if (qz::QZCOPYFILE(s.env->lib, from, to) != 0) state.SkipWithError("copy failed");
    }
    if (!same_as_source(s.host("COPY.DAT"), s.host("BIG.DAT"))) state.SkipWithError("wrong copy");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopySize));
}

// The same work as the export: open both, move the bytes, give the copy
// the source's time, close.
void BM_CopyFile__CopyFileRange(benchmark::State& state) {
    qz::bench::set_aim(state, 1.2);
    Setup& s = setup();
    const std::string from = s.host("BIG.DAT");
    const std::string to = s.host("PEER.DAT");
    for (auto _ : state) {
        fresh_destination(state, to);
        const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        for (;;) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1u << 30, 0);
            if (n < 0) state.SkipWithError("copy failed");
            if (n <= 0) break;
        }
        struct stat info;
        ::fstat(in, &info);
        const struct timespec times[2] = {{0, UTIME_OMIT}, info.st_mtim};
        ::futimens(out, times);
        ::close(in);
        ::close(out);
    }
    if (!same_as_source(to, from)) state.SkipWithError("wrong copy");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopySize));
}

// --- copies as whole processes ---

std::string tool_path() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "qzutil").string();
}

void run(benchmark::State& state, const std::string& command) {
    if (std::system(command.c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

void BM_CopyFileProcess(benchmark::State& state) {
    Setup& s = setup();
    const std::string command = "QZUTIL_DRIVE_C='" + s.dir.path().string() + "' '" + tool_path() +
                                "' call 'QZCOPYFILE(r\"C:\\BIG.DAT\", r\"C:\\COPY.DAT\")' > /dev/null";
    for (auto _ : state) {
        fresh_destination(state, s.host("COPY.DAT"));
        run(state, command);
    }
    if (!same_as_source(s.host("COPY.DAT"), s.host("BIG.DAT"))) state.SkipWithError("wrong copy");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopySize));
}

void BM_CopyFileProcess__Cp(benchmark::State& state) {
    qz::bench::set_aim(state, 1.1);
    Setup& s = setup();
    const std::string command = "cp --preserve=timestamps '" + s.host("BIG.DAT") + "' '" + s.host("PEER.DAT") + "'";
    for (auto _ : state) {
        fresh_destination(state, s.host("PEER.DAT"));
        run(state, command);
    }
    if (!same_as_source(s.host("PEER.DAT"), s.host("BIG.DAT"))) state.SkipWithError("wrong copy");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kCopySize));
}

}  // namespace

BENCHMARK(BM_LzExpand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LzExpand__MspackStdio)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFile__CopyFileRange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFileProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFileProcess__Cp)->Unit(benchmark::kMillisecond)->UseRealTime();
