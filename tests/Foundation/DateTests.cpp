/*
 * Checks the conversion between seconds and microsecond dates, arithmetic at the ends of the
 * range, and the mapping of instants to local calendar days. Expected instants are built in UTC
 * from calendar fields, so they do not depend on the local-time code under test. The local-time
 * tests set a zone for the length of a scope, and it has to be in place before any local function
 * is called. Day arithmetic works on plain calendar dates and needs no zone.
 */
#include "Platform/Foundation/Date.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace ovellin {
namespace {

using std::chrono::microseconds;
using ovellin::testing::ScopedTimeZone;

// The largest and smallest tick counts a date can hold, where out-of-range values are expected to
// stop.
constexpr auto maxMicros = std::numeric_limits<microseconds::rep>::max();
constexpr auto minMicros = std::numeric_limits<microseconds::rep>::min();

Date utc(int y, unsigned m, unsigned d, int hh = 0, int mm = 0, int ss = 0) {
    using namespace std::chrono;
    return Date{sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss}};
}

// NaN becomes the epoch, while infinities and values such as 1e300 seconds land on the nearest end
// of the range. Converting those straight to an integer would be undefined behaviour.
TEST(Date, FromSecondsKeepsMicrosecondsAndClamps) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double seconds;
        microseconds::rep micros;
    } cases[] = {
        {0, 0},
        {1.5, 1'500'000},
        {-1.25, -1'250'000},
        {0.000001, 1},
        {1700000000.123456, 1'700'000'000'123'456},
        {std::nan(""), 0},
        {inf, maxMicros},
        {-inf, minMicros},
        {1e300, maxMicros},
        {-1e300, minMicros},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(dateFromSeconds(c.seconds).time_since_epoch().count(), c.micros);
    }
    EXPECT_DOUBLE_EQ(secondsSince1970(dateFromSeconds(1700000000.123456)), 1700000000.123456);
}

TEST(Date, IntervalsAndMovingNeverOverflow) {
    const Date a = dateFromSeconds(100.25);
    const Date b = dateFromSeconds(40);
    EXPECT_DOUBLE_EQ(timeInterval(a, b), 60.25);
    EXPECT_DOUBLE_EQ(timeInterval(b, a), -60.25);
    EXPECT_EQ(addingSeconds(a, -0.25), dateFromSeconds(100));
    // A microsecond still counts far from 1970, where a double of
    // microseconds no longer holds every value.
    const Date far = dateFromSeconds(1e10);
    // 1e10 seconds are 1e16 microseconds, above 2^53 (about 9.007e15), where neighbouring doubles
    // lie 2 apart. A sum formed in double would lose this single microsecond.
    EXPECT_EQ((addingSeconds(far, 0.000001) - far).count(), 1);
    EXPECT_EQ((addingSeconds(far, -1.5) - far).count(), -1'500'000);

    const Date latest{microseconds{maxMicros}};
    const Date earliest{microseconds{minMicros}};
    EXPECT_EQ(addingSeconds(latest, 1e9), latest);
    EXPECT_EQ(addingSeconds(earliest, -1e9), earliest);
    // The exact difference needs more than 64 bits; subtracting the counts as 64-bit integers
    // would wrap to -1. Only the sign is checked here.
    EXPECT_GT(timeInterval(latest, earliest), 0);
}

// Equality is allowed because both readings can fall within the same microsecond.
TEST(Date, SystemClockReadsTheSystemTime) {
    const Date before = systemNow();
    EXPECT_LE(before, systemClock()());
}

