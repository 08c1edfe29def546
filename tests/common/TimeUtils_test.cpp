#include "common/TimeUtils.h"

#include "../support/NamedRows.h"
#include "../support/ScopedTimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Central European time with daylight saving (last Sunday of March to last Sunday of October),
// given as a rule so no zone database is needed.
class TimeUtils : public ::testing::Test
{
protected:
    zyn::test::ScopedTimeZone m_zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
};

TEST_F(TimeUtils, ParseTakesLocalTimeAndNormalisesALeapSecond)
{
    // 2024-03-01 00:00:00 CET is 2024-02-29 23:00:00 UTC.
    EXPECT_EQ(zyn::parseDateTime("2024-02-29 23:59:60"), 1709247600);
    EXPECT_EQ(zyn::parseDateTime("2024-03-01 00:00:00"), 1709247600);
    // Summer time: 2024-07-01 12:00:00 CEST is 10:00:00 UTC.
    EXPECT_EQ(zyn::parseDateTime("2024-07-01 12:00:00"), 1719828000);
    // Only the date: midnight at the start of that day (CEST, UTC+2).
    EXPECT_EQ(zyn::parseDateTime("2024-05-06"), 1714946400);
    // A custom format.
    EXPECT_EQ(zyn::parseDateTime("06/05/2024 00:00:00", "%02d/%02d/%04d %02d:%02d:%02d"), -1);
    EXPECT_EQ(zyn::parseDateTime("2024/05/06 00-00-00", "%d/%d/%d %d-%d-%d"), 1714946400);
}

TEST_F(TimeUtils, ParseNeverCrashesOnGarbage)
{
    const char* inputs[] = {"",
                            "garbage",
                            "-",
                            "9999999999999999999-99-99 99:99:99",
                            "-2147483648--2147483648--2147483648",
                            "0000-00-00 00:00:00",
                            "2024-13-45 25:61:61",
                            "\xff\xfe\x01",
                            "1969-12-31 23:59:59"};
    for (const char* in : inputs) {
        const zyn::TimeValue t = zyn::parseDateTime(in);
        EXPECT_TRUE(t == -1 || (t >= zyn::kMinTimeValue && t <= zyn::kMaxTimeValue)) << in;
    }
    EXPECT_EQ(zyn::parseDateTime("garbage"), -1);
    EXPECT_EQ(zyn::parseDateTime("0000-00-00 00:00:00"), -1);
    // Formats that could write through the wrong pointer types are refused.
    EXPECT_EQ(zyn::parseDateTime("2024-01-01", "%s"), -1);
    EXPECT_EQ(zyn::parseDateTime("2024-01-01", "%lld-%d-%d"), -1);
    EXPECT_EQ(zyn::parseDateTime("1 2 3 4 5 6 7", "%d %d %d %d %d %d %d"), -1);
}

TEST_F(TimeUtils, FormatUtcAndLocal)
{
    std::string out = "unchanged";
    EXPECT_TRUE(zyn::formatTime(0, out, "", false));
    EXPECT_EQ(out, "1970-01-01 00:00:00");
    EXPECT_TRUE(zyn::formatTime(0, out));
    EXPECT_EQ(out, "1970-01-01 01:00:00");
    EXPECT_TRUE(zyn::formatTime(1719828000, out));
    EXPECT_EQ(out, "2024-07-01 12:00:00");
    EXPECT_TRUE(zyn::formatTime(1719828000, out, "%d/%d/%d", false));
    EXPECT_EQ(out, "2024/7/1"); // the values come in year, month, day order

    out = "unchanged";
    EXPECT_FALSE(zyn::formatTime(-1, out));
    EXPECT_FALSE(zyn::formatTime(zyn::kMaxTimeValue + 1, out));
    EXPECT_FALSE(zyn::formatTime(0, out, "%s"));
    EXPECT_FALSE(zyn::formatTime(0, out, "%d %n"));
    EXPECT_FALSE(zyn::formatTime(0, out, std::string(60, 'x'))); // 50 characters or more
    EXPECT_EQ(out, "unchanged");
}

