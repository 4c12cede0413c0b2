/*
 * Tests how a pull request is read from a GitHub search node and how it survives being stored and
 * loaded again. The two directions have different rules. Reading a node gives nothing if a
 * required fact is missing, but replaces or drops other bad values, while decoding the stored form
 * throws when an expected key is absent. One rich node with deliberately broken entries serves
 * both the reading and the round-trip tests, and smaller nodes cover defaults and edge cases.
 */
#include <gtest/gtest.h>

#include <limits>

#include "OvellinCore/GitHub/PullRequest.h"
#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/ISODate.h"

namespace ovellin {
namespace pull_request_tests {

// Dereferences the parse result unchecked, so the text must be a complete, valid timestamp.
Date at(const char* text) { return *ISODate::parse(text); }

// A search hit carrying the PR, PRChecks and PROpinions fragments.
const char* fullNode = R"({
  "number": 42, "title": "Add login", "url": "https://github.com/acme/api/pull/42", "state": "MERGED",
  "isDraft": true, "createdAt": "2024-05-01T08:00:00Z", "updatedAt": "2024-05-02T09:00:00Z",
  "mergedAt": "2024-05-02T08:30:00Z", "closedAt": "2024-05-02T08:30:00Z",
  "repository": {"name": "api"}, "author": {"login": "ann"}, "mergedBy": {"login": "bo"},
  "headRefName": "feature/login", "baseRefName": "main", "additions": 120, "deletions": 30, "changedFiles": 7,
  "reviewDecision": "APPROVED", "mergeable": "MERGEABLE", "mergeStateStatus": "CLEAN",
  "labels": {"nodes": [{"name": "bug"}, {}, {"name": 3}, {"name": "ui"}]},
  "reviewRequests": {"nodes": [
    {"requestedReviewer": {"__typename": "User", "login": "cy"}},
    {"requestedReviewer": {"__typename": "Team", "slug": "core"}},
    {"requestedReviewer": {"__typename": "User", "login": "dee", "slug": "also"}},
    {"requestedReviewer": {"__typename": "Mannequin"}},
    {"requestedReviewer": null}, {}]},
  "reviews": {"totalCount": 35, "nodes": [
    {"author": {"login": "bo"}, "state": "CHANGES_REQUESTED", "submittedAt": "2024-05-01T10:00:00Z"},
    {"author": null, "state": "APPROVED", "submittedAt": "2024-05-01T10:30:00Z"},
    {"author": {"login": "bo"}, "state": "APPROVED", "submittedAt": "not a date"},
    {"author": {"login": "cy"}}]},
  "latestOpinionatedReviews": {"nodes": [
    {"author": {"login": "bo"}, "state": "APPROVED", "submittedAt": "2024-05-01T12:00:00Z"}]},
  "firstCommit": {"nodes": [{"commit": {"committedDate": "2024-04-30T18:00:00Z"}}]},
  "lastCommit": {"nodes": [{"commit": {"oid": "abc123", "committedDate": "2024-05-01T11:00:00Z",
                                       "statusCheckRollup": {"state": "SUCCESS"}}}]},
  "checks": {"nodes": [{"commit": {"statusCheckRollup": {"contexts": {"nodes": [
    {"__typename": "CheckRun", "name": "build", "status": "COMPLETED", "conclusion": "SUCCESS", "databaseId": 9001,
     "detailsUrl": "https://github.com/acme/api/runs/9001", "startedAt": "2024-05-01T11:01:00Z",
     "completedAt": "2024-05-01T11:05:00Z",
     "checkSuite": {"workflowRun": {"databaseId": 77, "workflow": {"name": "CI"}}}},
    {"__typename": "StatusContext", "context": "deploy/preview", "state": "PENDING",
     "targetUrl": "https://preview.example/42", "description": "Deploying", "createdAt": "2024-05-01T11:02:00Z"},
    {"__typename": "Unknown"}, 5]}}}}]}
})";

