// The "I'm waiting on" card: the user's own pull requests that wait on
// somebody or something else (running CI, a first review or a re-review, a
// reviewer nobody asked, a branch rule blocking an approved pull request)
// and their drafts. Failing or conflicting pull requests, and unanswered
// change requests, belong to the "Needs me" card. A pure function.
#pragma once
#include <string>

#include "OvellinCore/GitHub/MyWork.h"
#include "OvellinCore/Model/Snapshot.h"
#include "OvellinCore/Watchers/NeedsMeWatcher.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::MyWorkWatchers {

// The myWaiting snapshot of `org` at `now`, from the authored list only.
WatcherSnapshot waiting(const MyWork& work, const std::string& org, Date now);

}  // namespace ovellin::MyWorkWatchers
