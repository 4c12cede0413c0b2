// Which watcher items deserve a notification: every item is considered once
// (by its id, across all kinds); the first snapshot of a kind only primes
// it; afterwards a new item alerts when notifications are on for its kind,
// it is severe enough and it is not snoozed.
#pragma once
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "OvellinCore/Model/Settings.h"
#include "OvellinCore/Model/Snapshot.h"
#include "OvellinCore/Model/WatcherState.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::NewAlerts {

// Records the items of the error-free snapshots of `settings.org` in
// `state` (their ids and their kinds as primed) and returns the new alerts
// in snapshot and item order.
std::vector<std::pair<WatcherKind, WatchItem>> collect(WatcherState& state, const std::vector<WatcherSnapshot>& snapshots,
                                                       const OvellinSettings& settings,
                                                       const std::set<std::string>& snoozedIDs, Date now);

}  // namespace ovellin::NewAlerts
