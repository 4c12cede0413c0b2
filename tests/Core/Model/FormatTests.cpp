/*
 * Pins the short texts made from durations, ages, ratios, line counts, changes and times of day.
 * The number tests are tables of boundary values, including infinity and not-a-number, which must
 * still give a defined text. The locale tests then separate two rules: number texts ignore the C
 * locale, while times of day follow the time locale. Zone and locale are process-wide settings, so
 * each test sets them through scoped objects that must live as long as the calls they affect.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <map>
#include <string>

#include "OvellinCore/Engine/FailureSnapshots.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/Model/Format.h"
#include "Platform/Foundation/L10n.h"
#include "tests/Foundation/TestSupport.h"
#include "tests/support/ScopedICULocale.h"

namespace ovellin {
namespace format_tests {

using namespace std::chrono;
using ovellin::testing::ScopedLocale;
using ovellin::testing::ScopedTimeZone;

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Values are cut down, never rounded up: 59.9 gives 59s. Hours run on to 47h, so days begin at
// 172800 seconds (48 hours), and weeks begin at 1209600 (14 days). Negative values and
// not-a-number give 0s, and values too large for the integer stop at the largest 64-bit one.
TEST(FormatDuration, UnitBoundaries) {
    const struct {
        double seconds;
        const char* expected;
    } cases[] = {
        {0, "0s"},         {59.9, "59s"},     {60, "1m"},          {3599, "59m"},         {3600, "1h"},
        {172799, "47h"},   {172800, "2d"},    {1209599, "13d"},    {1209600, "2w"},       {-5, "0s"},
        {nan, "0s"},       {-inf, "0s"},      {inf, "9223372036854775807w"},          {1e300, "9223372036854775807w"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format::duration(c.seconds), c.expected) << c.seconds;
}

TEST(FormatAge, AbsentFutureAndAcrossADaylightSavingChange) {
    const ScopedTimeZone zone("America/New_York");
    // New York's clocks jumped from 02:00 to 03:00 at 07:00 UTC that day, so 07:30 UTC is half an
    // hour after the change.
    const Date now = Date{sys_days{year{2024} / 3 / 10}} + hours{7} + minutes{30};  // 03:30 EDT
    EXPECT_EQ(Format::age(std::nullopt, now), "");
    EXPECT_EQ(Format::age(now - seconds{90}, now), "1m");
    // A date in the future counts as no age at all, not as a negative one.
    EXPECT_EQ(Format::age(now + hours{1}, now), "0s");
    // 01:30 EST to 03:30 EDT on the night the clocks skip an hour is one hour.
    EXPECT_EQ(Format::age(Date{sys_days{year{2024} / 3 / 10}} + hours{6} + minutes{30}, now), "1h");
}

// 0.125 is 12.5 percent and becomes 13%, and -0.125 becomes -13%. A small negative value such as
// -0.004 rounds to plain 0%, without a minus sign.
TEST(FormatPercent, RoundsHalfAwayFromZero) {
    const struct {
        double fraction;
        const char* expected;
    } cases[] = {
        {0.123, "12%"}, {0.125, "13%"}, {1.5, "150%"},  {-0.004, "0%"}, {0.005, "1%"},
        {0.0049, "0%"}, {-0.25, "-25%"}, {-0.125, "-13%"}, {0, "0%"},    {nan, "0%"},
        {inf, "9223372036854775807%"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format::percent(c.fraction), c.expected) << c.fraction;
}

// From 1000 on, the count is divided by 1000 and shown with one decimal: 12345 gives 12.3k.
// Negative counts keep their digits whatever their size, as -5000 does.
TEST(FormatLines, DigitsThenThousands) {
    const struct {
        long long count;
        const char* expected;
    } cases[] = {
        {0, "0"}, {999, "999"}, {-5000, "-5000"}, {1000, "1.0k"}, {1500, "1.5k"}, {12345, "12.3k"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format::lines(c.count), c.expected) << c.count;
}

// Growth turns from a percentage into a factor at three times the previous value: 29.95 against 10
// still reads +200%, 30 reads ×3, and 35 is 3.5 times and rounds to ×4. A change that rounds to
// nothing, such as 10.04 against 10, reads ±0%. With zero, a negative number or not-a-number as
// the previous value there is no ratio, so a positive current value is "new" and zero gives no
// text.
TEST(FormatDelta, Cases) {
    const struct {
        double current;
        double previous;
        std::optional<std::string> expected;
    } cases[] = {
        {10.04, 10, "±0%"},
        {10, 10, "±0%"},
        {5, 10, "\u221250%"},
        {25, 10, "+150%"},
        {20, 10, "+100%"},
        {29.95, 10, "+200%"},
        {30, 10, "×3"},
        {35, 10, "×4"},
        {3, 0, "new"},
        {3, nan, "new"},
        {0, 0, std::nullopt},
        {0, -1, std::nullopt},
        {0, 10, "\u2212100%"},
        {nan, 10, std::nullopt},
        {inf, 10, "×9223372036854775807"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Format::delta(c.current, c.previous), c.expected) << c.current << " vs " << c.previous;
    }
}

TEST(FormatCount, Words) {
    EXPECT_EQ(Format::count(1, "PR"), "1 PR");
    EXPECT_EQ(Format::count(2, "PR"), "2 PRs");
    EXPECT_EQ(Format::count(0, "person", "people"), "0 people");
    EXPECT_EQ(Format::count(1, "person", "people"), "1 person");
    // Only exactly 1 takes the singular, so -1 gets the plural.
    EXPECT_EQ(Format::count(-1, "PR"), "-1 PRs");
}

TEST(FormatLocale, TextsDoNotFollowTheCLocale) {
    const ScopedTimeZone zone("UTC");
    // German writes a comma as the decimal mark and groups digits with points, so text that
    // followed this locale would differ below.
    const ScopedLocale locale("de_DE.UTF-8");
    if (!locale.active()) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(Format::lines(1500), "1.5k");
    EXPECT_EQ(Format::lines(1234567), "1234.6k");
    EXPECT_EQ(Format::percent(12.5), "1250%");
    EXPECT_EQ(Format::delta(5, 10), "\u221250%");
    EXPECT_EQ(Format::count(12345, "commit"), "12345 commits");
}

using ScopedICULocale = testing::ScopedICULocale;

// A card's retry time and GitHub's limit end are written on the clock of
// every other time the program shows (the "Last refresh" line among them),
// the locale's: never "8:23 PM" beside "20:03".
TEST(FormatTimeOfDay, EveryTimeShownIsOnTheLocalesOneClock) {
    // With the zone fixed to UTC, the hour in the expected texts is the hour of the instant
    // itself.
    const ScopedTimeZone zone("UTC");
    const Date evening = dateFromSeconds(1742070180);  // 2025-03-15T20:23:00Z
    const struct {
        const char* locale;
        bool twentyFourHours;
    } cases[] = {
        {"en_US_POSIX", true},  // the C locale, where the program runs without LANG
        {"en_US", false},
        {"de_DE", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        // Lives for one row only, so its locale ends before the next row begins.
        const ScopedICULocale locale(c.locale);
        const std::string clock = L10n::timeOfDay(evening);
        if (c.twentyFourHours) {
            EXPECT_EQ(clock, "20:23");
        } else {
            // Checks only both ends, because the space before PM can be an ordinary or a narrow
            // no-break one, depending on ICU's locale data.
            EXPECT_TRUE(clock.starts_with("8:23") && clock.ends_with("PM")) << clock;
        }
        EXPECT_EQ(Format::timeOfDay(evening), clock);
        EXPECT_EQ(limitRetryDescription(evening), "GitHub rate limit reached. Ovellin tries again at " + clock + ".");
        const std::string limited = GitHubError::rateLimited(evening).errorDescription();
        EXPECT_NE(limited.find(clock), std::string::npos) << limited;
    }
}

// Makes a locale of times current for as long as it lives.
class ScopedTimeLocale {
public:
    explicit ScopedTimeLocale(const std::string& name) { L10n::setTimeLocale(name); }
    // Resets to the empty value and not to the name set before, so an inner scope would end the
    // outer one's locale too.
    ~ScopedTimeLocale() { L10n::setTimeLocale({}); }
    // A copy would reset the locale in its own destructor, while the original is still in use.
    ScopedTimeLocale(const ScopedTimeLocale&) = delete;
    ScopedTimeLocale& operator=(const ScopedTimeLocale&) = delete;
};

// Times follow the locale of the C library's time category, as every other
// program on the desktop: LC_ALL, then LC_TIME, then LANG, an empty one
// counting as unset; the locale of texts (ICU's default) has no say.
TEST(FormatTimeOfDay, TimesFollowLCAllThenLCTimeThenLANG) {
    const ScopedTimeZone zone("UTC");
    const Date evening = dateFromSeconds(1742070180);  // 2025-03-15T20:23:00Z
    // The locale of texts is American throughout, so a 24-hour time in a row can't have come from
    // it.
    const ScopedICULocale texts("en_US");
    const struct {
        const char* name;
        // Stands in for the process environment, which the test neither reads nor changes.
        std::map<std::string, std::string> environment;
        const char* locale;
        bool twentyFourHours;
    } cases[] = {
        {"LC_TIME over LANG", {{"LANG", "en_US.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}}, "de_DE.UTF-8", true},
        {"LC_TIME of Britain", {{"LANG", "en_US.UTF-8"}, {"LC_TIME", "en_GB.UTF-8"}}, "en_GB.UTF-8", true},
        {"LC_ALL over LC_TIME",
         {{"LC_ALL", "en_US.UTF-8"}, {"LC_TIME", "de_DE.UTF-8"}, {"LANG", "de_DE.UTF-8"}},
         "en_US.UTF-8",
         false},
        {"LANG alone", {{"LANG", "de_DE.UTF-8"}}, "de_DE.UTF-8", true},
        {"empty ones count as unset", {{"LC_ALL", ""}, {"LC_TIME", ""}, {"LANG", "en_US.UTF-8"}}, "en_US.UTF-8", false},
        {"LC_TIME in the C locale", {{"LANG", "en_US.UTF-8"}, {"LC_TIME", "C.UTF-8"}}, "C.UTF-8", true},
        {"none set: the C locale", {}, "C", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers like getenv: a null pointer for a variable that isn't set, and an empty string
        // for one that is set but empty. The pointers refer to strings in the table, which
        // outlives the call.
        const std::string locale = L10n::timeLocaleOf([&](const char* variable) -> const char* {
            const auto found = c.environment.find(variable);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        });
        EXPECT_EQ(locale, c.locale);
        // Has to exist before the first time is formatted; until then the chosen name has been
        // worked out but is not in force.
        const ScopedTimeLocale times(locale);
        const std::string clock = L10n::timeOfDay(evening);
        if (c.twentyFourHours) {
            EXPECT_EQ(clock, "20:23");
        } else {
            EXPECT_TRUE(clock.starts_with("8:23") && clock.ends_with("PM")) << clock;
        }
        EXPECT_EQ(Format::timeOfDay(evening), clock);
        EXPECT_EQ(limitRetryDescription(evening), "GitHub rate limit reached. Ovellin tries again at " + clock + ".");
    }
}

}  // namespace format_tests
}  // namespace ovellin
