// Medians, percentiles and per-day counts for the watchers.
#pragma once
#include <optional>
#include <vector>

#include "Platform/Foundation/Date.h"

namespace ovellin::Stats {

// The p-quantile (p from 0 to 1) by linear interpolation between the two
// neighbouring ranks of the sorted values; nothing for an empty list.
// Values that are not numbers are left out; p is clamped to 0-1 (nothing for
// a p that is not a number).
std::optional<double> percentile(std::vector<double> values, double p);
// percentile(values, 0.5).
std::optional<double> median(std::vector<double> values);
// `days` counts, one per local calendar day (TZ), oldest first and today
// last; dates after today or `days` or more days back are not counted. A
// day is a calendar day, so a 23- or 25-hour day around a daylight-saving
// change counts like any other. No days (or fewer) gives an empty list.
std::vector<int> daily(const std::vector<Date>& dates, int days, Date now);

}  // namespace ovellin::Stats