// The node mixes good entries with malformed ones, so the list checks below also show what gets
// dropped and that the rest keep their order.
TEST(PullRequestReader, ReadsAFullNode) {
    auto pr = PullRequest::fromJSON(JSON::parse(fullNode));
    ASSERT_TRUE(pr);
    EXPECT_EQ(pr->repo, "api");
    EXPECT_EQ(pr->number, 42);
    EXPECT_EQ(pr->id(), "api#42");
    EXPECT_EQ(pr->title, "Add login");
    EXPECT_EQ(pr->url->string(), "https://github.com/acme/api/pull/42");
    EXPECT_EQ(pr->author, "ann");
    EXPECT_EQ(pr->state, "MERGED");
    EXPECT_TRUE(pr->isMerged());
    EXPECT_FALSE(pr->isOpen());
    EXPECT_TRUE(pr->isDraft);
    EXPECT_EQ(pr->createdAt, at("2024-05-01T08:00:00Z"));
    EXPECT_EQ(pr->updatedAt, at("2024-05-02T09:00:00Z"));
    EXPECT_EQ(pr->mergedAt, at("2024-05-02T08:30:00Z"));
    EXPECT_EQ(pr->closedAt, at("2024-05-02T08:30:00Z"));
    EXPECT_EQ(pr->mergedBy, "bo");
    EXPECT_EQ(pr->headRef, "feature/login");
    EXPECT_EQ(pr->baseRef, "main");
    EXPECT_EQ(pr->additions, 120);
    EXPECT_EQ(pr->deletions, 30);
    // Derived from the two counts above: 120 + 30.
    EXPECT_EQ(pr->size(), 150);
    EXPECT_EQ(pr->changedFiles, 7);
    EXPECT_EQ(pr->reviewDecision, "APPROVED");
    EXPECT_EQ(pr->mergeable, "MERGEABLE");
    EXPECT_EQ(pr->mergeStateStatus, "CLEAN");
    // The label without a name and the one whose name is the number 3 are skipped.
    EXPECT_EQ(pr->labels, (std::vector<std::string>{"bug", "ui"}));
    // The flag marks a team, which is named by its slug. The entry with both a login and a slug is
    // read as the user "dee". The entries with neither, the null reviewer and the empty object are
    // dropped.
    EXPECT_EQ(pr->reviewRequests,
              (std::vector<ReviewRequest>{{"cy", false}, {"core", true}, {"dee", false}}));
    // The null author and the review without a state are dropped; an
    // unparsable time keeps the review without one.
    EXPECT_EQ(pr->reviews, (std::vector<Review>{{"bo", "CHANGES_REQUESTED", at("2024-05-01T10:00:00Z")},
                                                {"bo", "APPROVED", std::nullopt}}));
    // The total of 35 less the 4 nodes in the answer, although only 2 of them became reviews.
    EXPECT_EQ(pr->omittedReviewCount, 31);  // counted against the delivered nodes, not the kept ones
    // Comes from its own list in the node and is not computed from the reviews above, whose second
    // entry for the same author has no usable time.
    EXPECT_EQ(pr->latestOpinions, (std::vector<Review>{{"bo", "APPROVED", at("2024-05-01T12:00:00Z")}}));
    EXPECT_EQ(pr->firstCommitAt, at("2024-04-30T18:00:00Z"));
    EXPECT_EQ(pr->lastCommitAt, at("2024-05-01T11:00:00Z"));
    // The head hash and the check state both come from the last commit.
    EXPECT_EQ(pr->headSHA, "abc123");
    EXPECT_EQ(pr->checkState, "SUCCESS");
    // The entry of unknown type and the bare number 5 are skipped. The test must stop on another
    // size because the lines below index both checks.
    ASSERT_EQ(pr->checks.size(), 2u);
    EXPECT_EQ(pr->checks[0].name, "build");
    // The job number is the check run's own databaseId, while the run number is the databaseId of
    // the workflow run nested in its suite.
    EXPECT_EQ(pr->checks[0].jobID, 9001);
    EXPECT_EQ(pr->checks[0].runID, 77);
    // A status context has no name member, so its "context" text serves as the name.
    EXPECT_EQ(pr->checks[1].name, "deploy/preview");
    EXPECT_TRUE(pr->checks[1].isStatusContext);
}

// A node needs an integer number, a repository name and a creation time. Each object row leaves
// out or mistypes at least one of them. Nothing is converted: the text "7" is not a number, and
// neither a date without a time nor a count of seconds is a creation time.
TEST(PullRequestReader, RejectsNodesWithoutTheRequiredFacts) {
    const char* nodes[] = {
        R"({})",  // a search hit that is not a pull request
        R"({"repository": {"name": "api"}, "createdAt": "2024-05-01T08:00:00Z"})",
        R"({"number": "7", "repository": {"name": "api"}, "createdAt": "2024-05-01T08:00:00Z"})",
        R"({"number": 7, "repository": null, "createdAt": "2024-05-01T08:00:00Z"})",
        R"({"number": 7, "repository": {"name": 1}, "createdAt": "2024-05-01T08:00:00Z"})",
        R"({"number": 7, "repository": {"name": "api"}})",
        R"({"number": 7, "repository": {"name": "api"}, "createdAt": "2024-05-01"})",
        R"({"number": 7, "repository": {"name": "api"}, "createdAt": 1714550400})",
        R"([1, 2])",
        R"(null)",
    };
    for (const char* node : nodes) {
        SCOPED_TRACE(node);
        EXPECT_FALSE(PullRequest::fromJSON(JSON::parse(node)));
    }
}

