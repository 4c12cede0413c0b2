/*
 * Checks how repository data gets from GitHub's JSON into RepoInfo, how protection answers are
 * derived from it, and how it is encoded, decoded and looked up. Reading with fromJSON is lenient:
 * a missing or ill-typed field gets a default and only an unusable node is rejected. Decoding the
 * program's own encoding is strict and throws instead. The ruleset details are not filled in by
 * the reader; the tests set them on the record afterwards. One complete sample node is shared by
 * the reader and coding tests, and nothing modifies it.
 */
#include <gtest/gtest.h>

#include "OvellinCore/GitHub/RepoInfo.h"
#include "OvellinCore/GitHub/OrgActivity.h"
#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/ISODate.h"

namespace ovellin {
namespace repo_info_tests {

// The result is dereferenced without a check, so the text must be a full timestamp that ISODate
// accepts. A bare date such as "2024-05-01" is not one, as the partial node test shows for
// pushedAt.
Date at(const char* text) { return *ISODate::parse(text); }

// A repository node as OrgRepos delivers it.
const char* fullRepoNode = R"({
  "name": "api", "url": "https://github.com/acme/api", "pushedAt": "2024-05-01T12:00:00Z", "isPrivate": true,
  "defaultBranchRef": {
    "name": "trunk",
    "branchProtectionRule": {"pattern": "trunk", "requiresApprovingReviews": true, "requiredApprovingReviewCount": 2,
      "requiresStatusChecks": true, "allowsForcePushes": false, "allowsDeletions": false, "isAdminEnforced": true},
    "target": {
      "lastWeek": {"totalCount": 4},
      "history": {"totalCount": 9, "nodes": [
        {"oid": "aaa", "committedDate": "2024-05-01T11:00:00Z", "messageHeadline": "Fix login",
         "url": "https://github.com/acme/api/commit/aaa", "author": {"name": "Ann A", "user": {"login": "ann"}}},
        {"oid": "bbb", "committedDate": "2024-04-30T10:00:00Z", "messageHeadline": "Bump",
         "url": "https://github.com/acme/api/commit/bbb", "author": {"name": "Bot", "user": null}}
      ]}
    }
  },
  "refs": {"totalCount": 250, "nodes": [
    {"name": "trunk", "associatedPullRequests": {"totalCount": 0},
     "target": {"committedDate": "2024-05-01T11:00:00Z", "author": {"name": "Ann A", "user": {"login": "ann"}}}},
    {"name": "feature/x", "associatedPullRequests": {"totalCount": 1},
     "target": {"committedDate": "2024-04-29T09:00:00Z", "author": {"name": "Bo B", "user": null}}}
  ]},
  "rulesets": {"totalCount": 1}
})";

TEST(RepoInfoReader, ReadsAFullRepositoryNode) {
    auto repo = RepoInfo::fromJSON(JSON::parse(fullRepoNode));
    ASSERT_TRUE(repo);
    EXPECT_EQ(repo->name, "api");
    EXPECT_EQ(repo->url->string(), "https://github.com/acme/api");
    EXPECT_EQ(repo->pushedAt, at("2024-05-01T12:00:00Z"));
    EXPECT_TRUE(repo->isPrivate);
    EXPECT_EQ(repo->defaultBranch, "trunk");
    EXPECT_TRUE(repo->hasDefaultBranch);
    EXPECT_EQ(repo->commitCount14d, 9);
    EXPECT_EQ(repo->commitCount7d, 4);
    ASSERT_EQ(repo->commits.size(), 2u);
    // The login is preferred to the display name, and the flag after it records that choice. The
    // closing 0 is the pull request count, which this node does not carry for its commits.
    EXPECT_EQ(repo->commits[0], (CommitInfo{"aaa", at("2024-05-01T11:00:00Z"), "Fix login", "ann", true,
                                            URL::parse("https://github.com/acme/api/commit/aaa"), 0}));
    // This author has no linked user, so the display name is taken and the flag is false.
    EXPECT_EQ(repo->commits[1].author, "Bot");
    EXPECT_FALSE(repo->commits[1].authorIsLogin);
    ASSERT_EQ(repo->branches.size(), 2u);
    EXPECT_EQ(repo->branches[1], (BranchInfo{"feature/x", at("2024-04-29T09:00:00Z"), "Bo B", 1}));
    EXPECT_EQ(repo->branches[0].lastAuthor, "ann");
    // The reported total wins over the number of branches listed, so branchCount may be far larger
    // than branches.size().
    EXPECT_EQ(repo->branchCount, 250);
    ASSERT_TRUE(repo->protection);
    EXPECT_EQ(*repo->protection, (BranchProtection{"trunk", true, 2, true, false, false, true}));
    EXPECT_EQ(repo->rulesetCount, 1);
    // The node says how many rulesets exist but not what they enforce, so these stay empty rather
    // than false. The protection answers depend on that difference.
    EXPECT_FALSE(repo->effectiveRulesetTypes);
    EXPECT_FALSE(repo->effectiveRulesetRequiresApprovingReviews);
    EXPECT_FALSE(repo->effectiveRulesetRequiresStatusChecks);
    EXPECT_FALSE(repo->effectiveRulesetHasOtherUpdateGate);
}

