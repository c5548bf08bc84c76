// Huge string arrays: the table of 20 arrays and the memory organisation
// every export of the family works on.
//
// Each dimensioned array owns two global memory blocks:
//  - the element index: one 5-byte entry per element (block number, 16-bit
//    text offset inside that block, 16-bit length; all zero = empty);
//  - the data area: S bytes cut into 64 KB data blocks, each starting with
//    a 10-byte header (block size, free bytes, next block, reserved, hole
//    flag, reserved) followed by text chunks laid end to end. A chunk is a
//    state byte (0 live, 0xE5 hole), a word (live: the owner's index entry
//    offset; hole: the released length) and the text.
// Space freed by a text becomes a hole and comes back only by compaction.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "frame/library.h"
#include "qzutil/record_layouts.h"
#include "platform/memory/address_space.h"

namespace qz::hugestr {

inline constexpr std::size_t kArrayCount = 20;
inline constexpr std::uint32_t kMaxElements = 13100;      // count * 5 + 31 fits one 64 KB index block
inline constexpr std::uint32_t kDataBlockStride = 0x10000;
inline constexpr std::uint32_t kFullBlockSize = 0xFFFF;   // the last byte of each 64 KB is never used
inline constexpr std::uint32_t kMaxDataBlocks = 256;      // one-byte block number
inline constexpr std::uint32_t kBlockHeaderSize = 10;
inline constexpr std::uint32_t kChunkHeaderSize = 3;
inline constexpr std::uint32_t kIndexEntrySize = 5;
inline constexpr std::uint8_t kLiveChunk = 0x00;
inline constexpr std::uint8_t kHoleChunk = 0xE5;
inline constexpr std::uint8_t kHoleFlagSet = 0xFF;

// Library error codes of the family.
inline constexpr std::int16_t kErrNoDataMemory = -1;
inline constexpr std::int16_t kErrBadArray = -3;
inline constexpr std::int16_t kErrReleaseFailed = -5;
inline constexpr std::int16_t kErrNoIndexMemory = -7;
inline constexpr std::int16_t kErrBadElement = -8;
inline constexpr std::int16_t kErrNoRoom = -10;

// Parameter record slots shared by the family.
inline constexpr std::uint16_t kSlotArray = layout::huge_string_parameters::array.offset;
inline constexpr std::uint16_t kSlotElement = layout::huge_string_parameters::element.offset;

// One entry of the huge string table.
struct HugeArray {
    std::uint32_t area_size = 0;      // S; 0 = not dimensioned
    std::uint16_t count = 0;
    std::uint16_t index_block = 0;    // selectors from the global block allocator
    std::uint16_t data_block = 0;
    bool dimensioned() const { return area_size != 0; }
};

struct State : FamilyState {
    std::array<HugeArray, kArrayCount> arrays{};
};

// The array named by slot 0xaa, or nothing for a number of 20 or more.
inline HugeArray* select_array(Library& lib, FarPtr record) {
    const std::uint16_t number = lib.memory().read_u16(record.plus(kSlotArray));
    if (number >= kArrayCount) return nullptr;
    return &lib.state<State>().arrays[number];
}

// Size of the data area for a requested size: (requested + 25) with the
// low four bits cleared. Computed without 32-bit wrap-around, so a request
// near 4 GB gives a size no allocator grants instead of a tiny area.
std::uint64_t data_area_size(std::uint32_t requested);
inline std::uint32_t data_block_count(std::uint64_t area_size) {
    return static_cast<std::uint32_t>((area_size + kDataBlockStride - 1) / kDataBlockStride);
}

struct IndexEntry {
    std::uint8_t block = 0;
    std::uint16_t offset = 0;   // of the first text byte; 0 = empty
    std::uint16_t length = 0;
    bool empty() const { return offset == 0; }
};

inline IndexEntry read_entry(const std::uint8_t* at) {
    return {at[0], static_cast<std::uint16_t>(at[1] | at[2] << 8), static_cast<std::uint16_t>(at[3] | at[4] << 8)};
}

// Bytes of a data area of `area_size` that its block can occupy (65,535,
// or what is left of the area for the last block).
inline std::uint32_t block_extent(std::uint32_t area_size, std::uint32_t block) {
    return std::min<std::uint32_t>(kFullBlockSize, area_size - block * kDataBlockStride);
}

// Whether a (non-empty) entry points at a text inside its block, after a
// chunk header.
inline bool text_in_block(const IndexEntry& e, std::uint32_t area_size, std::uint32_t blocks) {
    if (e.empty() || e.block >= blocks) return false;
    if (e.offset < kBlockHeaderSize + kChunkHeaderSize) return false;
    return std::uint32_t{e.offset} + e.length <= block_extent(area_size, e.block);
}

// Access to one dimensioned array's two blocks, resolved once per call into
// host spans (checked against the blocks' limits). Every offset read from the
// blocks is checked again before use, so damaged contents never lead outside
// them.
class ArrayStore {
public:
    ArrayStore(Library& lib, const HugeArray& array)
        : index_(lib.memory().span({array.index_block, 0}, array.count * kIndexEntrySize)),
          data_(lib.memory().huge_span({array.data_block, 0}, array.area_size)),
          count_(array.count),
          blocks_(data_block_count(array.area_size)),
          data_selector_(array.data_block) {}

