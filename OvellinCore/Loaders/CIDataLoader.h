// GitHub Actions data of one organization: the workflow runs, self-hosted
// runners and billed minutes behind the CI health card (load), and the
// latest runs of every default and production branch behind the red-mainline
// items of the attention card (loadMainlineRuns). Neither load throws for a
// failed read: what could not be read is left out and explained by a note.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/GitHub/Activity.h"
#include "OvellinCore/GitHub/RepoInfo.h"
#include "OvellinCore/Model/Rules.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

class GitHubClient;

// One self-hosted runner of the organization.
struct RunnerInfo {
    std::string name;
    bool online = false;
    bool busy = false;
    std::vector<std::string> labels;  // GitHub's order

    // One element of "runners"; never fails (an odd element is an offline
    // runner named "runner" without labels).
    static RunnerInfo fromJSON(const JSON& json);

    JSON encode() const;
    static RunnerInfo decode(const JSON& json);
    friend bool operator==(const RunnerInfo&, const RunnerInfo&) = default;
};

// The result of one CI data load. An absent list or value was not read; an
// empty one was read and holds nothing.
struct CIData {
    std::vector<WorkflowRun> runs;                 // 14 days, at most 200 per repository
    std::optional<std::vector<RunnerInfo>> runners;
    std::optional<double> billedMinutes;           // this month's Actions minutes; always finite
    std::vector<std::string> notes;
    std::vector<std::string> unreadableRepos;      // runs refused or not found, ascending
    std::int64_t checkedRepos = 0;                 // repositories whose runs were requested
    // Every repository whose runs could not be read for any reason (refused,
    // not found, rate limit, server or transport failure, a bad page),
    // ascending. When it equals the checked count nothing was read at all.
    // Left out of the coded form when empty.
    std::vector<std::string> unreadRepos;

    // Keys are the field names; absent optionals and an empty unreadRepos
    // are left out and read back as absent / empty.
    JSON encode() const;
    static CIData decode(const JSON& json);
    friend bool operator==(const CIData&, const CIData&) = default;
};

// The latest mainline runs and the notes about what could not be read.
struct MainlineRuns {
    std::vector<WorkflowRun> runs;
    std::vector<std::string> notes;

    JSON encode() const;
    static MainlineRuns decode(const JSON& json);
    friend bool operator==(const MainlineRuns&, const MainlineRuns&) = default;
};

namespace CIDataLoader {

// Reads, one phase after another: the runs of the last 14 days of every
// repository pushed within 30 days of `now` (several repositories at once),
// the organization's runners, then this month's billed Actions minutes.
// Throws only CancellationError when `token` is stopped.
CIData load(const GitHubClient& client, const std::string& org, const std::vector<RepoInfo>& repos, Date now,
            std::stop_token token = {});

// Reads the latest mainline runs (events of mainlineEvents, same-repository
// heads only) of each repository's default branch and of every listed branch
// the production rules name, several branches at once. Throws only
// CancellationError when `token` is stopped.
MainlineRuns loadMainlineRuns(const GitHubClient& client, const std::string& org, const std::vector<RepoInfo>& repos,
                              const Rules& rules, std::stop_token token = {});

// The run events that count as mainline CI.
const std::set<std::string>& mainlineEvents();

// The first five names in ascending order joined with ", ", then ", …" when
// there are six or more.
std::string repoListText(const std::set<std::string>& names);
// "CI runs are not visible to this account in <names>"; nothing for no names.
std::optional<std::string> unreadableNote(const std::set<std::string>& names);

}  // namespace CIDataLoader

}  // namespace ovellin

template <>
struct std::hash<ovellin::RunnerInfo> {
    std::size_t operator()(const ovellin::RunnerInfo& value) const noexcept;
};