TEST(RepoInfoReader, RejectsNodesWithoutAName) {
    // The name must be a string in a top-level object. A number or null as name, a bare string, an
    // array holding a valid node and a plain null are all turned down without an exception.
    for (const char* node : {R"({})", R"({"name": 7})", R"({"name": null, "url": "https://x.y"})", R"("api")",
                             R"([{"name": "api"}])", "null"}) {
        SCOPED_TRACE(node);
        EXPECT_FALSE(RepoInfo::fromJSON(JSON::parse(node)));
    }
}

TEST(RepoInfoReader, MissingDefaultBranchKeepsBranchesAndRulesets) {
    // A null, an absent and a non-object default branch: only the first two
    // count as "no default branch".
    struct Case {
        const char* ref;
        bool hasDefaultBranch;
    };
    // Each text brings its own trailing comma, so the empty one leaves the assembled JSON valid.
    // The string "trunk" is not read as a name: it only shows that a default branch exists, and
    // the name still falls back to "main".
    for (auto c : {Case{R"("defaultBranchRef": null,)", false}, Case{"", false},
                   Case{R"("defaultBranchRef": "trunk",)", true}}) {
        SCOPED_TRACE(c.ref);
        std::string node = std::string(R"({"name": "web", )") + c.ref + R"(
          "refs": {"nodes": [{"name": "a"}, {"name": "b"}, {"name": "c"}, {"nope": 1}]},
          "rulesets": {"totalCount": 2}})";
        auto repo = RepoInfo::fromJSON(JSON::parse(node));
        ASSERT_TRUE(repo);
        EXPECT_EQ(repo->defaultBranch, "main");
        EXPECT_EQ(repo->hasDefaultBranch, c.hasDefaultBranch);
        EXPECT_EQ(repo->commitCount14d, 0);
        EXPECT_EQ(repo->commitCount7d, 0);
        EXPECT_TRUE(repo->commits.empty());
        EXPECT_FALSE(repo->protection);
        // The fourth node has no name and is dropped, leaving three.
        EXPECT_EQ(repo->branches.size(), 3u);
        EXPECT_EQ(repo->branchCount, 3);  // no totalCount: the parsed branches
        EXPECT_EQ(repo->rulesetCount, 2);
        EXPECT_FALSE(repo->url);
        EXPECT_FALSE(repo->pushedAt);
        EXPECT_FALSE(repo->isPrivate);
    }
}

