// The 24-byte file information record, filled from a DOS find record:
// attribute (zero-extended), packed time, a zero word, packed date, 32-bit
// size, and the name padded with blanks to 12 bytes (no NUL). The directory
// listing into an array writes one per entry; the single-file query fills
// the same record.
#pragma once

#include <cstdint>
#include <span>

#include "platform/dos/dos.h"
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

// The record of the entry a find record describes.
void fill_file_information(std::span<const std::uint8_t, dos::kFindRecordSize> found,
                           std::span<std::uint8_t, kFileInformationSize> record);

}  // namespace qz::files
