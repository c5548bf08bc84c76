// The control model: the host's description of a control's class, as the
// form writer reads it. Byte offsets in the model record and in its
// property and event descriptors; every offset the model holds is an offset
// in the model's own segment.
#pragma once

#include <cstdint>

namespace qz::host {

inline constexpr std::uint16_t kModelBitmap = 18;
inline constexpr std::uint16_t kModelClassName = 22;
inline constexpr std::uint16_t kModelParentClass = 24;
inline constexpr std::uint16_t kModelProperties = 26;
inline constexpr std::uint16_t kModelEvents = 28;
inline constexpr std::uint16_t kModelRecordSize = 32;
inline constexpr std::uint16_t kPropertyName = 0;
inline constexpr std::uint16_t kPropertyFlags = 2;
inline constexpr std::uint16_t kPropertyEnumeration = 12;
inline constexpr std::uint16_t kPropertyDescriptorSize = 14;
inline constexpr std::uint16_t kEventName = 0;
inline constexpr std::uint16_t kEventParameterCount = 2;
inline constexpr std::uint16_t kEventParameterTypes = 6;
inline constexpr std::uint16_t kEventProfile = 8;
inline constexpr std::uint16_t kEventFlags = 10;
inline constexpr std::uint16_t kEventDescriptorSize = 14;
// List entries from here on stand for standard properties and events.
inline constexpr std::uint16_t kFirstStandardEntry = 0xFF00;

}  // namespace qz::host
