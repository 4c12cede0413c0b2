/*
 * Turns GitHub's repository JSON into records, and moves those records to and from the program's
 * own storage form. Reading GitHub's answer is lenient: a record is dropped when its identifying
 * fields are missing, and other gaps become defaults or stay empty. The storage form has its own
 * keys, so encode and decode of a type must name the same ones. RepoInfo reads its commits,
 * branches and classic rule through the other types. Its ruleset fields stay unset after fromJSON,
 * and the protection queries at the end combine them with the classic rule.
 */
#include "OvellinCore/GitHub/RepoInfo.h"

#include "OvellinCore/GitHub/RecordCoding.h"
#include "OvellinCore/Coding/Coding.h"

namespace ovellin {
namespace rc = RecordCoding;

// MARK: - CommitInfo

std::optional<CommitInfo> CommitInfo::fromJSON(const JSON& json) {
    // GitHub calls the hash "oid" while encode stores it as "sha", so fromJSON cannot read back a
    // stored commit; that is decode's part.
    auto sha = json["oid"].stringValue();
    if (!sha) return std::nullopt;
    auto date = json["committedDate"].date();
    if (!date) return std::nullopt;

    CommitInfo commit;
    commit.sha = std::move(*sha);
    commit.date = *date;
    commit.headline = json["messageHeadline"].stringValue().value_or("");
    const JSON& author = json["author"];
    // A linked account wins over the git name. The flag records which of the two was taken, since
    // the text alone does not tell a login from a free-form name.
    if (auto login = author["user"]["login"].stringValue()) {
        commit.author = std::move(*login);
        commit.authorIsLogin = true;
    } else {
        // The fallback also sets the flag to false, so "unknown" is not taken for an account's
        // login.
        commit.author = author["name"].stringValue().value_or("unknown");
        commit.authorIsLogin = false;
    }
    commit.url = rc::urlValue(json["url"]);
    // A missing count reads as 0, the same as a commit that belongs to no pull request.
    commit.pullRequestCount = json["associatedPullRequests"]["totalCount"].intValue().value_or(0);
    return commit;
}

JSON CommitInfo::encode() const {
    JSON::Object o;
    coding::put(o, "sha", sha);
    coding::put(o, "date", date);
    coding::put(o, "headline", headline);
    coding::put(o, "author", author);
    coding::put(o, "authorIsLogin", authorIsLogin);
    coding::put(o, "url", url);
    coding::put(o, "pullRequestCount", pullRequestCount);
    return JSON(std::move(o));
}

// Stricter than fromJSON: everything but the URL is read as required, because encode puts a value
// for each of those fields. A field added later needs an optional reader if records stored before
// it must still load.
CommitInfo CommitInfo::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "CommitInfo");
    CommitInfo commit;
    commit.sha = coding::requiredString(o, "sha");
    commit.date = coding::requiredDate(o, "date");
    commit.headline = coding::requiredString(o, "headline");
    commit.author = coding::requiredString(o, "author");
    commit.authorIsLogin = coding::requiredBool(o, "authorIsLogin");
    commit.url = coding::optionalURL(o, "url");
    commit.pullRequestCount = coding::requiredInt(o, "pullRequestCount");
    return commit;
}

// MARK: - BranchInfo

std::optional<BranchInfo> BranchInfo::fromJSON(const JSON& json) {
    auto name = json["name"].stringValue();
    if (!name) return std::nullopt;

    BranchInfo branch;
    branch.name = std::move(*name);
    // The tip may lack a date or an author and the branch is still kept, unlike a commit, which is
    // dropped without its date.
    const JSON& target = json["target"];
    branch.lastCommitAt = target["committedDate"].date();
    const JSON& author = target["author"];
    branch.lastAuthor = author["user"]["login"].stringValue();
    // The git name is looked up when there is no login. With neither, lastAuthor stays empty
    // rather than becoming "unknown" as in CommitInfo.
    if (!branch.lastAuthor) branch.lastAuthor = author["name"].stringValue();
    branch.pullRequestCount = json["associatedPullRequests"]["totalCount"].intValue().value_or(0);
    return branch;
}

JSON BranchInfo::encode() const {
    JSON::Object o;
    coding::put(o, "name", name);
    coding::put(o, "lastCommitAt", lastCommitAt);
    coding::put(o, "lastAuthor", lastAuthor);
    coding::put(o, "pullRequestCount", pullRequestCount);
    return JSON(std::move(o));
}

