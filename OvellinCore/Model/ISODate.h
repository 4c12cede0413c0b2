// ISO 8601 dates as GitHub writes them.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.h"

namespace ovellin::ISODate {

// "2011-04-10T20:09:31Z", optionally with a fraction of a second after the
// seconds; nothing for anything else (a date without a time included).
std::optional<Date> parse(std::string_view text);
// Whole seconds in UTC with "Z" ("2024-05-01T12:34:56Z"); the fraction is dropped.
std::string string(Date date);
// The UTC calendar day ("2024-05-01").
std::string day(Date date);

}  // namespace ovellin::ISODate
