// The flow health card: pull requests that went quiet, wait for a first
// review, are too large or stay drafts too long, reviewers whose queue holds
// up others, repositories collecting abandoned branches, and how fast pull
// requests get reviewed and merged. A pure function of its arguments.
#pragma once
#include "OvellinCore/GitHub/OrgActivity.h"
#include "OvellinCore/Model/Rules.h"
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::FlowHealthWatcher {

// The flowHealth snapshot of the activity's organization at `now`, items in
// card order. Thresholds of any size are compared without overflow.
WatcherSnapshot build(const OrgActivity& activity, const Rules& rules, Date now);

}  // namespace ovellin::FlowHealthWatcher