// The tip's date and author are read as optional, matching the gaps fromJSON allows; the name and
// the count must be present.
BranchInfo BranchInfo::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "BranchInfo");
    BranchInfo branch;
    branch.name = coding::requiredString(o, "name");
    branch.lastCommitAt = coding::optionalDate(o, "lastCommitAt");
    branch.lastAuthor = coding::optionalString(o, "lastAuthor");
    branch.pullRequestCount = coding::requiredInt(o, "pullRequestCount");
    return branch;
}

// MARK: - BranchProtection

std::optional<BranchProtection> BranchProtection::fromJSON(const JSON& json) {
    // A default branch without a classic rule gives no object here. Returning nothing matters,
    // because RepoInfo takes the mere presence of a rule as protection.
    if (json.kind() != JSON::Kind::object) return std::nullopt;
    auto pattern = json["pattern"].stringValue();
    if (!pattern) return std::nullopt;

    BranchProtection rule;
    rule.pattern = std::move(*pattern);
    rule.requiresApprovingReviews = json["requiresApprovingReviews"].boolValue().value_or(false);
    rule.requiredApprovingReviewCount = json["requiredApprovingReviewCount"].intValue().value_or(0);
    rule.requiresStatusChecks = json["requiresStatusChecks"].boolValue().value_or(false);
    rule.allowsForcePushes = json["allowsForcePushes"].boolValue().value_or(false);
    // Kept without a default, so that "not stated" stays distinct from "forbidden"; the other
    // flags turn a missing value into false.
    rule.allowsDeletions = json["allowsDeletions"].boolValue();
    rule.isAdminEnforced = json["isAdminEnforced"].boolValue().value_or(false);
    return rule;
}

JSON BranchProtection::encode() const {
    JSON::Object o;
    coding::put(o, "pattern", pattern);
    coding::put(o, "requiresApprovingReviews", requiresApprovingReviews);
    coding::put(o, "requiredApprovingReviewCount", requiredApprovingReviewCount);
    coding::put(o, "requiresStatusChecks", requiresStatusChecks);
    coding::put(o, "allowsForcePushes", allowsForcePushes);
    coding::put(o, "allowsDeletions", allowsDeletions);
    coding::put(o, "isAdminEnforced", isAdminEnforced);
    return JSON(std::move(o));
}

BranchProtection BranchProtection::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "BranchProtection");
    BranchProtection rule;
    rule.pattern = coding::requiredString(o, "pattern");
    rule.requiresApprovingReviews = coding::requiredBool(o, "requiresApprovingReviews");
    rule.requiredApprovingReviewCount = coding::requiredInt(o, "requiredApprovingReviewCount");
    rule.requiresStatusChecks = coding::requiredBool(o, "requiresStatusChecks");
    rule.allowsForcePushes = coding::requiredBool(o, "allowsForcePushes");
    // Optional here as well, so the unstated case survives a round trip through storage.
    rule.allowsDeletions = coding::optionalBool(o, "allowsDeletions");
    rule.isAdminEnforced = coding::requiredBool(o, "isAdminEnforced");
    return rule;
}

// MARK: - RepoInfo

const std::set<std::string>& RepoInfo::protectingRuleTypes() {
    // Built once on the first call and shared afterwards; C++ makes that initialisation
    // thread-safe. Status checks are not in this set: they count through a flag of their own in
    // hasEffectiveRulesetProtection.
    static const std::set<std::string> types = {"update", "deletion", "non_fast_forward", "pull_request"};
    return types;
}

