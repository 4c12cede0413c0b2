// The three cards built from the organization activity of the "org" tier:
// the busiest repositories (repos), the most active people (people) and who
// works on which branch now (whoIsWorking, over the work streams of
// streams). Pure functions of their arguments; they never read the clock.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/GitHub/OrgActivity.h"
#include "OvellinCore/GitHub/PullRequest.h"
#include "OvellinCore/Model/Rules.h"
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::ActivityWatchers {

// An automation account: the lower-cased login ends in "[bot]" or is exactly
// "github-actions", "dependabot", "renovate" or "ghost".
bool isBot(std::string_view login);

// The headline of a card on which nobody is active: "Quiet since <Mon d>"
// with the local day of the latest event or pull-request update by a person
// (automation left out), or "No activity yet" when there is none.
std::string quietHeadline(const OrgActivity& activity);

// Active repos: repositories with activity in the 7 days before `now`,
// busiest first.
WatcherSnapshot repos(const OrgActivity& activity, Date now);

// Active people: people (automation left out) with activity in the 7 days
// before `now`, most active first; equal scores by ascending login. Profile
// links go to the web host of `hosts`.
WatcherSnapshot people(const OrgActivity& activity, Date now, const GitHubHosts& hosts);

// One branch of one repository that a person works on: recent pushes, or an
// open pull request of theirs from it.
struct Stream {
    std::string repo;
    std::string branch;
    Date lastAt;                     // the newest counted activity
    std::int64_t pushes = 0;         // "push" and "force_push" events (1 for a branch seen without events)
    std::optional<PullRequest> pr;   // the person's open pull request from this branch

    friend bool operator==(const Stream&, const Stream&) = default;
};

// Each person's work streams of the 7 days before `now` (never the default
// or a production branch, never automation), newest first; equal times by
// repository, then branch. Every list is non-empty.
std::map<std::string, std::vector<Stream>> streams(const OrgActivity& activity, const Rules& rules, Date now);

// Who's on what: one row per person with work streams or pull requests
// merged in the 48 hours before `now`, the most recent first. Profile links
// go to the web host of `hosts`.
WatcherSnapshot whoIsWorking(const OrgActivity& activity, const Rules& rules, Date now, const GitHubHosts& hosts);

}  // namespace ovellin::ActivityWatchers

template <>
struct std::hash<ovellin::ActivityWatchers::Stream> {
    std::size_t operator()(const ovellin::ActivityWatchers::Stream& value) const noexcept;
};
