// The read-ahead line buffers: up to ten files each get an 8 KB buffer in a
// global block, with its header at the start of the block.
#include <algorithm>
#include <cstring>

#include "fileio/fileio_state.h"
#include "platform/memory/address_space.h"
#include "qzutil/little_endian.h"
#include "platform/dos/dos.h"

namespace qz::fileio {

namespace lb = line_buffer;

namespace {

using le::get16;

constexpr std::uint8_t kEndOfFileMark = 0x1A;

}  // namespace

LineBuffer search_line_buffers(Library& lib, Handle handle) {
    State& s = state(lib);
    if (handle == 0) return {};
    for (std::uint16_t i = 0; i < s.buffer_capacity; ++i) {
        const BufferSlot& slot = s.buffers[i];
        if (slot.handle != handle) continue;
        const auto block = line_buffer_block(lib, slot.selector);
        if (get16(block, lb::kOwner) != handle) continue;
        s.last_buffer_slot[handle & 0xFF] = static_cast<std::uint8_t>(i + 1);
        return {slot.selector, block};
    }
    return {};
}

std::uint16_t find_line_buffer(Library& lib, Handle handle) { return find_line_buffer_of(lib, handle).selector; }

std::uint16_t attach_line_buffer(Library& lib, Handle handle) {
    State& s = state(lib);
    auto first = s.buffers.begin();
    auto slot = std::find_if(first, first + s.buffer_capacity, [](const BufferSlot& b) { return b.handle == 0; });
    if (slot == first + s.buffer_capacity) return 0;
    const Library::BlockRequest block = lib.alloc_block(lb::kParagraphs);
    if (!block) return 0;
    *slot = BufferSlot{handle, block.selector};
    s.last_buffer_slot[handle & 0xFF] = static_cast<std::uint8_t>(slot - first + 1);
    write_header(line_buffer_block(lib, block.selector), LineBufferHeader{handle, 0, 0, 0, 0});
    return block.selector;
}

void reposition_line_buffer(Library& lib, std::uint16_t selector, std::uint32_t position) {
    const auto block = line_buffer_block(lib, selector);
    LineBufferHeader h = read_header(block);
    h.position = position;
    h.end_state = 0;
    h.read_index = 0;
    h.remaining = 0;
    write_header(block, h);
}

void detach_line_buffer(Library& lib, Handle handle) {
    // Every slot of the handle goes, also one whose owner word a program
    // wrote over: find no longer sees it, and nothing else would ever give
    // its slot and block back.
    State& s = state(lib);
    for (std::uint16_t i = 0; i < s.buffer_capacity; ++i) {
        BufferSlot& slot = s.buffers[i];
        if (slot.handle == 0 || slot.handle != handle) continue;
        lib.release_block(slot.selector);
        slot = BufferSlot{};
    }
}

bool refill(Library& lib, std::span<std::uint8_t> block, LineBufferHeader& header) {
    if (header.end_state != 0) {
        lib.set_error_code(error_code::kWriteFault);  // the end of the file
        return false;
    }
    // The next unread byte; one past the valid data when a line's CR was
    // the last valid byte, so that the byte after the CR is passed over.
    const std::uint32_t next = header.position + header.read_index;
    header.position = next;
    header.read_index = 0;
    header.remaining = 0;
    write_header(block, header);
    if (!lib.dos_call(lib.dos().seek(header.owner, static_cast<std::int32_t>(next), dos::kSeekFromStart)))
        return false;
    const auto data = block.subspan(lb::kData, lb::kDataSize);
    const std::optional<std::uint16_t> got = lib.dos_call(lib.dos().read(header.owner, data));
    if (!got) return false;
    if (*got < lb::kDataSize) --header.end_state;
    header.remaining = static_cast<std::int16_t>(*got);
    if (const void* mark = std::memchr(data.data(), kEndOfFileMark, *got)) {
        header.remaining = static_cast<std::int16_t>(static_cast<const std::uint8_t*>(mark) - data.data());
        --header.end_state;
    }
    write_header(block, header);
    return true;
}

}  // namespace qz::fileio
