// The graphics services of the emulated machine: the faces it has (for the
// font dialog's list) and the fonts made from logical font descriptions.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/gdi.h"
#include "qzutil/win31_records.h"

namespace qz::gdi {

inline constexpr std::size_t kLogFontSize = win31::logfont::kBytes;
inline constexpr std::size_t kFaceNameSize = win31::logfont::kFaceNameSize;
namespace logfont = win31::logfont;

// A font made by CreateFont: the logical description it was made from.
struct FontInfo {
    std::array<std::uint8_t, kLogFontSize> logfont{};
    std::string face() const;
    std::int16_t height() const;
    std::int16_t weight() const;
};

class FontTable final : public Gdi {
public:
    // Screen resolution: logical pixels per inch, for point sizes.
    static constexpr int kPixelsPerInch = 96;
    // Fonts that can exist at once (GDI's heap).
    static constexpr std::size_t kDefaultCapacity = 1024;

    FontTable();

    Font create_font(std::span<const std::uint8_t, 50> logfont) override;
    // DeleteObject for a font.
    bool delete_font(Font font);
    const FontInfo* font(Font handle) const;
    std::size_t font_count() const { return fonts_.size(); }
    void set_capacity(std::size_t fonts) { capacity_ = fonts; }

    std::span<const Face> faces() const override { return faces_; }
    void add_face(Face face) { faces_.push_back(std::move(face)); }

private:
    std::vector<Face> faces_;
    std::map<Font, FontInfo> fonts_;
    std::size_t capacity_ = kDefaultCapacity;
    Font next_ = 0x2000;
};

}  // namespace qz::gdi
