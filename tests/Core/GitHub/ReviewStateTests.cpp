/*
 * Checks what a pull request concludes from its reviews: each reviewer's current opinion, whether
 * it is approved or has changes requested, since when, and whether a later commit has answered the
 * request. Small builders turn author, state and clock time into reviews on a pull request by
 * "ann", and the render overloads flatten results to text, so that one string comparison covers
 * both content and order. A table drives the whole set of questions over many review histories;
 * two further tests ask for the approvals in force at given moments and for the reviews left once
 * the author's own and pending ones are dropped.
 */
#include <gtest/gtest.h>

#include "OvellinCore/GitHub/PullRequest.h"
#include "OvellinCore/Coding/ISODate.h"

namespace ovellin {
namespace review_state_tests {

// Times on one day; "" is a review without a time.
std::optional<Date> t(const char* hhmm) {
    // The empty string also stands for a missing last commit and, among the expected values, for a
    // date the pull request must not have.
    if (!*hhmm) return std::nullopt;
    // With the day fixed, "10:30" becomes 2024-05-01T10:30:00Z, so the order of two times is
    // simply that of their clock digits.
    return ISODate::parse(std::string("2024-05-01T") + hhmm + ":00Z");
}

Review r(const char* author, const char* state, const char* hhmm) { return Review{author, state, t(hhmm)}; }

// The comma depends on the text so far, so there is none in front, and an empty list gives "",
// which the table uses to expect no opinions.
std::string render(const std::vector<Review>& reviews) {
    std::string text;
    for (const auto& review : reviews) text += (text.empty() ? "" : ",") + review.author + ":" + review.state;
    return text;
}

// For lists of logins alone, as the approvals at a moment come back; those carry no state to show.
std::string render(const std::vector<std::string>& logins) {
    std::string text;
    for (const auto& login : logins) text += (text.empty() ? "" : ",") + login;
    return text;
}

// The author is always "ann", so a review by "ann" in a test is the author's own and must not
// count. Opinions, decision and last commit are left unset here; a test that needs them sets them
// afterwards.
PullRequest pullRequest(std::vector<Review> reviews) {
    PullRequest pr;
    pr.repo = "api";
    pr.number = 1;
    pr.author = "ann";
    pr.reviews = std::move(reviews);
    return pr;
}

// One row: the inputs down to lastCommit, then what each question must answer. Rows are filled by
// position, so a new or moved field has to be matched in every row.
struct Timeline {
    const char* name;
    std::vector<Review> reviews;
    // Absent and empty differ: without a value the opinions are derived from the reviews, while an
    // empty list overrides them and leaves no opinion at all.
    std::optional<std::vector<Review>> latestOpinions;
    // When present, it outranks the opinions for the two flags below but does not change the
    // opinions themselves: with APPROVED, a row still lists bo:CHANGES_REQUESTED and yet counts as
    // approved.
    std::optional<std::string> reviewDecision;
    const char* lastCommit;
    // Expected:
    const char* opinions;
    // Without a decision this takes at least one approval and no change request among the current
    // opinions.
    bool approved;
    bool changesRequested;
    // The latest of the current requests: with cy at 09:00 and dee at 11:00 it is 11:00. If the
    // decision asks for changes but no opinion does, the history supplies it: bo's requests at
    // 10:00 and 10:30, followed by an approval, give 10:30.
    const char* changesRequestedAt;
    // True only if the request has a time and no commit came at or after it. For a request at
    // 10:00, a last commit at 09:00 or none leaves it open, and one at exactly 10:00 closes it.
    bool unaddressed;
    // Taken from the reviews, not from GitHub's opinions, so a row with opinions but no reviews
    // expects no dates. Reviews without a time are passed over.
    const char* firstReview;
    const char* lastReview;
};

TEST(ReviewState, Timelines) {
    const Timeline timelines[] = {
        {"no reviews", {}, std::nullopt, std::nullopt, "", "", false, false, "", false, "", ""},
        {"a comment after an approval keeps it",
         {r("bo", "APPROVED", "10:00"), r("bo", "COMMENTED", "11:00")}, std::nullopt, std::nullopt, "",
         "bo:APPROVED", true, false, "", false, "10:00", "11:00"},
        {"an approval after a change request replaces it",
         {r("bo", "CHANGES_REQUESTED", "10:00"), r("bo", "APPROVED", "12:00")}, std::nullopt, std::nullopt, "",
         "bo:APPROVED", true, false, "", false, "10:00", "12:00"},
        {"a dismissal cancels an earlier approval",
         {r("bo", "APPROVED", "10:00"), r("bo", "DISMISSED", "11:00")}, std::nullopt, std::nullopt, "",
         "bo:DISMISSED", false, false, "", false, "10:00", "11:00"},
        {"the author's own approval and pending reviews never count",
         {r("ann", "APPROVED", "10:00"), r("bo", "PENDING", "11:00")}, std::nullopt, std::nullopt, "", "", false,
         false, "", false, "", ""},
        {"equal times: the later in the list wins",
         {r("bo", "APPROVED", "10:00"), r("bo", "CHANGES_REQUESTED", "10:00")}, std::nullopt, std::nullopt, "",
         "bo:CHANGES_REQUESTED", false, true, "10:00", true, "10:00", "10:00"},
        {"an opinion without a time loses to one with a time",
         {r("bo", "CHANGES_REQUESTED", "10:00"), r("bo", "APPROVED", "")}, std::nullopt, std::nullopt, "09:00",
         "bo:CHANGES_REQUESTED", false, true, "10:00", true, "10:00", "10:00"},
        {"any opinion replaces one without a time",
         {r("bo", "APPROVED", ""), r("bo", "CHANGES_REQUESTED", ""), r("cy", "APPROVED", ""),
          r("cy", "CHANGES_REQUESTED", "08:00")},
         std::nullopt, std::nullopt, "", "bo:CHANGES_REQUESTED,cy:CHANGES_REQUESTED", false, true, "08:00", true,
         "08:00", "08:00"},
        {"opinions sorted by login by code point",
         {r("zed", "APPROVED", "10:00"), r("al", "APPROVED", "10:00"), r("Bo", "APPROVED", "10:00")}, std::nullopt,
         std::nullopt, "", "Bo:APPROVED,al:APPROVED,zed:APPROVED", true, false, "", false, "10:00", "10:00"},
        {"one change request among approvals blocks approval",
         {r("bo", "APPROVED", "10:00"), r("cy", "CHANGES_REQUESTED", "09:00"), r("dee", "CHANGES_REQUESTED", "11:00")},
         std::nullopt, std::nullopt, "10:30", "bo:APPROVED,cy:CHANGES_REQUESTED,dee:CHANGES_REQUESTED", false, true,
         "11:00", true, "09:00", "11:00"},
        {"GitHub's opinions present but empty override the reviews",
         {r("bo", "APPROVED", "10:00"), r("cy", "CHANGES_REQUESTED", "11:00")}, std::vector<Review>{}, std::nullopt,
         "", "", false, false, "", false, "10:00", "11:00"},
        {"GitHub's opinions drop the author and pending, keep the rest in order",
         {}, std::vector<Review>{r("cy", "COMMENTED", "12:00"), r("ann", "APPROVED", "10:00"),
                                 r("bo", "PENDING", "11:00"), r("al", "APPROVED", "09:00")},
         std::nullopt, "", "cy:COMMENTED,al:APPROVED", true, false, "", false, "", ""},
        {"a review decision that is neither approval nor change request",
         {r("bo", "CHANGES_REQUESTED", "10:00")}, std::nullopt, "REVIEW_REQUIRED", "", "bo:CHANGES_REQUESTED", false,
         false, "", false, "10:00", "10:00"},
        {"an approving decision wins over the opinions",
         {r("bo", "CHANGES_REQUESTED", "10:00")}, std::nullopt, "APPROVED", "", "bo:CHANGES_REQUESTED", true, false,
         "", false, "10:00", "10:00"},
        {"a change-request decision without a current request uses the history",
         {r("bo", "CHANGES_REQUESTED", "10:00"), r("bo", "CHANGES_REQUESTED", "10:30"), r("bo", "APPROVED", "11:00")},
         std::nullopt, "CHANGES_REQUESTED", "10:15", "bo:APPROVED", false, true, "10:30", true, "10:00", "11:00"},
        {"a change-request decision without any request in the history",
         {r("bo", "APPROVED", "11:00")}, std::nullopt, "CHANGES_REQUESTED", "", "bo:APPROVED", false, true, "", false,
         "11:00", "11:00"},
        {"a commit before the change request leaves it unaddressed",
         {r("bo", "CHANGES_REQUESTED", "10:00")}, std::nullopt, std::nullopt, "09:00", "bo:CHANGES_REQUESTED", false,
         true, "10:00", true, "10:00", "10:00"},
        {"a commit at the change request addresses it",
         {r("bo", "CHANGES_REQUESTED", "10:00")}, std::nullopt, std::nullopt, "10:00", "bo:CHANGES_REQUESTED", false,
         true, "10:00", false, "10:00", "10:00"},
        {"a commit after the change request addresses it",
         {r("bo", "CHANGES_REQUESTED", "10:00")}, std::nullopt, "CHANGES_REQUESTED", "11:00", "bo:CHANGES_REQUESTED",
         false, true, "10:00", false, "10:00", "10:00"},
        {"a change request without a time has no date",
         {r("bo", "CHANGES_REQUESTED", "")}, std::nullopt, std::nullopt, "", "bo:CHANGES_REQUESTED", false, true, "",
         false, "", ""},
    };

    for (const auto& timeline : timelines) {
        // Names the row in any failure, as all rows share the same expectations.
        SCOPED_TRACE(timeline.name);
        PullRequest pr = pullRequest(timeline.reviews);
        pr.latestOpinions = timeline.latestOpinions;
        pr.reviewDecision = timeline.reviewDecision;
        pr.lastCommitAt = t(timeline.lastCommit);
        // Order counts here: derived opinions come sorted by login, GitHub's own in the order
        // given.
        EXPECT_EQ(render(pr.currentOpinions()), timeline.opinions);
        EXPECT_EQ(pr.isApproved(), timeline.approved);
        EXPECT_EQ(pr.hasChangesRequested(), timeline.changesRequested);
        // Both sides are optional, so an expected "" passes only if there is no date.
        EXPECT_EQ(pr.changesRequestedAt(), t(timeline.changesRequestedAt));
        EXPECT_EQ(pr.hasUnaddressedChangeRequest(), timeline.unaddressed);
        EXPECT_EQ(pr.firstReviewAt(), t(timeline.firstReview));
        EXPECT_EQ(pr.lastReviewAt(), t(timeline.lastReview));
    }
}

// An approval counts from its own minute until the minute another opinion replaces it. One without
// a time, dee's, counts at every moment, even before the first timed review.
TEST(ReviewState, EffectiveApprovalsAtAMoment) {
    PullRequest pr = pullRequest({r("bo", "CHANGES_REQUESTED", "10:00"), r("bo", "APPROVED", "12:00"),
                                  r("cy", "APPROVED", "09:00"), r("cy", "DISMISSED", "11:30"),
                                  r("dee", "APPROVED", ""), r("ann", "APPROVED", "08:00"),
                                  r("eve", "COMMENTED", "08:00")});
    struct Case {
        const char* moment;
        const char* approvals;
    };
    // The moments sit on the edges: cy is missing at 08:59, in at 09:00 and out at 11:30, the
    // minute of the dismissal. At 12:00 bo's approval replaces the request of 10:00, which leaves
    // "bo,dee".
    for (auto c : {Case{"08:59", "dee"}, Case{"09:00", "cy,dee"}, Case{"11:00", "cy,dee"}, Case{"11:30", "dee"},
                   Case{"12:00", "bo,dee"}, Case{"23:00", "bo,dee"}}) {
        SCOPED_TRACE(c.moment);
        // The moment is dereferenced unchecked, so a case here must not use the empty string.
        EXPECT_EQ(render(pr.effectiveApprovals(*t(c.moment))), c.approvals);
    }
    // The same derivation serves the current opinions when GitHub's are absent.
    EXPECT_EQ(render(pr.currentOpinions()), "bo:APPROVED,cy:DISMISSED,dee:APPROVED");
}

TEST(ReviewState, PeerReviewsKeepCommentsAndDismissalsInOrder) {
    PullRequest pr = pullRequest({r("bo", "COMMENTED", "10:00"), r("ann", "COMMENTED", "09:00"),
                                  r("cy", "PENDING", "08:00"), r("cy", "DISMISSED", "11:00"),
                                  r("bo", "approved", "12:00")});
    // The order is that of the list, not sorted by login, and the state keeps its spelling.
    EXPECT_EQ(render(pr.peerReviews()), "bo:COMMENTED,cy:DISMISSED,bo:approved");
    // A lower-case state forms no opinion.
    EXPECT_EQ(render(pr.currentOpinions()), "cy:DISMISSED");
    // Not 08:00 or 09:00: those belong to a pending review and to the author.
    EXPECT_EQ(pr.firstReviewAt(), t("10:00"));
    // The lower-case review sets the last date although it forms no opinion, since the dates
    // follow the peer reviews.
    EXPECT_EQ(pr.lastReviewAt(), t("12:00"));
}

}  // namespace review_state_tests
}  // namespace ovellin
