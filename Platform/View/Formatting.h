// Dates and numbers shown in views, in the platform's formats for the
// user's locale.
#pragma once
#include <cstdint>
#include <string>

#include "Platform/Foundation/Date.h"

namespace ovellin::view {

// The local time of day of `date` in the locale's short time format
// ("9:30 AM", "09:30"), without the date.
std::string shortTime(Date date);

// The local date of `date` in the locale's abbreviated style ("Mar 1,
// 2025"), followed by its short time of day when `withTime` is true.
std::string abbreviatedDate(Date date, bool withTime);

// `value` as a whole number in the locale's digits and grouping ("1,234",
// "1.234", "1 234").
std::string wholeNumber(std::int64_t value);

}  // namespace ovellin::view
