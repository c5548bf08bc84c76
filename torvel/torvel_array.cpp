// The Torvel array table and the exports that dimension, describe, release,
// store, fetch, insert and delete. None of them touches the library error
// code: the result is the only report.
#include "torvel/torvel_array.h"

#include <algorithm>
#include <vector>

#include "frame/export_impl.h"
#include "platform/memory/address_space.h"

namespace qz::torvel {

Layout Layout::for_element_size(std::uint16_t element_size) {
    // A 1-byte element would give 65,536 per segment, which 16 bits cannot
    // count; one byte of each segment is left unused instead.
    const std::uint32_t per_segment = element_size == 1 ? 0xFFFF : kSegmentBytes / element_size;
    return {element_size, static_cast<std::uint16_t>(per_segment)};
}

std::uint64_t Layout::paragraphs(std::uint32_t count) const {
    const std::uint64_t full_segments = count / per_segment;
    const std::uint64_t tail_bytes = static_cast<std::uint64_t>(count % per_segment) * element_size;
    return full_segments * kParagraphsPerSegment + (tail_bytes + 15) / 16;
}

std::optional<std::size_t> slot_of_handle(std::uint16_t handle) {
    const std::size_t n = handle >> 8;
    if (n < 1 || n > kSlots || handle != handle_of_slot(n)) return std::nullopt;
    return n;
}

Entry* entry_of(Library& lib, std::uint16_t handle) {
    const auto n = slot_of_handle(handle);
    if (!n) return nullptr;
    return &lib.state<State>().entries[*n - 1];
}

Entry* array_of(Library& lib, std::uint16_t handle) {
    Entry* entry = entry_of(lib, handle);
    return entry && entry->in_use() ? entry : nullptr;
}

std::span<std::uint8_t> block_bytes(Library& lib, const Entry& entry) {
    return lib.memory().huge_span({entry.selector, 0}, entry.paragraphs * 16);
}

Window window_of(Library& lib, FarPtr params) {
    mem::AddressSpace& memory = lib.memory();
    Window w;
    w.array = array_of(lib, memory.read_u16(params.plus(slot::kHandle)));
    if (!w.array) {
        w.failure = kBadHandle;
        return w;
    }
    const std::int32_t first = memory.read_i32(params.plus(slot::kFirst));
    const std::uint32_t last = memory.read_u32(params.plus(slot::kLast));
    w.first = first < 0 ? 0 : static_cast<std::uint32_t>(first);
    w.last = last < w.array->count ? last : w.array->count - 1;
    if (w.last < w.first) w.failure = kBadWindow;
    return w;
}

namespace {

// Fills every element with the template: the first segment element by
// element, every further segment as a copy of the first.
void fill_with_template(std::span<std::uint8_t> block, const Layout& layout, std::uint32_t count,
                        std::span<const std::uint8_t> element) {
    const std::uint32_t in_first = std::min<std::uint32_t>(count, layout.per_segment);
    for (std::uint32_t k = 0; k < in_first; ++k)
        std::memcpy(block.data() + layout.offset(k), element.data(), element.size());
    const std::size_t segment_bytes = static_cast<std::size_t>(in_first) * layout.element_size;
    for (std::uint32_t k = in_first; k < count; k += layout.per_segment) {
        const std::uint32_t here = std::min<std::uint32_t>(count - k, layout.per_segment);
        std::memcpy(block.data() + layout.offset(k), block.data(),
                    std::min(segment_bytes, static_cast<std::size_t>(here) * layout.element_size));
    }
}

// Moves `n` elements starting at `from` by `distance` places (up when
// positive), one element at a time in the order that never overwrites an
// element before it has moved.
void move_elements(std::span<std::uint8_t> block, const Layout& layout, std::uint32_t from, std::uint32_t n,
                   std::int64_t distance) {
    if (n == 0 || distance == 0) return;
    std::uint8_t* base = block.data();
    const std::size_t size = layout.element_size;
    if (layout.is_packed()) {
        const auto target = static_cast<std::int64_t>(from) + distance;
        std::memmove(base + static_cast<std::size_t>(target) * size, base + static_cast<std::size_t>(from) * size,
                     static_cast<std::size_t>(n) * size);
        return;
    }
    if (distance > 0) {
        for (std::uint32_t k = from + n; k-- > from;)
            std::memcpy(base + layout.offset(static_cast<std::uint32_t>(k + distance)), base + layout.offset(k), size);
    } else {
        for (std::uint32_t k = from; k < from + n; ++k)
            std::memcpy(base + layout.offset(static_cast<std::uint32_t>(k + distance)), base + layout.offset(k), size);
    }
}

}  // namespace
}  // namespace qz::torvel

