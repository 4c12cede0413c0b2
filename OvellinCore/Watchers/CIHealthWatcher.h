// The CI health card: offline self-hosted runners, workflows that fail often,
// flaky or slower workflows, repositories whose jobs wait long for a runner,
// and the workflows that use the most CI time, from the Actions data of the
// "slow" tier. A pure function of its arguments.
#pragma once
#include <string>

#include "OvellinCore/GitHub/CIData.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/Model/Rules.h"
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::CIHealthWatcher {

// The snapshot of kind ciHealth for `org` at `now`; problems in card order,
// then up to three CI time items; links go to the web host of `hosts`.
// Never fails.
WatcherSnapshot build(const CIData& data, const std::string& org, const Rules& rules, Date now,
                      const GitHubHosts& hosts);

}  // namespace ovellin::CIHealthWatcher
