/*
 * Builds a pull request record from a GraphQL node, answers questions about it, and converts it to
 * and from the program's own JSON. fromJSON is lenient and fills gaps with defaults, while decode
 * expects the keys that encode wrote. States are kept as GitHub's raw words and mapped to enums
 * only when asked, so a word unknown here still survives storage. encode, decode and the hash list
 * the fields by hand, so a new field has to be added to each of them.
 */
#include "OvellinCore/GitHub/PullRequest.h"

#include "OvellinCore/GitHub/RecordCoding.h"
#include "OvellinCore/Coding/Coding.h"
#include "Platform/Foundation/Number.h"

namespace ovellin {
namespace rc = RecordCoding;

namespace {

// A review node counts only with an author login and a state; a review whose
// author account is gone (null author) is dropped.
std::optional<Review> reviewFrom(const JSON& node) {
    if (node.kind() != JSON::Kind::object) return std::nullopt;
    const JSON& author = node["author"];
    if (author.kind() != JSON::Kind::object) return std::nullopt;
    auto login = author["login"].stringValue();
    auto state = node["state"].stringValue();
    if (!login || !state) return std::nullopt;
    // A missing submittedAt does not drop the review; the date is passed on as absent.
    return Review{std::move(*login), std::move(*state), node["submittedAt"].date()};
}

// Keeps the order of the nodes, but can return fewer reviews than it was given.
std::vector<Review> reviewsFrom(const JSON::Array& nodes) {
    std::vector<Review> reviews;
    for (const auto& node : nodes)
        if (auto review = reviewFrom(node)) reviews.push_back(std::move(*review));
    return reviews;
}

}  // namespace

std::optional<PullRequest> PullRequest::fromJSON(const JSON& json) {
    if (json.kind() != JSON::Kind::object) return std::nullopt;
    // Number, repository name and creation date have no usable default, so a node without one of
    // them gives no record. The first two make up id(), and the date also stands in for a missing
    // updatedAt.
    auto number = json["number"].intValue();
    if (!number) return std::nullopt;
    auto repo = json["repository"]["name"].stringValue();
    if (!repo) return std::nullopt;
    auto createdAt = json["createdAt"].date();
    if (!createdAt) return std::nullopt;

    PullRequest pr;
    pr.repo = std::move(*repo);
    pr.number = *number;
    pr.createdAt = *createdAt;
    pr.title = json["title"].stringValue().value_or("");
    pr.url = rc::urlValue(json["url"]);
    pr.author = json["author"]["login"].stringValue().value_or("ghost");
    pr.state = json["state"].stringValue().value_or("OPEN");
    pr.isDraft = json["isDraft"].boolValue().value_or(false);
    pr.updatedAt = json["updatedAt"].date().value_or(*createdAt);
    pr.mergedAt = json["mergedAt"].date();
    pr.closedAt = json["closedAt"].date();
    pr.mergedBy = json["mergedBy"]["login"].stringValue();
    pr.headRef = json["headRefName"].stringValue().value_or("");
    pr.baseRef = json["baseRefName"].stringValue().value_or("");
    pr.additions = json["additions"].intValue().value_or(0);
    pr.deletions = json["deletions"].intValue().value_or(0);
    pr.changedFiles = json["changedFiles"].intValue().value_or(0);
    // Left absent rather than defaulted, so that no decision stays distinct from REVIEW_REQUIRED.
    pr.reviewDecision = json["reviewDecision"].stringValue();
    // The default is read by mergeableValue as unknown, so a missing field never looks like a
    // conflict or a clear merge.
    pr.mergeable = json["mergeable"].stringValue().value_or("UNKNOWN");
    pr.mergeStateStatus = json["mergeStateStatus"].stringValue();

    for (const auto& node : json["labels"].nodes())
        if (auto name = node["name"].stringValue()) pr.labels.push_back(std::move(*name));

    for (const auto& node : json["reviewRequests"].nodes()) {
        const JSON& reviewer = node["requestedReviewer"];
        // A request whose reviewer is null is skipped.
        if (reviewer.kind() != JSON::Kind::object) continue;
        // An entry with a login is taken as an account, one with only a slug as a team; the flag
        // keeps them apart once both are plain strings.
        if (auto login = reviewer["login"].stringValue())
            pr.reviewRequests.push_back({std::move(*login), false});
        else if (auto slug = reviewer["slug"].stringValue())
            pr.reviewRequests.push_back({std::move(*slug), true});
    }

    const JSON& reviews = json["reviews"];
    const auto& reviewNodes = reviews.nodes();
    if (auto total = reviews["totalCount"].intValue()) {
        // Counts the nodes before reviewsFrom drops any. With a totalCount of 120 and 100 nodes,
        // 20 are omitted, even if 3 of the 100 have no author and are missing from `reviews`.
        auto delivered = static_cast<std::int64_t>(reviewNodes.size());
        // Stops at 0 so that a total below the delivered number cannot give a negative count.
        pr.omittedReviewCount = *total > delivered ? *total - delivered : 0;
    }
    pr.reviews = reviewsFrom(reviewNodes);

    // Present (even when empty) only when the opinions were asked for.
    const JSON& opinions = json["latestOpinionatedReviews"]["nodes"];
    if (opinions.kind() == JSON::Kind::array) pr.latestOpinions = reviewsFrom(opinions.array());

    const auto& firstCommits = json["firstCommit"].nodes();
    // Only the first entry is read; without one, firstCommitAt stays absent.
    if (!firstCommits.empty()) pr.firstCommitAt = firstCommits.front()["commit"]["committedDate"].date();

    // Indexing an empty or missing list gives null, so every field below reads as absent.
    const JSON& last = json["lastCommit"]["nodes"][0]["commit"];
    pr.lastCommitAt = last["committedDate"].date();
    pr.headSHA = last["oid"].stringValue();
    pr.checkState = last["statusCheckRollup"]["state"].stringValue();

    // The single checks come from a different list than checkState above, so a record can have a
    // checkState and no checks. Contexts that CheckContext::fromJSON cannot read are left out.
    const auto& checkCommits = json["checks"].nodes();
    if (!checkCommits.empty())
        for (const auto& node : checkCommits.front()["commit"]["statusCheckRollup"]["contexts"].nodes())
            if (auto check = CheckContext::fromJSON(node)) pr.checks.push_back(std::move(*check));

    return pr;
}

// Unique only within one organization, since the repository name carries no owner.
std::string PullRequest::id() const { return repo + "#" + Number::integer(number); }

std::int64_t PullRequest::size() const {
    // A plain sum could overflow, which is undefined for signed integers.
    return Number::saturatingAdd(additions, deletions);
}

// Compares the exact upper-case words; any other text gives `other`, and the raw word stays in
// `state`.
PullRequest::State PullRequest::stateValue() const {
    if (state == "OPEN") return State::open;
    if (state == "CLOSED") return State::closed;
    if (state == "MERGED") return State::merged;
    return State::other;
}

// Keeps two cases apart: no value when the commit has no check state, and `other` when it has one
// that is not listed here.
std::optional<PullRequest::CheckState> PullRequest::checkStateValue() const {
    if (!checkState) return std::nullopt;
    const std::string& text = *checkState;
    if (text == "SUCCESS") return CheckState::success;
    if (text == "FAILURE") return CheckState::failure;
    if (text == "ERROR") return CheckState::error;
    if (text == "PENDING") return CheckState::pending;
    if (text == "EXPECTED") return CheckState::expected;
    return CheckState::other;
}

// There is no `other` here: "UNKNOWN" and an unlisted word both give unknown.
PullRequest::Mergeable PullRequest::mergeableValue() const {
    if (mergeable == "MERGEABLE") return Mergeable::mergeable;
    if (mergeable == "CONFLICTING") return Mergeable::conflicting;
    return Mergeable::unknown;
}

// As with the checks, no value means that GitHub gave no decision, while `other` means an unlisted
// one.
std::optional<PullRequest::ReviewDecision> PullRequest::reviewDecisionValue() const {
    if (!reviewDecision) return std::nullopt;
    const std::string& text = *reviewDecision;
    if (text == "APPROVED") return ReviewDecision::approved;
    if (text == "CHANGES_REQUESTED") return ReviewDecision::changesRequested;
    if (text == "REVIEW_REQUIRED") return ReviewDecision::reviewRequired;
    return ReviewDecision::other;
}

bool PullRequest::hasFailingChecks() const {
    const auto value = checkStateValue();
    // An empty optional equals no enumerator, so a pull request without a check state is not
    // failing; the same holds for pending below.
    return value == CheckState::failure || value == CheckState::error;
}

bool PullRequest::hasPendingChecks() const {
    const auto value = checkStateValue();
    // EXPECTED counts as pending because its result has not arrived yet.
    return value == CheckState::pending || value == CheckState::expected;
}

bool PullRequest::hasPassingChecks() const {
    const auto value = checkStateValue();
    // No check state counts as passing, since nothing stands in the way. An unlisted state is
    // neither failing, pending nor passing, so these three methods do not cover every case and
    // `!hasFailingChecks()` does not mean passing.
    return !value || value == CheckState::success;
}

// The keys are the program's own, such as headRef where GitHub says headRefName, so the result is
// input for decode and not for fromJSON.
JSON PullRequest::encode() const {
    JSON::Object o;
    coding::put(o, "repo", repo);
    coding::put(o, "number", number);
    coding::put(o, "title", title);
    coding::put(o, "url", url);
    coding::put(o, "author", author);
    coding::put(o, "state", state);
    coding::put(o, "isDraft", isDraft);
    coding::put(o, "createdAt", createdAt);
    coding::put(o, "updatedAt", updatedAt);
    coding::put(o, "mergedAt", mergedAt);
    coding::put(o, "closedAt", closedAt);
    coding::put(o, "mergedBy", mergedBy);
    coding::put(o, "headRef", headRef);
    coding::put(o, "baseRef", baseRef);
    coding::put(o, "additions", additions);
    coding::put(o, "deletions", deletions);
    coding::put(o, "changedFiles", changedFiles);
    coding::put(o, "reviewDecision", reviewDecision);
    coding::put(o, "mergeable", mergeable);
    coding::put(o, "mergeStateStatus", mergeStateStatus);
    coding::put(o, "labels", labels);
    coding::put(o, "reviewRequests", coding::list(reviewRequests));
    coding::put(o, "reviews", coding::list(reviews));
    coding::put(o, "omittedReviewCount", omittedReviewCount);
    // The key is written only when opinions were asked for. An empty list is therefore stored as
    // an empty list, and decode can tell it from one that was never requested.
    if (latestOpinions) coding::put(o, "latestOpinions", coding::list(*latestOpinions));
    coding::put(o, "firstCommitAt", firstCommitAt);
    coding::put(o, "lastCommitAt", lastCommitAt);
    coding::put(o, "headSHA", headSHA);
    coding::put(o, "checkState", checkState);
    coding::put(o, "checks", coding::list(checks));
    return JSON(std::move(o));
}

// Does not repeat fromJSON's defaults: a missing title is an error here, not an empty string,
// because encode puts that key in each record.
PullRequest PullRequest::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "PullRequest");
    PullRequest pr;
    pr.repo = coding::requiredString(o, "repo");
    pr.number = coding::requiredInt(o, "number");
    pr.title = coding::requiredString(o, "title");
    pr.url = coding::optionalURL(o, "url");
    pr.author = coding::requiredString(o, "author");
    pr.state = coding::requiredString(o, "state");
    pr.isDraft = coding::requiredBool(o, "isDraft");
    pr.createdAt = coding::requiredDate(o, "createdAt");
    pr.updatedAt = coding::requiredDate(o, "updatedAt");
    pr.mergedAt = coding::optionalDate(o, "mergedAt");
    pr.closedAt = coding::optionalDate(o, "closedAt");
    pr.mergedBy = coding::optionalString(o, "mergedBy");
    pr.headRef = coding::requiredString(o, "headRef");
    pr.baseRef = coding::requiredString(o, "baseRef");
    pr.additions = coding::requiredInt(o, "additions");
    pr.deletions = coding::requiredInt(o, "deletions");
    pr.changedFiles = coding::requiredInt(o, "changedFiles");
    pr.reviewDecision = coding::optionalString(o, "reviewDecision");
    pr.mergeable = coding::requiredString(o, "mergeable");
    pr.mergeStateStatus = coding::optionalString(o, "mergeStateStatus");
    pr.labels = coding::requiredStrings(o, "labels");
    pr.reviewRequests = coding::requiredList<ReviewRequest>(o, "reviewRequests");
    pr.reviews = coding::requiredList<Review>(o, "reviews");
    // Read as optional although encode puts it each time, so a record without the key can still be
    // decoded.
    pr.omittedReviewCount = coding::optionalInt(o, "omittedReviewCount");
    pr.latestOpinions = coding::optionalList<Review>(o, "latestOpinions");
    pr.firstCommitAt = coding::optionalDate(o, "firstCommitAt");
    pr.lastCommitAt = coding::optionalDate(o, "lastCommitAt");
    pr.headSHA = coding::optionalString(o, "headSHA");
    pr.checkState = coding::optionalString(o, "checkState");
    pr.checks = coding::requiredList<CheckContext>(o, "checks");
    return pr;
}

}  // namespace ovellin

