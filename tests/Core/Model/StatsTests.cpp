/*
 * Checks percentile and median on small lists, and daily, which counts dates per calendar day up
 * to and including today. daily takes no zone argument and follows the local time zone, so its
 * tests fix one for their whole scope and give their instants in UTC.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/Model/Stats.h"
#include "tests/Foundation/TestSupport.h"

namespace ovellin {
namespace stats_tests {

using namespace std::chrono;
using ovellin::testing::ScopedTimeZone;

// NaN has no place in a sorted order, so percentile must drop it from the values before ranking
// them.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Reads the fields as UTC whatever the local zone is, so the same call names the same instant in
// every test.
Date utc(int y, unsigned mo, unsigned d, int h = 0, int mi = 0) {
    return Date{sys_days{year{y} / mo / d}} + hours{h} + minutes{mi};
}

TEST(StatsPercentile, Cases) {
    const struct {
        std::vector<double> values;
        double p;
        std::optional<double> expected;
    } cases[] = {
        {{3, 1, 2}, 0.5, 2},
        {{4, 1, 3, 2}, 0.5, 2.5},
        {{7}, 0.5, 7},
        {{}, 0.5, std::nullopt},
        {{10, 20, 30, 40, 50}, 0.9, 46},
        {{50, 40, 30, 20, 10}, 0, 10},
        {{10, 20, 30, 40, 50}, 1, 50},
        {{10, 20}, 1.5, 20},        // p clamped
        {{10, 20}, -1, 10},
        {{10, 20}, nan, std::nullopt},
        {{nan, 3, nan, 1}, 0.5, 2},  // values that are not numbers are left out
        {{nan}, 0.5, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = Stats::percentile(c.values, c.p);
        // Fatal on a mismatch, because the dereference below needs both optionals to hold a value.
        ASSERT_EQ(result.has_value(), c.expected.has_value()) << c.p;
        if (result) {
            // Values between two ranks are interpolated at position p * (n - 1): 0.9 * 4 = 3.6
            // gives 40 + 0.6 * 10 = 46. That arithmetic may round, hence the tolerant comparison.
            EXPECT_DOUBLE_EQ(*result, *c.expected) << c.p;
        }
    }
    EXPECT_EQ(Stats::median({3, 1, 2}), 2);
    EXPECT_EQ(Stats::median({4, 1, 3, 2}), 2.5);
    EXPECT_FALSE(Stats::median({}));
}

TEST(StatsDaily, CountsLocalCalendarDays) {
    const ScopedTimeZone zone("Europe/Berlin");
    const Date now = utc(2024, 6, 12, 10);  // 12:00 in Berlin
    const struct {
        const char* name;
        std::vector<Date> dates;
        int days;
        std::vector<int> expected;
    } cases[] = {
        {"two today, one yesterday, one too old",
         {now, now, now - hours{24}, now - hours{24 * 8}}, 7, {0, 0, 0, 0, 0, 1, 2}},
        {"later today counts, tomorrow does not",
         {utc(2024, 6, 12, 21, 59), utc(2024, 6, 12, 22, 0)}, 3, {0, 0, 1}},
        {"local midnight is the day boundary, not UTC",
         {utc(2024, 6, 11, 22, 0), utc(2024, 6, 11, 21, 59)}, 3, {0, 1, 1}},
        {"oldest day is days - 1 back", {now - hours{24 * 6}, now - hours{24 * 7}}, 7, {1, 0, 0, 0, 0, 0, 0}},
        {"no days", {now}, 0, {}},
        {"negative days", {now}, -3, {}},
    };
    // Counts run from the oldest day to today. Berlin is two hours ahead of UTC in June, so today
    // lasts from 22:00 UTC on the 11th to just before 22:00 UTC on the 12th.
    for (const auto& c : cases) EXPECT_EQ(Stats::daily(c.dates, c.days, now), c.expected) << c.name;
}

TEST(StatsDaily, DaysAcrossDaylightSavingChanges) {
    const ScopedTimeZone zone("America/New_York");
    const struct {
        const char* name;
        Date now;
        std::vector<Date> dates;
        std::vector<int> expected;
    } cases[] = {
        // 2024-03-10 has 23 hours. now: 03-11 12:00 EDT.
        {"spring forward",
         utc(2024, 3, 11, 16),
         {utc(2024, 3, 10, 5, 30) /* 03-10 00:30 EST */, utc(2024, 3, 10, 4, 59) /* 03-09 23:59 EST */,
          utc(2024, 3, 11, 4, 0) /* 03-11 00:00 EDT */},
         {0, 1, 1, 1}},
        // 2024-11-03 has 25 hours. now: 11-04 00:30 EST.
        {"fall back",
         utc(2024, 11, 4, 5, 30),
         {utc(2024, 11, 4, 4, 59) /* 11-03 23:59 EST */, utc(2024, 11, 3, 4, 0) /* 11-03 00:00 EDT */,
          utc(2024, 11, 3, 3, 59) /* 11-02 23:59 EDT */},
         {0, 1, 2, 0}},
    };
    // Stepping back in blocks of 24 hours would fail here: from midnight on 03-11 it lands at
    // 23:00 on 03-09, putting 23:59 into the wrong day.
    for (const auto& c : cases) EXPECT_EQ(Stats::daily(c.dates, 4, c.now), c.expected) << c.name;
}

}  // namespace stats_tests
}  // namespace ovellin
