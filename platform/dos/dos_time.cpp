#include "platform/dos/dos_time.h"

namespace qz::dos {

FileTime pack_time(std::time_t when) {
    std::tm local{};
    // A time the calendar cannot hold is far outside the range either way.
    const int year = localtime_r(&when, &local) != nullptr ? local.tm_year + 1900 : when < 0 ? 0 : 9999;
    if (year < 1980) return {0, (0 << 9) | (1 << 5) | 1};
    if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    FileTime packed;
    packed.time = static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
    packed.date = static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    return packed;
}

std::time_t unpack_time(FileTime when) {
    std::tm local{};
    local.tm_year = (when.date >> 9) + 1980 - 1900;
    local.tm_mon = ((when.date >> 5) & 0x0F) - 1;
    local.tm_mday = when.date & 0x1F;
    local.tm_hour = when.time >> 11;
    local.tm_min = (when.time >> 5) & 0x3F;
    local.tm_sec = (when.time & 0x1F) * 2;
    local.tm_isdst = -1;
    return std::mktime(&local);
}

}  // namespace qz::dos