// Covers the same fields as encode, so two snapshots of one pull request that differ in updatedAt
// count as different keys; use id() to follow a pull request over time. Equal records must hash
// equally, so a field may be added here only if equality compares it too. A record must not be
// changed while it is a key in an unordered container.
std::size_t std::hash<ovellin::PullRequest>::operator()(const ovellin::PullRequest& v) const noexcept {
    return ovellin::coding::Hasher()
        .add(v.repo)
        .add(v.number)
        .add(v.title)
        .add(v.url)
        .add(v.author)
        .add(v.state)
        .add(v.isDraft)
        .add(v.createdAt)
        .add(v.updatedAt)
        .add(v.mergedAt)
        .add(v.closedAt)
        .add(v.mergedBy)
        .add(v.headRef)
        .add(v.baseRef)
        .add(v.additions)
        .add(v.deletions)
        .add(v.changedFiles)
        .add(v.reviewDecision)
        .add(v.mergeable)
        .add(v.mergeStateStatus)
        .add(v.labels)
        .add(v.reviewRequests)
        .add(v.reviews)
        .add(v.omittedReviewCount)
        .add(v.latestOpinions)
        .add(v.firstCommitAt)
        .add(v.lastCommitAt)
        .add(v.headSHA)
        .add(v.checkState)
        .add(v.checks)
        .value();
}