TEST(RepoInfoReader, PartialNodesFallBackToDefaults) {
    // Nearly every field has the wrong type or an unusable value, and one bad field must not cost
    // the others or the whole repository.
    auto repo = RepoInfo::fromJSON(JSON::parse(R"({
      "name": "lib", "url": "not a url", "pushedAt": "2024-05-01", "isPrivate": "yes",
      "defaultBranchRef": {"name": 5, "branchProtectionRule": {"requiresStatusChecks": true},
        "target": {"history": {"totalCount": 3.9, "nodes": [
          {"oid": "x", "committedDate": "yesterday"}, {"committedDate": "2024-05-01T00:00:00Z"},
          {"oid": "y", "committedDate": "2024-05-01T00:00:00Z", "author": {"user": null}}]},
          "lastWeek": {"totalCount": "4"}}},
      "refs": {"totalCount": "many", "nodes": [{"name": "old", "target": {"committedDate": "last week"}}]},
      "rulesets": null})"));
    ASSERT_TRUE(repo);
    EXPECT_FALSE(repo->url);
    EXPECT_FALSE(repo->pushedAt);
    EXPECT_FALSE(repo->isPrivate);
    EXPECT_EQ(repo->defaultBranch, "main");
    EXPECT_TRUE(repo->hasDefaultBranch);
    EXPECT_FALSE(repo->protection);  // a rule without a pattern
    // A fractional total is cut off, not rounded: 3.9 becomes 3. The text "4" is not converted to
    // a number, which leaves the weekly count at 0.
    EXPECT_EQ(repo->commitCount14d, 3);
    EXPECT_EQ(repo->commitCount7d, 0);
    ASSERT_EQ(repo->commits.size(), 1u);  // bad date and missing oid dropped
    EXPECT_EQ(repo->commits[0].sha, "y");
    EXPECT_EQ(repo->commits[0].author, "unknown");
    EXPECT_EQ(repo->commits[0].headline, "");
    ASSERT_EQ(repo->branches.size(), 1u);  // an unparsable tip date keeps the branch
    // A commit without a usable date is dropped, but a branch is kept with an empty date, because
    // its name alone is enough.
    EXPECT_FALSE(repo->branches[0].lastCommitAt);
    // A branch with no known author stays empty where a commit gets the text "unknown".
    EXPECT_FALSE(repo->branches[0].lastAuthor);
    // The total "many" is not a number, so the one parsed branch is counted instead.
    EXPECT_EQ(repo->branchCount, 1);
    EXPECT_EQ(repo->rulesetCount, 0);
}

TEST(RepoInfoReader, BranchProtectionNeedsAPatternAndDefaultsTheRest) {
    EXPECT_FALSE(BranchProtection::fromJSON(JSON()));
    EXPECT_FALSE(BranchProtection::fromJSON(JSON::parse(R"({"pattern": 1})")));
    auto rule = BranchProtection::fromJSON(JSON::parse(
        R"({"pattern": "*", "requiresApprovingReviews": "true", "requiredApprovingReviewCount": null,
            "allowsForcePushes": true, "allowsDeletions": "no"})"));
    ASSERT_TRUE(rule);
    // The text "true" is not accepted as a boolean and gives false, as does a missing field.
    // Deletions are the exception: with "no" as value the answer is left empty, so unknown remains
    // distinct from forbidden.
    EXPECT_EQ(*rule, (BranchProtection{"*", false, 0, false, true, std::nullopt, false}));
}

