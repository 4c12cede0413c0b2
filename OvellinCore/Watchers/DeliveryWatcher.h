// The Delivery card: the four delivery measures of 30 days (deploy
// frequency, lead time for changes, change failure rate, time to restore)
// rated in performance bands, one line per repository that deployed, and a
// warning for each deploy of the last 7 days that needed a fix. The deploys
// themselves come from DeployDetection.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "OvellinCore/GitHub/Delivery.h"
#include "OvellinCore/Model/Rules.h"
#include "OvellinCore/Model/Snapshot.h"
#include "OvellinCore/Watchers/DeployDetection.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::DeliveryWatcher {

// A performance band, declared best first. The raw values order the bands
// from worst to best, so the built-in comparisons rank them and the
// minimum of several bands is the worst of them.
enum class Band { elite = 3, high = 2, medium = 1, low = 0 };

namespace Bands {

// elite, high, medium, low.
const std::array<Band, 4>& allCases();
// "elite", "high", "medium", "low".
std::string_view rawValue(Band band);
// Exactly one of the four raw values (case-sensitive), else nothing.
std::optional<Band> fromRaw(std::string_view text);
// "Elite", "High", "Medium", "Low", localized.
std::string label(Band band);

}  // namespace Bands

// The snapshot of kind delivery for `org` at `now`. Never fails.
WatcherSnapshot build(const DeliveryData& data, const std::string& org, const Rules& rules, Date now);

}  // namespace ovellin::DeliveryWatcher
