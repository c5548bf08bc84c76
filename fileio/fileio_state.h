// The tables of the buffered file family, one set for the whole library:
// the file handle table (handles opened through the library, with their
// record types), the line buffer table and the lock table. Also the
// internal operations the exports share across files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "frame/library.h"
#include "qzutil/little_endian.h"
#include "platform/dos/dos.h"
#include "platform/memory/address_space.h"

namespace qz::fileio {

using dos::Handle;

inline constexpr Handle kFreeHandle = 0xFFFF;

// The family's own library error codes.
inline constexpr std::int16_t kErrNoLineBuffer = -1;    // no buffer slot or no memory for one
inline constexpr std::int16_t kErrNoRecordType = -1;    // GET or PUT on a handle the table does not hold
inline constexpr std::int16_t kErrEmptyPattern = -1;    // QZFILESIZE of an empty name
inline constexpr std::int16_t kErrNoLineEnd = -1;       // QZFILELINECOUNT of a file without a CR
inline constexpr std::int16_t kErrLineTooLong = -1;     // an array file line longer than a piece
inline constexpr std::int16_t kErrFileTable = -2;       // open: the table is full; close: the handle is not in it
inline constexpr std::int16_t kErrEmptyName = -2;       // QZFILELINECOUNT of an empty name
inline constexpr std::int16_t kErrLockTableFull = -3;
inline constexpr std::int16_t kErrEmptyArray = -3;      // array file of no elements, or elements of no size
inline constexpr std::int16_t kErrArrayFull = -4;       // the file holds more than the array

// --- file handle table ---

struct FileSlot {
    Handle handle = kFreeHandle;
    std::int16_t record_type = -1;  // a free slot holds 0xFFFF in both fields
};

class FileTable {
public:
    static constexpr std::uint16_t kCapacity = 254;

