// The services the library asks of its host, the calling program's run
// time: string handles and results, control and model queries, unit
// conversions, and the report of a memory fault.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "qzutil/types.h"

namespace qz::mem {
class MemoryFault;
}

namespace qz::host {

// A string's text as the host keeps it: read in place through the address
// space. An empty string may have a null address.
struct TextRef {
    FarPtr address;
    std::uint16_t length = 0;
};

// Longest text a host string can hold.
inline constexpr std::size_t kMaxStringLength = 0xFFFF;

class Host {
public:
    virtual ~Host() = default;

    // String services.
    virtual TextRef deref(HostString handle) = 0;                       // 23
    virtual HostString make_string(std::span<const std::uint8_t> text) = 0;  // 20
    // Gives the variable named by `target` a copy of the text; empty text
    // makes it the shared empty string. A null target is skipped.
    virtual void assign(HostString target, std::span<const std::uint8_t> text) = 0;  // 21
    virtual void release(HostString handle) = 0;                         // 22

    // Control and unit services.
    virtual std::int16_t control_window(ControlHandle control) = 0;     // 11
    virtual std::int16_t x_twips_to_pixels(std::int32_t twips) = 0;     // 28
    virtual std::int16_t y_twips_to_pixels(std::int32_t twips) = 0;     // 29
    virtual std::int32_t x_pixels_to_twips(std::int16_t pixels) = 0;    // 26
    virtual std::int32_t y_pixels_to_twips(std::int16_t pixels) = 0;    // 27

    // Form services.
    virtual ControlHandle control_of_window(std::uint16_t window) = 0;   // 25
    virtual FarPtr control_model(ControlHandle control) = 0;            // 13
    // Stores the property's value at `result`; false when the host gives none.
    virtual bool property_value(ControlHandle control, std::uint16_t property, FarPtr result) = 0;  // 5
    virtual FarPtr lock_text(std::uint32_t text_handle) = 0;            // 8
    virtual void release_text(std::uint32_t text_handle) = 0;           // 7

    // The caller's default data segment (its stack segment).
    virtual std::uint16_t data_segment() const = 0;

    // An export stopped at a bad far address: the emulated protection fault.
    virtual void memory_fault(std::string_view export_name, const mem::MemoryFault& fault) = 0;
    // An export stopped at any other failure (a service that is missing,
    // memory the host cannot give): what went wrong.
    virtual void export_failure(std::string_view export_name, std::string_view what) = 0;
};

}  // namespace qz::host
