// The organization-wide data set of the "org" tier: the watched repositories
// with their default-branch activity, the recently updated and long-idle pull
// requests, and the push events of recently pushed repositories.
#pragma once
#include <cstddef>
#include <stop_token>
#include <string>
#include <vector>

#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/OrgActivity.h"
#include "OvellinCore/GitHub/PullRequest.h"
#include "OvellinCore/Model/Settings.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

namespace OrgActivityLoader {

// Pull requests of one paged search, and whether the page limit stopped it
// while GitHub still announced a next page.
struct SearchResult {
    std::vector<PullRequest> pullRequests;
    bool truncated = false;
};

// Repository queries that run at once when only picked repositories are
// watched; each batch is awaited before the next starts.
inline constexpr std::size_t pickedRepoBatch = 5;
// Activity reads that run at once; the client's pacing keeps the total
// within GitHub's secondary limits.
inline constexpr std::size_t pushActivityWidth = 8;

// One load for the settings' organization. `now` is the reference of every
// time window and becomes fetchedAt. Throws GitHubError when the repository
// listing or a pull-request search fails; push-activity failures become notes.
OrgActivity load(const GitHubClient& client, const OvellinSettings& settings, Date now, std::stop_token token = {});

// A pull-request search over GraphQL, `pageSize` hits a page, at most
// `maxPages` pages (none, and truncated, for 0 or less). Throws
// GitHubError::graphQL for answers with errors and invalidResponse for a
// malformed page.
SearchResult searchPRs(const GitHubClient& client, const std::string& query, int maxPages, int pageSize,
                       std::stop_token token = {});

}  // namespace OrgActivityLoader

}  // namespace ovellin
