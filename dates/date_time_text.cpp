#include "dates/date_time_text.h"

#include "frame/library.h"

namespace qz::dates {
namespace {

// One number field of a date text: digits accumulate (modulo 65536),
// blanks are skipped, any other byte ends the field and is consumed.
struct Field {
    std::uint16_t value = 0;
    bool ended_at_text_end = false;
};

Field read_field(std::span<const std::uint8_t> text, std::size_t& position) {
    Field field;
    while (position < text.size()) {
        const std::uint8_t b = text[position++];
        if (b == ' ') continue;
        if (b < '0' || b > '9') return field;
        field.value = static_cast<std::uint16_t>(field.value * 10u + (b - '0'));
    }
    field.ended_at_text_end = true;
    return field;
}

std::uint16_t full_year(std::uint16_t typed) {
    if (typed < 50) return static_cast<std::uint16_t>(typed + 2000);
    if (typed < 100) return static_cast<std::uint16_t>(typed + 1900);
    return typed;
}

void put_two_digits(char* at, unsigned value) {
    value %= 100;
    at[0] = static_cast<char>('0' + value / 10);
    at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

std::optional<Date> parse_date_text(std::span<const std::uint8_t> text) {
    std::size_t position = 0;
    const Field month = read_field(text, position);
    if (month.ended_at_text_end || month.value == 0 || month.value > 12) return std::nullopt;
    const Field day = read_field(text, position);
    if (day.ended_at_text_end || day.value == 0 || day.value > 31) return std::nullopt;
    // The year runs to the end of the text; an empty year reads as 0.
    const Field year = read_field(text, position);
    if (!year.ended_at_text_end) return std::nullopt;
    return Date{full_year(year.value), month.value, day.value};
}

std::int32_t day_number(Date date) {
    // March is month 0 of the computing year, so the leap day ends it.
    std::int32_t y = date.year;
    std::int32_t m = date.month;
    if (m <= 2) {
        m += 12;
        y -= 1;
    }
    m -= 3;
    const std::int32_t century = y / 100;
    const std::int32_t year_in_century = y % 100;
    return date.day + (153 * m + 2) / 5 + (146097 * century) / 4 + (1461 * year_in_century) / 4 + 1721119;
}

DateText date_text(std::uint16_t year, std::uint16_t month, std::uint16_t day) {
    DateText t{};
    put_two_digits(&t[0], month);
    t[2] = '-';
    put_two_digits(&t[3], day);
    t[5] = '-';
    put_two_digits(&t[6], year / 100u);
    put_two_digits(&t[8], year % 100u);
    return t;
}

TimeText time_text(std::int32_t seconds) {
    constexpr std::int32_t kDay = 86400;
    std::int32_t s = seconds % kDay;
    if (s < 0) s += kDay;
    unsigned hours = static_cast<unsigned>(s / 3600);
    const unsigned minutes = static_cast<unsigned>(s % 3600 / 60);
    const unsigned secs = static_cast<unsigned>(s % 60);
    bool afternoon = false;
    if (hours >= 12) {
        hours -= 12;
        afternoon = true;
    }
    if (hours == 0) hours = 12;
    TimeText t{};
    put_two_digits(&t[0], hours);
    if (t[0] == '0') t[0] = ' ';
    t[2] = ':';
    put_two_digits(&t[3], minutes);
    t[5] = ':';
    put_two_digits(&t[6], secs);
    t[8] = ' ';
    t[9] = afternoon ? 'p' : 'a';
    t[10] = 'm';
    return t;
}

DateText packed_date_text(std::uint16_t packed_date) {
    const auto day = static_cast<std::uint16_t>(packed_date & 0x1F);
    const auto month = static_cast<std::uint16_t>(packed_date >> 5 & 0x0F);
    const auto year = static_cast<std::uint16_t>(1980 + (packed_date >> 9));
    return date_text(year, month, day);
}

TimeText packed_time_text(std::uint16_t packed_time) {
    const std::int32_t seconds =
        (packed_time & 0x1F) * 2 + (packed_time >> 5 & 0x3F) * 60 + (packed_time >> 11) * 3600;
    return time_text(seconds);
}

HostString date_string(Library& lib, std::uint16_t year, std::uint16_t month, std::uint16_t day) {
    return lib.string_result(view(date_text(year, month, day)));
}

HostString time_string(Library& lib, std::int32_t seconds) { return lib.string_result(view(time_text(seconds))); }

}  // namespace qz::dates
