// Torvel arrays: up to ten arrays of fixed-size records, each in one global
// memory block, named by handles whose high byte is the slot and whose low
// byte is its two's complement. Elements never straddle a 64 KB segment of
// the block, so every element is one contiguous run of bytes.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "frame/library.h"
#include "qzutil/record_layouts.h"

namespace qz::torvel {

inline constexpr std::size_t kSlots = 10;
inline constexpr std::uint32_t kSegmentBytes = 0x10000;
inline constexpr std::uint32_t kParagraphsPerSegment = kSegmentBytes / 16;
inline constexpr std::uint32_t kMaxElementSize = 32768;

// Parameter record slots (byte offsets) read and written by the family;
// the sort key description is read by sort::read_key_description.
namespace slot {
inline constexpr std::uint16_t kBlockId = layout::torvel_info_parameters::block_id.offset;
inline constexpr std::uint16_t kElementSize = layout::torvel_dim_parameters::element_size.offset;  // DIM in, INFO out
inline constexpr std::uint16_t kDeleteCount = layout::torvel_delete_parameters::delete_count.offset;  // DELETE in
inline constexpr std::uint16_t kPerSegment = layout::torvel_info_parameters::per_segment.offset;  // INFO out
inline constexpr std::uint16_t kHandle = layout::torvel_window_parameters::handle.offset;
inline constexpr std::uint16_t kCount = layout::torvel_dim_parameters::count.offset;     // DIM in, INFO out
inline constexpr std::uint16_t kFirst = layout::torvel_window_parameters::first.offset;     // window
inline constexpr std::uint16_t kLast = layout::torvel_window_parameters::last.offset;      // window
inline constexpr std::uint16_t kParagraphs = layout::torvel_info_parameters::paragraphs.offset;  // INFO out
inline constexpr std::uint16_t kBlockBytes = layout::torvel_info_parameters::block_bytes.offset;  // INFO out
}  // namespace slot

// Results shared by the family's exports.
inline constexpr std::int16_t kOk = 0;
inline constexpr std::int16_t kBadHandle = -1;
inline constexpr std::int16_t kOutOfRange = -2;
inline constexpr std::int16_t kBadWindow = -4;

// How elements sit in the block: E per segment, each segment starting on a
// 64 KB boundary.
struct Layout {
    std::uint16_t element_size = 0;
    std::uint16_t per_segment = 0;

    static Layout for_element_size(std::uint16_t element_size);
    // Paragraphs for `count` elements; full segments are taken whole.
    std::uint64_t paragraphs(std::uint32_t count) const;
    // Byte offset of element k from the start of the block.
    std::size_t offset(std::uint32_t k) const {
        return static_cast<std::size_t>(k / per_segment) * kSegmentBytes +
               static_cast<std::size_t>(k % per_segment) * element_size;
    }
    // True when segments are packed full, so element k lies at k × size.
    bool is_packed() const { return static_cast<std::uint32_t>(per_segment) * element_size == kSegmentBytes; }
};

struct Entry {
    std::uint16_t selector = 0;  // the data block; 0 = free
    std::uint32_t paragraphs = 0;
    std::uint32_t count = 0;
    Layout layout;

    bool in_use() const { return selector != 0; }
};

struct State : FamilyState {
    std::array<Entry, kSlots> entries{};
    // Exit frees every global block afterwards; forgetting the entries keeps
    // a late call from reaching a block that is gone.
    void at_exit(Library&) override { entries = {}; }
};

// Handle of slot n (1 to 10): n in the high byte, 256 - n in the low byte.
constexpr std::uint16_t handle_of_slot(std::size_t n) {
    return static_cast<std::uint16_t>(n << 8 | ((256 - n) & 0xFF));
}
// The slot a handle names, or nothing when the handle is not well formed.
std::optional<std::size_t> slot_of_handle(std::uint16_t handle);

// The table entry behind a handle: nothing for an ill-formed handle; the
// entry may be free.
Entry* entry_of(Library& lib, std::uint16_t handle);
// The entry behind a handle, only when it holds an array.
Entry* array_of(Library& lib, std::uint16_t handle);

// The whole data block of an array, as one checked host span.
std::span<std::uint8_t> block_bytes(Library& lib, const Entry& entry);

// The element window of insert, delete, search and sort.
struct Window {
    Entry* array = nullptr;
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::int16_t failure = kOk;  // kBadHandle or kBadWindow when set-up failed

    explicit operator bool() const { return failure == kOk; }
    std::uint32_t length() const { return last - first + 1; }
};
// Reads the handle and the window bounds from the parameter record.
Window window_of(Library& lib, FarPtr params);

}  // namespace qz::torvel