namespace qz::impl {

using namespace qz::torvel;

std::int16_t QZTORVELARRAYDIM(Library& lib, FarPtr template_record, FarPtr params) {
    constexpr std::int16_t kNoMemory = -1;
    constexpr std::int16_t kBadSize = -2;
    constexpr std::int16_t kTableFull = -4;

    auto& entries = lib.state<State>().entries;
    const auto free_entry = std::find_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.in_use(); });
    if (free_entry == entries.end()) return kTableFull;

    mem::AddressSpace& memory = lib.memory();
    const std::uint16_t element_size = memory.read_u16(params.plus(slot::kElementSize));
    if (element_size == 0 || element_size > kMaxElementSize) return kBadSize;
    const std::uint32_t count = memory.read_u32(params.plus(slot::kCount));
    if (static_cast<std::uint64_t>(count) * element_size > UINT32_MAX) return kNoMemory;
    // An array of no elements has nothing to hold and could never gain one
    // (the count is fixed), so it is refused like a block that cannot be had.
    if (count == 0) return kNoMemory;

    const Layout layout = Layout::for_element_size(element_size);
    const std::uint64_t paragraphs = layout.paragraphs(count);
    if (paragraphs > UINT32_MAX / 16) return kNoMemory;
    // Read the template before taking the block, so a bad address leaves
    // nothing behind.
    const auto element = memory.span(template_record, element_size);
    const std::vector<std::uint8_t> pattern(element.begin(), element.end());

    const auto request = lib.alloc_block(static_cast<std::uint32_t>(paragraphs));
    if (!request) return kNoMemory;
    Entry entry{request.selector, static_cast<std::uint32_t>(paragraphs), count, layout};
    fill_with_template(block_bytes(lib, entry), layout, count, pattern);
    *free_entry = entry;
    return static_cast<std::int16_t>(handle_of_slot(static_cast<std::size_t>(free_entry - entries.begin()) + 1));
}

std::int16_t QZTORVELARRAYINFO(Library& lib, std::int16_t handle, FarPtr params) {
    const Entry* entry = array_of(lib, static_cast<std::uint16_t>(handle));
    if (!entry) return kBadHandle;
    // Check the whole span first so that a short record is left unwritten.
    mem::AddressSpace& memory = lib.memory();
    memory.span(params.plus(slot::kBlockId), slot::kBlockBytes + 4 - slot::kBlockId);
    memory.write_u16(params.plus(slot::kBlockId), entry->selector);
    memory.write_u16(params.plus(slot::kElementSize), entry->layout.element_size);
    memory.write_u16(params.plus(slot::kPerSegment), entry->layout.per_segment);
    memory.write_u32(params.plus(slot::kCount), entry->count);
    memory.write_u32(params.plus(slot::kParagraphs), entry->paragraphs);
    memory.write_u32(params.plus(slot::kBlockBytes), entry->paragraphs * 16);
    return kOk;
}

std::int16_t QZTORVELARRAYRELEASE(Library& lib, std::int16_t handle) {
    Entry* entry = array_of(lib, static_cast<std::uint16_t>(handle));
    if (!entry) return kBadHandle;
    lib.release_block(entry->selector);
    *entry = Entry{};
    return kOk;
}

namespace {

enum class Direction { store, fetch };

std::int16_t transfer(Library& lib, std::int16_t handle, FarPtr element_number, FarPtr record, Direction direction) {
    const Entry* entry = entry_of(lib, static_cast<std::uint16_t>(handle));
    if (!entry) return kBadHandle;
    const std::uint32_t k = lib.memory().read_u32(element_number);
    if (k >= entry->count) return kOutOfRange;  // a free entry counts 0
    const std::uint16_t size = entry->layout.element_size;
    const auto caller = lib.memory().span(record, size);
    const auto element = block_bytes(lib, *entry).subspan(entry->layout.offset(k), size);
    // The caller's record may itself lie in the array's block (its selector
    // is in INFO's slot 0x86), so the two may overlap.
    if (direction == Direction::store)
        std::memmove(element.data(), caller.data(), size);
    else
        std::memmove(caller.data(), element.data(), size);
    return kOk;
}

}  // namespace

std::int16_t QZTORVELARRAYSTORE(Library& lib, std::int16_t handle, FarPtr element_number, FarPtr record) {
    return transfer(lib, handle, element_number, record, Direction::store);
}

std::int16_t QZTORVELARRAYFETCH(Library& lib, std::int16_t handle, FarPtr element_number, FarPtr record) {
    return transfer(lib, handle, element_number, record, Direction::fetch);
}

// The record goes in at first; the window's elements move up by one. When
// the element after the window is the array's last one (or there is none),
// the window's own last element is the one given up instead.
std::int16_t QZTORVELARRAYINSERT(Library& lib, FarPtr record, FarPtr params) {
    const Window w = window_of(lib, params);
    if (!w) return w.failure;
    const Entry& array = *w.array;
    const std::uint16_t size = array.layout.element_size;
    const auto caller = lib.memory().span(record, size);
    const auto block = block_bytes(lib, array);
    const bool room_after = static_cast<std::uint64_t>(w.last) + 2 < array.count;
    const std::uint32_t moving = room_after ? w.length() : w.length() - 1;
    move_elements(block, array.layout, w.first, moving, +1);
    std::memmove(block.data() + array.layout.offset(w.first), caller.data(), size);  // may overlap, as in STORE
    return kOk;
}

// Removes d elements at first by moving the rest of the window down; the
// window's last d places keep their old contents, and at least its last
// element always survives.
std::int16_t QZTORVELARRAYDELETE(Library& lib, FarPtr /*record*/, FarPtr params) {
    const Window w = window_of(lib, params);
    if (!w) return w.failure;
    const std::int16_t asked = lib.memory().read_i16(params.plus(slot::kDeleteCount));
    if (asked == 0) return kOk;
    if (asked < 0) return kBadWindow;
    const std::uint32_t d = std::min<std::uint32_t>(static_cast<std::uint32_t>(asked), w.last - w.first);
    if (d == 0) return kBadWindow;
    move_elements(block_bytes(lib, *w.array), w.array->layout, w.first + d, w.length() - d, -static_cast<std::int64_t>(d));
    return kOk;
}

}  // namespace qz::impl
