// The Attention card: signals about the whole organization that somebody
// should look at now: GitHub Actions' own status, CI failing on main or
// production branches (per workflow, or across many repositories at once),
// force pushes, deletions and direct pushes to those branches, and pull
// requests merged into them without the required review, with failing checks
// or as hotfixes and reverts. A pure function of its arguments.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/GitHub/Activity.h"
#include "OvellinCore/GitHub/CIData.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/GitHub/OrgActivity.h"
#include "OvellinCore/Model/Rules.h"
#include "OvellinCore/Model/Snapshot.h"
#include "OvellinCore/Watchers/ServiceStatus.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::GlobalAttentionWatcher {

// The globalAttention snapshot at `now`, items most severe and newest first.
// `mainlineRuns` are the default-branch workflow runs of the watched
// repositories, in any order; `service` is the status page's word on Actions.
// Links go to the web host of `hosts`.
WatcherSnapshot build(const OrgActivity& activity, const WorkflowRuns& mainlineRuns,
                      const std::optional<ServiceStatus>& service, const Rules& rules, Date now,
                      const GitHubHosts& hosts);

// The start of a failing streak as it ends a "red:" item id: seconds since
// 1970 in the shortest text that reads back as the same number, always with
// a point and a digit after it ("1718186400.0", "1718186400.25").
std::string streakStartText(Date start);

}  // namespace ovellin::GlobalAttentionWatcher