TEST(RepoInfoReader, CommitAndBranchAuthors) {
    struct Case {
        const char* author;
        const char* expected;
        bool isLogin;
        std::optional<std::string> branchAuthor;
    };
    // The order of preference is login, then display name, then nothing. A login that is a number
    // is skipped in favour of the name.
    for (const auto& c : {Case{R"({"name": "Ann", "user": {"login": "ann"}})", "ann", true, "ann"},
                          Case{R"({"name": "Ann", "user": null})", "Ann", false, "Ann"},
                          Case{R"({"name": "Ann", "user": {"login": 3}})", "Ann", false, "Ann"},
                          Case{R"({"user": null})", "unknown", false, std::nullopt},
                          Case{"null", "unknown", false, std::nullopt}}) {
        SCOPED_TRACE(c.author);
        auto commit = CommitInfo::fromJSON(JSON::parse(
            std::string(R"({"oid": "a", "committedDate": "2024-05-01T00:00:00Z", "author": )") + c.author + "}"));
        ASSERT_TRUE(commit);
        EXPECT_EQ(commit->author, c.expected);
        EXPECT_EQ(commit->authorIsLogin, c.isLogin);
        // The target has no date, yet the branch must still be read. The author sits one level
        // deeper than in a commit, hence the second closing brace.
        auto branch = BranchInfo::fromJSON(
            JSON::parse(std::string(R"({"name": "b", "target": {"author": )") + c.author + "}}"));
        ASSERT_TRUE(branch);
        EXPECT_EQ(branch->lastAuthor, c.branchAuthor);
    }
    // The identifying field is mandatory: the oid for a commit and the name for a branch.
    EXPECT_FALSE(CommitInfo::fromJSON(JSON::parse(R"({"committedDate": "2024-05-01T00:00:00Z"})")));
    EXPECT_FALSE(BranchInfo::fromJSON(JSON::parse(R"({"target": {}})")));
    auto withCount = CommitInfo::fromJSON(JSON::parse(
        R"({"oid": "a", "committedDate": "2024-05-01T00:00:00Z", "associatedPullRequests": {"totalCount": 2}})"));
    EXPECT_EQ(withCount->pullRequestCount, 2);
}

