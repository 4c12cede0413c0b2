// GitHub Actions data of one organization: the workflow runs, self-hosted
// runners and billed minutes behind the CI health card (load), and the
// latest runs of every default and production branch behind the red-mainline
// items of the attention card (loadMainlineRuns). Neither load throws for a
// failed read: what could not be read is left out and explained by a note.
#pragma once
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "OvellinCore/GitHub/CIData.h"
#include "OvellinCore/GitHub/RepoInfo.h"
#include "OvellinCore/Model/Rules.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

class GitHubClient;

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
