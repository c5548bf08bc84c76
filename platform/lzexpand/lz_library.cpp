#include "platform/kernel/module.h"
#include "platform/lzexpand/lz_library.h"

#include <mspack.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/machine.h"
#include "platform/memory/global_heap.h"

namespace qz::lzexpand {

namespace {

// Handles 0 to 4 are the standard devices (console, AUX, PRN): the library
// works on files and never reads, writes or closes them, so that a style
// that opens nothing (OF_PARSE gives 0) cannot make a copy wait on the
// console or close it.
constexpr dos::Handle kFirstFileHandle = 5;

// Transfers go through DOS in the pieces the rest of the library uses. A
// compressed file holds a work block of one piece while open, its input
// buffer; a copy takes one more block of a piece, its output buffer.
constexpr std::uint32_t kPieceBytes = 65520;

constexpr std::uint16_t kActions = OF_PARSE | OF_DELETE | OF_CREATE | OF_EXIST;
constexpr std::uint16_t kDosModeBits = 0x0073;  // access and sharing bits of DOS service 3Dh

bool is_file_handle(std::int16_t handle) { return handle >= static_cast<std::int16_t>(kFirstFileHandle); }

}  // namespace

// One end of a transfer as libmspack sees it: a DOS handle with a buffer
// of one piece. libmspack reads a few kilobytes at a time and writes one
// byte at a time; the buffer turns both into one DOS call per piece. On
// the output side the stream also keeps to the expanded length that the
// header promised.
struct DosStream {
    dos::Dos* dos = nullptr;
    dos::Handle handle = 0;
    std::span<std::uint8_t> buffer;  // input: read ahead; output: not yet written
    std::size_t start = 0;           // input: the next byte to give
    std::size_t end = 0;             // input: bytes read; output: bytes waiting
    std::uint32_t position = 0;      // input: the file position of buffer[0]
    std::uint32_t limit = 0;         // output: bytes past it are dropped
    std::uint64_t written = 0;       // output: bytes kept
    std::uint8_t read_error = 0;     // the DOS error that failed a read
    std::uint8_t write_error = 0;    // the DOS error that failed a write
    bool disk_full = false;

    // Input: gives up to `bytes`, refilling the buffer from DOS when it is
    // used up; -1 on a DOS failure.
    int read(std::uint8_t* into, int bytes) {
        if (start == end) {
            position += static_cast<std::uint32_t>(end);
            start = end = 0;
            const auto got = dos->read(handle, buffer);
            if (!got.ok()) {
                read_error = got.error;
                return -1;
            }
            end = got.value;
        }
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(bytes), end - start);
        std::memcpy(into, buffer.data() + start, n);
        start += n;
        return static_cast<int>(n);
    }
    // Input: a move drops what was read ahead.
    bool seek(std::int32_t offset, std::uint8_t method) {
        if (method == dos::kSeekFromCurrent) {
            offset = static_cast<std::int32_t>(tell() + offset);
            method = dos::kSeekFromStart;
        }
        const auto at = dos->seek(handle, offset, method);
        if (!at.ok()) {
            read_error = at.error;
            return false;
        }
        position = at.value;
        start = end = 0;
        return true;
    }
    std::uint32_t tell() const { return position + static_cast<std::uint32_t>(start); }

    // Output: takes the bytes that fit the promised length; false once a
    // write failed or the disk is full.
    bool write(const std::uint8_t* from, std::size_t bytes) {
        const std::uint64_t room = limit > written + end ? limit - written - end : 0;
        std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, room));
        while (keep > 0) {
            if (end == buffer.size() && !flush()) return false;
            const std::size_t n = std::min(keep, buffer.size() - end);
            std::memcpy(buffer.data() + end, from, n);
            end += n;
            from += n;
            keep -= n;
        }
        return true;
    }
    // Output: writes what waits in the buffer.
    bool flush() {
        if (end == 0) return true;
        const auto put = dos->write(handle, buffer.first(end));
        if (!put.ok()) {
            write_error = put.error;
            return false;
        }
        written += put.value;
        if (put.value < end) {
            disk_full = true;
            return false;
        }
        end = 0;
        return true;
    }
};

// A global block of the machine's heap, locked, for as long as it is held.
class WorkBlock {
public:
    explicit WorkBlock(mem::GlobalHeap& heap, std::uint32_t bytes) : heap_(heap) {
        handle_ = heap.alloc(mem::GMEM_MOVEABLE, bytes);
        if (handle_ == 0) return;
        const FarPtr at = heap.lock(handle_);
        if (at.is_null()) return;
        bytes_ = heap.space().huge_span(at, bytes);
        locked_ = true;
    }
    ~WorkBlock() { release(); }
    WorkBlock(const WorkBlock&) = delete;
    WorkBlock& operator=(const WorkBlock&) = delete;

