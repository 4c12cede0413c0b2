/*
 * Shortens figures to card-sized text by choosing a unit or wording from thresholds, then writing
 * the digits through Number or L10n. age() only measures an interval and leaves the wording to
 * duration(), and delta() leaves its signed figure to percent(). Nothing is remembered between
 * calls.
 */
#include "OvellinCore/Model/Format.h"

#include <cmath>
#include <memory>

#include "OvellinCore/Model/Durations.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Number.h"

namespace ovellin::Format {

std::string duration(double seconds) {
    // NaN compares false with every limit and would fall through to the week row, so it becomes 0
    // here, before the search.
    if (std::isnan(seconds) || seconds < 0) seconds = 0;
    struct Unit {
        double below;
        double size;
        const char* key;
        const char* comment;
    };
    // The first row whose limit exceeds the value wins, so the limits must ascend. 47 hours is
    // 169200 s, below 172800, and stays in hours; 48 hours moves on and reads 2d.
    static const Unit units[] = {
        {Durations::minute, 1, "%llds", "Compact duration: N seconds, as short as possible"},
        {Durations::hour, Durations::minute, "%lldm", "Compact duration: N minutes, as short as possible"},
        {Durations::hours(48), Durations::hour, "%lldh", "Compact duration: N hours, as short as possible"},
        {Durations::days(14), Durations::day, "%lldd", "Compact duration: N days, as short as possible"},
        {HUGE_VAL, Durations::week, "%lldw", "Compact duration: N weeks, as short as possible"},
    };
    for (const Unit& unit : units) {
        // Infinity is not below HUGE_VAL, so the second test lets the last row take it.
        if (seconds < unit.below || unit.below == HUGE_VAL) {
            const long long n = Number::clampToInt64(seconds / unit.size);
            return L10n::format(unit.key, unit.comment, {n});
        }
    }
    return {};
}

std::string age(const std::optional<Date>& date, Date now) {
    if (!date) return {};
    return duration(timeInterval(now, *date));
}

std::string percent(double fraction) {
    return Number::integer(Number::clampToInt64(std::round(fraction * 100))) + "%";
}

std::string lines(std::int64_t count) {
    if (count < 1000) return Number::integer(count);
    return Number::fixed(static_cast<double>(count) / 1000, 1) + "k";
}

std::optional<std::string> delta(double current, double previous) {
    if (previous > 0) {
        const double change = (current - previous) / previous;
        if (std::isnan(change)) return std::nullopt;
        // percent() would round so small a change to a signed zero: 1000 to 1004 is 0.004.
        if (std::fabs(change) < 0.005) {
            return L10n::text("±0%", "Change versus the previous period: no change");
        }
        // A change of 2 means three times as many. From 10 to 35 it is 2.5 and round(3.5) gives
        // ×4; from 10 to 29 it is 1.9 and reads +190%.
        if (change >= 2) {
            const long long multiple = Number::clampToInt64(std::round(current / previous));
            return L10n::format("×%lld",
                                "Change versus the previous period as a multiple, e.g. ×3 = three times as many",
                                {multiple});
        }
        return std::string(change > 0 ? "+" : "\u2212") + percent(std::fabs(change));
    }
    if (current > 0) {
        return L10n::text("new",
                          "Change versus the previous period when there was nothing before; shown next to a KPI "
                          "and as \"new commits\" on a chip");
    }
    return std::nullopt;
}

std::string count(std::int64_t count, std::string_view singular, std::optional<std::string_view> plural) {
    std::string text = Number::integer(count);
    text += ' ';
    if (count == 1) {
        text += singular;
    } else if (plural) {
        text += *plural;
    } else {
        text += singular;
        text += 's';
    }
    return text;
}

std::string timeOfDay(Date date) { return L10n::timeOfDay(date); }

}  // namespace ovellin::Format
