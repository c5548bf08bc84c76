// The records of qzutil/records.def as constants for the library's code:
// qz::layout::<record>::kBytes and qz::layout::<record>::<field> (offset
// and width), each field checked to lie inside its record.
#pragma once

#include <cstdint>

namespace qz::layout {

struct Field {
    std::uint16_t offset;
    std::uint16_t width;
    constexpr std::uint16_t end() const { return static_cast<std::uint16_t>(offset + width); }
};

#define QZ_RECORD(name, bytes, text) \
    namespace name {                 \
    inline constexpr std::uint16_t kBytes = bytes;
#define QZ_FIELD(name, offset, width, type, text) \
    inline constexpr Field name{offset, width};   \
    static_assert(name.end() <= kBytes, #name " lies outside its record");
#define QZ_RECORD_END(name) }
#include "qzutil/records.def"
#undef QZ_RECORD
#undef QZ_FIELD
#undef QZ_RECORD_END

}  // namespace qz::layout
