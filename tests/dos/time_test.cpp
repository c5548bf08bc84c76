// Packed DOS times against the C library's calendar, in zones set by the
// test (POSIX rules, so that no zone file is needed): every half hour and a
// bit of a year, across both offset changes, in a zone changing on the hour
// and in one changing by half an hour, and after a change of zone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "platform/dos/dos_time.h"

namespace qz::dos {
namespace {

// The packing through localtime_r itself, as the layer first did it.
FileTime expected(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    const int year = local.tm_year + 1900;
    if (year < 1980) return {0, 1 << 5 | 1};
    if (year > 2107) return {23 << 11 | 59 << 5 | 29, 127 << 9 | 12 << 5 | 31};
    return {static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2),
            static_cast<std::uint16_t>((year - 1980) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday)};
}

// Sets TZ for the test's life and puts the one before back.
class ZoneSet {
public:
    explicit ZoneSet(const char* zone) {
        if (const char* old = std::getenv("TZ")) before_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneSet() {
        if (before_) setenv("TZ", before_->c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
    void change(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::optional<std::string> before_;
};

void expect_year_packed_alike(std::time_t from, const char* zone) {
    // Steps of 1,837 seconds meet every day many times and cross each
    // change at a different second; each time is packed twice, so that the
    // second one goes through the day kept.
    for (std::time_t when = from; when < from + 370 * 86400; when += 1837) {
        for (int again = 0; again < 2; ++again) {
            const FileTime got = pack_time(when), want = expected(when);
            ASSERT_EQ(got.date, want.date) << zone << " at " << when;
            ASSERT_EQ(got.time, want.time) << zone << " at " << when;
        }
    }
}

TEST(PackedTime, AgreesWithTheCalendarAcrossOffsetChanges) {
    const std::time_t start_2024 = 1704067200;  // 2024-01-01 00:00 UTC
    ZoneSet zone("CET-1CEST,M3.5.0,M10.5.0/3");
    expect_year_packed_alike(start_2024, "CET");
    zone.change("LHST-10:30LHDT-11,M10.1.0,M4.1.0");  // half an hour, at 02:00 local
    expect_year_packed_alike(start_2024, "LHST");
    zone.change("UTC0");
    expect_year_packed_alike(start_2024, "UTC");
    // A day kept in one zone is not used in the next.
    const std::time_t noon = start_2024 + 12 * 3600;
    pack_time(noon);
    pack_time(noon);
    zone.change("EST5");
    EXPECT_EQ(pack_time(noon).time, expected(noon).time);
    EXPECT_EQ(pack_time(noon).time, 7 << 11);
    // The ends of the packed range, on either side of a kept day.
    for (const std::time_t when : {std::time_t{315446400}, std::time_t{315532799}, std::time_t{315532800},
                                   std::time_t{4354732800}, std::time_t{4354819199}, std::time_t{4354819200}}) {
        pack_time(when);
        const FileTime got = pack_time(when), want = expected(when);
        EXPECT_EQ(got.date, want.date) << when;
        EXPECT_EQ(got.time, want.time) << when;
    }
}

}  // namespace
}  // namespace qz::dos
