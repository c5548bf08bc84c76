// The 24-byte file information record, filled from a DOS find record:
// attribute (zero-extended), packed time, a zero word, packed date, 32-bit
// size, and the name padded with blanks to 12 bytes (no NUL). The directory
// listing into an array writes one per entry; the single-file query fills
// the same record.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "platform/dos/dos.h"
#include "qzutil/little_endian.h"
#include "qzutil/record_layouts.h"

namespace qz::files {

inline constexpr std::uint16_t kFileInformationSize = layout::file_information::kBytes;
inline constexpr std::uint16_t kInfoAttributes = layout::file_information::attributes.offset;
inline constexpr std::uint16_t kInfoTime = layout::file_information::time.offset;
inline constexpr std::uint16_t kInfoZero = layout::file_information::reserved.offset;
inline constexpr std::uint16_t kInfoDate = layout::file_information::date.offset;
inline constexpr std::uint16_t kInfoSize = layout::file_information::size.offset;
inline constexpr std::uint16_t kInfoName = layout::file_information::name.offset;
inline constexpr std::uint16_t kInfoNameLength = layout::file_information::name.width;

inline void fill_file_information(std::span<const std::uint8_t, dos::kFindRecordSize> found,
                                  std::span<std::uint8_t, kFileInformationSize> record) {
    le::put16(record, kInfoAttributes, found[dos::kFindAttribute]);
    le::put16(record, kInfoTime, le::get16(found, dos::kFindTime));
    le::put16(record, kInfoZero, 0);
    le::put16(record, kInfoDate, le::get16(found, dos::kFindDate));
    le::put32(record, kInfoSize, le::get32(found, dos::kFindSize));
    // The name up to its NUL, at most 12 bytes, then blanks.
    const auto name = found.subspan(dos::kFindName, kInfoNameLength);
    const auto name_end = std::find(name.begin(), name.end(), std::uint8_t{0});
    const auto out = record.subspan(kInfoName, kInfoNameLength);
    const auto copied = std::copy(name.begin(), name_end, out.begin());
    std::fill(copied, out.end(), std::uint8_t{' '});
}

}  // namespace qz::files
