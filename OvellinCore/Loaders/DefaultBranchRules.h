// Learns which repository rules apply to each recently pushed default
// branch that has rulesets, and writes a summary of them into the
// repository's effective-ruleset fields. Never throws for a failed read: a
// branch whose rules could not be learned gets all four fields cleared.
#pragma once
#include <cstddef>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/GitHub/RepoInfo.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

class GitHubClient;

namespace DefaultBranchRules {

// The rules of one default branch, condensed.
struct Summary {
    std::set<std::string> types;
    bool requiresApprovingReviews = false;
    bool requiresStatusChecks = false;
    bool hasOtherUpdateGate = false;
    friend bool operator==(const Summary&, const Summary&) = default;
};

// Rule reads running at once, at most, and the pages of 100 rules read per branch.
inline constexpr std::size_t batchSize = 5;
inline constexpr int maxPages = 3;

// A copy of `repos` in which every repository with a default branch,
// rulesets and a push within 30 days of `now` carries its branch's rules.
// Repositories are read five at a time, each five finished before the next.
// Throws only CancellationError when `token` is stopped.
std::vector<RepoInfo> resolve(const GitHubClient& client, const std::string& org, const std::vector<RepoInfo>& repos,
                              Date now, std::stop_token token = {});

// The rules of one repository's default branch; nothing when they cannot be
// read in full.
std::optional<Summary> summary(const GitHubClient& client, const std::string& org, const RepoInfo& repo,
                               std::stop_token token = {});

// <apiBase>/repos/<org>/<repo>/rules/branches/<default branch>?per_page=100,
// each segment percent-encoded ('/', '%', '?' and '#' included); nothing
// when the organization or repository name is not one GitHub allows.
std::optional<URL> rulesURL(const GitHubClient& client, const std::string& org, const RepoInfo& repo);

// The rule names a required deployment environment, code scanning tool or workflow.
bool isOtherUpdateGate(const JSON& rule);

}  // namespace DefaultBranchRules

}  // namespace ovellin
