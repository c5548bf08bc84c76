// The layout of the host's control model as the form writer reads it: byte
// offsets in the model record and in its property and event descriptors.
// Every offset that the model holds is an offset in the model's segment.
#pragma once

#include <cstdint>

namespace qz::formexport::layout {

inline constexpr std::uint16_t kBitmap = 18;       // toolbox bitmap resource number
inline constexpr std::uint16_t kClassName = 22;
inline constexpr std::uint16_t kParentClass = 24;  // 0: none
inline constexpr std::uint16_t kProperties = 26;   // list of 16-bit entries ended by 0
inline constexpr std::uint16_t kEvents = 28;       // list of 16-bit entries ended by 0

inline constexpr std::uint16_t kPropertyName = 0;
inline constexpr std::uint16_t kPropertyFlags = 2;         // 32-bit
inline constexpr std::uint16_t kPropertyEnumeration = 12;  // texts ended by an empty text

inline constexpr std::uint16_t kEventName = 0;
inline constexpr std::uint16_t kEventParameterCount = 2;
inline constexpr std::uint16_t kEventParameterTypes = 6;  // one 16-bit code per parameter
inline constexpr std::uint16_t kEventProfile = 8;         // 0: none
inline constexpr std::uint16_t kEventFlags = 10;          // 32-bit

// List entries from here on name standard properties and events:
// number 0xFFFF - entry.
inline constexpr std::uint16_t kFirstStandardEntry = 0xFF00;

}  // namespace qz::formexport::layout
