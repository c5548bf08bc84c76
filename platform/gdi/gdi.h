// The graphics services the library uses: making a font from a logical
// font description.
#pragma once

#include <cstdint>
#include <span>

namespace qz::gdi {

using Font = std::uint16_t;  // 0 when no font could be made

class Gdi {
public:
    virtual ~Gdi() = default;
    // CreateFont from the 50 bytes of a LOGFONT record (fields in order,
    // face name of 32 bytes last).
    virtual Font create_font(std::span<const std::uint8_t, 50> logfont) = 0;
};

}  // namespace qz::gdi
