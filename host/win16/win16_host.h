// The host of the Wine module: the run time of the 16-bit program that
// called, reached through its dispatcher. The program keeps the far address
// of a Pascal procedure Dispatch(WORD service, SEGPTR args) at 0010h of its
// data segment (its stack segment when it calls); the host calls it with the
// service number and an argument block of eight 32-bit slots in a block of
// its own, and the result comes back in DX:AX. Texts the library gives go
// through a 64 KB transfer block of the host's, so the dispatcher reads them
// in 16-bit memory.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "host/host.h"

namespace qz::mem {
class AddressSpace;
}
namespace qz::trace {
class Tracer;
}

namespace qz::host {

class Win16Host final : public Host {
public:
    // Offset of the dispatcher's far address in the caller's data segment.
    static constexpr std::uint16_t kDispatcherPlace = 0x0010;
    static constexpr std::uint16_t kSlots = 8;

    // `missing_service` tells whether a failure reported was a service the
    // module does not have (then `not_built` runs: the library's error code).
    Win16Host(mem::AddressSpace& space, trace::Tracer* tracer, std::function<bool()> missing_service,
              std::function<void()> not_built);
    ~Win16Host() override;

    // The caller's stack segment, set as each call enters.
    void set_data_segment(std::uint16_t selector) { data_segment_ = selector; }

    TextRef deref(HostString handle) override;
    HostString make_string(std::span<const std::uint8_t> text) override;
    void assign(HostString target, std::span<const std::uint8_t> text) override;
    void release(HostString handle) override;
    std::int16_t control_window(ControlHandle control) override;
    std::int16_t x_twips_to_pixels(std::int32_t twips) override;
    std::int16_t y_twips_to_pixels(std::int32_t twips) override;
    std::int32_t x_pixels_to_twips(std::int16_t pixels) override;
    std::int32_t y_pixels_to_twips(std::int16_t pixels) override;
    ControlHandle control_of_window(std::uint16_t window) override;
    FarPtr control_model(ControlHandle control) override;
    bool property_value(ControlHandle control, std::uint16_t property, FarPtr result) override;
    FarPtr lock_text(std::uint32_t text_handle) override;
    void release_text(std::uint32_t text_handle) override;
    std::uint16_t data_segment() const override { return data_segment_; }
    void memory_fault(std::string_view export_name, const mem::MemoryFault& fault) override;
    void export_failure(std::string_view export_name, std::string_view what) override;

private:
    // Calls service `service` with the slots given; gives DX:AX.
    std::uint32_t call(std::uint16_t service, std::initializer_list<std::uint32_t> in);
    std::uint32_t slot(unsigned index) const;
    // The text copied into the transfer block: its far address (null when empty).
    FarPtr staged(std::span<const std::uint8_t> text);
    void complain(std::string_view line);

    mem::AddressSpace& space_;
    trace::Tracer* tracer_;
    std::function<bool()> missing_service_;
    std::function<void()> not_built_;
    std::uint16_t data_segment_ = 0;
    std::uint16_t args_ = 0;      // selector of the argument block
    std::uint16_t transfer_ = 0;  // selector of the transfer block
};

}  // namespace qz::host
