#include "platform/gdi/font_table.h"
#include "qzutil/ascii.h"

#include <algorithm>
#include <cstring>

#include "qzutil/little_endian.h"

namespace qz::gdi {

namespace {
constexpr auto same_name = ascii::same_ignoring_case;
// Pitch and family bytes: FIXED_PITCH 1, VARIABLE_PITCH 2; FF_ROMAN 0x10,
// FF_SWISS 0x20, FF_MODERN 0x30.
constexpr std::uint8_t kSwissVariable = 0x22, kRomanVariable = 0x12, kModernFixed = 0x31;
constexpr std::uint8_t kAnsiCharSet = 0, kSymbolCharSet = 2, kOemCharSet = 255;
}  // namespace

std::string FontInfo::face() const {
    const auto* name = reinterpret_cast<const char*>(logfont.data() + logfont::kFaceName);
    return std::string(name, strnlen(name, kFaceNameSize));
}
std::int16_t FontInfo::height() const { return static_cast<std::int16_t>(le::get16(logfont, logfont::kHeight)); }
std::int16_t FontInfo::weight() const { return static_cast<std::int16_t>(le::get16(logfont, logfont::kWeight)); }

// The faces of a Windows 3.1 installation: the raster screen fonts and the
// TrueType core fonts.
FontTable::FontTable()
    : faces_{{"Arial", kAnsiCharSet, kSwissVariable, true, false},
             {"Courier", kAnsiCharSet, kModernFixed, false, false},
             {"Courier New", kAnsiCharSet, kModernFixed, true, false},
             {"MS Sans Serif", kAnsiCharSet, kSwissVariable, false, false},
             {"MS Serif", kAnsiCharSet, kRomanVariable, false, false},
             {"Symbol", kSymbolCharSet, kRomanVariable, true, false},
             {"Terminal", kOemCharSet, kModernFixed, false, false},
             {"Times New Roman", kAnsiCharSet, kRomanVariable, true, false}} {}

Font FontTable::create_font(std::span<const std::uint8_t, 50> logfont) {
    if (fonts_.size() >= capacity_) return 0;
    while (next_ == 0 || fonts_.count(next_)) next_ = static_cast<Font>(next_ + 2);
    const Font handle = next_;
    next_ = static_cast<Font>(next_ + 2);
    FontInfo& info = fonts_[handle];
    std::copy(logfont.begin(), logfont.end(), info.logfont.begin());
    return handle;
}

bool FontTable::delete_font(Font font) { return fonts_.erase(font) != 0; }

const FontInfo* FontTable::font(Font handle) const {
    auto it = fonts_.find(handle);
    return it == fonts_.end() ? nullptr : &it->second;
}

const Face* Gdi::find_face(std::string_view name) const {
    for (const Face& f : faces())
        if (same_name(f.name, name)) return &f;
    return nullptr;
}

}  // namespace qz::gdi
