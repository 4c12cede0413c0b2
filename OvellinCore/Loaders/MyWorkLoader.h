// The open pull requests that concern one person in the watched organization:
// review requested, authored, and assigned but not authored. Also the search
// qualifiers of the repository selection, shared with the other searches.
#pragma once
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/MyWork.h"
#include "OvellinCore/GitHub/PullRequest.h"
#include "OvellinCore/Model/Settings.h"

namespace ovellin {

// The repository qualifiers of a search for the settings' selection:
// "repo:org/name ..." for at most 25 picked names, "-repo:org/name ..." for
// the first 10 deny-listed names, or empty (the whole organization). Only
// names GitHub allows are written. Throws GitHubError::notFound when a
// qualifier would carry an organization login GitHub does not allow.
std::string repoQualifiers(const OvellinSettings& settings);
// The qualifiers alone when they name repositories, else "org:<org>" and the
// qualifiers. Throws GitHubError::notFound for a login GitHub does not allow,
// so no settings text can add search qualifiers of its own.
std::string searchScope(const std::string& org, const std::string& repoQualifiers);

namespace MyWorkLoader {

// One page of a search connection.
struct SearchPage {
    std::vector<PullRequest> pullRequests;
    std::optional<std::string> nextCursor;
};

// Pages of each list read at most.
inline constexpr int maxPages = 3;

// The three lists for `login`, or for the signed-in user when absent. When
// GitHub rejects the search with repository qualifiers it runs once more for
// the whole organization. Throws GitHubError or the client's errors; nothing
// partial is returned.
MyWork load(const GitHubClient& client, const OvellinSettings& settings, const std::optional<std::string>& login,
            std::stop_token token = {});

// One run of the three searches with the given qualifiers.
MyWork search(const GitHubClient& client, const OvellinSettings& settings, const std::optional<std::string>& login,
              const std::string& repoQualifiers, std::stop_token token = {});

// Reads one search connection; throws GitHubError::invalidResponse when it
// is malformed or any node is not a pull request.
SearchPage parseSearchPage(const JSON& connection);

}  // namespace MyWorkLoader

}  // namespace ovellin
