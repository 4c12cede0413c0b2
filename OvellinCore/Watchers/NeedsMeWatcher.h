// The "Needs me" card: what only the signed-in user can unblock (reviews
// asked of them, their own pull requests with failing checks, conflicts,
// requested changes or an approval waiting to merge, and pull requests
// assigned to them), with the reason of each CI failure. Also the key under
// which classified CI failures are kept, and what GitHub's merge state says
// about merging. Pure functions; they never read the clock.
#pragma once
#include <map>
#include <string>

#include "OvellinCore/GitHub/Checks.h"
#include "OvellinCore/GitHub/MyWork.h"
#include "OvellinCore/GitHub/PullRequest.h"
#include "OvellinCore/Model/CIFailure.h"
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

// "repo:<job id>" for a check run with a job, else "repo:<check name>".
std::string failureKey(const std::string& repo, const CheckContext& check);

// What a pull request's mergeStateStatus says about merging it: no status,
// CLEAN, HAS_HOOKS or UNSTABLE are clear; BEHIND and BLOCKED are their own;
// every other text is other.
enum class MergeReadiness { clear, behind, blocked, other };
MergeReadiness mergeReadiness(const PullRequest& pr);

namespace MyWorkWatchers {

// The myActions snapshot of `org` at `now`. `failures` maps failureKey() to
// the failures classified from job logs; a failing check that has no entry,
// and every check without a job (whose key other pull requests may share),
// is classified from its own conclusion, name and description instead.
WatcherSnapshot actions(const MyWork& work, const std::map<std::string, CIFailure>& failures,
                        const std::string& org, Date now);

}  // namespace MyWorkWatchers

}  // namespace ovellin
