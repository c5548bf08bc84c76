// The kernel's global memory services over the address space: moveable
// blocks named by handles, locked to obtain their selector. A memory budget
// bounds the total so that "no memory" paths can be exercised.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/memory/address_space.h"
#include "platform/memory/global_handle.h"

namespace qz::mem {

inline constexpr std::uint16_t GMEM_FIXED = 0x0000;
inline constexpr std::uint16_t GMEM_MOVEABLE = 0x0002;
inline constexpr std::uint16_t GMEM_ZEROINIT = 0x0040;

// Watches the heap's allocations and releases (the trace's channel, the
// failure-path tests' allocation counter). A monitor may refuse an
// allocation: it then fails as an exhausted heap would.
class HeapMonitor {
public:
    virtual ~HeapMonitor() = default;
    virtual bool allow_alloc(std::uint32_t bytes) {
        (void)bytes;
        return true;
    }
    virtual void allocated(std::uint16_t flags, std::uint32_t bytes, std::uint16_t handle) {
        (void)flags, (void)bytes, (void)handle;
    }
    virtual void freed(std::uint16_t handle, std::uint16_t result) { (void)handle, (void)result; }
};

// Blocks of the machine's own global heap that the library did not take
// (a block a system library hands back by its handle): locked and unlocked
// through the machine. The emulated machine has none: every block is the
// heap's.
class ForeignBlocks {
public:
    virtual ~ForeignBlocks() = default;
    // The block's far address; null when the handle names no block.
    virtual FarPtr lock(GlobalHandle handle) = 0;
    // True while the block stays locked.
    virtual bool unlock(GlobalHandle handle) = 0;
    // Bytes in the block, 0 when the handle names none.
    virtual std::uint32_t size(GlobalHandle handle) const = 0;
};

class GlobalHeap {
public:
    static constexpr std::uint32_t kDefaultBudget = kDefaultHeapBudget;

    explicit GlobalHeap(AddressSpace& space, std::uint32_t budget = kDefaultBudget);
    ~GlobalHeap();
    GlobalHeap(const GlobalHeap&) = delete;
    GlobalHeap& operator=(const GlobalHeap&) = delete;

    // GlobalAlloc: 0 when the budget or the descriptor table cannot supply
    // the block. Blocks are always zero-filled here.
    GlobalHandle alloc(std::uint16_t flags, std::uint32_t bytes);
    // GlobalLock: the far address of the block's first byte, null if unknown.
    // A handle the heap does not hold is the foreign blocks' (if any).
    FarPtr lock(GlobalHandle handle);
    // GlobalUnlock: true while the block stays locked (as Windows reports).
    bool unlock(GlobalHandle handle);
    // GlobalFree: 0 on success, the handle itself when it names no block.
    GlobalHandle free(GlobalHandle handle);
    // GlobalCompact: the largest block that could be allocated now.
    std::uint32_t compact(std::uint32_t min_free);
    // GlobalSize: bytes in the block, 0 if unknown (the foreign blocks'
    // size for a handle the heap does not hold).
    std::uint32_t size(GlobalHandle handle) const;
    // The handle names one of the heap's own blocks.
    bool holds(GlobalHandle handle) const;
    // GlobalHandle: the handle of the block a selector belongs to, 0 if none.
    GlobalHandle handle_of(std::uint16_t selector) const;

    std::uint32_t budget() const { return budget_; }
    void set_budget(std::uint32_t bytes) { budget_ = bytes; }
    std::uint32_t bytes_in_use() const { return in_use_; }
    std::size_t block_count() const;
    unsigned lock_count(GlobalHandle handle) const;

    AddressSpace& space() { return space_; }

    // Where handles the heap does not hold are locked (null: nowhere); not owned.
    void set_foreign_blocks(ForeignBlocks* foreign) { foreign_ = foreign; }

    // Monitors are asked in the order added; the heap does not own them.
    void add_monitor(HeapMonitor* monitor);
    void remove_monitor(HeapMonitor* monitor);

private:
    struct Entry {
        std::uint32_t size;
        unsigned locks;
    };
    // The blocks by handle and the monitors (global_heap.cpp); owned, held
    // by a plain pointer so that this header stays light for its users.
    struct State;
    // Moveable handles are the selector with its low bit cleared, as the
    // 3.1 kernel gives them.
    static GlobalHandle handle_for(std::uint16_t selector) {
        return static_cast<GlobalHandle>(selector & ~1u);
    }
    static std::uint16_t selector_for(GlobalHandle handle) {
        return static_cast<std::uint16_t>(handle | 1u);
    }

    AddressSpace& space_;
    std::uint32_t budget_;
    std::uint32_t in_use_ = 0;
    GlobalHandle alloc_block(std::uint32_t bytes);
    GlobalHandle free_block(GlobalHandle handle);

    State* state_;
    ForeignBlocks* foreign_ = nullptr;
};

}  // namespace qz::mem
