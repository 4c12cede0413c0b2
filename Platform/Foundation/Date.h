// Points in time with microsecond precision, an injectable clock, and local
// calendar days.
#pragma once
#include <chrono>
#include <functional>
#include <string>

namespace ovellin {

using Date = std::chrono::sys_time<std::chrono::microseconds>;

// Seconds since 1970-01-01T00:00:00Z, and back. Non-finite or out-of-range
// seconds clamp to the representable range (NaN gives the epoch).
Date dateFromSeconds(double secondsSince1970);
double secondsSince1970(Date date);

// later - earlier in seconds (negative when `later` is earlier).
double timeInterval(Date later, Date earlier);
// `date` moved by `seconds` (clamped like dateFromSeconds).
Date addingSeconds(Date date, double seconds);

// The current time, read through an injectable function so tests are repeatable.
using Clock = std::function<Date()>;
Date systemNow();
inline Clock systemClock() { return &systemNow; }

// A calendar day in the process's local time zone (TZ), from localtime_r.
struct LocalDay {
    int year = 1970;
    int month = 1;  // 1-12
    int day = 1;    // 1-31
    friend auto operator<=>(const LocalDay&, const LocalDay&) = default;
};
LocalDay localDay(Date date);
// The first instant of the local day that contains `date` (handles DST).
Date startOfLocalDay(Date date);
// `day` moved by a number of calendar days (negative moves back).
LocalDay addingDays(LocalDay day, int days);
// Local wall-clock parts of `date`: hour 0-23, minute, second, weekday (0 = Sunday).
struct LocalTime { int hour = 0; int minute = 0; int second = 0; int weekday = 0; };
LocalTime localTime(Date date);

}  // namespace ovellin
