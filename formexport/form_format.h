// The form description file's fixed facts, shared by the writer and the
// reader: the signature, the toolbox bitmap's size, the flag that says no
// value is written, and the data types with the width of their values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qz::formexport {

inline constexpr std::string_view kSignature = "QZVB2C";
inline constexpr std::uint16_t kToolboxBitmapSize = 576;
inline constexpr std::uint16_t kCustomControl = 255;  // the class code of any class not built in
inline constexpr std::uint32_t kNoValueFlag = 0x100;  // flags bit 8: the value is not written

// Data types: the low byte of a property's flags. 3 and 12 have no name
// (a 32-bit and a 16-bit value).
inline constexpr std::uint8_t kTypeText = 1;
inline constexpr std::uint8_t kTypeInteger = 2;
inline constexpr std::uint8_t kTypeBoolean = 4;
inline constexpr std::uint8_t kTypeColour = 5;
inline constexpr std::uint8_t kTypeEnumerated = 6;
inline constexpr std::uint8_t kTypeSingle = 7;
inline constexpr std::uint8_t kTypeXPosition = 8;
inline constexpr std::uint8_t kTypeWidth = 9;
inline constexpr std::uint8_t kTypeYPosition = 10;
inline constexpr std::uint8_t kTypeHeight = 11;
inline constexpr std::uint8_t kTypeWord = 12;

constexpr std::uint8_t data_type(std::uint32_t flags) { return static_cast<std::uint8_t>(flags); }

// The byte count of a value of a data type: 2 or 4, or 0 for a text,
// which has any length.
constexpr std::size_t value_width(std::uint8_t type) {
    switch (type) {
        case kTypeText: return 0;
        case kTypeInteger:
        case kTypeBoolean:
        case kTypeEnumerated:
        case kTypeWord: return 2;
        default: return 4;
    }
}

}  // namespace qz::formexport