// Comparing with a default-constructed value covers every field that takes part in equality. The
// literal checks after it are still needed, because a changed default would alter both sides alike
// and pass unnoticed.
TEST(PullRequestReader, MinimalNodeTakesEveryDefault) {
    auto pr = PullRequest::fromJSON(
        JSON::parse(R"({"number": 7, "repository": {"name": "api"}, "createdAt": "2024-05-01T08:00:00Z"})"));
    ASSERT_TRUE(pr);
    PullRequest expected;
    expected.repo = "api";
    expected.number = 7;
    expected.createdAt = at("2024-05-01T08:00:00Z");
    // Without an update time of its own, the node takes its creation time.
    expected.updatedAt = expected.createdAt;
    EXPECT_EQ(*pr, expected);
    EXPECT_EQ(pr->author, "ghost");
    EXPECT_EQ(pr->state, "OPEN");
    EXPECT_EQ(pr->mergeable, "UNKNOWN");
    EXPECT_EQ(pr->title, "");
    // Empty means the node had no such list, which is not the same as an empty list.
    EXPECT_FALSE(pr->latestOpinions);
    EXPECT_FALSE(pr->omittedReviewCount);
    EXPECT_EQ(pr->id(), "api#7");
}

TEST(PullRequestReader, PartialNodes) {
    const std::string base = R"("number": 7, "repository": {"name": "api"}, "createdAt": "2024-05-01T08:00:00Z")";
    // Adds members to a node that is already valid, so whatever changes comes from the extra text,
    // which must not be empty because a comma precedes it. The lambda returns a value, which rules
    // out a fatal assertion, so a failed read is reported and a default value is returned.
    auto read = [&](const std::string& extra) {
        auto pr = PullRequest::fromJSON(JSON::parse("{" + base + ", " + extra + "}"));
        EXPECT_TRUE(pr) << extra;
        return pr.value_or(PullRequest{});
    };

    EXPECT_FALSE(read(R"("url": "not a url")").url);
    // Wrong types in optional members do not reject the node.
    EXPECT_FALSE(read(R"("url": 5, "title": 5, "isDraft": "true", "additions": "3")").url);
    // An unparsable update time falls back to the creation time, just as a missing one does.
    EXPECT_EQ(read(R"("updatedAt": "soon")").updatedAt, at("2024-05-01T08:00:00Z"));
    // States are matched with exact case, so lowercase "open" does not count as open.
    EXPECT_FALSE(read(R"("state": "open")").isOpen());

    // The omitted count is the total less the delivered nodes, never below zero, and is empty
    // without a numeric total. History is truncated only when that count is above zero.
    struct ReviewCount {
        const char* reviews;
        std::optional<std::int64_t> omitted;
        bool truncated;
    };
    // With 3 nodes, a total of 35 leaves 32 omitted, 4 leaves 1, and 2 gives 0 instead of -1. The
    // nodes are empty objects, which yield no reviews but still count as delivered.
    for (auto c : {ReviewCount{R"({"totalCount": 35, "nodes": [)" "{}, {}, {}" R"(]})", 32, true},
                   ReviewCount{R"({"totalCount": 3, "nodes": [{}, {}, {}]})", 0, false},
                   ReviewCount{R"({"totalCount": 2, "nodes": [{}, {}, {}]})", 0, false},
                   ReviewCount{R"({"totalCount": 4, "nodes": [{}, {}, {}]})", 1, true},
                   ReviewCount{R"({"nodes": [{}, {}, {}]})", std::nullopt, false},
                   ReviewCount{R"({"totalCount": "35"})", std::nullopt, false}}) {
        SCOPED_TRACE(c.reviews);
        auto pr = read(std::string(R"("reviews": )") + c.reviews);
        EXPECT_EQ(pr.omittedReviewCount, c.omitted);
        EXPECT_EQ(pr.isReviewHistoryTruncated(), c.truncated);
    }

    // Opinions asked for and empty differ from opinions not asked for.
    EXPECT_EQ(read(R"("latestOpinionatedReviews": {"nodes": []})").latestOpinions, std::vector<Review>{});
    // A "nodes" value that is not an array is treated like opinions that were not asked for.
    EXPECT_FALSE(read(R"("latestOpinionatedReviews": {"nodes": {}})").latestOpinions);
    EXPECT_FALSE(read(R"("latestOpinionatedReviews": null)").latestOpinions);

    // Empty commit lists must leave the fields unset, with no attempt to read a first element.
    auto noCommits = read(R"("lastCommit": {"nodes": []}, "firstCommit": {"nodes": []}, "checks": {"nodes": []})");
    EXPECT_FALSE(noCommits.lastCommitAt);
    EXPECT_FALSE(noCommits.headSHA);
    EXPECT_FALSE(noCommits.checkState);
    EXPECT_FALSE(noCommits.firstCommitAt);
    EXPECT_TRUE(noCommits.checks.empty());

    // Each part of the commit is read independently: a null rollup and a missing date do not cost
    // the hash.
    auto partialCommit = read(R"("lastCommit": {"nodes": [{"commit": {"oid": "abc", "statusCheckRollup": null}}]})");
    EXPECT_EQ(partialCommit.headSHA, "abc");
    EXPECT_FALSE(partialCommit.checkState);
    EXPECT_FALSE(partialCommit.lastCommitAt);
}

