// ISO 8601 dates as GitHub writes them.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.h"

namespace ovellin::ISODate {

// "2011-04-10T20:09:31Z", optionally with a fraction of a second after the
// seconds (up to nine digits; digits beyond microseconds are cut); the zone
// is "Z" or a numeric offset ("+02:00", "-0530"). Nothing for anything else
// (a date without a time, or a time without a zone, included).
std::optional<Date> parse(std::string_view text);
// Only "YYYY-MM-DDTHH:MM:SSZ", the form string() writes: a fraction of a
// second or a numeric zone offset gives nothing.
std::optional<Date> parseUTCWholeSeconds(std::string_view text);
// Whole seconds in UTC with "Z" ("2024-05-01T12:34:56Z"); the fraction is dropped.
std::string string(Date date);
// The UTC calendar day ("2024-05-01").
std::string day(Date date);

}  // namespace ovellin::ISODate