    // Record type of the handle's slot; nullopt when it has none.
    std::optional<std::int16_t> find(Handle handle) const;
    // Replaces the type of the handle's slot or takes the first free one;
    // false for handle 0xFFFF or when no slot is free.
    bool set(Handle handle, std::int16_t record_type);
    // Frees the handle's slot; false when it has none.
    bool remove(Handle handle);
    std::span<const FileSlot> slots() const { return {slots_.data(), capacity_}; }

private:
    std::uint16_t capacity_ = kCapacity;
    std::array<FileSlot, kCapacity> slots_{};
};

// --- line buffer table ---

// Layout of a line buffer block: a 16-byte header, then the data area.
namespace line_buffer {
inline constexpr std::uint32_t kParagraphs = 513;
inline constexpr std::uint16_t kOwner = 0;       // 16 bits
inline constexpr std::uint16_t kPosition = 2;    // 32 bits: file position of data[0]
inline constexpr std::uint16_t kEndState = 6;    // 16 bits signed
inline constexpr std::uint16_t kReadIndex = 8;   // 16 bits
inline constexpr std::uint16_t kRemaining = 10;  // 16 bits signed
inline constexpr std::uint16_t kData = 16;
inline constexpr std::uint16_t kDataSize = 8192;
inline constexpr std::uint16_t kBlockSize = kData + kDataSize;
}  // namespace line_buffer

struct BufferSlot {
    Handle handle = 0;  // 0 marks a free slot
    std::uint16_t selector = 0;
};

// The header fields of one line buffer, read from and written back to its
// block.
struct LineBufferHeader {
    Handle owner = 0;
    std::uint32_t position = 0;
    std::int16_t end_state = 0;
    std::uint16_t read_index = 0;
    std::int16_t remaining = 0;
};

// --- lock table ---

struct LockSlot {
    Handle handle = kFreeHandle;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct State : FamilyState {
    static constexpr std::uint16_t kBufferSlots = 10;
    static constexpr std::uint16_t kLockSlots = 63;

    FileTable files;
    std::uint16_t buffer_capacity = kBufferSlots;
    std::array<BufferSlot, kBufferSlots> buffers{};
    // By a handle's low byte: 1 + the slot where its line buffer was last
    // found or attached (0: none yet).
    std::array<std::uint8_t, 256> last_buffer_slot{};
    std::array<LockSlot, kLockSlots> locks{};
    std::uint16_t retry_budget = 0;
    bool sharing_computed = false;
    std::int16_t sharing_answer = 0;

    // Files still open at exit are closed; line buffers go with the global
    // blocks the frame frees afterwards.
    int exit_order() const override { return 3; }
    void at_exit(Library& lib) override;
};

inline State& state(Library& lib) { return lib.state<State>(); }

// --- line buffer operations ---

// A line buffer found for a handle: its selector (0 for none) and its
// whole block, header and data, as one checked span.
struct LineBuffer {
    std::uint16_t selector = 0;
    std::span<std::uint8_t> block;
};
// The slots searched in order, for the first whose block still names the
// handle as its owner.
LineBuffer search_line_buffers(Library& lib, Handle handle);
// Inline: every line read finds its buffer. A program reads a file line
// after line, so the slot found last for the handle is tried first.
inline LineBuffer find_line_buffer_of(Library& lib, Handle handle);
// The selector of the handle's line buffer, or 0 when it has none.
std::uint16_t find_line_buffer(Library& lib, Handle handle);
// Attaches a new line buffer; 0 when no slot or no block is to be had.
std::uint16_t attach_line_buffer(Library& lib, Handle handle);
// Starts the buffer afresh at a file position.
void reposition_line_buffer(Library& lib, std::uint16_t selector, std::uint32_t position);
// Frees the handle's buffer slots and gives their blocks back, also a slot
// whose block no longer names the handle as its owner; nothing when the
// handle has none.
void detach_line_buffer(Library& lib, Handle handle);

// The whole block of a line buffer, header and data, as one checked span.
inline std::span<std::uint8_t> line_buffer_block(Library& lib, std::uint16_t selector) {
    return lib.memory().span(FarPtr(selector, 0), line_buffer::kBlockSize);
}
// Inline: every line read reads and writes the header.
inline LineBufferHeader read_header(std::span<const std::uint8_t> h) {
    namespace lb = line_buffer;
    return {le::get16(h, lb::kOwner), le::get32(h, lb::kPosition), static_cast<std::int16_t>(le::get16(h, lb::kEndState)),
            le::get16(h, lb::kReadIndex), static_cast<std::int16_t>(le::get16(h, lb::kRemaining))};
}
inline void write_header(std::span<std::uint8_t> h, const LineBufferHeader& header) {
    namespace lb = line_buffer;
    le::put16(h, lb::kOwner, header.owner);
    le::put32(h, lb::kPosition, header.position);
    le::put16(h, lb::kEndState, static_cast<std::uint16_t>(header.end_state));
    le::put16(h, lb::kReadIndex, header.read_index);
    le::put16(h, lb::kRemaining, static_cast<std::uint16_t>(header.remaining));
}
inline LineBuffer find_line_buffer_of(Library& lib, Handle handle) {
    State& s = state(lib);
    const unsigned last = s.last_buffer_slot[handle & 0xFF];
    if (last != 0 && last <= s.buffer_capacity && handle != 0) {
        const BufferSlot& slot = s.buffers[last - 1];
        if (slot.handle == handle) {
            const auto block = line_buffer_block(lib, slot.selector);
            if (le::get16(block, line_buffer::kOwner) == handle) return {slot.selector, block};
        }
    }
    return search_line_buffers(lib, handle);
}

// Reads the next 8192 bytes from the first unread byte on; false when the
// end was already reached (error code 10) or DOS failed (256 + n).
bool refill(Library& lib, std::span<std::uint8_t> block, LineBufferHeader& header);

// --- locks ---

// Locks a region and records it; the lock's number (1 to 63), or -1.
std::int16_t lock_region(Library& lib, Handle handle, std::uint32_t offset, std::uint32_t length);
// Unlocks every region recorded for the handle; 0, or -1 when the error
// code is not 0 afterwards.
std::int16_t release_locks(Library& lib, Handle handle);

// --- moving a long area in pieces ---

enum class Direction { read, write };

// Moves `total` bytes between the file and the caller's area starting at
// `area`, in pieces of at most 65520 bytes, walking into the next selector
// of a huge area. Gives the bytes moved; a DOS failure sets 256 + n, a
// short piece sets 10 (read) or 11 (write). The whole area is checked
// before the first byte moves.
struct Transfer {
    std::uint32_t moved = 0;
    bool ok = false;
};
Transfer transfer_pieces(Library& lib, Handle handle, FarPtr area, std::uint32_t total, Direction direction);

// --- opening ---

enum class OpenMode : std::uint8_t { read = dos::kAccessRead, write = dos::kAccessWrite, random = dos::kAccessReadWrite };

// The open exports' one routine: the DOS handle, recorded in the file
// handle table with record type 1, or -1.
std::int16_t open_file(Library& lib, OpenMode mode, std::int16_t attribute, std::int16_t share,
                       std::string_view path);

// The bytes of a ByVal String as a DOS path.
std::string_view path_of(std::span<const std::uint8_t> text);

}  // namespace qz::fileio
