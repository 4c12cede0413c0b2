// Lengths of time in seconds, the unit in which the program keeps and
// compares durations (a double of seconds, as timeInterval() gives).
#pragma once

namespace ovellin::Durations {

inline constexpr double minute = 60;
inline constexpr double hour = 60 * minute;
inline constexpr double day = 24 * hour;
inline constexpr double week = 7 * day;

constexpr double minutes(double count) { return count * minute; }
constexpr double hours(double count) { return count * hour; }
constexpr double days(double count) { return count * day; }

}  // namespace ovellin::Durations
