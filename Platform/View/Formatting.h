// Dates shown in views, in the platform's formats for the user's locale.
#pragma once
#include <string>

#include "Platform/Foundation/Date.h"

namespace ovellin::view {

// The local time of day of `date` in the locale's short time format
// ("9:30 AM", "09:30"), without the date.
std::string shortTime(Date date);

}  // namespace ovellin::view