TEST(Date, LocalDayAndTimeFollowTheTimeZone) {
    const Date instant = utc(2024, 3, 1, 23, 30, 15);  // a Friday
    {
        ScopedTimeZone zone("UTC0");
        EXPECT_EQ(localDay(instant), (LocalDay{2024, 3, 1}));
        const LocalTime t = localTime(instant);
        EXPECT_EQ(t.hour, 23);
        EXPECT_EQ(t.minute, 30);
        EXPECT_EQ(t.second, 15);
        EXPECT_EQ(t.weekday, 5);
    }
    {
        // POSIX zone strings count west as positive, so "CET-1" is one hour ahead of UTC. That
        // moves 23:30:15 on Friday to 00:30:15 on Saturday, changing day, hour and weekday
        // together.
        ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
        EXPECT_EQ(localDay(instant), (LocalDay{2024, 3, 2}));
        EXPECT_EQ(localTime(instant).hour, 0);
        EXPECT_EQ(localTime(instant).weekday, 6);
    }
    {
        // The instant below is half a second before the epoch. Rounding it towards zero would give
        // second 0 and so 1 January 1970.
        ScopedTimeZone zone("UTC0");
        // Dates before 1970 still land on the right day.
        EXPECT_EQ(localDay(utc(1969, 12, 31, 23, 59, 59) + microseconds{500'000}), (LocalDay{1969, 12, 31}));
    }
}

// Central European midnight is 23:00 UTC in winter and 22:00 UTC in summer. On 31 March the day
// therefore runs from 23:00 to 22:00 UTC, 23 hours, and on 27 October from 22:00 to 23:00 UTC, 25
// hours. Subtracting the local time of day from the instant would miss the start by an hour after
// either change.
TEST(Date, StartOfLocalDayAcrossDaylightSavingChanges) {
    const struct {
        const char* zone;
        Date instant;
        Date start;
    } cases[] = {
        // Central Europe, 23-hour day (spring) and 25-hour day (autumn).
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 3, 31, 10), utc(2024, 3, 30, 23)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 3, 31, 21, 59, 59), utc(2024, 3, 30, 23)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 10, 27, 22, 30), utc(2024, 10, 26, 22)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 10, 27, 23), utc(2024, 10, 27, 23)},
        {"CET-1CEST,M3.5.0,M10.5.0/3", utc(2024, 10, 27, 1, 30), utc(2024, 10, 26, 22)},
        // Chile: clocks jump from 24:00 to 01:00, so the day starts at 01:00.
        {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", utc(2024, 9, 8, 15), utc(2024, 9, 8, 4)},
        {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", utc(2024, 9, 8, 3, 59, 59), utc(2024, 9, 7, 4)},
        // A zone whose midnight is skipped in spring and repeated in autumn:
        // the day starts at the first midnight.
        {"<+00>0<+01>-1,M3.5.0/0,M10.5.0/1", utc(2024, 3, 31, 12), utc(2024, 3, 31, 0)},
        {"<+00>0<+01>-1,M3.5.0/0,M10.5.0/1", utc(2024, 10, 27, 0, 30), utc(2024, 10, 26, 23)},
        {"<+00>0<+01>-1,M3.5.0/0,M10.5.0/1", utc(2024, 10, 27, 12), utc(2024, 10, 26, 23)},
        {"UTC0", utc(2024, 2, 29, 12) + microseconds{123}, utc(2024, 2, 29)},
        {"<+14>-14", utc(2024, 1, 1, 12), utc(2024, 1, 1, 10)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " at " + std::to_string(secondsSince1970(c.instant)));
        ScopedTimeZone zone(c.zone);
        const Date start = startOfLocalDay(c.instant);
        EXPECT_EQ(start, c.start);
        EXPECT_EQ(localDay(start), localDay(c.instant));
        // Together with the check above, this makes start the first moment of its day: one second
        // earlier already belongs to a previous date.
        EXPECT_LT(localDay(start - std::chrono::seconds{1}), localDay(c.instant));
    }
}

// Covers month ends, leap days and year changes in both directions. Going back 3652 days from 2024
// spans ten years of 365 days plus the leap days of 2016 and 2020, which ends exactly on 1 January
// 2014.
TEST(Date, AddingDaysWalksTheCalendar) {
    const struct {
        LocalDay day;
        int days;
        LocalDay result;
    } cases[] = {
        {{2024, 1, 31}, 1, {2024, 2, 1}},
        {{2024, 2, 28}, 1, {2024, 2, 29}},
        {{2023, 2, 28}, 1, {2023, 3, 1}},
        {{2024, 12, 31}, 1, {2025, 1, 1}},
        {{2025, 1, 1}, -1, {2024, 12, 31}},
        {{2024, 3, 1}, -1, {2024, 2, 29}},
        {{2024, 3, 31}, 0, {2024, 3, 31}},
        {{2024, 1, 1}, 366, {2025, 1, 1}},
        {{2024, 1, 1}, -3652, {2014, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.day.year) + "-" + std::to_string(c.day.month) + "-" +
                     std::to_string(c.day.day) + " + " + std::to_string(c.days));
        EXPECT_EQ(addingDays(c.day, c.days), c.result);
    }
}

}  // namespace
}  // namespace ovellin
