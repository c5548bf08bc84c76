// The emulated segmented address space: a descriptor table of selectors,
// each mapping up to 64 KB of host memory, and checked access through far
// addresses. A block larger than 64 KB is tiled by consecutive selectors
// (selector, selector + 8, ...) over one contiguous host buffer, so a huge
// access inside one block resolves to one contiguous host span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>

#include "qzutil/little_endian.h"
#include "qzutil/types.h"

namespace qz::mem {

// Raised by every checked access that leaves a descriptor's limit or uses a
// selector that is not valid: the emulated general-protection fault.
class MemoryFault : public std::exception {
public:
    MemoryFault(FarPtr address, std::uint32_t length, const char* reason);
    const char* what() const noexcept override { return message_; }
    FarPtr address() const { return address_; }
    std::uint32_t length() const { return length_; }

private:
    FarPtr address_;
    std::uint32_t length_;
    char message_[96];
};

inline constexpr std::uint32_t kSegmentSize = 0x10000;

// Segments that another platform owns (a real 16-bit machine's selectors).
// Installed in an address space, it makes the blocks and resolves every
// selector the space's own table does not hold.
class SelectorSource {
public:
    struct Segment {
        std::uint8_t* base = nullptr;
        std::uint32_t size = 0;       // bytes addressable through the selector
        std::uint32_t huge_size = 0;  // bytes from its base to the end of its block
    };
    virtual ~SelectorSource() = default;
    // The segment a selector names; size 0 when it is not valid.
    virtual Segment segment(std::uint16_t selector) const = 0;
    // A new zero-filled block (first selector, 0 when none) and its release.
    virtual std::uint16_t map_block(std::uint32_t size) = 0;
    virtual bool unmap_block(std::uint16_t first_selector) = 0;
};

class AddressSpace {
public:
    // Descriptor table size; selectors are index * 8 + 7.
    static constexpr std::size_t kDescriptorCount = 8192;
    // Largest single block (the 16-bit global heap's practical limit).
    static constexpr std::uint32_t kMaxBlockSize = 64u << 20;

    AddressSpace();
    ~AddressSpace();
    AddressSpace(const AddressSpace&) = delete;
    AddressSpace& operator=(const AddressSpace&) = delete;

    // Hands blocks and unknown selectors to `source` (null: none); the
    // space does not own it.
    void set_selector_source(SelectorSource* source) { source_ = source; }

    // Maps a new zero-filled block of `size` bytes (1 to kMaxBlockSize) and
    // returns its first selector, or 0 when no run of descriptors is free.
    std::uint16_t map_block(std::uint32_t size);
    // Unmaps the block whose first selector is given; false if there is none.
    bool unmap_block(std::uint16_t first_selector);

    bool is_valid_selector(std::uint16_t selector) const;
    // Bytes addressable through the selector (its limit + 1); 0 if invalid.
    std::uint32_t segment_size(std::uint16_t selector) const;
    // Size of the whole block the selector belongs to; 0 if invalid.
    std::uint32_t block_size(std::uint16_t first_selector) const;
    // Number of blocks currently mapped.
    std::size_t block_count() const;

    // One segment: [at, at + length) must lie inside the selector's limit.
    // (Inline: every access of every export comes through here.)
    std::span<std::uint8_t> span(FarPtr at, std::uint32_t length) { return resolve(at, length, false); }
    std::span<const std::uint8_t> span(FarPtr at, std::uint32_t length) const {
        return resolve(at, length, false);
    }

    // Huge access: [at, at + length) may continue at selector + 8 and beyond,
    // as long as it stays inside one mapped block.
    std::span<std::uint8_t> huge_span(FarPtr at, std::uint32_t length) { return resolve(at, length, true); }
    std::span<const std::uint8_t> huge_span(FarPtr at, std::uint32_t length) const {
        return resolve(at, length, true);
    }

    // A NUL-terminated text starting at `at`, within its segment, without the
    // NUL. A missing terminator before the segment's end is a fault.
    std::span<const std::uint8_t> c_string(FarPtr at) const;
    // The same text as a string, for the services that keep it; empty at
    // the null address, where a record leaves its text out.
    std::string text(FarPtr at) const {
        if (at.is_null()) return {};
        const auto bytes = c_string(at);
        return {bytes.begin(), bytes.end()};
    }

    std::uint8_t read_u8(FarPtr at) const { return span(at, 1)[0]; }
    std::uint16_t read_u16(FarPtr at) const { return le::get16(span(at, 2), 0); }
    std::uint32_t read_u32(FarPtr at) const { return le::get32(span(at, 4), 0); }
    std::int16_t read_i16(FarPtr at) const { return static_cast<std::int16_t>(read_u16(at)); }
    std::int32_t read_i32(FarPtr at) const { return static_cast<std::int32_t>(read_u32(at)); }
    void write_u8(FarPtr at, std::uint8_t v) { span(at, 1)[0] = v; }
    void write_u16(FarPtr at, std::uint16_t v) { le::put16(span(at, 2), 0, v); }
    void write_u32(FarPtr at, std::uint32_t v) { le::put32(span(at, 4), 0, v); }
    void write_i16(FarPtr at, std::int16_t v) { write_u16(at, static_cast<std::uint16_t>(v)); }
    void write_i32(FarPtr at, std::int32_t v) { write_u32(at, static_cast<std::uint32_t>(v)); }

    // Copies with huge addressing on the emulated side.
    void read(FarPtr from, std::span<std::uint8_t> to) const;
    void write(FarPtr to, std::span<const std::uint8_t> from);

private:
    struct Descriptor {
        std::uint8_t* base = nullptr;
        std::uint32_t size = 0;          // bytes addressable (limit + 1)
        std::uint32_t block = 0;         // block slot + 1; 0 = free
        std::uint32_t offset_in_block = 0;
        std::uint32_t huge_limit = 0;    // bytes from base to the block's end
    };
    // The descriptors' and the blocks' storage (address_space.cpp).
    struct Storage;

    static std::size_t index_of(std::uint16_t selector) { return selector >> 3; }
    static std::uint16_t selector_of(std::size_t index) {
        return static_cast<std::uint16_t>(index << 3 | 7);
    }
    const Descriptor* descriptor(std::uint16_t selector) const {
        if ((selector & 7) != 7) return nullptr;
        const std::size_t index = index_of(selector);
        if (index == 0 || index >= kDescriptorCount) return nullptr;
        const Descriptor& d = descriptors_[index];
        return d.block == 0 ? nullptr : &d;
    }
    std::span<std::uint8_t> resolve(FarPtr at, std::uint32_t length, bool huge) const {
        const Descriptor* d = descriptor(at.selector());
        if (d == nullptr) [[unlikely]] return resolve_foreign(at, length, huge);
        const std::uint64_t end = static_cast<std::uint64_t>(at.offset()) + length;
        const std::uint64_t limit = huge ? d->huge_limit : d->size;
        if (end > limit) raise_fault(at, length, "beyond the segment limit");
        return {d->base + at.offset(), length};
    }
    std::span<std::uint8_t> resolve_foreign(FarPtr at, std::uint32_t length, bool huge) const;
    [[noreturn]] static void raise_fault(FarPtr at, std::uint32_t length, const char* reason);

    // Owned; held by a plain pointer so that this header stays light for
    // every user of the address space.
    Storage* storage_;
    Descriptor* descriptors_;  // kDescriptorCount of them, in storage_
    std::size_t live_blocks_ = 0;
    std::size_t search_hint_ = 1;
    SelectorSource* source_ = nullptr;
};

}  // namespace qz::mem