TEST_F(TimeUtils, FormatSystemTime)
{
    zyn::SystemTime st;
    st.year = 2024;
    st.month = 3;
    st.day = 5;
    st.hour = 7;
    st.minute = 8;
    st.second = 9;
    st.milliseconds = 10;
    std::string out = "unchanged";
    EXPECT_FALSE(zyn::formatSystemTime(nullptr, out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(zyn::formatSystemTime(&st, out));
    EXPECT_EQ(out, "2024-03-05 07:08:09.010");
}

TEST_F(TimeUtils, SameUnitComparesLocalCalendarFields)
{
    const zyn::TimeValue beforeMidnight = zyn::parseDateTime("2024-07-01 23:59:59");
    EXPECT_FALSE(zyn::sameDay(beforeMidnight, beforeMidnight + 1));
    EXPECT_TRUE(zyn::sameMonth(beforeMidnight, beforeMidnight + 1));
    const zyn::TimeValue ten = zyn::parseDateTime("2024-07-01 10:00:00");
    EXPECT_TRUE(zyn::sameHour(ten, ten + 3599));
    EXPECT_FALSE(zyn::sameHour(ten, ten + 3600));
    EXPECT_FALSE(zyn::sameMinute(ten, ten + 60));
    EXPECT_TRUE(zyn::sameSecond(ten, ten));
    // 2023-12-31 23:30 UTC is already 2024 here.
    EXPECT_TRUE(zyn::sameYear(1704065400, zyn::parseDateTime("2024-06-01")));
    EXPECT_FALSE(zyn::sameYear(-5, -5));
}

TEST_F(TimeUtils, CurrentTimeOfDay)
{
    zyn::TimeOfDay now;
    EXPECT_EQ(zyn::currentTimeOfDay(now), 0);
    EXPECT_LE(std::llabs(now.seconds - static_cast<int64_t>(std::time(nullptr))), 2);
    EXPECT_EQ(now.microseconds % 1000, 0);
    EXPECT_LT(now.microseconds, 1000000);
}

// Local date and time texts read as mktime reads them (daylight-saving flag left to the system),
// in zones with and without daylight saving: every quarter hour of the days around each change
// of offset, where a gap or a repeated hour is, and fields beyond their range.
struct ZoneRow
{
    const char* name;
    const char* tz; // a rule, so no zone database is needed
};
void PrintTo(const ZoneRow& row, std::ostream* os)
{
    *os << row.name;
}

const ZoneRow kZoneRows[] = {
    {"central Europe", "CET-1CEST,M3.5.0,M10.5.0/3"},
    {"US eastern", "EST5EDT,M3.2.0,M11.1.0"},
    {"southern half-hour shift", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"},
    {"no daylight saving", "<-03>3"},
    {"UTC", "UTC0"},
};

class ParseLikeMktime : public ::testing::TestWithParam<ZoneRow>
{
protected:
    zyn::test::ScopedTimeZone m_zone{GetParam().tz};
};

zyn::TimeValue mktimeOf(int year, int month, int day, int hour, int minute, int second)
{
    tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

std::string textOf(int year, int month, int day, int hour, int minute, int second)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute, second);
    return text;
}

TEST_P(ParseLikeMktime, EveryQuarterHourAroundTheChangesOfOffset)
{
    // The changes of 2024 in these zones fall on these days (and the day after).
    const int days[][2] = {{3, 10}, {3, 31}, {4, 7}, {10, 6}, {10, 27}, {11, 3}, {6, 15}};
    for (const auto& [month, day] : days) {
        for (int d = day - 1; d <= day + 1; ++d) {
            for (int minute = 0; minute < 24 * 60; minute += 15) {
                const std::string text = textOf(2024, month, d, minute / 60, minute % 60, 7);
                EXPECT_EQ(zyn::parseDateTime(text), mktimeOf(2024, month, d, minute / 60, minute % 60, 7))
                    << text;
            }
        }
    }
}

TEST_P(ParseLikeMktime, FieldsBeyondTheirRangeAreNormalisedAlike)
{
    const int cases[][6] = {{2024, 3, 30, 26, 30, 0},
                            {2024, 10, 26, 49, 0, 0},
                            {2024, 13, 1, 0, 0, 0},
                            {2024, 2, 30, 0, 0, 60},
                            {2024, 4, 0, 2, 30, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(zyn::parseDateTime(textOf(c[0], c[1], c[2], c[3], c[4], c[5])),
                  mktimeOf(c[0], c[1], c[2], c[3], c[4], c[5]))
            << textOf(c[0], c[1], c[2], c[3], c[4], c[5]);
}

INSTANTIATE_TEST_SUITE_P(Rows, ParseLikeMktime, ::testing::ValuesIn(kZoneRows), zyn::test::RowName());

TEST_F(TimeUtils, ParseFollowsAChangeOfZoneAtOnce)
{
    const zyn::TimeValue central = zyn::parseDateTime("2024-07-01 12:00:00");
    setenv("TZ", "UTC0", 1);
    EXPECT_EQ(zyn::parseDateTime("2024-07-01 12:00:00"), central + 2 * 3600);
}

} // namespace
