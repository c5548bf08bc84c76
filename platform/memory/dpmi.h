// The DPMI host's segment-to-descriptor service (function 0002h): a
// selector for a real-mode segment. Only the BIOS data area (segment 0040h)
// has real-mode memory behind it in this machine.
#pragma once

#include <cstdint>
#include <map>

#include "platform/memory/address_space.h"

namespace qz::mem {

inline constexpr std::uint16_t kBiosDataSegment = 0x0040;

class Dpmi {
public:
    explicit Dpmi(AddressSpace& space) : space_(space) {}

    // The same segment always yields the same selector; such selectors are
    // never freed. 0 on failure (no memory behind that segment).
    std::uint16_t segment_to_descriptor(std::uint16_t real_mode_segment);

    // Makes the service fail, for exercising that path.
    void set_fails(bool fails) { fails_ = fails; }

private:
    AddressSpace& space_;
    std::map<std::uint16_t, std::uint16_t> selectors_;
    bool fails_ = false;
};

}  // namespace qz::mem
