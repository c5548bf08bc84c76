// Buffered file input against the usual host ways of doing the same, on one
// 100 MB text file of 80-byte lines (78 characters and CR LF):
//   QZREADFILESTRING over the whole file    vs std::getline on an ifstream,
//                                              a new std::string per line or one reused
//   QZFILELINECOUNT                         vs a read(2) and memchr loop, and wc -l
//   QZREADBUFFER of 100 MB                  vs a read(2) loop of 65,520-byte pieces
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/pairs.h"
#include "platform/machine_config.h"
#include "platform/memory/address_space.h"
#include "tests/support/fixture.h"

namespace {

using qz::FarPtr;

constexpr std::size_t kLineLength = 80;
constexpr std::size_t kFileSize = 100u << 20;
constexpr std::size_t kLines = kFileSize / kLineLength;
constexpr std::uint32_t kPiece = 65520;
constexpr std::uint32_t kHalf = kFileSize / 2;  // the area of one QZREADBUFFER call (blocks stop at 64 MB)

// The text file, made once, and a library whose C: drive holds it.
struct Setup {
    Setup() {
        std::string line;
        for (std::size_t i = 0; i < kLineLength - 2; ++i) line += static_cast<char>('A' + i % 26);
        line += "\r\n";
        std::string block;
        for (std::size_t i = 0; i < 1024; ++i) block += line;
        std::ofstream out(dir.path() / "LINES.TXT", std::ios::binary);
        for (std::size_t written = 0; written < kFileSize; written += block.size())
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        out.close();
        native_path = (dir.path() / "LINES.TXT").string();

        qz::MachineConfig config;
        qz::dos::DriveMap map;
        map.map(2, qz::dos::DriveConfig{dir.path().string(), "", false, {}});
        map.select_drive(2);
        config.dos.drives = map;
        config.dos.start_in_host_cwd = false;
        env = std::make_unique<qz::testing::Environment>(config);
        dos_name = bstr("C:\\LINES.TXT");
        status = env->host.alloc_data(2);
        record = env->host.alloc_data(190);
        area = env->host.alloc_huge(kHalf);
    }
    FarPtr bstr(std::string_view text) {
        const FarPtr at = env->host.alloc_data(static_cast<std::uint16_t>(text.size() + 1));
        env->machine.memory().write(at, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        return at;
    }

    qz::testing::TempDir dir;
    std::string native_path;
    std::unique_ptr<qz::testing::Environment> env;
    FarPtr dos_name, status, record, area;
};

Setup& setup() {
    static Setup s;
    return s;
}

// A line as the export gives it: without its line end, CR LF or LF. The
// peers read up to each LF and drop a CR before it.
void drop_cr(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

// The bytes of every line the export reads, against the peer's lines.
bool same_lines_as_getline(Setup& s) {
    qz::Library& lib = s.env->lib;
    std::ifstream in(s.native_path, std::ios::binary);
    const std::int16_t h = qz::QZOPENREAD(lib, 0, s.dos_name);
    bool same = true;
    for (std::string expected; same;) {
        const qz::HostString line = qz::QZREADFILESTRING(lib, h, s.status);
        const bool read = lib.memory().read_i16(s.status) == 0;
        const bool peer_read = static_cast<bool>(std::getline(in, expected));
        same = read == peer_read;
        if (!read || !peer_read) break;
        drop_cr(expected);
        same = s.env->host.text(line) == expected;
        s.env->host.release(line);
    }
    qz::QZCLOSEFILEM(lib, h);
    return same;
}

void BM_ReadFileString(benchmark::State& state) {
    Setup& s = setup();
    qz::Library& lib = s.env->lib;
    std::size_t lines = 0;
    for (auto _ : state) {
        const std::int16_t h = qz::QZOPENREAD(lib, 0, s.dos_name);
        lines = 0;
        for (;;) {
            const qz::HostString line = qz::QZREADFILESTRING(lib, h, s.status);
            if (lib.memory().read_i16(s.status) != 0) break;
            s.env->host.release(line);
            ++lines;
        }
        qz::QZCLOSEFILEM(lib, h);
    }
    if (lines != kLines) state.SkipWithError("wrong line count");
    if (!same_lines_as_getline(s)) state.SkipWithError("not the lines std::getline reads");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// What the host itself spends making and releasing one String result per
// line, without any file work: the floor under BM_ReadFileString.
void BM_HostStringPerLine(benchmark::State& state) {
    Setup& s = setup();
    std::uint8_t text[kLineLength - 2] = {};
    for (auto _ : state) {
        for (std::size_t i = 0; i < kLines; ++i) s.env->host.release(s.env->lib.string_result({text, sizeof text}));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// The same work as the export: each line a new string, given up again.
void BM_ReadFileString__GetlineNewString(benchmark::State& state) {
    Setup& s = setup();
    std::size_t lines = 0;
    for (auto _ : state) {
        std::ifstream in(s.native_path, std::ios::binary);
        lines = 0;
        for (;;) {
            std::string line;
            if (!std::getline(in, line)) break;
            drop_cr(line);
            benchmark::DoNotOptimize(line.data());
            ++lines;
        }
    }
    if (lines != kLines) state.SkipWithError("wrong line count");
    qz::bench::set_aim(state, 1.0);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// Every line into one reused string, which never allocates again.
void BM_ReadFileString__GetlineReused(benchmark::State& state) {
    Setup& s = setup();
    std::size_t lines = 0;
    for (auto _ : state) {
        std::ifstream in(s.native_path, std::ios::binary);
        std::string line;
        lines = 0;
        while (std::getline(in, line)) {
            drop_cr(line);
            ++lines;
        }
        benchmark::DoNotOptimize(line);
    }
    if (lines != kLines) state.SkipWithError("wrong line count");
    qz::bench::set_aim(state, 1.3);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_FileLineCount(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        const std::int32_t n = qz::QZFILELINECOUNT(s.env->lib, s.dos_name);
        if (n != static_cast<std::int32_t>(kLines)) state.SkipWithError("wrong line count");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

// In process: read(2) into a 128 KB buffer, memchr for each CR, the byte
// after a CR passed over.
void BM_FileLineCount__MemchrLoop(benchmark::State& state) {
    Setup& s = setup();
    std::vector<char> buffer(128 * 1024);
    std::size_t count = 0;
    for (auto _ : state) {
        const int fd = ::open(s.native_path.c_str(), O_RDONLY);
        count = 0;
        std::size_t skip = 0;  // the byte after a CR at the end of the last read
        for (;;) {
            const ssize_t got = ::read(fd, buffer.data(), buffer.size());
            if (got <= 0) break;
            const char* at = buffer.data() + skip;
            const char* const end = buffer.data() + got;
            while (at < end) {
                const void* cr = std::memchr(at, '\r', static_cast<std::size_t>(end - at));
                if (cr == nullptr) break;
                ++count;
                at = static_cast<const char*>(cr) + 2;
            }
            skip = at > end ? 1 : 0;
        }
        ::close(fd);
    }
    if (count != kLines) state.SkipWithError("wrong line count");
    qz::bench::set_aim(state, 1.3);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_FileLineCount__WcL(benchmark::State& state) {
    Setup& s = setup();
    const std::string command = "wc -l < '" + s.native_path + "'";
    for (auto _ : state) {
        FILE* p = ::popen(command.c_str(), "r");
        unsigned long n = 0;
        if (p == nullptr || std::fscanf(p, "%lu", &n) != 1) state.SkipWithError("wc failed");
        if (p != nullptr) ::pclose(p);
        if (n != kLines) state.SkipWithError("wrong line count");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_ReadBuffer(benchmark::State& state) {
    Setup& s = setup();
    qz::Library& lib = s.env->lib;
    qz::mem::AddressSpace& memory = lib.memory();
    const std::int16_t h = qz::QZOPENREAD(lib, 0, s.dos_name);
    for (auto _ : state) {
        qz::QZSETFILEPOINTER(lib, 0, h);
        // Two calls of 50 MB each: one block of the address space holds at
        // most 64 MB.
        for (int half = 0; half < 2; ++half) {
            memory.write_u16(s.record.plus(0x86), s.area.selector());
            memory.write_u16(s.record.plus(0x88), s.area.offset());
            memory.write_u32(s.record.plus(0xb2), 0);
            memory.write_u32(s.record.plus(0xba), kHalf);
            if (qz::QZREADBUFFER(lib, h, s.record) != 0) state.SkipWithError("read failed");
        }
    }
    // Once: each half as the peer's read(2) gives it.
    std::vector<std::uint8_t> expected(kHalf);
    const int fd = ::open(s.native_path.c_str(), O_RDONLY);
    qz::QZSETFILEPOINTER(lib, 0, h);
    for (int half = 0; half < 2; ++half) {
        memory.write_u16(s.record.plus(0x86), s.area.selector());
        memory.write_u16(s.record.plus(0x88), s.area.offset());
        memory.write_u32(s.record.plus(0xb2), 0);
        memory.write_u32(s.record.plus(0xba), kHalf);
        const bool read = qz::QZREADBUFFER(lib, h, s.record) == 0;
        if (!read || ::pread(fd, expected.data(), kHalf, static_cast<off_t>(half) * kHalf) != ssize_t{kHalf} ||
            !std::equal(expected.begin(), expected.end(), memory.huge_span(s.area, kHalf).begin()))
            state.SkipWithError("not the bytes read(2) gives");
    }
    ::close(fd);
    qz::QZCLOSEFILEM(lib, h);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

void BM_ReadBuffer__ReadLoop(benchmark::State& state) {
    Setup& s = setup();
    std::vector<std::uint8_t> area(kHalf);
    const int fd = ::open(s.native_path.c_str(), O_RDONLY);
    for (auto _ : state) {
        ::lseek(fd, 0, SEEK_SET);
        for (int half = 0; half < 2; ++half) {
            for (std::uint32_t done = 0; done < kHalf;) {
                const std::uint32_t piece = std::min(kPiece, kHalf - done);
                const ssize_t got = ::read(fd, area.data() + done, piece);
                if (got <= 0) {
                    state.SkipWithError("read failed");
                    break;
                }
                done += static_cast<std::uint32_t>(got);
            }
        }
        benchmark::DoNotOptimize(area.data());
    }
    ::close(fd);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}

}  // namespace


BENCHMARK(BM_ReadFileString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFileString__GetlineNewString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFileString__GetlineReused)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HostStringPerLine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileLineCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileLineCount__MemchrLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileLineCount__WcL)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBuffer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBuffer__ReadLoop)->Unit(benchmark::kMillisecond);
