#include "hugestr/huge_store.h"

#include <algorithm>
#include <cstring>

namespace qz::hugestr {

std::uint64_t data_area_size(std::uint32_t requested) {
    return (static_cast<std::uint64_t>(requested) + 25) & ~std::uint64_t{0xF};
}

void ArrayStore::initialise() {
    std::fill(index_.begin(), index_.end(), std::uint8_t{0});
    for (std::uint32_t block = 0; block < blocks_; ++block) {
        const std::uint32_t base = block_base(block);
        const auto size = static_cast<std::uint16_t>(block_extent(block));
        const bool last = block + 1 == blocks_;
        // The next block is reached through the following selector of the area.
        const auto next = last ? std::uint16_t{0}
                               : static_cast<std::uint16_t>(data_selector_ + (block + 1) * kHugeSelectorStep);
        set_word(base, size);
        set_word(base + 2, static_cast<std::uint16_t>(size - kBlockHeaderSize));
        set_word(base + 4, next);
        set_word(base + 6, 0);
        data_[base + 8] = 0;
        data_[base + 9] = 0;
    }
}

std::uint32_t ArrayStore::total_free() const {
    std::uint32_t total = 0;
    for (std::uint32_t block = 0; block < blocks_; ++block) total += free_bytes(block);
    return total;
}

template <typename F>
void ArrayStore::for_each_live_chunk(F&& f) {
    for (std::uint32_t block = 0; block < blocks_; ++block) {
        const std::uint32_t end = used_end(block);
        std::uint32_t at = block_base(block) + kBlockHeaderSize;
        while (at + kChunkHeaderSize <= end) {
            std::uint32_t length = word(at + 1);
            if (data_[at] == kLiveChunk) {
                const auto owner = live_owner(block, at);
                if (!owner) break;  // not a chunk this store wrote: leave the rest of the block alone
                length = entry(*owner).length;
                if (at + kChunkHeaderSize + length > end) break;
                f(at, *owner);
            }
            at += kChunkHeaderSize + length;
        }
    }
}

std::optional<std::uint16_t> ArrayStore::live_owner(std::uint32_t block, std::uint32_t chunk) const {
    const std::uint16_t owner = word(chunk + 1);
    if (owner % kIndexEntrySize != 0 || owner / kIndexEntrySize >= count_) return std::nullopt;
    const auto element = static_cast<std::uint16_t>(owner / kIndexEntrySize);
    const IndexEntry e = entry(element);
    if (e.block != block || block_base(block) + e.offset != chunk + kChunkHeaderSize) return std::nullopt;
    return element;
}

void ArrayStore::compact_block(std::uint32_t block) {
    const std::uint32_t base = block_base(block);
    const std::uint32_t end = used_end(block);
    std::uint32_t read = base + kBlockHeaderSize;
    std::uint32_t write = read;
    while (read + kChunkHeaderSize <= end) {
        if (data_[read] != kLiveChunk) {
            read += kChunkHeaderSize + word(read + 1);
            continue;
        }
        const auto owner = live_owner(block, read);
        if (!owner || read + kChunkHeaderSize + entry(*owner).length > end) {
            // Damaged contents: keep what is left as it is, just moved down.
            std::memmove(data_.data() + write, data_.data() + read, end - read);
            write += end - read;
            read = end;
            break;
        }
        IndexEntry e = entry(*owner);
        const std::uint32_t chunk_size = kChunkHeaderSize + e.length;
        if (write != read) {
            std::memmove(data_.data() + write, data_.data() + read, chunk_size);
            e.offset = static_cast<std::uint16_t>(write - base + kChunkHeaderSize);
            set_entry(*owner, e);
        }
        read += chunk_size;
        write += chunk_size;
    }
    const std::uint32_t size = std::min<std::uint32_t>(block_size(block), block_extent(block));
    set_word(base + 2, static_cast<std::uint16_t>(size - std::min(size, write - base)));
}

std::optional<std::uint32_t> ArrayStore::compact(std::uint32_t needed) {
    for (std::uint32_t block = 0; block < blocks_; ++block) {
        if (data_[block_base(block) + 8] == 0) continue;  // no holes: its free bytes are already too few
        compact_block(block);
        if (free_bytes(block) > needed) return block;
    }
    return std::nullopt;
}

void ArrayStore::release_text(std::uint16_t element) {
    const IndexEntry e = entry(element);
    if (e.empty()) return;
    if (const auto chunk = chunk_of(e)) {
        data_[*chunk] = kHoleChunk;
        set_word(*chunk + 1, e.length);
        data_[block_base(e.block) + 8] = kHoleFlagSet;
    }
    set_entry(element, {});
}

bool ArrayStore::place_text(std::uint16_t element, std::span<const std::uint8_t> text) {
    if (text.empty()) return true;
    const std::uint32_t chunk_size = kChunkHeaderSize + static_cast<std::uint32_t>(text.size());
    std::optional<std::uint32_t> target;
    for (std::uint32_t block = 0; block < blocks_ && !target; ++block)
        if (has_room(block, chunk_size)) target = block;
    if (!target) {
        target = compact(chunk_size);
        if (!target || !has_room(*target, chunk_size)) return false;
    }
    const std::uint32_t base = block_base(*target);
    const std::uint32_t at = used_end(*target);
    // The text first, and with memmove: a text the run time hands over may lie
    // in this very area (a program can name it) and overlap the new chunk.
    std::memmove(data_.data() + at + kChunkHeaderSize, text.data(), text.size());
    data_[at] = kLiveChunk;
    set_word(at + 1, static_cast<std::uint16_t>(element * kIndexEntrySize));
    set_word(base + 2, static_cast<std::uint16_t>(free_bytes(*target) - chunk_size));
    set_entry(element, {static_cast<std::uint8_t>(*target), static_cast<std::uint16_t>(at - base + kChunkHeaderSize),
                        static_cast<std::uint16_t>(text.size())});
    return true;
}

void ArrayStore::open_gap(std::uint16_t element) {
    const std::uint16_t last = static_cast<std::uint16_t>(count_ - 1);
    release_text(last);
    // Owners are renamed while the index still matches them; the result is
    // the same as shifting first.
    const std::uint16_t first_moved = static_cast<std::uint16_t>(element * kIndexEntrySize);
    for_each_live_chunk([&](std::uint32_t chunk, std::uint16_t owner_element) {
        const std::uint16_t offset = static_cast<std::uint16_t>(owner_element * kIndexEntrySize);
        if (offset >= first_moved) set_word(chunk + 1, static_cast<std::uint16_t>(offset + kIndexEntrySize));
    });
    std::uint8_t* at = index_.data() + std::size_t{element} * kIndexEntrySize;
    std::memmove(at + kIndexEntrySize, at, static_cast<std::size_t>(last - element) * kIndexEntrySize);
    set_entry(element, {});
}

void ArrayStore::close_gap(std::uint16_t element) {
    release_text(element);
    const std::uint16_t last = static_cast<std::uint16_t>(count_ - 1);
    const std::uint16_t removed = static_cast<std::uint16_t>(element * kIndexEntrySize);
    for_each_live_chunk([&](std::uint32_t chunk, std::uint16_t owner_element) {
        const std::uint16_t offset = static_cast<std::uint16_t>(owner_element * kIndexEntrySize);
        if (offset > removed) set_word(chunk + 1, static_cast<std::uint16_t>(offset - kIndexEntrySize));
    });
    std::uint8_t* at = index_.data() + std::size_t{element} * kIndexEntrySize;
    std::memmove(at, at + kIndexEntrySize, static_cast<std::size_t>(last - element) * kIndexEntrySize);
    set_entry(last, {});
}

void ArrayStore::exchange(std::uint16_t a, std::uint16_t b) {
    const IndexEntry ea = entry(a);
    const IndexEntry eb = entry(b);
    set_entry(a, eb);
    set_entry(b, ea);
    if (const auto chunk = chunk_of(eb)) set_word(*chunk + 1, static_cast<std::uint16_t>(a * kIndexEntrySize));
    if (const auto chunk = chunk_of(ea)) set_word(*chunk + 1, static_cast<std::uint16_t>(b * kIndexEntrySize));
}

std::int16_t modify_element(Library& lib, HugeArray& array, std::uint16_t element, ElementMode mode,
                            std::span<const std::uint8_t> text) {
    if (const std::int16_t code = check_element(array, element); code != 0) {
        lib.set_error_code(code);
        return code;
    }
    ArrayStore store(lib, array);
    bool placed = true;
    switch (mode) {
        case ElementMode::store:
            store.release_text(element);
            placed = store.place_text(element, text);
            break;
        case ElementMode::insert:
            store.open_gap(element);
            placed = store.place_text(element, text);
            break;
        case ElementMode::remove:
            store.close_gap(element);
            break;
    }
    if (!placed) {
        lib.set_error_code(kErrNoRoom);
        return kErrNoRoom;
    }
    return 0;
}

}  // namespace qz::hugestr
