// Reading a 100 MB file in 8192-byte pieces: DOS reads (service 3Fh) into
// emulated memory against plain read(2) calls of the same size into a host
// buffer, in one run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/pairs.h"
#include "platform/dos/posix_dos.h"
#include "platform/machine.h"
#include "platform/machine_config.h"
#include "tests/support/fixture.h"

namespace {

constexpr std::size_t kFileSize = 100u << 20;
constexpr std::size_t kPiece = 8192;

// The file, made once per run and removed at the end.
struct BigFile {
    qz::testing::TempDir dir;
    std::string native_path = (dir / "BIG.DAT").string();
    BigFile() {
        std::vector<char> chunk(1 << 20);
        for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131);
        const int fd = ::open(native_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (std::size_t done = 0; done < kFileSize; done += chunk.size())
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) break;
        ::close(fd);
    }
};

BigFile& big_file() {
    static BigFile file;
    return file;
}

void BM_DosRead8K(benchmark::State& state) {
    qz::MachineConfig config;
    qz::dos::DriveMap drives;
    drives.map(2, qz::dos::DriveConfig{big_file().dir.path().string(), "", false, {}});
    drives.select_drive(2);
    config.dos.drives = drives;
    config.dos.start_in_host_cwd = false;
    qz::Machine machine(config);
    qz::dos::Dos& dos = machine.dos();
    const auto buffer = qz::FarPtr(machine.memory().map_block(kPiece), 0);
    const auto handle = dos.open("C:\\BIG.DAT", qz::dos::kAccessRead).value;
    std::size_t total = 0;
    for (auto _ : state) {
        if (!dos.seek(handle, 0, qz::dos::kSeekFromStart).ok()) state.SkipWithError("seek failed");
        for (;;) {
            // The caller's area resolved to a checked span, as the library does.
            const auto got = dos.read(handle, machine.memory().span(buffer, kPiece));
            if (got.value == 0) break;
            total += got.value;
        }
    }
    (void)dos.close(handle);  // only read
    if (total != static_cast<std::size_t>(state.iterations()) * kFileSize) state.SkipWithError("short read");
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}
BENCHMARK(BM_DosRead8K)->Unit(benchmark::kMillisecond);

void BM_DosRead8K__HostRead(benchmark::State& state) {
    std::vector<char> buffer(kPiece);
    const int fd = ::open(big_file().native_path.c_str(), O_RDONLY);
    std::size_t total = 0;
    for (auto _ : state) {
        ::lseek(fd, 0, SEEK_SET);
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got <= 0) break;
            total += static_cast<std::size_t>(got);
        }
    }
    ::close(fd);
    if (total != static_cast<std::size_t>(state.iterations()) * kFileSize) state.SkipWithError("short read");
    qz::bench::set_aim(state, 1.1);
    state.SetBytesProcessed(static_cast<std::int64_t>(total));
}
BENCHMARK(BM_DosRead8K__HostRead)->Unit(benchmark::kMillisecond);

}  // namespace