    std::uint16_t count() const { return count_; }
    std::uint32_t block_count() const { return blocks_; }

    // (The element accessors are inline: the searches and the sort call
    // them for every comparison.)
    IndexEntry entry(std::uint16_t element) const {
        return read_entry(index_.data() + std::size_t{element} * kIndexEntrySize);
    }
    void set_entry(std::uint16_t element, const IndexEntry& e) {
        std::uint8_t* at = index_.data() + std::size_t{element} * kIndexEntrySize;
        at[0] = e.block;
        at[1] = static_cast<std::uint8_t>(e.offset);
        at[2] = static_cast<std::uint8_t>(e.offset >> 8);
        at[3] = static_cast<std::uint8_t>(e.length);
        at[4] = static_cast<std::uint8_t>(e.length >> 8);
    }
    // The element's text inside the data area (empty for an empty element).
    std::span<const std::uint8_t> text(std::uint16_t element) const {
        const IndexEntry e = entry(element);
        const auto chunk = chunk_of(e);
        if (!chunk) return {};
        return {data_.data() + *chunk + kChunkHeaderSize, e.length};
    }

    std::uint16_t block_size(std::uint32_t block) const { return word(block_base(block)); }
    std::uint16_t free_bytes(std::uint32_t block) const { return word(block_base(block) + 2); }

    // Clears the index and rebuilds every block header empty.
    void initialise();
    std::uint32_t total_free() const;
    // Compacts blocks with the hole flag set, from block 0, and stops at the
    // first whose free bytes then exceed `needed`; its number, or nothing.
    std::optional<std::uint32_t> compact(std::uint32_t needed);

    // Turns the element's text into a hole and empties its entry.
    void release_text(std::uint16_t element);
    // Places the text in the element (already released). False: no room,
    // even after compaction; the element stays empty.
    bool place_text(std::uint16_t element, std::span<const std::uint8_t> text);
    // Shifts elements e.. up by one (the last one's text is discarded).
    void open_gap(std::uint16_t element);
    // Releases e and shifts the elements above it down; the last becomes empty.
    void close_gap(std::uint16_t element);
    // Exchanges two elements' index entries and renames their owners.
    void exchange(std::uint16_t a, std::uint16_t b);

private:
    std::uint32_t block_base(std::uint32_t block) const { return block * kDataBlockStride; }
    std::uint16_t word(std::size_t at) const { return static_cast<std::uint16_t>(data_[at] | data_[at + 1] << 8); }
    void set_word(std::size_t at, std::uint16_t v) {
        data_[at] = static_cast<std::uint8_t>(v);
        data_[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }
    // Bytes of the data area the block can occupy (65,535, or what is left
    // of the area for the last block).
    std::uint32_t block_extent(std::uint32_t block) const {
        return hugestr::block_extent(static_cast<std::uint32_t>(data_.size()), block);
    }
    // End of the block's used area, as an offset in the data area.
    std::uint32_t used_end(std::uint32_t block) const {
        const std::uint32_t size = std::min<std::uint32_t>(block_size(block), block_extent(block));
        const std::uint32_t free = free_bytes(block);
        const std::uint32_t used = free >= size ? 0 : size - free;
        return block_base(block) + std::max(used, kBlockHeaderSize);
    }
    // Where the chunk holding the element's text starts, if the entry points
    // at a chunk inside its block.
    std::optional<std::uint32_t> chunk_of(const IndexEntry& e) const {
        if (!text_in_block(e, static_cast<std::uint32_t>(data_.size()), blocks_)) return std::nullopt;
        return block_base(e.block) + e.offset - kChunkHeaderSize;
    }
    // The element owning the live chunk at `chunk`, if its owner word and its
    // index entry agree.
    std::optional<std::uint16_t> live_owner(std::uint32_t block, std::uint32_t chunk) const;
    bool has_room(std::uint32_t block, std::uint32_t chunk_size) const {
        // Strictly more free bytes than the chunk needs; the end check only
        // guards against a damaged header.
        return free_bytes(block) > chunk_size &&
               used_end(block) + chunk_size <= block_base(block) + block_extent(block);
    }
    void compact_block(std::uint32_t block);
    // Calls f(chunk start, owner element) for each live chunk of every block.
    template <typename F>
    void for_each_live_chunk(F&& f);

    std::span<std::uint8_t> index_;
    std::span<std::uint8_t> data_;
    std::uint16_t count_;
    std::uint32_t blocks_;
    std::uint16_t data_selector_;
};

// The element export operation shared by INSERT, STORE, DELETE (and by the
// sorted insert and delete): checks the element number, then acts. Gives 0
// or the error code (also stored in the library error code).
enum class ElementMode { insert, store, remove };
std::int16_t modify_element(Library& lib, HugeArray& array, std::uint16_t element, ElementMode mode,
                            std::span<const std::uint8_t> text);
// The common check: -3 for an array without elements, -8 for an element
// number past the last; 0 when it may be used.
inline std::int16_t check_element(const HugeArray& array, std::uint16_t element) {
    if (array.count == 0) return kErrBadArray;
    if (element > array.count - 1) return kErrBadElement;
    return 0;
}

}  // namespace qz::hugestr
