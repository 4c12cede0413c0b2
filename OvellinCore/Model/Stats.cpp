/*
 * Interpolates percentiles over a sorted copy of the values and counts dates per local calendar
 * day, keeping no state between calls.
 */
#include "OvellinCore/Model/Stats.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ovellin::Stats {

std::optional<double> percentile(std::vector<double> values, double p) {
    // NaN has no place in an order, so it would break std::sort.
    std::erase_if(values, [](double value) { return std::isnan(value); });
    if (values.empty() || std::isnan(p)) return std::nullopt;
    p = std::clamp(p, 0.0, 1.0);
    std::sort(values.begin(), values.end());
    // For 10, 20, 40 and p = 0.75 the rank is 1.5, giving 20 + 0.5 * 20 = 30.
    const double rank = p * static_cast<double>(values.size() - 1);
    const auto lo = static_cast<std::size_t>(std::floor(rank));
    const auto hi = std::min(static_cast<std::size_t>(std::ceil(rank)), values.size() - 1);
    return values[lo] + (rank - static_cast<double>(lo)) * (values[hi] - values[lo]);
}

std::optional<double> median(std::vector<double> values) { return percentile(std::move(values), 0.5); }

namespace {

std::chrono::sys_days civil(LocalDay day) {
    using namespace std::chrono;
    return sys_days{year{day.year} / month{static_cast<unsigned>(day.month)} / std::chrono::day{static_cast<unsigned>(day.day)}};
}

}  // namespace

std::vector<int> daily(const std::vector<Date>& dates, int days, Date now) {
    if (days <= 0) return {};
    std::vector<int> counts(static_cast<std::size_t>(days), 0);
    const auto today = civil(localDay(now));
    for (Date date : dates) {
        // With days = 7, today lands at index 6 and a date 6 days back at index 0.
        const long long back = (today - civil(localDay(date))).count();
        if (back >= 0 && back < days) ++counts[static_cast<std::size_t>(days - 1 - back)];
    }
    return counts;
}

}  // namespace ovellin::Stats
