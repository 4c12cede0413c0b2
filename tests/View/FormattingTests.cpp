// Times of day in the locale's short format; whole numbers in its grouping.
#include <gtest/gtest.h>

#include <chrono>

#include "Platform/Foundation/L10n.h"
#include "Platform/View/Formatting.h"
#include "tests/support/ScopedICULocale.h"

namespace ovellin::view {
namespace {

using ScopedICULocale = ovellin::testing::ScopedICULocale;

std::string twoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

TEST(ShortTime, IsTheLocalTimeOfDayInTheLocalesShortFormat) {
    // A moment five minutes past a local hour, whatever the machine's time zone.
    Date date = dateFromSeconds(1740821400);  // 2025-03-01T09:30:00Z
    while (localTime(date).minute != 5) date += std::chrono::minutes(1);
    const LocalTime t = localTime(date);

    {
        // The C and POSIX locales use a 24-hour clock.
        ScopedICULocale locale("en_US_POSIX");
        EXPECT_EQ(shortTime(date), twoDigits(t.hour) + ":05");
    }
    {
        ScopedICULocale locale("de_DE");
        EXPECT_EQ(shortTime(date), twoDigits(t.hour) + ":05");
    }
    {
        ScopedICULocale locale("en_US");
        const std::string shown = shortTime(date);
        const int hour12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
        EXPECT_EQ(shown.rfind(std::to_string(hour12) + ":05", 0), 0u) << shown;
        EXPECT_NE(shown.find(t.hour < 12 ? "AM" : "PM"), std::string::npos) << shown;
    }
}

// A date with its time shows the time on the clock of every other time
// shown (L10n::timeOfDay): in the C locale too, where ICU's own pattern
// would read "9:30 AM" beside the 24-hour clock of the rest.
TEST(AbbreviatedDate, ShowsItsTimeOnTheClockOfEveryOtherTime) {
    Date date = dateFromSeconds(1740821400);  // 2025-03-01T09:30:00Z
    while (localTime(date).hour != 20 || localTime(date).minute != 5) date += std::chrono::minutes(1);
    for (const char* name : {"en_US_POSIX", "en_US", "de_DE"}) {
        SCOPED_TRACE(name);
        ScopedICULocale locale(name);
        const std::string clock = L10n::timeOfDay(date);
        EXPECT_EQ(shortTime(date), clock);
        const std::string dated = abbreviatedDate(date, true);
        EXPECT_NE(dated.find(clock), std::string::npos) << dated;
        EXPECT_EQ(dated.find(clock), dated.size() - clock.size()) << dated;
        EXPECT_EQ(dated.rfind(abbreviatedDate(date, false), 0), 0u) << dated;
    }
}

TEST(WholeNumber, GroupsDigitsAsTheLocaleDoes) {
    const struct {
        const char* locale;
        std::int64_t value;
        const char* shown;
    } cases[] = {
        {"en_US", 0, "0"},
        {"en_US", 1, "1"},
        {"en_US", 999, "999"},
        {"en_US", 1234, "1,234"},
        {"en_US", 1234567, "1,234,567"},
        {"de_DE", 1234, "1.234"},
    };
    for (const auto& c : cases) {
        ScopedICULocale locale(c.locale);
        EXPECT_EQ(wholeNumber(c.value), c.shown) << c.locale << " " << c.value;
    }
}

}  // namespace
}  // namespace ovellin::view