std::optional<RepoInfo> RepoInfo::fromJSON(const JSON& json) {
    if (json.kind() != JSON::Kind::object) return std::nullopt;
    auto name = json["name"].stringValue();
    if (!name) return std::nullopt;

    const JSON& ref = json["defaultBranchRef"];
    const JSON& target = ref["target"];

    RepoInfo repo;
    repo.name = std::move(*name);
    repo.url = rc::urlValue(json["url"]);
    repo.pushedAt = json["pushedAt"].date();
    repo.isPrivate = json["isPrivate"].boolValue().value_or(false);
    // "main" is a placeholder when GitHub names no default branch, so the name alone does not
    // prove that the branch exists; hasDefaultBranch does.
    repo.defaultBranch = ref["name"].stringValue().value_or("main");
    repo.hasDefaultBranch = !ref.isNull();
    // The total covers the whole history connection, while the commits below come from the nodes
    // in this answer. With 240 commits and 100 nodes, the count is 240 and the list holds at most
    // 100.
    repo.commitCount14d = target["history"]["totalCount"].intValue().value_or(0);
    repo.commitCount7d = target["lastWeek"]["totalCount"].intValue().value_or(0);
    const JSON::Array& commits = target["history"].nodes();
    repo.commits.reserve(commits.size());
    // A node that does not read is skipped and the rest are kept, so the list may be shorter than
    // the reserved size.
    for (const auto& node : commits)
        if (auto commit = CommitInfo::fromJSON(node)) repo.commits.push_back(std::move(*commit));
    const JSON& refs = json["refs"];
    repo.branches.reserve(refs.nodes().size());
    for (const auto& node : refs.nodes())
        if (auto branch = BranchInfo::fromJSON(node)) repo.branches.push_back(std::move(*branch));
    // Without a total, the branches actually read are counted, so this must follow the loop above:
    // of three nodes with one unnamed, the count is 2.
    repo.branchCount =
        refs["totalCount"].intValue().value_or(static_cast<std::int64_t>(repo.branches.size()));
    // The rule hangs off the default branch's ref, so a repository without that ref gets no
    // classic protection.
    repo.protection = BranchProtection::fromJSON(ref["branchProtectionRule"]);
    repo.rulesetCount = json["rulesets"]["totalCount"].intValue().value_or(0);
    return repo;
}

// One matching type is enough. For example, {"creation", "deletion"} protects through "deletion",
// while {"creation"} alone does so only if one of the two flags below is true.
bool RepoInfo::hasEffectiveRulesetProtection() const {
    if (effectiveRulesetTypes)
        for (const auto& type : *effectiveRulesetTypes)
            if (protectingRuleTypes().count(type)) return true;
    return effectiveRulesetRequiresStatusChecks.value_or(false) || effectiveRulesetHasOtherUpdateGate.value_or(false);
}

// A classic rule counts by its presence, whatever it demands: one with every flag false still
// makes the branch protected.
bool RepoInfo::isDefaultBranchProtected() const { return protection.has_value() || hasEffectiveRulesetProtection(); }

// An empty set counts as resolved. With two rulesets, an unset effectiveRulesetTypes means
// unknown, whereas an empty one means that they bring no rule types to this branch. With no
// rulesets there is nothing to resolve.
bool RepoInfo::defaultBranchRulesUnknown() const { return rulesetCount > 0 && !effectiveRulesetTypes; }

// A classic rule settles the question by itself, so unresolved rulesets matter only in its
// absence.
bool RepoInfo::defaultBranchProtectionUnknown() const { return !protection && defaultBranchRulesUnknown(); }

JSON RepoInfo::encode() const {
    JSON::Object o;
    coding::put(o, "name", name);
    coding::put(o, "url", url);
    coding::put(o, "pushedAt", pushedAt);
    coding::put(o, "isPrivate", isPrivate);
    coding::put(o, "defaultBranch", defaultBranch);
    coding::put(o, "hasDefaultBranch", hasDefaultBranch);
    coding::put(o, "commitCount14d", commitCount14d);
    coding::put(o, "commitCount7d", commitCount7d);
    coding::put(o, "commits", coding::list(commits));
    coding::put(o, "branches", coding::list(branches));
    coding::put(o, "branchCount", branchCount);
    // The key is left out when there is no rule, and decode takes a null lookup as no rule.
    if (protection) coding::put(o, "protection", protection->encode());
    coding::put(o, "rulesetCount", rulesetCount);
    // Written only once resolved, so an empty list keeps its meaning apart from a missing key. The
    // set iterates in sorted order, which gives equal sets the same list.
    if (effectiveRulesetTypes)
        coding::put(o, "effectiveRulesetTypes",
                std::vector<std::string>(effectiveRulesetTypes->begin(), effectiveRulesetTypes->end()));
    coding::put(o, "effectiveRulesetRequiresApprovingReviews", effectiveRulesetRequiresApprovingReviews);
    coding::put(o, "effectiveRulesetRequiresStatusChecks", effectiveRulesetRequiresStatusChecks);
    coding::put(o, "effectiveRulesetHasOtherUpdateGate", effectiveRulesetHasOtherUpdateGate);
    return JSON(std::move(o));
}

