// Basic value types shared by every layer: segmented far addresses and the
// opaque handles the host hands to the library.
#pragma once

#include <compare>
#include <cstdint>

namespace qz {

// A 16:16 segmented address: selector in the high word, offset in the low
// word. It is a value of the emulated machine, never a host pointer.
class FarPtr {
public:
    constexpr FarPtr() = default;
    constexpr FarPtr(std::uint16_t selector, std::uint16_t offset)
        : raw_(static_cast<std::uint32_t>(selector) << 16 | offset) {}

    static constexpr FarPtr from_raw(std::uint32_t raw) {
        FarPtr p;
        p.raw_ = raw;
        return p;
    }

    constexpr std::uint32_t raw() const { return raw_; }
    constexpr std::uint16_t selector() const { return static_cast<std::uint16_t>(raw_ >> 16); }
    constexpr std::uint16_t offset() const { return static_cast<std::uint16_t>(raw_); }
    constexpr bool is_null() const { return raw_ == 0; }
    explicit constexpr operator bool() const { return raw_ != 0; }

    // Offset arithmetic inside the segment (wraps at 64 KB, as 16-bit code does).
    constexpr FarPtr with_offset(std::uint16_t offset) const { return {selector(), offset}; }
    constexpr FarPtr plus(std::uint16_t delta) const {
        return {selector(), static_cast<std::uint16_t>(offset() + delta)};
    }

    friend constexpr bool operator==(FarPtr, FarPtr) = default;
    friend constexpr auto operator<=>(FarPtr, FarPtr) = default;

private:
    std::uint32_t raw_ = 0;
};

// Distance between consecutive selectors of a huge block.
inline constexpr std::uint16_t kHugeSelectorStep = 8;

// Huge-pointer arithmetic: a 32-bit byte offset from `base`, where every
// 64 KB carried moves to the next selector of the block.
constexpr FarPtr huge_add(FarPtr base, std::uint32_t delta) {
    const std::uint32_t linear = static_cast<std::uint32_t>(base.offset()) + delta;
    const auto segments = static_cast<std::uint16_t>(linear >> 16);
    return {static_cast<std::uint16_t>(base.selector() + segments * kHugeSelectorStep),
            static_cast<std::uint16_t>(linear)};
}

// A host string handle names a string variable, a String array element's
// string or a new result. Here it is the far address of the host's string
// descriptor, so VARPTR of a String variable yields its handle.
struct HostString {
    std::uint32_t value = 0;
    constexpr bool is_null() const { return value == 0; }
    friend constexpr bool operator==(HostString, HostString) = default;
};

// A host control handle: only passed on to the host.
struct ControlHandle {
    std::uint32_t value = 0;
    friend constexpr bool operator==(ControlHandle, ControlHandle) = default;
};

// The near address (offset in the caller's data segment) of a floating-point
// result area.
struct ResultArea {
    std::uint16_t offset = 0;
    friend constexpr bool operator==(ResultArea, ResultArea) = default;
};

}  // namespace qz
