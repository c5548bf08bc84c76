// The graphics services the library uses: making a font from a logical
// font description.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace qz::gdi {

using Font = std::uint16_t;  // 0 when no font could be made

// A face the machine can show.
struct Face {
    std::string name;
    std::uint8_t char_set = 0;           // ANSI_CHARSET
    std::uint8_t pitch_and_family = 0;
    bool true_type = false;
    bool printer = false;                // a printer font rather than a screen font
};

class Gdi {
public:
    virtual ~Gdi() = default;
    // CreateFont from the 50 bytes of a LOGFONT record (fields in order,
    // face name of 32 bytes last).
    virtual Font create_font(std::span<const std::uint8_t, 50> logfont) = 0;
    // The faces it can show (the font dialog lists them); none by default.
    virtual std::span<const Face> faces() const { return {}; }
    // The face of that name (compared without case), if it has it.
    const Face* find_face(std::string_view name) const;
};

}  // namespace qz::gdi
