#include "filesys/file_information.h"

#include <algorithm>

#include "qzutil/little_endian.h"

namespace qz::files {

void fill_file_information(std::span<const std::uint8_t, dos::kFindRecordSize> found,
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
