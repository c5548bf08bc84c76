#include <string>

#include "dates/date_time_text.h"
#include "tests/support/fixture.h"

namespace qz::testing {
namespace {

class Dates : public LibraryTest {
protected:
    std::int32_t diff(std::string_view date1, std::string_view date2) {
        return QZDATEDIFF(lib(), str(date1), str(date2));
    }
    static std::span<const std::uint8_t> bytes(std::string_view s) {
        return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
    }
};

TEST_F(Dates, DayNumbersOfKnownDates) {
    EXPECT_EQ(dates::day_number({2000, 1, 1}), 2451545);
    EXPECT_EQ(dates::day_number({1992, 1, 1}), 2448623);
}

TEST_F(Dates, AcceptedDateTexts) {
    struct Case {
        std::string text;
        int year, month, day;
    } cases[] = {
        {"1/2/92", 1992, 1, 2},
        {"01-02-1992", 1992, 1, 2},
        {"1.2.1992", 1992, 1, 2},
        {" 1 - 2 - 1992 ", 1992, 1, 2},
        {"01-02-", 2000, 1, 2},        // an empty year is 0, that is 2000
        {"01-02-1992 ", 1992, 1, 2},
        {"1-2-0092", 1992, 1, 2},      // the value decides, not the digits
        {"1-2-050", 1950, 1, 2},
        {"1-2-49", 2049, 1, 2},
        {"1-2-99", 1999, 1, 2},
        {"1-2-100", 100, 1, 2},
        {"1 2x3y4", 2004, 12, 3},      // blanks vanish, letters separate
        {"2-31-1992", 1992, 2, 31},    // not checked against the month
        {"1-1-65536", 2000, 1, 1},     // typed years wrap at 65,536
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto d = dates::parse_date_text(bytes(c.text));
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(d->year, c.year);
        EXPECT_EQ(d->month, c.month);
        EXPECT_EQ(d->day, c.day);
    }
}

TEST_F(Dates, RefusedDateTexts) {
    for (const char* text : {"13-01-1992", "00-10-1992", "01-32-1992", "01-00-1992", "01-02", "01-02-1992x",
                             "-01-02-1992", "", "1-2-3-4", "12", "1-", "1-2-1992-"}) {
        EXPECT_FALSE(dates::parse_date_text(bytes(text)).has_value()) << text;
        EXPECT_EQ(diff(text, "01-01-1992"), 0) << text;
        EXPECT_EQ(diff("01-01-1992", text), 0) << text;
    }
}

TEST_F(Dates, DayDifferences) {
    struct Case {
        std::string date1, date2;
        std::int32_t days;
    } cases[] = {
        {"01-01-1992", "01-31-1992", 30},
        {"03-01-1992", "02-01-1992", -29},
        {"12-31-1999", "01-01-2000", 1},
        {"02-28-1900", "03-01-1900", 1},  // 1900 is no leap year
        {"02-28-2000", "03-01-2000", 2},  // 2000 is
        {"02-28-1992", "03-01-1992", 2},
        {"02-30-1992", "03-01-1992", 0},  // day past the month's end counts on
        {"04-31-1992", "05-01-1992", 0},
        {"1/2/92", "01-02-1992", 0},
        {"01-01-1950", "01-01-2049", 36160},
        {"1-1-32767", "1-1-32768", 365},
        {"1-1-40000", "1-1-40001", 366},
        {"1-1-65535", "12-31-65535", 364},
        {"01-01-1992", "", 0},
        {"", "01-01-1992", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(diff(c.date1, c.date2), c.days) << c.date1 << " .. " << c.date2;
}

TEST_F(Dates, DateDiffNeverTouchesTheErrorCode) {
    lib().set_error_code(-7);
    diff("01-01-1992", "01-31-1992");
    diff("bad", "01-31-1992");
    EXPECT_EQ(lib().error_code(), -7);
}

TEST_F(Dates, TimeForms) {
    struct Case {
        std::int32_t seconds;
        std::string text;
    } cases[] = {
        {0, "12:00:00 am"},      {43200, "12:00:00 pm"},  {46800, " 1:00:00 pm"},  {86399, "11:59:59 pm"},
        {3599, "12:59:59 am"},   {3600, " 1:00:00 am"},   {47700, " 1:15:00 pm"},  {-1, "11:59:59 pm"},
        {86400, "12:00:00 am"},  {129600, "12:00:00 pm"}, {INT32_MAX, " 3:14:07 am"}, {INT32_MIN, " 8:45:52 pm"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dates::view(dates::time_text(c.seconds)), c.text) << c.seconds;
        EXPECT_EQ(take(dates::time_string(lib(), c.seconds)), c.text) << c.seconds;
    }
}

TEST_F(Dates, DateFormsAndPackedWords) {
    EXPECT_EQ(dates::view(dates::date_text(1993, 3, 5)), "03-05-1993");
    EXPECT_EQ(dates::view(dates::date_text(1980, 0, 0)), "00-00-1980");
    EXPECT_EQ(dates::view(dates::date_text(5, 99, 99)), "99-99-0005");
    EXPECT_EQ(take(dates::date_string(lib(), 2044, 1, 1)), "01-01-2044");
    EXPECT_EQ(dates::view(dates::packed_date_text(6757)), "03-05-1993");
    EXPECT_EQ(dates::view(dates::packed_date_text(0x8021)), "01-01-2044");
    EXPECT_EQ(dates::view(dates::packed_date_text(0x01BF)), "13-31-1980");  // unchecked fields
    EXPECT_EQ(dates::view(dates::packed_time_text(27104)), " 1:15:00 pm");
    EXPECT_EQ(dates::view(dates::packed_time_text(0xFFFF)), " 8:04:02 am");  // 31:63:62 wraps a day
}

}  // namespace
}  // namespace qz::testing
