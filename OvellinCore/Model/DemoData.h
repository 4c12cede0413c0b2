// The made-up organization that sample-data mode shows: its login, its
// repositories and one complete snapshot per watcher. Built from constants;
// every date is `now` minus a fixed interval, so the sample always looks
// fresh. Pure: nothing is read, nothing is random, nothing fails.
#pragma once
#include <map>
#include <string_view>
#include <vector>

#include "OvellinCore/Model/RepoSummary.h"
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::DemoData {

// The sample organization's login.
inline constexpr std::string_view org = "acme-labs";

// Nine repositories, most recently pushed first.
std::vector<RepoSummary> repos(Date now);

// One snapshot per watcher kind, each generated at `now`.
std::map<WatcherKind, WatcherSnapshot> snapshots(Date now);

}  // namespace ovellin::DemoData