RepoInfo RepoInfo::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "RepoInfo");
    RepoInfo repo;
    repo.name = coding::requiredString(o, "name");
    repo.url = coding::optionalURL(o, "url");
    repo.pushedAt = coding::optionalDate(o, "pushedAt");
    repo.isPrivate = coding::requiredBool(o, "isPrivate");
    repo.defaultBranch = coding::requiredString(o, "defaultBranch");
    repo.hasDefaultBranch = coding::requiredBool(o, "hasDefaultBranch");
    repo.commitCount14d = coding::requiredInt(o, "commitCount14d");
    repo.commitCount7d = coding::requiredInt(o, "commitCount7d");
    repo.commits = coding::requiredList<CommitInfo>(o, "commits");
    repo.branches = coding::requiredList<BranchInfo>(o, "branches");
    repo.branchCount = coding::requiredInt(o, "branchCount");
    // The nested rule goes through its own strict decode, so a stored rule that lacks a required
    // field is not quietly read as no protection.
    if (!o["protection"].isNull()) repo.protection = BranchProtection::decode(o["protection"]);
    repo.rulesetCount = coding::requiredInt(o, "rulesetCount");
    // A list that is present but empty becomes an empty set, which defaultBranchRulesUnknown
    // treats as resolved. Order and duplicates in the stored list are lost in the set.
    if (auto types = coding::optionalStrings(o, "effectiveRulesetTypes"))
        repo.effectiveRulesetTypes = std::set<std::string>(types->begin(), types->end());
    repo.effectiveRulesetRequiresApprovingReviews = coding::optionalBool(o, "effectiveRulesetRequiresApprovingReviews");
    repo.effectiveRulesetRequiresStatusChecks = coding::optionalBool(o, "effectiveRulesetRequiresStatusChecks");
    repo.effectiveRulesetHasOtherUpdateGate = coding::optionalBool(o, "effectiveRulesetHasOtherUpdateGate");
    return repo;
}

}  // namespace ovellin

// Covers the same fields as the defaulted equality, so equal commits hash alike. A new field joins
// equality by itself but must be added here by hand to affect the hash.
std::size_t std::hash<ovellin::CommitInfo>::operator()(const ovellin::CommitInfo& v) const noexcept {
    return ovellin::coding::Hasher()
        .add(v.sha)
        .add(v.date)
        .add(v.headline)
        .add(v.author)
        .add(v.authorIsLogin)
        .add(v.url)
        .add(v.pullRequestCount)
        .value();
}

// Two states of one branch, such as before and after a push, normally hash differently, because
// the tip's date and author are included along with the name.
std::size_t std::hash<ovellin::BranchInfo>::operator()(const ovellin::BranchInfo& v) const noexcept {
    return ovellin::coding::Hasher()
        .add(v.name)
        .add(v.lastCommitAt)
        .add(v.lastAuthor)
        .add(v.pullRequestCount)
        .value();
}

// The unset, false and true states of allowsDeletions are distinct to equality, so the optional
// itself is added rather than a defaulted bool.
std::size_t std::hash<ovellin::BranchProtection>::operator()(const ovellin::BranchProtection& v) const noexcept {
    return ovellin::coding::Hasher()
        .add(v.pattern)
        .add(v.requiresApprovingReviews)
        .add(v.requiredApprovingReviewCount)
        .add(v.requiresStatusChecks)
        .add(v.allowsForcePushes)
        .add(v.allowsDeletions)
        .add(v.isAdminEnforced)
        .value();
}

// Takes in the commit and branch lists whole, so the cost grows with their length. The ruleset
// fields are included too: resolving them changes the value, so a RepoInfo used as a key in a
// hashed container must be complete before it is inserted.
std::size_t std::hash<ovellin::RepoInfo>::operator()(const ovellin::RepoInfo& v) const noexcept {
    return ovellin::coding::Hasher()
        .add(v.name)
        .add(v.url)
        .add(v.pushedAt)
        .add(v.isPrivate)
        .add(v.defaultBranch)
        .add(v.hasDefaultBranch)
        .add(v.commitCount14d)
        .add(v.commitCount7d)
        .add(v.commits)
        .add(v.branches)
        .add(v.branchCount)
        .add(v.protection)
        .add(v.rulesetCount)
        .add(v.effectiveRulesetTypes)
        .add(v.effectiveRulesetRequiresApprovingReviews)
        .add(v.effectiveRulesetRequiresStatusChecks)
        .add(v.effectiveRulesetHasOtherUpdateGate)
        .value();
}
