// The "I'm waiting on" card: one user's whole card, then what counts as
// running CI, the review waits, the fallbacks (no reviewer, blocked) and the
// key figures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OvellinCore/Watchers/WaitingOnWatcher.h"
#include "tests/Core/Watchers/MyWorkBuilders.h"

namespace ovellin {
namespace waiting_on_watcher_tests {

using namespace ovellin::testing;

// Runs the watcher on authored pull requests alone, with the other list left empty and the clock
// fixed at kNow, so each wait comes out as an exact figure.
WatcherSnapshot waiting(std::vector<PullRequest> authored) {
    return MyWorkWatchers::waiting(work({}, std::move(authored)), "acme", kNow);
}

// Fills a whole item so that the card test can compare every field at once. The id joins pull
// request and kind, as in "wait:web#4:rereview". The wait text is passed in as a literal such as
// "3d", so the test does not repeat the formatting it checks.
WatchItem expectedItem(const PullRequest& p, const std::string& kind, Severity severity, const std::string& wait,
                       Date since, std::vector<Chip> chips) {
    WatchItem i;
    i.id = "wait:" + p.id() + ":" + kind;
    i.severity = severity;
    i.title = p.title;
    i.subtitle = p.id() + " \u00B7 waiting " + wait;
    i.url = p.url;
    i.actor = p.author;
    i.repo = p.repo;
    i.since = since;
    i.chips = std::move(chips);
    return i;
}

// Seven pull requests go in and five items come out: the failing one and the one with changes
// requested are not listed. The headline counts 4 because the draft is listed without being
// counted as waiting.
TEST(WaitingOn, OneUsersCard) {
    // Being a draft outranks the failed checks: this is still listed as a draft, while the failing
    // pull request below, which is no draft, gets no item.
    PullRequest draft = mine("api", 1, daysAgo(4));
    draft.isDraft = true;
    draft.checkState = "FAILURE";
    PullRequest failing = mine("api", 2, daysAgo(1));
    failing.checkState = "FAILURE";
    // Waits on CI and on a review at once, which gives one "cireview" item with two chips rather
    // than two items. Its wait is the 30 hours since creation, not the 2 hours of the pending
    // status, and the finished lint run is not named in the chip.
    PullRequest firstReview = mine("web", 3, hoursAgo(30));
    firstReview.checkState = "PENDING";
    firstReview.checks = {checkRun("build", std::nullopt, 5, "IN_PROGRESS"), checkRun("lint", std::string("success"), 6),
                          commitStatus("ci/x", std::string("PENDING"), std::nullopt, hoursAgo(2))};
    firstReview.reviewRequests = {user("alice"), team("core")};
    // Bob reviewed 4 days ago and the last commit came 3 days ago, so he has something new to look
    // at. The wait counts from that commit, giving "3d" and not the 6 days since creation.
    PullRequest rereview = mine("web", 4, daysAgo(6));
    rereview.reviews = {review("bob", daysAgo(4), "COMMENTED")};
    rereview.lastCommitAt = daysAgo(3);
    rereview.reviewRequests = {user("bob")};
    rereview.checkState = "SUCCESS";
    PullRequest nobody = mine("cli", 5, hoursAgo(5));
    nobody.checkState = "SUCCESS";
    PullRequest blocked = approved(mine("cli", 6, daysAgo(2)));
    blocked.mergeStateStatus = "BLOCKED";
    // Differs from the creation time two days ago, so the expected "8h" shows that a blocked item
    // dates from the last update.
    blocked.updatedAt = hoursAgo(8);
    // The review is newer than the last commit, so the next move is the author's and no item
    // appears. It still counts under "In review", together with firstReview and rereview, which
    // makes 3.
    PullRequest changes = mine("cli", 7, daysAgo(3));
    changes.reviewDecision = "CHANGES_REQUESTED";
    changes.reviews = {review("bob", daysAgo(1), "CHANGES_REQUESTED")};
    changes.lastCommitAt = daysAgo(2);

    MyWork w = work({}, {draft, failing, firstReview, rereview, nobody, blocked, changes});
    // Both lists are marked as cut off, but only the authored one feeds this card, so exactly one
    // note is expected.
    w.truncated[MyWorkList::authored] = 75;
    w.truncated[MyWorkList::reviewRequested] = 75;
    const WatcherSnapshot s = MyWorkWatchers::waiting(w, "acme", kNow);

    EXPECT_EQ(s.kind, WatcherKind::myWaiting);
    EXPECT_EQ(s.org, "acme");
    EXPECT_EQ(s.generatedAt, kNow);
    EXPECT_EQ(s.headline, "4 waiting");
    EXPECT_EQ(s.notes, (std::vector<std::string>{"Your PRs: only the 75 most recently updated are checked"}));
    EXPECT_FALSE(s.about);
    EXPECT_FALSE(s.error);
    // The longest wait is the draft's 4 days, although the draft is missing from the headline
    // count; the longest among the other items is 3 days.
    EXPECT_EQ(s.kpis, (std::vector<KPI>{{"In review", "3", std::nullopt, Severity::info},
                                        {"CI running", "1", std::nullopt, Severity::info},
                                        {"Drafts", "1", std::nullopt, Severity::info},
                                        {"Longest wait", "4d", std::nullopt, Severity::warning}}));

    // Sorted by severity first and then by the oldest start: the notices run 30h, 8h, 5h. The
    // draft comes last as info even though it has waited longest.
    const std::vector<WatchItem> expected{
        expectedItem(rereview, "rereview", Severity::warning, "3d", daysAgo(3),
                     {{"Re-review from bob", Severity::notice, "arrow.clockwise"}}),
        expectedItem(firstReview, "cireview", Severity::notice, "30h", hoursAgo(30),
                     {{"CI: build, ci/x", Severity::notice, "gearshape.arrow.triangle.2.circlepath"},
                      {"First review from alice, @core", Severity::notice, "eye"}}),
        expectedItem(blocked, "blocked", Severity::notice, "8h", hoursAgo(8),
                     {{"Merge blocked by branch rules", Severity::notice, "lock"}}),
        expectedItem(nobody, "noreviewer", Severity::notice, "5h", hoursAgo(5),
                     {{"No reviewer assigned", Severity::notice, "person.fill.questionmark"}}),
        expectedItem(draft, "draft", Severity::info, "4d", daysAgo(4), {{"Draft", Severity::info, "pencil.and.outline"}}),
    };
    // Must stop the test on a mismatch, because the loop below indexes s.items by the length of
    // expected.
    ASSERT_EQ(ids(s.items), ids(expected));
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(s.items[k], expected[k]) << s.items[k].encode().serialized() << "\n" << expected[k].encode().serialized();
}

// An empty card still has all four key figures. The longest wait shows a dash instead of a zero
// duration, and none of the figures is raised above info.
TEST(WaitingOn, NothingAuthored) {
    const WatcherSnapshot s = waiting({});
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(s.headline, "Nothing pending");
    EXPECT_EQ(kpiValues(s.kpis), (std::vector<std::string>{"0", "0", "0", "\u2013"}));
    EXPECT_EQ(kpiSeverities(s.kpis), std::vector<Severity>(4, Severity::info));
}

// Drafts are listed and counted, yet the headline still says that nothing is pending. The
// conflicting draft stays a draft item. The newer one is passed first, so the expected ids also
// prove the sort, and a wait of exactly one day reads "24h", not "1d".
TEST(WaitingOn, OnlyDrafts) {
    PullRequest a = mine("api", 1, daysAgo(1));
    a.isDraft = true;
    a.mergeable = "CONFLICTING";
    PullRequest b = mine("api", 2, hoursAgo(5));
    b.isDraft = true;
    const WatcherSnapshot s = waiting({b, a});
    EXPECT_EQ(ids(s.items), (std::vector<std::string>{"wait:api#1:draft", "wait:api#2:draft"}));
    EXPECT_EQ(s.headline, "Nothing pending");
    EXPECT_EQ(kpiValues(s.kpis), (std::vector<std::string>{"0", "0", "2", "24h"}));
}

// Each case is approved and blocked by branch rules, so the item's kind tells whether CI was seen
// as running: "ci" if it was, "blocked" if not. The start is the earliest one known among the
// running checks, even if that check is not named in the chip: d began 9 hours ago and sets the
// start, while the chip stops at a, b, c.
TEST(WaitingOn, RunningChecks) {
    const struct {
        const char* name;
        std::optional<std::string> checkState;
        std::vector<CheckContext> checks;
        std::optional<std::string> chip;  // nothing: CI is not running
        Date since;
    } cases[] = {
        {"a queued check run", std::nullopt, {checkRun("build", std::nullopt, 1, "QUEUED")}, "CI: build", hoursAgo(3)},
        {"a completed run in lower case is not running", std::nullopt,
         {checkRun("build", std::string("success"), 1, "completed")}, std::nullopt, hoursAgo(3)},
        {"a pending status in lower case", std::nullopt,
         {commitStatus("ci/x", std::string("pending"), std::nullopt, hoursAgo(2))}, "CI: ci/x", hoursAgo(2)},
        {"a status without a state is not running", std::nullopt, {commitStatus("ci/x", std::nullopt)}, std::nullopt,
         hoursAgo(3)},
        {"expected, nothing running: since the last commit", "EXPECTED", {}, "CI running", hoursAgo(3)},
        {"four running: three named, since the earliest start", "PENDING",
         {commitStatus("a", std::string("PENDING"), std::nullopt, hoursAgo(1)),
          commitStatus("b", std::string("PENDING"), std::nullopt, hoursAgo(2)), checkRun("c", std::nullopt, 3, "IN_PROGRESS"),
          commitStatus("d", std::string("PENDING"), std::nullopt, hoursAgo(9))},
         "CI: a, b, c", hoursAgo(9)},
    };
    for (const auto& c : cases) {
        PullRequest p = approved(mine("api", 1, daysAgo(2)));
        // The start to fall back on when no running check has a time of its own, as with the
        // queued run. A known start wins even if it is later: the pending status in lower case
        // gives 2 hours, not 3.
        p.lastCommitAt = hoursAgo(3);
        p.checkState = c.checkState;
        p.checks = c.checks;
        p.mergeStateStatus = "BLOCKED";
        const WatcherSnapshot s = waiting({p});
        ASSERT_EQ(s.items.size(), 1u) << c.name;
        const WatchItem& item = s.items[0];
        if (!c.chip) {
            // Approved and blocked once nothing runs.
            EXPECT_EQ(item.id, "wait:api#1:blocked") << c.name;
            EXPECT_EQ(s.kpis[1].value, "0") << c.name;
            continue;
        }
        EXPECT_EQ(item.id, "wait:api#1:ci") << c.name;
        EXPECT_EQ(item.severity, Severity::info) << c.name;
        EXPECT_EQ(chipTexts(item), std::vector<std::string>{*c.chip}) << c.name;
        EXPECT_EQ(item.since, c.since) << c.name;
        EXPECT_EQ(s.kpis[1].value, "1") << c.name;
    }

    // Without a last commit the wait starts at the last update.
    PullRequest expected = mine("api", 2, daysAgo(2));
    expected.reviewDecision = "APPROVED";
    expected.checkState = "EXPECTED";
    // Creation was two days ago, so 7 hours can only come from this field.
    expected.updatedAt = hoursAgo(7);
    EXPECT_EQ(waiting({expected}).items.at(0).since, hoursAgo(7));
}

// Which wait applies depends on how the last review and the last commit are ordered, and the same
// choice sets the start: the commit for a re-review, the review itself if nothing was pushed
// since, and the creation if nobody has reviewed.
TEST(WaitingOn, ReviewWaits) {
    // Bob is requested in every case and creation lies ten days back, so a start taken from the
    // wrong field shows up at once.
    const auto reviewed = [](Date lastCommit, std::vector<Review> reviews) {
        PullRequest p = mine("api", 1, daysAgo(10));
        p.lastCommitAt = lastCommit;
        p.reviews = std::move(reviews);
        p.reviewRequests = {user("bob")};
        return p;
    };
    // The warning limit is two days and is exclusive: 172800 seconds is still a notice, 172801 is
    // a warning. In the last case the commit is 4 days old, but the wait is 10 days because a
    // first review counts from creation.
    const struct {
        const char* name;
        PullRequest pr;
        std::optional<std::string> kind;
        Severity severity;
        std::optional<Date> since;
        std::string chip;
    } cases[] = {
        {"re-review two days exactly", reviewed(secondsAgo(172800), {review("bob", daysAgo(3), "COMMENTED")}),
         "rereview", Severity::notice, secondsAgo(172800), "Re-review from bob"},
        {"re-review a second longer", reviewed(secondsAgo(172801), {review("bob", daysAgo(3), "COMMENTED")}),
         "rereview", Severity::warning, secondsAgo(172801), "Re-review from bob"},
        {"reviewed after the last commit", reviewed(daysAgo(4), {review("bob", hoursAgo(20), "COMMENTED")}), "review",
         Severity::notice, hoursAgo(20), "Review from bob"},
        {"never reviewed", reviewed(daysAgo(4), {}), "review", Severity::warning, daysAgo(10), "First review from bob"},
    };
    for (const auto& c : cases) {
        const WatcherSnapshot s = waiting({c.pr});
        ASSERT_EQ(s.items.size(), 1u) << c.name;
        EXPECT_EQ(s.items[0].id, "wait:api#1:" + *c.kind) << c.name;
        EXPECT_EQ(s.items[0].severity, c.severity) << c.name;
        EXPECT_EQ(s.items[0].since, c.since) << c.name;
        EXPECT_EQ(chipTexts(s.items[0]), std::vector<std::string>{c.chip}) << c.name;
        // Index 0 is "In review", in the order that the whole-card test pins down.
        EXPECT_EQ(s.kpis[0].value, "1") << c.name;
    }

    // Review required without named reviewers: the bare chips.
    PullRequest required = mine("api", 2, daysAgo(1));
    // The decision alone is enough for a review wait, without any request. The steps below change
    // the same pull request in turn, so their order matters: no review, a review 3 hours ago, then
    // a commit 1 hour ago that makes that review outdated.
    required.reviewDecision = "REVIEW_REQUIRED";
    EXPECT_EQ(chipTexts(waiting({required}).items.at(0)), std::vector<std::string>{"First review"});
    required.reviews = {review("bob", hoursAgo(3), "COMMENTED")};
    EXPECT_EQ(chipTexts(waiting({required}).items.at(0)), std::vector<std::string>{"Review"});
    required.lastCommitAt = hoursAgo(1);
    EXPECT_EQ(chipTexts(waiting({required}).items.at(0)), std::vector<std::string>{"Re-review"});
}

// Whose turn it is follows from time, not from the decision, which stays "CHANGES_REQUESTED"
// throughout. While the review is newer than the commit the card lists nothing.
TEST(WaitingOn, ChangesRequested) {
    PullRequest p = mine("api", 1, daysAgo(5));
    p.reviewDecision = "CHANGES_REQUESTED";
    p.reviews = {review("bob", daysAgo(1), "CHANGES_REQUESTED")};
    p.lastCommitAt = daysAgo(2);
    // Pending checks do not bring the item back, but they still count in the "CI running" figure,
    // which is why the second value is 1.
    p.checkState = "PENDING";
    WatcherSnapshot s = waiting({p});
    EXPECT_TRUE(s.items.empty()) << "the Needs me card shows it";
    EXPECT_EQ(kpiValues(s.kpis), (std::vector<std::string>{"1", "1", "0", "\u2013"}));

    // After a new commit it waits for the reviewer again.
    p.checkState = "SUCCESS";
    // Now newer than the review of a day ago, so the wait restarts here. Nobody is requested, so
    // the chip carries no name.
    p.lastCommitAt = hoursAgo(2);
    s = waiting({p});
    ASSERT_EQ(s.items.size(), 1u);
    EXPECT_EQ(s.items[0].id, "wait:api#1:rereview");
    EXPECT_EQ(s.items[0].since, hoursAgo(2));
    EXPECT_EQ(chipTexts(s.items[0]), std::vector<std::string>{"Re-review"});
}

// Starts from a green pull request without a reviewer, the only state here that reports
// "noreviewer", and then changes one thing at a time to show what removes that item.
TEST(WaitingOn, WaitingOnNobody) {
    // Applies the change after the defaults, so a case can also replace the successful check
    // state.
    const auto build = [](auto change) {
        PullRequest p = mine("api", 1, daysAgo(1));
        p.checkState = "SUCCESS";
        change(p);
        return waiting({p});
    };
    EXPECT_EQ(ids(build([](PullRequest&) {}).items), std::vector<std::string>{"wait:api#1:noreviewer"});
    // One review is enough to end "noreviewer", even though nobody is requested.
    EXPECT_TRUE(build([](PullRequest& p) { p.reviews = {review("bob", hoursAgo(2), "COMMENTED")}; }).items.empty());
    EXPECT_TRUE(build([](PullRequest& p) { p.mergeable = "CONFLICTING"; }).items.empty());
    EXPECT_TRUE(build([](PullRequest& p) { p.checkState = "ERROR"; }).items.empty());
    // Approved and not held back by branch rules: there is nobody left to wait for, so nothing is
    // listed.
    for (const char* state : {"CLEAN", "BEHIND"}) {
        EXPECT_TRUE(build([&](PullRequest& p) {
                        p = approved(p);
                        p.mergeStateStatus = state;
                    }).items.empty())
            << state;
    }
    // An approval while CI runs is a CI wait, never "blocked".
    const WatcherSnapshot running = build([](PullRequest& p) {
        p = approved(p);
        p.mergeStateStatus = "BLOCKED";
        p.checkState = "PENDING";
    });
    EXPECT_EQ(ids(running.items), std::vector<std::string>{"wait:api#1:ci"});
}

// A status stamped ten minutes after kNow would give a negative wait. The item stays on the card
// with "0s", and the longest wait shows the same dash as an empty card.
TEST(WaitingOn, AWaitInTheFutureCountsAsNone) {
    PullRequest p = mine("api", 1, daysAgo(1));
    p.checkState = "PENDING";
    p.checks = {commitStatus("ci/x", std::string("PENDING"), std::nullopt, addingSeconds(kNow, 600))};
    const WatcherSnapshot s = waiting({p});
    ASSERT_EQ(s.items.size(), 1u);
    EXPECT_EQ(s.items[0].subtitle, "api#1 \u00B7 waiting 0s");
    EXPECT_EQ(s.kpis[3].value, "\u2013");
}

}  // namespace waiting_on_watcher_tests
}  // namespace ovellin
