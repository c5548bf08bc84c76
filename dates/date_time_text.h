// The library's calendar arithmetic and its fixed date and time text forms,
// for QZDATEDIFF and for the file date and time queries:
//   date form  MM-DD-YYYY            (10 characters)
//   time form  HH:MM:SS am|pm        (11 characters, 12-hour clock, a blank
//                                     in place of a leading zero of the hour)
// The forms never follow the system's country settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "qzutil/types.h"

namespace qz {
class Library;
}

namespace qz::dates {

struct Date {
    std::uint16_t year = 0;   // the full year
    std::uint16_t month = 0;
    std::uint16_t day = 0;
};

// Reads a date text month first, then day, then year, fields separated by
// any byte that is neither a digit nor a blank; blanks are ignored
// anywhere. Two-digit years 0-49 are 2000-2049, 50-99 are 1950-1999.
std::optional<Date> parse_date_text(std::span<const std::uint8_t> text);

// Julian Day Number of the date in the proleptic Gregorian calendar; a day
// past the end of its month counts on into the next month.
std::int32_t day_number(Date date);

using DateText = std::array<char, 10>;
using TimeText = std::array<char, 11>;

inline std::string_view view(const DateText& t) { return {t.data(), t.size()}; }
inline std::string_view view(const TimeText& t) { return {t.data(), t.size()}; }

// The date form of the values as given, unchecked (month 0 gives "00").
// Each two-digit field shows its value modulo 100 (month and day are 0-99,
// the year 0-9999, in every use).
DateText date_text(std::uint16_t year, std::uint16_t month, std::uint16_t day);

// The time form of a count of seconds since midnight; any count is taken
// modulo one day, negative ones included.
TimeText time_text(std::int32_t seconds);

// DOS packed date (day bits 0-4, month bits 5-8, year - 1980 bits 9-15)
// and packed time (seconds / 2 bits 0-4, minutes 5-10, hours 11-15), field
// values not validated.
DateText packed_date_text(std::uint16_t packed_date);
TimeText packed_time_text(std::uint16_t packed_time);

// The same forms as new host strings (String results).
HostString date_string(Library& lib, std::uint16_t year, std::uint16_t month, std::uint16_t day);
HostString time_string(Library& lib, std::int32_t seconds);

}  // namespace qz::dates
