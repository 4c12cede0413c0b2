// One pull request of the watched organization, read from a search hit that
// carries the PR fragment (and, for the user's own work, PRChecks and
// PROpinions). GitHub's enumeration texts are kept exactly as delivered.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/GitHub/Checks.h"
#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

struct PullRequest {
    std::string repo;  // without the owner
    std::int64_t number = 0;
    std::string title;
    std::optional<URL> url;
    std::string author = "ghost";
    std::string state = "OPEN";
    bool isDraft = false;
    Date createdAt;
    Date updatedAt;
    std::optional<Date> mergedAt;
    std::optional<Date> closedAt;
    std::optional<std::string> mergedBy;
    std::string headRef;
    std::string baseRef;
    std::int64_t additions = 0;
    std::int64_t deletions = 0;
    std::int64_t changedFiles = 0;
    std::optional<std::string> reviewDecision;
    std::string mergeable = "UNKNOWN";
    std::optional<std::string> mergeStateStatus;        // PROpinions only
    std::vector<std::string> labels;
    std::vector<ReviewRequest> reviewRequests;
    std::vector<Review> reviews;                         // the last 30 as delivered
    std::optional<std::int64_t> omittedReviewCount;      // counted by GitHub but not delivered
    std::optional<std::vector<Review>> latestOpinions;   // PROpinions only; nothing when not asked for
    std::optional<Date> firstCommitAt;
    std::optional<Date> lastCommitAt;
    std::optional<std::string> headSHA;
    std::optional<std::string> checkState;
    std::vector<CheckContext> checks;                    // PRChecks only

    // Reads one pull-request node. Nothing unless it has a number, a
    // repository name and an ISO 8601 creation date; every other member
    // falls back to its default, and a bad list element is skipped alone.
    static std::optional<PullRequest> fromJSON(const JSON& json);

    // "repo#number", e.g. "api#42".
    std::string id() const;
    std::int64_t size() const;  // additions + deletions

    // GitHub's enumerations, each read from its text in one place (exact and
    // case-sensitive); a text GitHub adds later reads as other (unknown for
    // mergeable).
    enum class State { open, closed, merged, other };
    enum class CheckState { success, failure, error, pending, expected, other };
    enum class Mergeable { mergeable, conflicting, unknown };
    enum class ReviewDecision { approved, changesRequested, reviewRequired, other };
    State stateValue() const;
    std::optional<CheckState> checkStateValue() const;  // nothing without a check rollup
    Mergeable mergeableValue() const;
    std::optional<ReviewDecision> reviewDecisionValue() const;

    bool isOpen() const { return stateValue() == State::open; }
    bool isMerged() const { return stateValue() == State::merged; }
    // The combined state of the head commit's checks is FAILURE or ERROR.
    bool hasFailingChecks() const;
    // The combined state says checks still run or are awaited: PENDING or EXPECTED.
    bool hasPendingChecks() const;
    // No combined state, or SUCCESS.
    bool hasPassingChecks() const;
    bool hasConflicts() const { return mergeableValue() == Mergeable::conflicting; }
    bool isMergeable() const { return mergeableValue() == Mergeable::mergeable; }

    // Review state (all comparisons exact and case-sensitive; a review
    // without a time counts as the distant past).

    // The reviews, leaving out the author's own and pending ones.
    std::vector<Review> peerReviews() const;
    // Logins whose opinion at `moment` (reviews after it ignored) was an approval.
    std::vector<std::string> effectiveApprovals(Date moment) const;
    // Each reviewer's current opinion: GitHub's latest opinions when they
    // were asked for (even if empty), else derived from the reviews.
    std::vector<Review> currentOpinions() const;
    std::vector<Review> currentChangeRequests() const;
    // When changes were last requested, while they are in force.
    std::optional<Date> changesRequestedAt() const;
    bool hasChangesRequested() const;
    // Changes were requested and no commit followed.
    bool hasUnaddressedChangeRequest() const;
    bool isApproved() const;
    bool isReviewHistoryTruncated() const;
    std::optional<Date> firstReviewAt() const;
    std::optional<Date> lastReviewAt() const;

    JSON encode() const;
    static PullRequest decode(const JSON& json);
    friend bool operator==(const PullRequest&, const PullRequest&) = default;

private:
    // One review per reviewer: the latest opinion-forming review (approval,
    // change request or dismissal) up to `moment`, sorted by login.
    std::vector<Review> derivedOpinions(std::optional<Date> moment) const;
};

}  // namespace ovellin

template <>
struct std::hash<ovellin::PullRequest> {
    std::size_t operator()(const ovellin::PullRequest& value) const noexcept;
};