    // 0 when the block is there, else the LZ error for what failed.
    std::int16_t error() const { return handle_ == 0 ? LZERROR_GLOBALLOC : !locked_ ? LZERROR_GLOBLOCK : 0; }
    std::span<std::uint8_t> bytes() const { return bytes_; }
    void release() {
        if (handle_ == 0) return;
        if (locked_) heap_.unlock(handle_);
        heap_.free(handle_);
        handle_ = 0;
        locked_ = false;
        bytes_ = {};
    }

private:
    mem::GlobalHeap& heap_;
    mem::GlobalHandle handle_ = 0;
    bool locked_ = false;
    std::span<std::uint8_t> bytes_;
};

struct LzLibrary::State {
    explicit State(mem::GlobalHeap& heap) : block(heap, kPieceBytes) {}
    DosStream input;
    msszddd_header* header = nullptr;  // null when the header could not be read
    WorkBlock block;                   // the input buffer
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
        if (bytes <= 0) return 0;
        return stream_of(file).read(static_cast<std::uint8_t*>(buffer), bytes);
    }

    static int write(mspack_file* file, void* buffer, int bytes) {
        if (bytes <= 0) return 0;
        // A header that promises less than the data gives: the file is what
        // was promised, the rest is dropped.
        return stream_of(file).write(static_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(bytes)) ? bytes
                                                                                                                : -1;
    }

    static int seek(mspack_file* file, off_t offset, int mode) {
        if (offset < std::numeric_limits<std::int32_t>::min() || offset > std::numeric_limits<std::int32_t>::max())
            return -1;
        const std::uint8_t method = mode == MSPACK_SYS_SEEK_START ? dos::kSeekFromStart
                                    : mode == MSPACK_SYS_SEEK_CUR ? dos::kSeekFromCurrent
                                                                  : dos::kSeekFromEnd;
        return stream_of(file).seek(static_cast<std::int32_t>(offset), method) ? 0 : -1;
    }

    static off_t tell(mspack_file* file) { return static_cast<off_t>(stream_of(file).tell()); }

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
    auto state = std::make_unique<State>(machine_.global_heap());
    if (const std::int16_t error = start_input(*state, file); error != 0) {
        release(*state);
        return fail(error);
    }
    *slot = std::move(state);
    return static_cast<std::int16_t>(kFirstLzHandle + (slot - states_.begin()));
}

std::int16_t LzLibrary::start_input(State& state, dos::Handle file) {
    if (const std::int16_t error = state.block.error(); error != 0) return error;
    state.input = DosStream{&dos(), file, state.block.bytes()};  // the probe left the file at its start
    state.header = engine_->szdd->open(engine_->szdd, Engine::name_of(state.input));
    if (state.header == nullptr && engine_->szdd->last_error(engine_->szdd) == MSPACK_ERR_NOMEMORY)
        return LZERROR_GLOBALLOC;
    return 0;
}

void LzLibrary::release(State& state) {
    if (state.header != nullptr && engine_->szdd != nullptr) engine_->szdd->close(engine_->szdd, state.header);
    state.header = nullptr;
    state.block.release();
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
    State state(machine_.global_heap());
    const std::int16_t error = start_input(state, source);
    const std::int32_t result = error != 0 ? error : expand(state, destination);
    release(state);
    return result;
}

std::int32_t LzLibrary::copy_plain(dos::Handle source, dos::Handle destination) {
    const WorkBlock block(machine_.global_heap(), kPieceBytes);
    if (const std::int16_t error = block.error(); error != 0) return error;
    const std::span<std::uint8_t> buffer = block.bytes();
    std::uint64_t total = 0;
    for (;;) {
        const auto got = dos().read(source, buffer);
        if (!got.ok()) return LZERROR_READ;
        if (got.value == 0) break;
        const auto put = dos().write(destination, buffer.first(got.value));
        if (!put.ok()) return write_failure(put.error);
        total += put.value;
        if (put.value < got.value) return LZERROR_WRITE;
    }
    return as_result(total);
}

std::int32_t LzLibrary::expand(State& state, dos::Handle destination) {
    if (state.header == nullptr) return LZERROR_READ;
    const WorkBlock block(machine_.global_heap(), kPieceBytes);
    if (const std::int16_t error = block.error(); error != 0) return error;
    state.input.dos = &dos();
    state.input.read_error = 0;
    DosStream output{&dos(), destination, block.bytes()};
    output.limit = static_cast<std::uint32_t>(state.header->length);
    const int error = engine_->szdd->extract(engine_->szdd, state.header, Engine::name_of(output));
    // What was expanded before a failure is written, as it would have been
    // without the buffer.
    if (output.write_error == 0 && !output.disk_full) (void)output.flush();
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
