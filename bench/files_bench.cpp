// Copying and expanding files against the host's own ways of doing the same:
//   QZLZEXPAND of a 10 MB SZDD file      vs libmspack's decompressor on I/O with 64 KB buffers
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

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/machine_config.h"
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

// libmspack's I/O for the peer at its best: read(2) and write(2) through
// buffers of 64 KB, as the library's own LZ handle has. (Its default I/O is
// stdio, which the decompressor calls once per byte written.)
struct BufferedFile {
    int fd = -1;
    bool writing = false;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kBuffer);
    int start = 0;  // reading: the bytes [start, end) are read ahead
    int end = 0;    // writing: the bytes [0, end) are still to write
    static constexpr int kBuffer = 64 * 1024;

    bool flush() {
        for (int done = 0; done < end;) {
            const ssize_t n = ::write(fd, buffer.get() + done, static_cast<std::size_t>(end - done));
            if (n <= 0) return false;
            done += static_cast<int>(n);
        }
        end = 0;
        return true;
    }
};

BufferedFile* file_of(mspack_file* file) { return reinterpret_cast<BufferedFile*>(file); }

mspack_file* buffered_open(mspack_system*, const char* name, int mode) {
    if (mode != MSPACK_SYS_OPEN_READ && mode != MSPACK_SYS_OPEN_WRITE) return nullptr;
    const bool writing = mode == MSPACK_SYS_OPEN_WRITE;
    const int fd = writing ? ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666) : ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto* file = new BufferedFile;
    file->fd = fd;
    file->writing = writing;
    return reinterpret_cast<mspack_file*>(file);
}

void buffered_close(mspack_file* handle) {
    BufferedFile* file = file_of(handle);
    if (file->writing) file->flush();
    ::close(file->fd);
    delete file;
}

int buffered_read(mspack_file* handle, void* to, int bytes) {
    BufferedFile* file = file_of(handle);
    int done = 0;
    while (done < bytes) {
        if (file->start == file->end) {
            const ssize_t n = ::read(file->fd, file->buffer.get(), BufferedFile::kBuffer);
            if (n < 0) return -1;
            if (n == 0) break;
            file->start = 0;
            file->end = static_cast<int>(n);
        }
        const int step = std::min(bytes - done, file->end - file->start);
        std::memcpy(static_cast<char*>(to) + done, file->buffer.get() + file->start, static_cast<std::size_t>(step));
        file->start += step;
        done += step;
    }
    return done;
}

int buffered_write(mspack_file* handle, void* from, int bytes) {
    BufferedFile* file = file_of(handle);
    int done = 0;
    while (done < bytes) {
        if (file->end == BufferedFile::kBuffer && !file->flush()) return done == 0 ? -1 : done;
        const int step = std::min(bytes - done, BufferedFile::kBuffer - file->end);
        std::memcpy(file->buffer.get() + file->end, static_cast<const char*>(from) + done, static_cast<std::size_t>(step));
        file->end += step;
        done += step;
    }
    return done;
}

off_t buffered_tell(mspack_file* handle) {
    BufferedFile* file = file_of(handle);
    const off_t at = ::lseek(file->fd, 0, SEEK_CUR);
    return file->writing ? at + file->end : at - (file->end - file->start);
}

int buffered_seek(mspack_file* handle, off_t offset, int mode) {
    BufferedFile* file = file_of(handle);
    if (mode == MSPACK_SYS_SEEK_CUR) {
        offset += buffered_tell(handle);
        mode = MSPACK_SYS_SEEK_START;
    }
    if (file->writing && !file->flush()) return -1;
    file->start = file->end = 0;
    return ::lseek(file->fd, offset, mode == MSPACK_SYS_SEEK_END ? SEEK_END : SEEK_SET) < 0 ? -1 : 0;
}

void buffered_message(mspack_file*, const char*, ...) {}
void* buffered_alloc(mspack_system*, std::size_t bytes) { return std::malloc(bytes); }
void buffered_free(void* at) { std::free(at); }
void buffered_copy(void* from, void* to, std::size_t bytes) { std::memcpy(to, from, bytes); }

mspack_system buffered_system = {buffered_open,    buffered_close,   buffered_read,  buffered_write,
                                 buffered_seek,    buffered_tell,    buffered_message, buffered_alloc,
                                 buffered_free,    buffered_copy,    nullptr};

void BM_LzExpand__MspackBuffered(benchmark::State& state) {
    qz::bench::set_aim(state, 1.1);
    Setup& s = setup();
    msszdd_decompressor* szdd = mspack_create_szdd_decompressor(&buffered_system);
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
BENCHMARK(BM_LzExpand__MspackBuffered)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFile__CopyFileRange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFileProcess)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFileProcess__Cp)->Unit(benchmark::kMillisecond)->UseRealTime();
