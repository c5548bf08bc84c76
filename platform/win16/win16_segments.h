// The real selectors of the 16-bit Windows machine that runs the module:
// segments are looked up in the thread's descriptor table, and the blocks
// the library takes are 16-bit global memory. Blocks the 16-bit system
// hands back by handle (the print dialog's device blocks) are locked
// through it.
#pragma once

#include <cstdint>
#include <map>

#include "platform/memory/address_space.h"
#include "platform/memory/global_heap.h"

namespace qz::win16 {

class Win16Segments final : public mem::SelectorSource, public mem::ForeignBlocks {
public:
    Win16Segments() = default;
    ~Win16Segments() override;
    Win16Segments(const Win16Segments&) = delete;
    Win16Segments& operator=(const Win16Segments&) = delete;

    // A present data segment (code, system and absent ones are no data);
    // size 0 otherwise.
    Segment segment(std::uint16_t selector) const override;
    std::uint16_t map_block(std::uint32_t size) override;
    bool unmap_block(std::uint16_t first_selector) override;

    FarPtr lock(mem::GlobalHandle handle) override;
    bool unlock(mem::GlobalHandle handle) override;
    std::uint32_t size(mem::GlobalHandle handle) const override;

private:
    std::map<std::uint16_t, std::uint16_t> handles_;  // first selector -> global handle
};

}  // namespace qz::win16
