// The security card: open Dependabot, code-scanning and secret-scanning
// alerts (at most 500 as items, every alert counted), active repositories
// whose default branch is unprotected or protected with gaps, pull requests
// merged in the last 7 days without an approving review, and people who
// joined or gained access in the last 7 days. A pure function.
#pragma once
#include <map>
#include <string>

#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/GitHub/OrgActivity.h"
#include "OvellinCore/GitHub/Security.h"
#include "OvellinCore/Model/Rules.h"
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::SecurityWatcher {

// Alert items at most; the counts still cover every alert.
inline constexpr std::size_t alertCap = 500;

// The security snapshot of the activity's organization at `now`.
// `newMembers` and `newCollaborators` map logins to when they were first
// seen; the activity's repositories carry their resolved default-branch
// rules. A source that could not be read (an absent alert list) shows as an
// en dash in its key figure. Links go to the web host of `hosts`.
WatcherSnapshot build(const SecurityData& security, const OrgActivity& activity,
                      const std::map<std::string, Date>& newMembers,
                      const std::map<std::string, Date>& newCollaborators, const Rules& rules, Date now,
                      const GitHubHosts& hosts);

}  // namespace ovellin::SecurityWatcher
