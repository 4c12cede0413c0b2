// Very short texts for figures on cards: durations, ages, percentages, line
// counts, changes and counted words. Texts that are not localized (percent,
// signed change, "1.5k") never depend on the C locale.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Foundation/Date.h"

namespace ovellin::Format {

// Compact localized duration: 45s, 12m, 5h (up to 47h), 3d (up to 13d), 2w.
// Negative or NaN seconds read as 0; huge values clamp instead of overflowing.
std::string duration(double seconds);
// duration() of the time from `date` to `now`; empty without a date
// (a date in the future gives 0s).
std::string age(const std::optional<Date>& date, Date now);
// Whole percent, halves away from zero, then "%": 0.125 gives "13%".
std::string percent(double fraction);
// Digits below 1000, else thousands with one decimal and "k" ("12.3k").
std::string lines(std::int64_t count);
// The change from `previous` to `current`: "±0%", "+25%", "−50%" (U+2212),
// "×3" from three times on, "new" when there was nothing before; nothing
// when both are nothing.
std::optional<std::string> delta(double current, double previous);
// A time of day in the short style of the user's locale, without the date
// ("4:16 PM"), on the clock of every time shown (L10n::timeOfDay); empty
// when no formatter is available.
std::string timeOfDay(Date date);
// "1 PR", "2 PRs", "0 people" (with the plural "people").
std::string count(std::int64_t count, std::string_view singular,
                  std::optional<std::string_view> plural = std::nullopt);

}  // namespace ovellin::Format
