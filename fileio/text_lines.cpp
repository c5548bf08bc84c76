// Text lines: reading through the handle's line buffer, writing with CR LF,
// and counting the CRs of a file.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fileio/fileio_state.h"
#include "frame/export_impl.h"
#include "platform/memory/address_space.h"
#include "platform/dos/dos.h"

namespace qz::fileio {
namespace {

namespace lb = line_buffer;

constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kCRLF[] = {0x0D, 0x0A};

// Takes the next line out of the buffer: its bytes, still in the buffer's
// block (valid until the buffer is next refilled), or nullopt with the
// error code set when there is no line.
std::optional<std::span<const std::uint8_t>> next_line(Library& lib, const LineBuffer& buffer) {
    const std::span<std::uint8_t> block = buffer.block;
    LineBufferHeader h = read_header(block);
    bool need_data = h.remaining <= 0;
    for (;;) {
        if (need_data) {
            if (!refill(lib, block, h)) return std::nullopt;
            if (h.remaining <= 0) {
                lib.set_error_code(error_code::kWriteFault);  // the end of the file
                return std::nullopt;
            }
        }
        // The header lives in emulated memory that a caller could overwrite:
        // indexes outside the data area are a fault, never a wild read.
        if (h.read_index + static_cast<std::size_t>(h.remaining) > lb::kDataSize)
            throw mem::MemoryFault(FarPtr(buffer.selector, static_cast<std::uint16_t>(lb::kData + h.read_index)),
                                   static_cast<std::uint32_t>(h.remaining), "line buffer header out of range");
        const auto unread = block.subspan(lb::kData + h.read_index, static_cast<std::size_t>(h.remaining));
        std::size_t length = unread.size();
        std::size_t taken = unread.size();
        if (const void* cr = std::memchr(unread.data(), kCR, unread.size())) {
            // The line, its CR and the byte after the CR, whatever it is.
            length = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - unread.data());
            taken = length + 2;
        } else if (h.end_state == 0 && unread.size() < lb::kDataSize) {
            // An unfinished line: read again from its first byte.
            need_data = true;
            continue;
        }
        // Otherwise the rest is the last line, or a line that fills the
        // whole data area, which is returned as it stands.
        // Only the read index and the remaining count change here (a refill
        // has written the rest).
        h.read_index = static_cast<std::uint16_t>(h.read_index + taken);
        h.remaining = static_cast<std::int16_t>(h.remaining - static_cast<std::int32_t>(taken));
        le::put16(block, lb::kReadIndex, h.read_index);
        le::put16(block, lb::kRemaining, static_cast<std::uint16_t>(h.remaining));
        return unread.first(length);
    }
}

// The CRs of a file counted piece by piece of the scratch buffer's size:
// each CR counts, and the byte after it is passed over unless the CR ended
// its piece; a short piece is the last. Several pieces are read at a time
// (the file's pieces are the same, the system calls fewer).
std::int32_t count_line_ends(Library& lib, Handle file) {
    constexpr std::size_t kPiece = Library::kScratchSize;
    constexpr std::size_t kPiecesPerRead = 7;  // a DOS read moves at most 65,535 bytes
    std::vector<std::uint8_t> chunk(kPiece * kPiecesPerRead);
    std::int32_t count = 0;
    for (;;) {
        const std::optional<std::uint16_t> got = lib.dos_call(lib.dos().read(file, chunk));
        if (!got) return count;
        for (std::size_t start = 0; start < *got; start += kPiece) {
            const std::uint8_t* const piece = chunk.data() + start;
            const std::size_t length = std::min<std::size_t>(kPiece, *got - start);
            std::size_t at = 0;
            while (at < length) {
                const void* cr = std::memchr(piece + at, kCR, length - at);
                if (cr == nullptr) break;
                ++count;
                at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(cr) - piece) + 2;
            }
        }
        if (*got < chunk.size()) return count;
    }
}

// True while the buffer still stands as attach left it.
bool never_filled(const LineBuffer& buffer) {
    const LineBufferHeader h = read_header(buffer.block);
    return h.position == 0 && h.end_state == 0 && h.read_index == 0 && h.remaining == 0;
}

}  // namespace
}  // namespace qz::fileio

namespace qz::impl {

using namespace qz::fileio;

HostString QZREADFILESTRING(Library& lib, std::int16_t handle_arg, FarPtr status) {
    const auto handle = static_cast<Handle>(handle_arg);
    // A bad status address faults before a line is taken from the buffer.
    const std::span<std::uint8_t> status_bytes = lib.memory().span(status, 2);
    const auto set_status = [&](std::uint8_t both_bytes) { status_bytes[0] = status_bytes[1] = both_bytes; };
    const auto no_line = [&] {
        set_status(0xFF);  // -1
        return lib.empty_result();
    };
    if (handle == 0) {
        lib.set_error_code(error_code::dos(dos::kInvalidHandle));
        return no_line();
    }
    LineBuffer buffer = find_line_buffer_of(lib, handle);
    const bool attached_now = buffer.selector == 0;
    if (attached_now) buffer.selector = attach_line_buffer(lib, handle);
    if (buffer.selector == 0) {
        lib.set_error_code(kErrNoLineBuffer);
        return no_line();
    }
    if (attached_now) buffer.block = line_buffer_block(lib, buffer.selector);
    const std::optional<std::span<const std::uint8_t>> line = next_line(lib, buffer);
    if (!line) {
        // A buffer whose very first read failed (a handle DOS does not
        // know, say) holds nothing yet: keeping it would only tie up a slot
        // and a block that no close may ever give back.
        if (attached_now && never_filled(buffer)) detach_line_buffer(lib, handle);
        return no_line();
    }
    // The line still lies in the buffer's block, where a status variable
    // may be laid too: the String is made before the status is written.
    const HostString result = lib.string_result(*line);
    set_status(0);
    return result;
}

std::int16_t QZWRITEFILESTRING(Library& lib, std::int16_t handle_arg, HostString text) {
    const auto handle = static_cast<Handle>(handle_arg);
    const auto write_all = [&](std::span<const std::uint8_t> bytes) {
        const std::optional<std::uint16_t> written = lib.dos_call(lib.dos().write(handle, bytes));
        if (!written) return false;
        if (*written < bytes.size()) {
            lib.set_error_code(error_code::kReadFault);
            return false;
        }
        return true;
    };
    const std::span<const std::uint8_t> line = lib.text_of(text);
    if (!line.empty() && !write_all(line)) return -1;
    return write_all(kCRLF) ? 0 : -1;
}

std::int32_t QZFILELINECOUNT(Library& lib, FarPtr name) {
    std::int32_t count = 0;
    {
        Library::CriticalErrorGuard guard(lib);
        const std::string_view path = path_of(lib.text_of(name));
        if (path.empty()) {
            lib.set_error_code(kErrEmptyName);
        } else if (const std::optional<Handle> file =
                       lib.dos_call(lib.dos().open(path, dos::kAccessRead | dos::kShareCompatibility))) {
            count = count_line_ends(lib, *file);
            (void)lib.dos().close(*file);
        }
    }
    if (lib.error_code() != 0) return -1;
    if (count == 0) return fail(lib, kErrNoLineEnd);
    return count;
}

}  // namespace qz::impl
