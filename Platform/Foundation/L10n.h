// Localized texts. The English text is the key and, today, the result, so
// translations can be added later without touching callers.
#pragma once
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "Platform/Foundation/Date.h"

namespace ovellin::L10n {

std::string text(std::string_view key, std::string_view comment = {});

// One argument of a formatted text: an integer for %lld, a text for %@.
using Argument = std::variant<long long, std::string>;

// Looks up `key`, then fills each %lld and %@ in order with the arguments
// ("%%" writes "%"). A missing argument leaves the placeholder empty.
std::string format(std::string_view key, std::string_view comment,
                   std::initializer_list<Argument> arguments);

// A text that names a count, with its two English forms the way a string
// catalogue keeps plural variants: `other` is the key and the form for
// every count but one, `one` the key's variant for a count of exactly one
// ("%lld open PR" beside "%lld open PRs"). The form that `count` takes is
// filled like format(); `count` itself is passed among the arguments where
// the text shows it.
std::string plural(long long count, std::string_view one, std::string_view other, std::string_view comment,
                   std::initializer_list<Argument> arguments);

// The locale of times and dates, picked as the C library picks the locale
// of its time category: the first of LC_ALL, LC_TIME and LANG that is set
// and not empty ("de_DE.UTF-8"), else "C". `variable` reads one variable of
// the environment (null when unset).
std::string timeLocaleOf(const std::function<const char*(const char*)>& variable);
// Makes `name` (the C library's form, as timeLocaleOf() gives it) the locale
// every time and date is written in; empty leaves them to ICU's default
// locale. The programs set it once at start-up, from their environment.
void setTimeLocale(const std::string& name);
// The ICU name of the locale of times and dates ("de_DE"; "en_US_POSIX" for
// C and POSIX), or of ICU's default locale when none was set.
std::string timeLocaleName();

// The local time of day of `date` (the C library's local time, as every
// local time of the program) in the short time format of the locale of
// times (timeLocaleName(): "9:30 AM", "09:30"), without the date. The C and POSIX locales,
// whose short format reads "9:30 AM", show a 24-hour clock instead. Every
// time of day the program shows is written by this.
std::string timeOfDay(Date date);

// The pattern timeOfDay() writes with, for a format that adds a date
// (an ICU pattern: "h:mm a", "HH:mm").
std::string timeOfDayPattern();

}  // namespace ovellin::L10n
