// When each member and outside collaborator of the organization first
// showed up: each loaded list is compared with the one seen last time.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OvellinCore/Model/WatcherState.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::MemberTracking {

// For each given list (an absent one changes nothing): logins missing from
// the known list get `now` as first-seen date (none on the first run, when
// no list is known), then the list becomes the known one. Logins compare
// exactly. Returns both first-seen maps (members, collaborators) after the update.
std::pair<std::map<std::string, Date>, std::map<std::string, Date>> track(
    WatcherState& state, const std::optional<std::vector<std::string>>& members,
    const std::optional<std::vector<std::string>>& collaborators, Date now);

}  // namespace ovellin::MemberTracking