// Goes through serialized text and not just the JSON value, so the written form itself must parse
// back to an equal pull request.
TEST(PullRequestCoding, RoundTripsAndLeavesOutEmptyOptionals) {
    auto full = PullRequest::fromJSON(JSON::parse(fullNode));
    ASSERT_TRUE(full);
    // Stored dates keep whole seconds, which every date of the node has.
    PullRequest decoded = PullRequest::decode(JSON::parse(full->encode().serialized(true)));
    EXPECT_EQ(decoded, *full);
    // Equal values must hash alike, or lookups in unordered containers would miss them.
    EXPECT_EQ(std::hash<PullRequest>{}(decoded), std::hash<PullRequest>{}(*full));

    auto minimal = PullRequest::fromJSON(
        JSON::parse(R"({"number": 7, "repository": {"name": "api"}, "createdAt": "2024-05-01T08:00:00Z"})"));
    JSON encoded = minimal->encode();
    for (const char* key : {"url", "mergedAt", "closedAt", "mergedBy", "reviewDecision", "mergeStateStatus",
                            "omittedReviewCount", "latestOpinions", "firstCommitAt", "lastCommitAt", "headSHA",
                            "checkState"}) {
        SCOPED_TRACE(key);
        // The key must be absent altogether. A null value would still be counted.
        EXPECT_EQ(encoded.object().count(key), 0u);
    }
    EXPECT_EQ(PullRequest::decode(encoded), *minimal);

    // An empty list of opinions stays distinct from none.
    PullRequest askedForOpinions = *minimal;
    // An optional that holds an empty list, unlike the empty optional in the minimal value.
    askedForOpinions.latestOpinions = std::vector<Review>{};
    EXPECT_EQ(PullRequest::decode(askedForOpinions.encode()).latestOpinions, std::vector<Review>{});
    EXPECT_NE(askedForOpinions, *minimal);

    // Decoding is stricter than reading a node: title, author and labels have defaults there, but
    // must be present here, even when the stored value is empty.
    for (const char* key : {"repo", "number", "title", "author", "createdAt", "labels", "checks"}) {
        SCOPED_TRACE(key);
        // A fresh copy for each round, so exactly one key is missing at a time.
        JSON::Object missing = encoded.object();
        missing.erase(key);
        EXPECT_THROW(PullRequest::decode(JSON(missing)), DecodingError);
    }
}

TEST(PullRequestSize, AddsAdditionsAndDeletions) {
    PullRequest pr;
    pr.additions = 120;
    pr.deletions = 30;
    EXPECT_EQ(pr.size(), 150);
    // The deletions are still 30, so a plain sum would pass the largest 64-bit value, and signed
    // overflow is undefined behaviour.
    pr.additions = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(pr.size(), std::numeric_limits<std::int64_t>::max());  // saturates instead of overflowing
}

}  // namespace pull_request_tests
}  // namespace ovellin
