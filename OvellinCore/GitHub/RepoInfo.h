// One repository of the watched organization as the OrgRepos and PickedRepo
// queries describe it: identity, default-branch activity, branches and how
// the default branch is protected.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

// One commit of the default branch.
struct CommitInfo {
    std::string sha;
    Date date;
    std::string headline;        // empty when GitHub gives none
    std::string author;          // GitHub login, else git name, else "unknown"
    bool authorIsLogin = false;
    std::optional<URL> url;
    std::int64_t pullRequestCount = 0;

    // Nothing without a text "oid" or an ISO 8601 "committedDate".
    static std::optional<CommitInfo> fromJSON(const JSON& json);

    JSON encode() const;
    static CommitInfo decode(const JSON& json);
    friend bool operator==(const CommitInfo&, const CommitInfo&) = default;
};

// One branch, from a node of the "refs" connection.
struct BranchInfo {
    std::string name;
    std::optional<Date> lastCommitAt{};
    std::optional<std::string> lastAuthor{};  // GitHub login if linked, else git name
    std::int64_t pullRequestCount = 0;

    // Nothing without a text "name".
    static std::optional<BranchInfo> fromJSON(const JSON& json);

    JSON encode() const;
    static BranchInfo decode(const JSON& json);
    friend bool operator==(const BranchInfo&, const BranchInfo&) = default;
};

// The classic branch protection rule of a default branch (GitHub's names).
struct BranchProtection {
    std::string pattern;
    bool requiresApprovingReviews = false;
    std::int64_t requiredApprovingReviewCount = 0;
    bool requiresStatusChecks = false;
    bool allowsForcePushes = false;
    std::optional<bool> allowsDeletions;  // nothing when GitHub did not say
    bool isAdminEnforced = false;

    // Reads "branchProtectionRule"; nothing unless an object with a text "pattern".
    static std::optional<BranchProtection> fromJSON(const JSON& json);

    JSON encode() const;
    static BranchProtection decode(const JSON& json);
    friend bool operator==(const BranchProtection&, const BranchProtection&) = default;
};

struct RepoInfo {
    std::string name;
    std::optional<URL> url;
    std::optional<Date> pushedAt;
    bool isPrivate = false;
    std::string defaultBranch = "main";
    bool hasDefaultBranch = false;
    std::int64_t commitCount14d = 0;   // default-branch commits since the query's $since
    std::int64_t commitCount7d = 0;    // ... since its $weekSince
    std::vector<CommitInfo> commits;   // at most 100, as GitHub returns them
    std::vector<BranchInfo> branches;  // at most 100, most recent tip first
    std::int64_t branchCount = 0;      // may exceed branches.size()
    std::optional<BranchProtection> protection;
    std::int64_t rulesetCount = 0;     // rulesets that apply, parents' included
    // Filled later by the default-branch rules resolver; nothing until then.
    std::optional<std::set<std::string>> effectiveRulesetTypes;
    std::optional<bool> effectiveRulesetRequiresApprovingReviews;
    std::optional<bool> effectiveRulesetRequiresStatusChecks;
    std::optional<bool> effectiveRulesetHasOtherUpdateGate;

    // The ruleset rule types that protect a default branch.
    static const std::set<std::string>& protectingRuleTypes();

    // Reads one repository node; nothing unless an object with a text "name".
    static std::optional<RepoInfo> fromJSON(const JSON& json);

    // A resolved ruleset rule protects the default branch (approving reviews
    // alone do not count); unresolved flags count as false.
    bool hasEffectiveRulesetProtection() const;
    // A classic rule, or else effective ruleset protection.
    bool isDefaultBranchProtected() const;
    // Rulesets exist but their effect on the default branch was not resolved.
    bool defaultBranchRulesUnknown() const;
    // No classic rule and the rulesets' effect is unknown.
    bool defaultBranchProtectionUnknown() const;

    JSON encode() const;
    static RepoInfo decode(const JSON& json);
    friend bool operator==(const RepoInfo&, const RepoInfo&) = default;
};

}  // namespace ovellin

template <>
struct std::hash<ovellin::CommitInfo> {
    std::size_t operator()(const ovellin::CommitInfo& value) const noexcept;
};
template <>
struct std::hash<ovellin::BranchInfo> {
    std::size_t operator()(const ovellin::BranchInfo& value) const noexcept;
};
template <>
struct std::hash<ovellin::BranchProtection> {
    std::size_t operator()(const ovellin::BranchProtection& value) const noexcept;
};
template <>
struct std::hash<ovellin::RepoInfo> {
    std::size_t operator()(const ovellin::RepoInfo& value) const noexcept;
};
