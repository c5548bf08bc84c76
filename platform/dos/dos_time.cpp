#include "platform/dos/dos_time.h"

#include <cstdint>

namespace qz::dos {
namespace {

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

// The packed form of a broken-down local time (years outside 1980-2107
// clamp to the ends).
FileTime packed(int year, int month, int day, int hour, int minute, int second) {
    if (year < 1980) return {0, (0 << 9) | (1 << 5) | 1};
    if (year > 2107) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    FileTime out;
    out.time = static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
    out.date = static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
    return out;
}

FileTime pack_through_calendar(std::time_t when) {
    std::tm local{};
    // A time the calendar cannot hold is far outside the range either way.
    if (localtime_r(&when, &local) == nullptr) return packed(when < 0 ? 0 : 9999, 1, 1, 0, 0, 0);
    return packed(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

// The zone's offset from UTC through one day of UTC, taken from the C
// library and kept per thread for the day last packed, so that the times
// of a directory's files, mostly of the same day, cost no calendar look
// each. A day is kept once a second time of it is packed, and only when
// its first and last second have the same offset (a zone changes its offset
// at most once a day, so a day holding a change shows two: its times go
// through the calendar); and only while the process's zone is the one it
// was taken in (setting TZ anew changes the C library's zone names or
// offsets). A run of times of different days costs one calendar look each,
// as without the day kept.
struct ZoneDay {
    enum State : std::uint8_t { kSeen, kKept, kChanging };
    std::int64_t day = -1;  // time / 86400 of the day; -1: none
    State state = kSeen;
    long offset = 0;        // seconds east of UTC, when kept
    const char* names[2] = {nullptr, nullptr};
    long zone = 0;
    int daylight = 0;
};
thread_local ZoneDay zone_day;

bool same_zone(const ZoneDay& kept) {
    return kept.names[0] == tzname[0] && kept.names[1] == tzname[1] && kept.zone == timezone &&
           kept.daylight == ::daylight;
}

// Whether the day keeps one offset, and which.
bool offset_through(std::int64_t day, long& offset) {
    std::tm first{}, last{};
    const std::time_t start = static_cast<std::time_t>(day * kDay);
    const std::time_t end = start + kDay - 1;
    if (localtime_r(&start, &first) == nullptr || localtime_r(&end, &last) == nullptr) return false;
    offset = first.tm_gmtoff;
    return first.tm_gmtoff == last.tm_gmtoff;
}

// The civil date of a count of days since 1970-01-01 (proleptic Gregorian).
void civil_date(std::int64_t days, int& year, int& month, int& day) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t of_era = days - era * 146097;
    const std::int64_t year_of_era = (of_era - of_era / 1460 + of_era / 36524 - of_era / 146096) / 365;
    const std::int64_t day_of_year = of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::int64_t shifted_month = (5 * day_of_year + 2) / 153;
    day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    year = static_cast<int>(year_of_era + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

FileTime pack_time(std::time_t when) {
    // Times of the years the packed form holds (with a day to spare for any
    // offset) may go through the day kept; others through the calendar.
    constexpr std::int64_t kFirst = 315446400;  // 1979-12-31 00:00 UTC
    constexpr std::int64_t kLast = 4354819200;  // 2108-01-01 00:00 UTC
    if (when < kFirst || when >= kLast) return pack_through_calendar(when);
    const std::int64_t day = when / kDay;
    ZoneDay& kept = zone_day;
    if (kept.day != day || !same_zone(kept)) {
        kept = ZoneDay{day, ZoneDay::kSeen, 0, {tzname[0], tzname[1]}, timezone, ::daylight};
        return pack_through_calendar(when);
    }
    if (kept.state == ZoneDay::kSeen)
        kept.state = offset_through(day, kept.offset) ? ZoneDay::kKept : ZoneDay::kChanging;
    if (kept.state == ZoneDay::kChanging) return pack_through_calendar(when);
    const std::int64_t local = when + kept.offset;
    const std::int64_t days = local / kDay;  // local is positive here
    const std::int64_t seconds = local - days * kDay;
    int year = 0, month = 0, date = 0;
    civil_date(days, year, month, date);
    return packed(year, month, date, static_cast<int>(seconds / kHour), static_cast<int>(seconds / 60 % 60),
                  static_cast<int>(seconds % 60));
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