TEST(RepoInfoProtection, DerivedFlags) {
    using Types = std::optional<std::set<std::string>>;
    struct Case {
        const char* name;
        bool classicRule;
        std::int64_t rulesetCount;
        Types types;
        std::optional<bool> approvals, statusChecks, otherGate;
        bool effective, isProtected, rulesUnknown, protectionUnknown;
    };
    // Deletion in the types, a status check or another update gate makes the rulesets protective;
    // required signatures or approvals alone do not. The rules are unknown when rulesets exist but
    // their types are unset, so an empty set counts as resolved. A classic rule settles the
    // protection question even then: with two unresolved rulesets the rules are unknown, but the
    // protection is not. The update gate row is protected and unknown at once, because its types
    // are still missing.
    const Case cases[] = {
        {"nothing at all", false, 0, std::nullopt, {}, {}, {}, false, false, false, false},
        {"types outside the protecting set", false, 1, Types{std::set<std::string>{"required_signatures"}}, {}, {}, {}, false, false, false,
         false},
        {"deletion protects", false, 1, Types{std::set<std::string>{"required_signatures", "deletion"}}, {}, {}, {}, true, true, false,
         false},
        {"another update gate", false, 1, std::nullopt, {}, {}, true, true, true, true, true},
        {"status checks", false, 0, Types{std::set<std::string>{}}, {}, true, {}, true, true, false, false},
        {"approvals alone do not count", false, 1, Types{std::set<std::string>{}}, true, {}, {}, false, false, false, false},
        {"classic rule whatever the rulesets", true, 2, std::nullopt, {}, {}, {}, false, true, true, false},
        {"unresolved rulesets", false, 2, std::nullopt, {}, {}, {}, false, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RepoInfo repo;
        repo.name = "api";
        if (c.classicRule) {
            // A rule with nothing but a pattern is enough to count as protected; its individual
            // settings play no part.
            repo.protection = BranchProtection{};
            repo.protection->pattern = "main";
        }
        repo.rulesetCount = c.rulesetCount;
        repo.effectiveRulesetTypes = c.types;
        repo.effectiveRulesetRequiresApprovingReviews = c.approvals;
        repo.effectiveRulesetRequiresStatusChecks = c.statusChecks;
        repo.effectiveRulesetHasOtherUpdateGate = c.otherGate;
        EXPECT_EQ(repo.hasEffectiveRulesetProtection(), c.effective);
        EXPECT_EQ(repo.isDefaultBranchProtected(), c.isProtected);
        EXPECT_EQ(repo.defaultBranchRulesUnknown(), c.rulesUnknown);
        EXPECT_EQ(repo.defaultBranchProtectionUnknown(), c.protectionUnknown);
    }
}

TEST(RepoInfoCoding, LeavesOutEmptyOptionalsAndRoundTrips) {
    auto parsed = RepoInfo::fromJSON(JSON::parse(fullRepoNode));
    ASSERT_TRUE(parsed);

    // Works on a copy, since the parsed record is needed again for the second half.
    RepoInfo bare = *parsed;
    bare.protection.reset();
    JSON encoded = bare.encode();
    for (const char* key : {"protection", "effectiveRulesetTypes", "effectiveRulesetRequiresApprovingReviews",
                            "effectiveRulesetRequiresStatusChecks", "effectiveRulesetHasOtherUpdateGate"}) {
        SCOPED_TRACE(key);
        // An empty optional must be absent from the object, not written as null.
        EXPECT_EQ(encoded.object().count(key), 0u);
    }
    // Going through the serialized text, and not just the object, also covers what is lost or
    // changed when writing and parsing JSON.
    EXPECT_EQ(RepoInfo::decode(JSON::parse(encoded.serialized())), bare);

    RepoInfo resolved = *parsed;
    resolved.effectiveRulesetTypes = std::set<std::string>{"deletion", "update"};
    // False is set on purpose: it has to come back as false and not as empty, which would mean
    // that the rule was never resolved.
    resolved.effectiveRulesetRequiresApprovingReviews = false;
    resolved.effectiveRulesetRequiresStatusChecks = true;
    resolved.effectiveRulesetHasOtherUpdateGate = false;
    RepoInfo decoded = RepoInfo::decode(JSON::parse(resolved.encode().serialized()));
    EXPECT_EQ(decoded, resolved);
    // Equal records must hash equally, or hashed containers would miss them. The inequality after
    // it holds for these two values but is no general guarantee, as different records may share a
    // hash.
    EXPECT_EQ(std::hash<RepoInfo>{}(decoded), std::hash<RepoInfo>{}(resolved));
    EXPECT_NE(std::hash<RepoInfo>{}(bare), std::hash<RepoInfo>{}(resolved));
}

TEST(RepoInfoCoding, DecodingRequiresEveryNonOptionalField) {
    JSON::Object object = RepoInfo::fromJSON(JSON::parse(fullRepoNode))->encode().object();
    for (const char* key : {"name", "isPrivate", "defaultBranch", "commits", "branchCount", "rulesetCount"}) {
        SCOPED_TRACE(key);
        // A fresh copy for each key keeps the others present, so the exception can only come from
        // the one removed.
        JSON::Object missing = object;
        missing.erase(key);
        EXPECT_THROW(RepoInfo::decode(JSON(missing)), DecodingError);
    }
    JSON::Object wrongKind = object;
    // The reader turns a textual count into 0, whereas decoding refuses it.
    wrongKind["commitCount7d"] = JSON("4");
    EXPECT_THROW(RepoInfo::decode(JSON(wrongKind)), DecodingError);
}

// The watchers look repositories up through the index: it must answer
// exactly as the activity's own lookup, the first of a name included.
TEST(RepoIndex, AnswersAsTheActivitysOwnLookup) {
    OrgActivity activity;
    // The second "api" has another branch name, which makes it visible which of the two was found.
    // A repository with an empty name is a valid entry, so looking up "" must find it.
    for (const auto& [name, branch] : {std::pair{"api", "trunk"}, {"web", "main"}, {"api", "second"}, {"", "empty"}}) {
        RepoInfo info;
        info.name = name;
        info.defaultBranch = branch;
        activity.repos.push_back(info);
    }
    const RepoIndex index(activity);
    for (const char* name : {"api", "web", "", "API", "missing", "ap"}) {
        SCOPED_TRACE(name);
        // Compares the pointers, not the contents: the index has to lead to the very element in
        // activity.repos. The activity must therefore outlive the index, and its list must not be
        // reallocated while the index is in use.
        EXPECT_EQ(index.find(name), activity.repo(name));
    }
    EXPECT_EQ(index.find("api")->defaultBranch, "trunk");
    // A name that is not found gives a null pointer, and an index over no repositories is valid.
    EXPECT_EQ(RepoIndex(OrgActivity{}).find("api"), nullptr);
}

}  // namespace repo_info_tests
}  // namespace ovellin
