// The organization's repositories for the repository picker: names and a few
// facts, most recently pushed first, archived ones included.
#pragma once
#include <stop_token>
#include <string>
#include <vector>

#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/Model/RepoSummary.h"

namespace ovellin::RepoList {

// Pages of 100 repositories read at most.
inline constexpr int maxPages = 10;

// Pages are read one after another. A malformed answer gives fewer
// repositories; a missing organization that GitHub explains with errors
// throws GitHubError::graphQL; the client's errors pass unchanged.
std::vector<RepoSummary> load(const GitHubClient& client, const std::string& org, std::stop_token token = {});

}  // namespace ovellin::RepoList
