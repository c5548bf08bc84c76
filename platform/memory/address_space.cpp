#include "platform/memory/address_space.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "qzutil/little_endian.h"

namespace qz::mem {

MemoryFault::MemoryFault(FarPtr address, std::uint32_t length, const char* reason)
    : address_(address), length_(length) {
    std::snprintf(message_, sizeof message_, "memory fault at %04X:%04X (%u bytes): %s",
                  address.selector(), address.offset(), length, reason);
}

struct AddressSpace::Storage {
    struct Block {
        std::unique_ptr<std::uint8_t[]> data;
        std::uint32_t size = 0;
        std::uint16_t first_index = 0;
        std::uint16_t count = 0;
    };
    std::vector<Descriptor> descriptors = std::vector<Descriptor>(kDescriptorCount);
    std::vector<Block> blocks;  // slot per live block; reused
    std::vector<std::uint32_t> free_blocks;
};

AddressSpace::AddressSpace() : storage_(new Storage), descriptors_(storage_->descriptors.data()) {}

AddressSpace::~AddressSpace() { delete storage_; }

std::uint16_t AddressSpace::map_block(std::uint32_t size) {
    if (size == 0 || size > kMaxBlockSize) return 0;
    if (source_ != nullptr) return source_->map_block(size);
    const std::size_t needed = (static_cast<std::size_t>(size) + kSegmentSize - 1) / kSegmentSize;

    // First fit for a run of free descriptors, starting after the last block
    // mapped so that freed selectors are not reused at once.
    auto run_free_at = [&](std::size_t first) {
        if (first == 0 || first + needed > kDescriptorCount) return false;
        for (std::size_t i = first; i < first + needed; ++i)
            if (descriptors_[i].block != 0) return false;
        return true;
    };
    std::size_t first = 0;
    for (std::size_t pass = 0; pass < 2 && first == 0; ++pass) {
        const std::size_t from = pass == 0 ? search_hint_ : 1;
        const std::size_t to = pass == 0 ? kDescriptorCount : search_hint_ + needed;
        for (std::size_t i = from; i < std::min(to, kDescriptorCount); ++i) {
            if (run_free_at(i)) {
                first = i;
                break;
            }
        }
    }
    if (first == 0) return 0;

    Storage::Block block;
    block.data.reset(new (std::nothrow) std::uint8_t[size]());
    if (!block.data) return 0;
    block.size = size;
    block.first_index = static_cast<std::uint16_t>(first);
    block.count = static_cast<std::uint16_t>(needed);

    std::uint32_t slot;
    if (!storage_->free_blocks.empty()) {
        slot = storage_->free_blocks.back();
        storage_->free_blocks.pop_back();
        storage_->blocks[slot] = std::move(block);
    } else {
        slot = static_cast<std::uint32_t>(storage_->blocks.size());
        storage_->blocks.push_back(std::move(block));
    }
    const Storage::Block& b = storage_->blocks[slot];
    for (std::size_t k = 0; k < needed; ++k) {
        Descriptor& d = descriptors_[first + k];
        d.offset_in_block = static_cast<std::uint32_t>(k * kSegmentSize);
        d.base = b.data.get() + d.offset_in_block;
        d.size = std::min<std::uint32_t>(kSegmentSize, size - d.offset_in_block);
        d.huge_limit = size - d.offset_in_block;
        d.block = slot + 1;
    }
    ++live_blocks_;
    search_hint_ = first + needed;
    if (search_hint_ >= kDescriptorCount) search_hint_ = 1;
    return selector_of(first);
}

bool AddressSpace::unmap_block(std::uint16_t first_selector) {
    const Descriptor* d = descriptor(first_selector);
    if (d == nullptr && source_ != nullptr) return source_->unmap_block(first_selector);
    if (d == nullptr || d->offset_in_block != 0) return false;
    const std::uint32_t slot = d->block - 1;
    Storage::Block& b = storage_->blocks[slot];
    for (std::size_t k = 0; k < b.count; ++k) descriptors_[b.first_index + k] = Descriptor{};
    b = Storage::Block{};
    storage_->free_blocks.push_back(slot);
    --live_blocks_;
    return true;
}

bool AddressSpace::is_valid_selector(std::uint16_t selector) const {
    return segment_size(selector) != 0;
}

std::uint32_t AddressSpace::segment_size(std::uint16_t selector) const {
    const Descriptor* d = descriptor(selector);
    if (d == nullptr && source_ != nullptr) return source_->segment(selector).size;
    return d ? d->size : 0;
}

std::uint32_t AddressSpace::block_size(std::uint16_t first_selector) const {
    const Descriptor* d = descriptor(first_selector);
    if (d == nullptr && source_ != nullptr) return source_->segment(first_selector).huge_size;
    return d ? storage_->blocks[d->block - 1].size : 0;
}

std::size_t AddressSpace::block_count() const { return live_blocks_; }

std::span<std::uint8_t> AddressSpace::resolve_foreign(FarPtr at, std::uint32_t length, bool huge) const {
    if (source_ == nullptr) raise_fault(at, length, "invalid selector");
    const SelectorSource::Segment s = source_->segment(at.selector());
    if (s.size == 0) raise_fault(at, length, "invalid selector");
    const std::uint64_t end = static_cast<std::uint64_t>(at.offset()) + length;
    if (end > (huge ? s.huge_size : s.size)) raise_fault(at, length, "beyond the segment limit");
    return {s.base + at.offset(), length};
}

void AddressSpace::raise_fault(FarPtr at, std::uint32_t length, const char* reason) {
    throw MemoryFault(at, length, reason);
}

std::span<const std::uint8_t> AddressSpace::c_string(FarPtr at) const {
    const Descriptor* d = descriptor(at.selector());
    SelectorSource::Segment s;
    if (d != nullptr) s = {d->base, d->size, 0};
    else if (source_ != nullptr) s = source_->segment(at.selector());
    if (s.size == 0) throw MemoryFault(at, 1, "invalid selector");
    if (at.offset() >= s.size) throw MemoryFault(at, 1, "beyond the segment limit");
    const std::uint8_t* begin = s.base + at.offset();
    const std::size_t room = s.size - at.offset();
    const void* nul = std::memchr(begin, 0, room);
    if (nul == nullptr)
        throw MemoryFault(at, static_cast<std::uint32_t>(room), "text runs past the segment limit");
    return {begin, static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - begin)};
}

void AddressSpace::read(FarPtr from, std::span<std::uint8_t> to) const {
    if (to.empty()) return;
    auto src = huge_span(from, static_cast<std::uint32_t>(to.size()));
    std::memcpy(to.data(), src.data(), to.size());
}
void AddressSpace::write(FarPtr to, std::span<const std::uint8_t> from) {
    if (from.empty()) return;
    auto dst = huge_span(to, static_cast<std::uint32_t>(from.size()));
    std::memmove(dst.data(), from.data(), from.size());
}

}  // namespace qz::mem
