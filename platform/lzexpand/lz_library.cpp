#include "platform/lzexpand/lz_library.h"

#include <mspack.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/machine.h"

namespace qz::lzexpand {

namespace {

// Handles 0 to 4 are the standard devices (console, AUX, PRN): the library
// works on files and never reads, writes or closes them, so that a style
// that opens nothing (OF_PARSE gives 0) cannot make a copy wait on the
// console or close it.
constexpr dos::Handle kFirstFileHandle = 5;

// The work block a compressed file holds while open (the window and the
// input buffer of the expansion), and the transfer buffer of a plain copy.
constexpr std::uint32_t kStateBlockBytes = 0x1000 + 0x800;
constexpr std::uint32_t kCopyBufferBytes = 0x8000;

constexpr std::uint16_t kActions = OF_PARSE | OF_DELETE | OF_CREATE | OF_EXIST;
constexpr std::uint16_t kDosModeBits = 0x0073;  // access and sharing bits of DOS service 3Dh

bool is_file_handle(std::int16_t handle) { return handle >= static_cast<std::int16_t>(kFirstFileHandle); }

}  // namespace

// One end of a transfer as libmspack sees it: a DOS handle, and on the
// output side the expanded length that the header promised.
struct DosStream {
    dos::Dos* dos = nullptr;
    dos::Handle handle = 0;
    std::uint32_t limit = 0;        // output: bytes past it are dropped
    std::uint64_t written = 0;      // output: bytes kept
    std::uint8_t read_error = 0;    // the DOS error that failed a read
    std::uint8_t write_error = 0;   // the DOS error that failed a write
    bool disk_full = false;
};

struct LzLibrary::State {
    DosStream input;
    msszddd_header* header = nullptr;  // null when the header could not be read
    mem::GlobalHandle block = 0;
};

// libmspack's system interface over DOS handles. A "file name" that
// libmspack passes back to open() is always the address of a DosStream.
struct LzLibrary::Engine {
    mspack_system system{};
    msszdd_decompressor* szdd = nullptr;

