#include "Platform/Foundation/Date.h"

#include <cmath>
#include <ctime>
#include <limits>

namespace ovellin {

namespace {

using Micros = std::chrono::microseconds;
using Rep = Micros::rep;

Date fromMicros(double micros) {
    if (std::isnan(micros)) return Date{};
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (micros >= limit) return Date{Micros{std::numeric_limits<Rep>::max()}};
    if (micros <= -limit) return Date{Micros{std::numeric_limits<Rep>::min()}};
    return Date{Micros{static_cast<Rep>(std::llround(micros))}};
}

// Whole seconds since the epoch, rounded down, as time_t.
std::time_t floorSeconds(Date date) {
    return static_cast<std::time_t>(std::chrono::floor<std::chrono::seconds>(date).time_since_epoch().count());
}

std::tm localParts(std::time_t t) {
    std::tm parts{};
    if (!localtime_r(&t, &parts)) parts = std::tm{};
    return parts;
}

LocalDay dayOf(std::time_t t) {
    std::tm parts = localParts(t);
    return LocalDay{parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday};
}

}  // namespace

Date dateFromSeconds(double seconds) { return fromMicros(seconds * 1e6); }

double secondsSince1970(Date date) { return static_cast<double>(date.time_since_epoch().count()) / 1e6; }

double timeInterval(Date later, Date earlier) {
    // Subtract as doubles so far-apart dates cannot overflow.
    return (static_cast<double>(later.time_since_epoch().count()) -
            static_cast<double>(earlier.time_since_epoch().count())) / 1e6;
}

Date addingSeconds(Date date, double seconds) {
    const double delta = seconds * 1e6;
    // Whole-microsecond steps in integers keep the full precision of dates
    // far from 1970; the doubles only take over where that would overflow.
    if (std::isfinite(delta) && std::fabs(delta) < 9e18) {
        Rep sum = 0;
        if (!__builtin_add_overflow(date.time_since_epoch().count(), static_cast<Rep>(std::llround(delta)), &sum)) {
            return Date{Micros{sum}};
        }
    }
    return fromMicros(static_cast<double>(date.time_since_epoch().count()) + delta);
}

Date systemNow() { return std::chrono::time_point_cast<Micros>(std::chrono::system_clock::now()); }

LocalDay localDay(Date date) { return dayOf(floorSeconds(date)); }

Date startOfLocalDay(Date date) {
    const std::time_t t = floorSeconds(date);
    const LocalDay day = dayOf(t);
    // A local day may begin at a time other than midnight (when a DST change
    // skips or repeats midnight) and may last 23 to 25 hours. Search for the
    // first second whose local day is this day, starting from the guess
    // mktime gives for midnight.
    std::tm midnight{};
    midnight.tm_year = day.year - 1900;
    midnight.tm_mon = day.month - 1;
    midnight.tm_mday = day.day;
    midnight.tm_isdst = -1;
    std::time_t guess = mktime(&midnight);
    if (guess == static_cast<std::time_t>(-1) || guess > t) guess = t;
    constexpr std::time_t margin = 48 * 3600;
    std::time_t low = guess - margin;  // local day before `day`
    std::time_t high = t;              // local day is `day`
    if (dayOf(low) >= day) low = t - 72 * 3600;
    while (high - low > 1) {
        const std::time_t mid = low + (high - low) / 2;
        if (dayOf(mid) < day) low = mid;
        else high = mid;
    }
    return Date{std::chrono::duration_cast<Micros>(std::chrono::seconds{high})};
}

LocalDay addingDays(LocalDay day, int days) {
    using namespace std::chrono;
    const year_month_day ymd{year{day.year}, month{static_cast<unsigned>(day.month)},
                             std::chrono::day{static_cast<unsigned>(day.day)}};
    const year_month_day moved{sys_days{ymd} + std::chrono::days{days}};
    return LocalDay{static_cast<int>(moved.year()), static_cast<int>(static_cast<unsigned>(moved.month())),
                    static_cast<int>(static_cast<unsigned>(moved.day()))};
}

LocalTime localTime(Date date) {
    std::tm parts = localParts(floorSeconds(date));
    return LocalTime{parts.tm_hour, parts.tm_min, parts.tm_sec, parts.tm_wday};
}

}  // namespace ovellin
