#include "platform/win16/win16_segments.h"

#include <windows.h>
// (The header declares C functions without saying so.)
extern "C" {
#include <wownt32.h>
}

#include <algorithm>

#include "platform/win16/win16_calls.h"

namespace qz::win16 {

namespace {
constexpr WORD kFixedZeroed = 0x0040;  // GMEM_FIXED | GMEM_ZEROINIT

// Type bits of a code or data descriptor (the S bit and the code bit).
constexpr unsigned kTypeCodeOrData = 0x10;
constexpr unsigned kTypeCode = 0x08;
constexpr unsigned kTypeExpandDown = 0x04;
}  // namespace

Win16Segments::~Win16Segments() {
    for (const auto& [selector, handle] : handles_) {
        WOWGlobalUnlock16(handle);
        WOWGlobalFree16(handle);
    }
}

mem::SelectorSource::Segment Win16Segments::segment(std::uint16_t selector) const {
    if ((selector & 4) == 0) return {};  // only the local table holds a program's segments
    LDT_ENTRY entry;
    if (!GetThreadSelectorEntry(GetCurrentThread(), selector, &entry)) return {};
    const unsigned type = entry.HighWord.Bits.Type;
    if (!entry.HighWord.Bits.Pres || (type & kTypeCodeOrData) == 0 || (type & kTypeCode) != 0 ||
        (type & kTypeExpandDown) != 0)
        return {};
    const std::uintptr_t base = entry.BaseLow | static_cast<std::uintptr_t>(entry.HighWord.Bytes.BaseMid) << 16 |
                                static_cast<std::uintptr_t>(entry.HighWord.Bytes.BaseHi) << 24;
    std::uint64_t limit = entry.LimitLow | static_cast<std::uint64_t>(entry.HighWord.Bits.LimitHi) << 16;
    if (entry.HighWord.Bits.Granularity) limit = limit << 12 | 0xFFF;
    const std::uint64_t bytes = limit + 1;
    // A block's tiles each reach to the block's end, so the first one's
    // limit is the huge extent; one access stays within 64 KB.
    return {reinterpret_cast<std::uint8_t*>(base), static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0x10000)),
            static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu))};
}

std::uint16_t Win16Segments::map_block(std::uint32_t size) {
    const WORD handle = WOWGlobalAlloc16(kFixedZeroed, size);
    if (handle == 0) return 0;
    const DWORD address = WOWGlobalLock16(handle);
    const auto selector = static_cast<std::uint16_t>(address >> 16);
    if (selector == 0) {
        WOWGlobalFree16(handle);
        return 0;
    }
    handles_[selector] = handle;
    return selector;
}

bool Win16Segments::unmap_block(std::uint16_t first_selector) {
    const auto it = handles_.find(first_selector);
    if (it == handles_.end()) return false;
    WOWGlobalUnlock16(it->second);
    WOWGlobalFree16(it->second);
    handles_.erase(it);
    return true;
}

FarPtr Win16Segments::lock(mem::GlobalHandle handle) { return FarPtr::from_raw(WOWGlobalLock16(handle)); }

bool Win16Segments::unlock(mem::GlobalHandle handle) { return WOWGlobalUnlock16(handle) != FALSE; }

std::uint32_t Win16Segments::size(mem::GlobalHandle handle) const {
    return call16("KERNEL", "GLOBALSIZE", {Arg16::word(handle)});
}

}  // namespace qz::win16