    Engine() {
        system.open = &open;
        system.close = &close;
        system.read = &read;
        system.write = &write;
        system.seek = &seek;
        system.tell = &tell;
        system.message = &message;
        system.alloc = &alloc;
        system.free = &free;
        system.copy = &copy;
        int selftest = MSPACK_ERR_OK;
        MSPACK_SYS_SELFTEST(selftest);
        if (selftest == MSPACK_ERR_OK) szdd = mspack_create_szdd_decompressor(&system);
    }
    ~Engine() {
        if (szdd != nullptr) mspack_destroy_szdd_decompressor(szdd);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    static const char* name_of(DosStream& stream) { return reinterpret_cast<const char*>(&stream); }
    static DosStream& stream_of(mspack_file* file) { return *reinterpret_cast<DosStream*>(file); }

    static mspack_file* open(mspack_system*, const char* filename, int) {
        return reinterpret_cast<mspack_file*>(const_cast<char*>(filename));
    }
    static void close(mspack_file*) {}  // the handles belong to the library's callers

    static int read(mspack_file* file, void* buffer, int bytes) {
        DosStream& s = stream_of(file);
        if (bytes <= 0) return 0;
        const auto n = static_cast<std::uint16_t>(std::min(bytes, 0xFFFF));
        const auto got = s.dos->read(s.handle, {static_cast<std::uint8_t*>(buffer), n});
        if (!got.ok()) {
            s.read_error = got.error;
            return -1;
        }
        return got.value;
    }

    static int write(mspack_file* file, void* buffer, int bytes) {
        DosStream& s = stream_of(file);
        if (bytes <= 0) return 0;
        // A header that promises less than the data gives: the file is what
        // was promised, the rest is dropped.
        const std::uint64_t room = s.limit > s.written ? s.limit - s.written : 0;
        auto keep = static_cast<std::uint32_t>(std::min<std::uint64_t>(static_cast<std::uint32_t>(bytes), room));
        const auto* from = static_cast<const std::uint8_t*>(buffer);
        while (keep > 0) {
            const auto n = static_cast<std::uint16_t>(std::min<std::uint32_t>(keep, 0xFFFF));
            const auto put = s.dos->write(s.handle, {from, n});
            if (!put.ok()) {
                s.write_error = put.error;
                return -1;
            }
            s.written += put.value;
            if (put.value < n) {
                s.disk_full = true;
                return -1;
            }
            from += n;
            keep -= n;
        }
        return bytes;
    }

    static int seek(mspack_file* file, off_t offset, int mode) {
        DosStream& s = stream_of(file);
        if (offset < std::numeric_limits<std::int32_t>::min() || offset > std::numeric_limits<std::int32_t>::max())
            return -1;
        const std::uint8_t method = mode == MSPACK_SYS_SEEK_START ? dos::kSeekFromStart
                                    : mode == MSPACK_SYS_SEEK_CUR ? dos::kSeekFromCurrent
                                                                  : dos::kSeekFromEnd;
        const auto at = s.dos->seek(s.handle, static_cast<std::int32_t>(offset), method);
        if (!at.ok()) s.read_error = at.error;
        return at.ok() ? 0 : -1;
    }

    static off_t tell(mspack_file* file) {
        DosStream& s = stream_of(file);
        const auto at = s.dos->seek(s.handle, 0, dos::kSeekFromCurrent);
        return at.ok() ? static_cast<off_t>(at.value) : -1;
    }

    static void message(mspack_file*, const char*, ...) {}  // the library reports through its results only
    static void* alloc(mspack_system*, size_t bytes) { return std::malloc(bytes); }
    static void free(void* p) { std::free(p); }
    static void copy(void* from, void* to, size_t bytes) { std::memmove(to, from, bytes); }
};

namespace {

enum class Kind { kPlain, kCompressed, kUnknownMethod, kUnreadable };

// What the first bytes of a file say it is. Leaves the position at the
// start of the file. A file that has the magic but not a whole header is
// compressed (and its expansion will find the data invalid).
Kind probe(dos::Dos& dos, dos::Handle file) {
    if (!dos.seek(file, 0, dos::kSeekFromStart).ok()) return Kind::kUnreadable;
    std::array<std::uint8_t, kSzddHeaderSize> head{};
    std::uint16_t got = 0;
    while (got < head.size()) {
        const auto r = dos.read(file, std::span(head).subspan(got));
        if (!r.ok()) return Kind::kUnreadable;
        if (r.value == 0) break;
        got = static_cast<std::uint16_t>(got + r.value);
    }
    if (!dos.seek(file, 0, dos::kSeekFromStart).ok()) return Kind::kUnreadable;
    const bool magic = got >= kSzddMagic.size() && std::equal(kSzddMagic.begin(), kSzddMagic.end(), head.begin(),
                                                              [](char m, std::uint8_t b) { return static_cast<std::uint8_t>(m) == b; });
    if (!magic) return Kind::kPlain;
    if (got > kSzddMagic.size() && head[kSzddMagic.size()] != kMethodLzss) return Kind::kUnknownMethod;
    return Kind::kCompressed;
}

std::int32_t as_result(std::uint64_t bytes) {
    return static_cast<std::int32_t>(std::min<std::uint64_t>(bytes, std::numeric_limits<std::int32_t>::max()));
}

// A failed write: a handle that cannot be written is a bad output handle,
// anything else (the disk full, a device error) a write error.
std::int32_t write_failure(std::uint8_t dos_error) {
    return dos_error == dos::kInvalidHandle || dos_error == dos::kAccessDenied ? LZERROR_BADOUTHANDLE : LZERROR_WRITE;
}

}  // namespace

LzLibrary::LzLibrary(Machine& machine) : machine_(machine), engine_(std::make_unique<Engine>()) {}

LzLibrary::~LzLibrary() {
    for (auto& state : states_)
        if (state) release(*state);
}

dos::Dos& LzLibrary::dos() { return machine_.dos(); }

int LzLibrary::open_lz_files() const {
    return static_cast<int>(std::count_if(states_.begin(), states_.end(), [](const auto& s) { return s != nullptr; }));
}

std::int16_t LzLibrary::open_file(std::string_view path, std::uint16_t style) {
    // No open-file record here to fill: parsing the name does nothing.
    if (style & OF_PARSE) return 0;
    if (style & OF_DELETE) return dos().remove(path).ok() ? 1 : LZERROR_BADINHANDLE;
    if (style & OF_CREATE) {
        const auto made = dos().create(path, 0);
        return made.ok() ? static_cast<std::int16_t>(made.value) : LZERROR_BADINHANDLE;
    }
    const auto opened = dos().open(path, static_cast<std::uint8_t>(style & kDosModeBits));
    if (!opened.ok()) return LZERROR_BADINHANDLE;
    const dos::Handle file = opened.value;
    if (style & OF_EXIST) {
        // As OpenFile: the handle the test used, closed again.
        (void)dos().close(file);
        return static_cast<std::int16_t>(file);
    }
    // Only a file opened for reading alone is expanded; prompt, cancel,
    // verify and reopen change nothing here.
    if ((style & (kActions | 0x0003)) != OF_READ) return static_cast<std::int16_t>(file);
    return open_for_reading(file);
}

std::int16_t LzLibrary::open_for_reading(dos::Handle file) {
    const Kind kind = probe(dos(), file);
    if (kind == Kind::kPlain) return static_cast<std::int16_t>(file);
    const auto fail = [&](std::int16_t error) {
        (void)dos().close(file);
        return error;
    };
    if (kind == Kind::kUnreadable) return fail(LZERROR_BADINHANDLE);
    if (kind == Kind::kUnknownMethod) return fail(LZERROR_UNKNOWNALG);
    if (engine_->szdd == nullptr) return fail(LZERROR_GLOBALLOC);
    const auto slot = std::find(states_.begin(), states_.end(), nullptr);
    if (slot == states_.end()) return fail(LZERROR_GLOBALLOC);
    auto state = std::make_unique<State>();
    state->input = DosStream{&dos(), file};
    if (const std::int16_t error = take_block(*state); error != 0) return fail(error);
    state->header = engine_->szdd->open(engine_->szdd, Engine::name_of(state->input));
    if (state->header == nullptr && engine_->szdd->last_error(engine_->szdd) == MSPACK_ERR_NOMEMORY) {
        release(*state);
        return fail(LZERROR_GLOBALLOC);
    }
    *slot = std::move(state);
    return static_cast<std::int16_t>(kFirstLzHandle + (slot - states_.begin()));
}

std::int16_t LzLibrary::take_block(State& state) {
    mem::GlobalHeap& heap = machine_.global_heap();
    state.block = heap.alloc(mem::GMEM_MOVEABLE, kStateBlockBytes);
    if (state.block == 0) return LZERROR_GLOBALLOC;
    if (heap.lock(state.block).is_null()) {
        heap.free(state.block);
        state.block = 0;
        return LZERROR_GLOBLOCK;
    }
    return 0;
}

void LzLibrary::release(State& state) {
    if (state.header != nullptr && engine_->szdd != nullptr) engine_->szdd->close(engine_->szdd, state.header);
    state.header = nullptr;
    if (state.block != 0) {
        machine_.global_heap().unlock(state.block);
        machine_.global_heap().free(state.block);
        state.block = 0;
    }
}

LzLibrary::State* LzLibrary::lz_state(std::int16_t handle) {
    const int index = handle - kFirstLzHandle;
    if (index < 0 || index >= kMaxLzFiles) return nullptr;
    return states_[static_cast<std::size_t>(index)].get();
}

std::int32_t LzLibrary::copy(std::int16_t source, std::int16_t destination) {
    State* from = lz_state(source);
    if (from == nullptr) {
        // A DOS handle must name an open file; asking its position tells.
        if (!is_file_handle(source) || !dos().seek(static_cast<dos::Handle>(source), 0, dos::kSeekFromCurrent).ok())
            return LZERROR_BADINHANDLE;
    }
    if (lz_state(destination) != nullptr || !is_file_handle(destination) ||
        !dos().seek(static_cast<dos::Handle>(destination), 0, dos::kSeekFromCurrent).ok())
        return LZERROR_BADOUTHANDLE;
    const auto out = static_cast<dos::Handle>(destination);
    if (from != nullptr) return expand(*from, out);
    return copy_from_dos_handle(static_cast<dos::Handle>(source), out);
}

// A DOS handle given to the copy is looked at as an open for reading would:
// a compressed file is expanded, any other copied from its start.
std::int32_t LzLibrary::copy_from_dos_handle(dos::Handle source, dos::Handle destination) {
    switch (probe(dos(), source)) {
        case Kind::kPlain: return copy_plain(source, destination);
        case Kind::kUnreadable: return LZERROR_READ;
        case Kind::kUnknownMethod: return LZERROR_UNKNOWNALG;
        case Kind::kCompressed: break;
    }
    if (engine_->szdd == nullptr) return LZERROR_GLOBALLOC;
    State state;
    state.input = DosStream{&dos(), source};
    if (const std::int16_t error = take_block(state); error != 0) return error;
    state.header = engine_->szdd->open(engine_->szdd, Engine::name_of(state.input));
    const bool no_memory = state.header == nullptr && engine_->szdd->last_error(engine_->szdd) == MSPACK_ERR_NOMEMORY;
    const std::int32_t result = no_memory ? LZERROR_GLOBALLOC : expand(state, destination);
    release(state);
    return result;
}

std::int32_t LzLibrary::copy_plain(dos::Handle source, dos::Handle destination) {
    mem::GlobalHeap& heap = machine_.global_heap();
    const mem::GlobalHandle block = heap.alloc(mem::GMEM_MOVEABLE, kCopyBufferBytes);
    if (block == 0) return LZERROR_GLOBALLOC;
    const FarPtr at = heap.lock(block);
    if (at.is_null()) {
        heap.free(block);
        return LZERROR_GLOBLOCK;
    }
    const std::span<std::uint8_t> buffer = heap.space().huge_span(at, kCopyBufferBytes);
    std::uint64_t total = 0;
    std::int32_t result = 0;
    for (;;) {
        const auto got = dos().read(source, buffer);
        if (!got.ok()) {
            result = LZERROR_READ;
            break;
        }
        if (got.value == 0) break;
        const auto put = dos().write(destination, buffer.first(got.value));
        if (!put.ok()) {
            result = write_failure(put.error);
            break;
        }
        total += put.value;
        if (put.value < got.value) {
            result = LZERROR_WRITE;
            break;
        }
    }
    heap.unlock(block);
    heap.free(block);
    return result < 0 ? result : as_result(total);
}

std::int32_t LzLibrary::expand(State& state, dos::Handle destination) {
    if (state.header == nullptr) return LZERROR_READ;
    state.input.dos = &dos();
    state.input.read_error = 0;
    DosStream output{&dos(), destination};
    output.limit = static_cast<std::uint32_t>(state.header->length);
    const int error = engine_->szdd->extract(engine_->szdd, state.header, Engine::name_of(output));
    if (output.write_error != 0) return write_failure(output.write_error);
    if (output.disk_full) return LZERROR_WRITE;
    if (error == MSPACK_ERR_NOMEMORY) return LZERROR_GLOBALLOC;
    if (error != MSPACK_ERR_OK || state.input.read_error != 0) return LZERROR_READ;
    // Data that ends before the promised length is a damaged file, not a
    // short success.
    if (output.written < output.limit) return LZERROR_READ;
    return as_result(output.written);
}

void LzLibrary::close(std::int16_t handle) {
    if (State* state = lz_state(handle)) {
        (void)dos().close(state->input.handle);  // the source, only read
        release(*state);
        states_[static_cast<std::size_t>(handle - kFirstLzHandle)].reset();
        return;
    }
    if (is_file_handle(handle)) (void)dos().close(static_cast<dos::Handle>(handle));
}

void install_lz_library(Machine& machine) {
    machine.install(std::unique_ptr<LzExpand>(std::make_unique<LzLibrary>(machine)));
    kernel::Kernel& k = machine.kernel();
    if (k.find_module(kModuleName) == 0)
        k.add_module({std::string(kModuleName), k.system_directory() + "\\LZEXPAND.DLL", {}});
}

}  // namespace qz::lzexpand
