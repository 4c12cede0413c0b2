// The review state of a pull request: who counts as a peer reviewer, each
// reviewer's opinion now and at a past moment, and what is in force.
#include <algorithm>
#include <map>

#include "OvellinCore/GitHub/PullRequest.h"

namespace ovellin {
namespace {

// A review without a time counts as the distant past.
Date timeOf(const Review& review) { return review.submittedAt.value_or(Date::min()); }

// Copies the matches in list order. Callers pass either current opinions or the whole peer
// history, so the result may hold several reviews by one login.
std::vector<Review> withState(const std::vector<Review>& reviews, Review::State state) {
    std::vector<Review> matching;
    for (const auto& review : reviews)
        if (review.stateValue() == state) matching.push_back(review);
    return matching;
}

// Reviews without a time are skipped here rather than taken as the distant past, so the result is
// empty both for an empty list and for one in which no review carries a time.
std::optional<Date> latestTime(const std::vector<Review>& reviews) {
    std::optional<Date> latest;
    for (const auto& review : reviews)
        if (review.submittedAt && (!latest || *review.submittedAt > *latest)) latest = review.submittedAt;
    return latest;
}

}  // namespace

// Drops the pull request author's own reviews and pending ones, but keeps plain comments, so the
// first and last review times count those too. Logins are compared exactly, case included.
std::vector<Review> PullRequest::peerReviews() const {
    std::vector<Review> peers;
    for (const auto& review : reviews)
        if (review.author != author && !review.isPending()) peers.push_back(review);
    return peers;
}

// Goes through the peer reviews and keeps one opinion per login, the newest up to the moment;
// without a moment the whole history counts.
std::vector<Review> PullRequest::derivedOpinions(std::optional<Date> moment) const {
    // Ordered by login byte by byte, which for UTF-8 is code point order.
    std::map<std::string, Review> opinions;
    for (const auto& review : peerReviews()) {
        const Review::State opinion = review.stateValue();
        // Other states, such as a comment, must not replace an opinion: approved and then
        // commented stays approved. A dismissal does count, because it has to displace the
        // approval or change request before it.
        if (opinion != Review::State::approved && opinion != Review::State::changesRequested &&
            opinion != Review::State::dismissed)
            continue;
        // A review made exactly at the moment still counts. One without a time passes as well, but
        // yields to any dated review of the same login.
        if (moment && review.submittedAt && *review.submittedAt > *moment) continue;
        auto existing = opinions.find(review.author);
        if (existing != opinions.end()) {
            // Of equal times the later review in the list wins.
            if (timeOf(existing->second) > timeOf(review)) continue;
            existing->second = review;
        } else {
            opinions.emplace(review.author, review);
        }
    }
    std::vector<Review> result;
    result.reserve(opinions.size());
    for (auto& [login, review] : opinions) result.push_back(std::move(review));
    return result;
}

// The state is tested only after the newest opinion is chosen. Approved at 10:00 and changes
// requested at 11:00 gives an approval for a moment of 10:30 and none for 11:30.
std::vector<std::string> PullRequest::effectiveApprovals(Date moment) const {
    std::vector<std::string> logins;
    for (const auto& review : derivedOpinions(moment))
        if (review.stateValue() == Review::State::approved) logins.push_back(review.author);
    return logins;
}

// A latestOpinions list that is present but empty is taken at its word and gives no opinions; only
// an absent one falls back to the history.
std::vector<Review> PullRequest::currentOpinions() const {
    if (!latestOpinions) return derivedOpinions(std::nullopt);
    std::vector<Review> opinions;
    for (const auto& review : *latestOpinions)
        if (review.author != author && !review.isPending()) opinions.push_back(review);
    return opinions;
}

std::vector<Review> PullRequest::currentChangeRequests() const {
    return withState(currentOpinions(), Review::State::changesRequested);
}

// A decision other than changes requested settles it as nothing, even if some reviewer's change
// request still stands. Even when changes are requested, the result is empty if no candidate has a
// time.
std::optional<Date> PullRequest::changesRequestedAt() const {
    const auto decision = reviewDecisionValue();
    if (decision && *decision != ReviewDecision::changesRequested) return std::nullopt;
    auto candidates = currentChangeRequests();
    if (!decision && candidates.empty()) return std::nullopt;
    // GitHub reports the decision but no current change request is known:
    // fall back to every change request in the history.
    if (candidates.empty()) candidates = withState(peerReviews(), Review::State::changesRequested);
    return latestTime(candidates);
}

bool PullRequest::hasChangesRequested() const {
    if (const auto decision = reviewDecisionValue()) return *decision == ReviewDecision::changesRequested;
    return !currentChangeRequests().empty();
}

// Compares strictly, so a commit at the very time of the request counts as addressing it. With no
// known commit time, any dated request counts as unaddressed.
bool PullRequest::hasUnaddressedChangeRequest() const {
    auto requested = changesRequestedAt();
    if (!requested) return false;
    return lastCommitAt.value_or(Date::min()) < *requested;
}

// Without a reported decision, one standing change request outweighs any number of approvals, and
// no opinions at all means not approved.
bool PullRequest::isApproved() const {
    if (const auto decision = reviewDecisionValue()) return *decision == ReviewDecision::approved;
    auto opinions = currentOpinions();
    auto has = [&](Review::State wanted) {
        return std::any_of(opinions.begin(), opinions.end(), [&](const Review& r) { return r.stateValue() == wanted; });
    };
    return !has(Review::State::changesRequested) && has(Review::State::approved);
}

bool PullRequest::isReviewHistoryTruncated() const { return omittedReviewCount.value_or(0) > 0; }

std::optional<Date> PullRequest::firstReviewAt() const {
    std::optional<Date> first;
    for (const auto& review : peerReviews())
        if (review.submittedAt && (!first || *review.submittedAt < *first)) first = review.submittedAt;
    return first;
}

std::optional<Date> PullRequest::lastReviewAt() const { return latestTime(peerReviews()); }

}  // namespace ovellin
