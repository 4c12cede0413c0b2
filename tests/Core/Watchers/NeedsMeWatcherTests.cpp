// The "Needs me" card: one user's whole card, then each rule of review
// requests, own pull requests (failure reasons, conflicts, requested changes,
// merge readiness) and assignments, and the failure key.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "OvellinCore/Watchers/NeedsMeWatcher.h"
#include "tests/Core/Watchers/MyWorkBuilders.h"

namespace ovellin {
namespace needs_me_watcher_tests {

using namespace ovellin::testing;

// Separator expected inside subtitles and detail lines: a middle dot with a space on each side.
const std::string dot = " \u00B7 ";
using Failures = std::map<std::string, CIFailure>;

// Runs the card with a fixed organisation and a fixed clock, so that age limits can be tested to
// the second. Without a failures map, checks must be explained from their own data.
WatcherSnapshot actions(const MyWork& w, const Failures& failures = {}) {
    return MyWorkWatchers::actions(w, failures, "acme", kNow);
}

// Copies the fields an item takes over unchanged from its pull request and leaves the derived ones
// to the caller. The whole item can then be compared at once, so an unexpected value in any
// compared field shows up.
WatchItem expectedItem(const PullRequest& p, std::string id, Severity severity, std::string subtitle, Date since,
                       std::vector<Chip> chips, std::vector<std::string> details = {}) {
    WatchItem i;
    i.id = std::move(id);
    i.severity = severity;
    i.title = p.title;
    i.subtitle = std::move(subtitle);
    i.details = std::move(details);
    i.url = p.url;
    i.actor = p.author;
    i.repo = p.repo;
    i.since = since;
    i.chips = std::move(chips);
    return i;
}

TEST(NeedsMe, OneUsersCard) {
    // Asked of me directly (the request spells my login in capitals); I
    // reviewed it before, and its checks fail.
    PullRequest reReview = pr("web", 10, "alice", daysAgo(5));
    // A review request is dated by the last update, not by its creation five days ago. Three hours
    // is under the one-day limit, so the item stays a notice.
    reReview.updatedAt = hoursAgo(3);
    // Chosen to show both number forms in the subtitle: 1200 becomes +1.2k, while 30 is printed in
    // full.
    reReview.additions = 1200;
    reReview.deletions = 30;
    // The team comes first, but the direct request to the viewer wins, so no team chip is
    // expected.
    reReview.reviewRequests = {team("frontend"), user("ME")};
    reReview.reviews = {review(kViewer, daysAgo(4), "COMMENTED")};
    reReview.checkState = "FAILURE";
    // Asked of two teams only, two days ago.
    PullRequest teamOnly = pr("api", 11, "bob", daysAgo(3));
    // More than a day without an update raises the request to a warning.
    teamOnly.updatedAt = daysAgo(2);
    // Carol is someone else and is passed over; of the two teams, the first one supplies the chip.
    teamOnly.reviewRequests = {user("carol"), team("core"), team("infra")};
    PullRequest draft = pr("web", 12, "alice", daysAgo(1));
    draft.isDraft = true;
    // The viewer's own pull request in the list of review requests must not become an item.
    PullRequest ownRequest = mine("web", 13, daysAgo(1));

    // Mine: failing checks (a job whose log was read, a status explained by
    // its description, one that passed) and a conflict.
    PullRequest failing = mine("web", 431, daysAgo(2));
    failing.headRef = "feature/login";
    failing.checkState = "FAILURE";
    failing.mergeable = "CONFLICTING";
    // The last commit dates an item of the viewer's own, so since is five hours ago, not the
    // update four hours ago.
    failing.lastCommitAt = hoursAgo(5);
    failing.updatedAt = hoursAgo(4);
    // The first check has job number 77 and is looked up as "web:77". The status has no job, so
    // its description gives the reason. The successful build adds neither a chip nor a detail
    // line.
    failing.checks = {checkRun("unit", std::string("failure"), 77), commitStatus("ci/lint", std::string("ERROR"), std::string("eslint found 3 problems")),
                      checkRun("build", std::string("success"), 78)};
    PullRequest ready = approved(mine("api", 20, daysAgo(3)));
    ready.mergeStateStatus = "CLEAN";
    ready.lastCommitAt = daysAgo(1);
    PullRequest behind = approved(mine("api", 21, daysAgo(3)));
    // Approved and mergeable but behind its base: the item asks for a branch update and is not
    // counted as ready.
    behind.mergeStateStatus = "BEHIND";
    behind.lastCommitAt = hoursAgo(10);
    // Neither failing nor approved, so it yields no item as the viewer's own. It is also in the
    // assigned list below and must not come back from there.
    PullRequest quiet = mine("api", 23, daysAgo(1));
    PullRequest myDraft = mine("api", 22, daysAgo(1));
    myDraft.isDraft = true;
    // A failing draft of the viewer's own stays off the card, which is why the CI count below is 1
    // and not 2.
    myDraft.checkState = "FAILURE";

    PullRequest assignedPR = pr("cli", 5, "carol", daysAgo(2));
    assignedPR.updatedAt = hoursAgo(1);
    PullRequest assignedDraft = pr("cli", 6, "carol", daysAgo(2));
    assignedDraft.isDraft = true;

    // The assigned list repeats quiet and reReview on purpose: the first must stay hidden and the
    // second must appear once, as a review request. Of this list, assignedPR alone becomes an
    // assigned item.
    MyWork w = work({reReview, teamOnly, draft, ownRequest}, {failing, ready, behind, quiet, myDraft},
                    {quiet, assignedPR, reReview, assignedDraft});
    // Set in the opposite order to the expected notes, where review requests come first.
    w.truncated[MyWorkList::assigned] = 90;
    w.truncated[MyWorkList::reviewRequested] = 90;

    // The date of the stored failure, nine days ago, must not leak into the item, whose since
    // remains the commit date.
    const Failures failures{{"web:77", CIFailure{CIFailureReason::tests, std::string("3 tests failed"), daysAgo(9)}}};
    const WatcherSnapshot s = actions(w, failures);

    EXPECT_EQ(s.kind, WatcherKind::myActions);
    EXPECT_EQ(s.org, "acme");
    EXPECT_EQ(s.generatedAt, kNow);
    // Counts all the items, including the ready one and the one that needs a branch update, not
    // just the problems.
    EXPECT_EQ(s.headline, "6 need you");
    EXPECT_FALSE(s.about);
    EXPECT_FALSE(s.error);
    EXPECT_EQ(s.notes, (std::vector<std::string>{"Review requests: only the 90 most recently updated PRs are checked",
                                                 "Assigned PRs: only the 90 most recently updated are checked"}));
    // The failing pull request with a conflict is one item but counts under both CI failing and
    // Conflicts. Reviews counts the direct and the team request; the draft and the viewer's own
    // are left out.
    EXPECT_EQ(s.kpis, (std::vector<KPI>{{"Reviews", "2", std::nullopt, Severity::notice},
                                        {"CI failing", "1", std::nullopt, Severity::critical},
                                        {"Conflicts", "1", std::nullopt, Severity::warning},
                                        {"Ready", "1", std::nullopt, Severity::good}}));

    // Critical first, then the warning, then four notices from oldest to newest: one day, ten
    // hours, three hours, one hour.
    const std::vector<WatchItem> expected{
        expectedItem(failing, "mine:web#431:ci,conflict", Severity::critical, "web#431" + dot + "feature/login",
                     hoursAgo(5),
                     {{"Tests failed", Severity::critical, "testtube.2"},
                      {"Lint", Severity::critical, "text.badge.xmark"},
                      {"Merge conflict", Severity::warning, "arrow.triangle.merge"}},
                     {"unit: Tests failed" + dot + "3 tests failed", "ci/lint: Lint" + dot + "eslint found 3 problems"}),
        expectedItem(teamOnly, "review:api#11", Severity::warning, "api#11 by bob \u00B7 +0 \u22120", daysAgo(2),
                     {{"Review requested", Severity::notice, "eye"}, {"@core", Severity::info, "person.2"}}),
        expectedItem(ready, "mine:api#20:ready", Severity::notice, "api#20" + dot + "feature-20", daysAgo(1),
                     {{"Ready to merge", Severity::good, "checkmark.seal"}}),
        expectedItem(behind, "mine:api#21:behind", Severity::notice, "api#21" + dot + "feature-21", hoursAgo(10),
                     {{"Update branch", Severity::notice, "arrow.triangle.2.circlepath"}}),
        expectedItem(reReview, "review:web#10", Severity::notice, "web#10 by alice \u00B7 +1.2k \u221230", hoursAgo(3),
                     {{"Re-review", Severity::notice, "eye"}, {"CI failing", Severity::warning, "xmark.octagon"}}),
        expectedItem(assignedPR, "assigned:cli#5", Severity::notice, "cli#5 by carol", hoursAgo(1),
                     {{"Assigned to you", Severity::notice, "person.crop.circle.badge.checkmark"}}),
    };
    // Stops the test on a wrong id, count or order, so the indexing in the next loop stays within
    // both lists.
    ASSERT_EQ(ids(s.items), ids(expected));
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(s.items[k], expected[k]) << s.items[k].encode().serialized() << "\n" << expected[k].encode().serialized();
}

TEST(NeedsMe, HeadlineCountsWhatNeedsTheUser) {
    const struct {
        int requests;
        const char* headline;
    } cases[] = {{0, "All clear"}, {1, "1 needs you"}, {2, "2 need you"}};
    for (const auto& c : cases) {
        std::vector<PullRequest> asked;
        for (int k = 0; k < c.requests; ++k) {
            // A separate number for each request gives each its own item id, such as review:web#10
            // and review:web#11.
            PullRequest p = pr("web", 10 + k, "alice", daysAgo(1));
            p.reviewRequests = {user(kViewer)};
            asked.push_back(p);
        }
        EXPECT_EQ(actions(work(asked, {}, {})).headline, c.headline) << c.requests;
    }
}

TEST(NeedsMe, NothingToDo) {
    const WatcherSnapshot s = actions(work({}, {}, {}));
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(s.headline, "All clear");
    EXPECT_EQ(kpiValues(s.kpis), (std::vector<std::string>{"0", "0", "0", "0"}));
    // With nothing to do, a zero is good for reviews, failures and conflicts, but merely neutral
    // for the ready count.
    EXPECT_EQ(kpiSeverities(s.kpis),
              (std::vector<Severity>{Severity::good, Severity::good, Severity::good, Severity::info}));
    EXPECT_TRUE(s.notes.empty());
}

TEST(NeedsMe, ReviewRequests) {
    const struct {
        const char* name;
        // The limit is one day of 86400 seconds and is exclusive: exactly 86400 is still a notice,
        // 86401 is a warning.
        double updatedSecondsAgo;
        std::vector<ReviewRequest> requests;
        std::vector<Review> reviews;
        Severity severity;
        std::vector<std::string> chips;
    } cases[] = {
        {"a day old exactly", 86400, {user("me")}, {}, Severity::notice, {"Review requested"}},
        {"a second older", 86401, {user("me")}, {}, Severity::warning, {"Review requested"}},
        {"me and a team: no team chip", 60, {team("core"), user("me")}, {}, Severity::notice, {"Review requested"}},
        {"two teams: the first one", 60, {user("zed"), team("infra"), team("core")}, {}, Severity::notice,
         {"Review requested", "@infra"}},
        {"my login in other letter case is direct", 60, {user("Me"), team("core")}, {}, Severity::notice,
         {"Review requested"}},
        {"any earlier review of mine", 60, {user("me")}, {review("me", daysAgo(3), "APPROVED")}, Severity::notice,
         {"Re-review"}},
        {"a review by someone else", 60, {user("me")}, {review("zed", daysAgo(3), "COMMENTED")}, Severity::notice,
         {"Review requested"}},
        {"nobody named (assigned through a team that was removed)", 60, {}, {}, Severity::notice,
         {"Review requested"}},
    };
    for (const auto& c : cases) {
        // Created nine days ago in all the cases, so a severity computed from the creation date
        // would fail the notice rows.
        PullRequest p = pr("api", 1, "alice", daysAgo(9));
        p.updatedAt = secondsAgo(c.updatedSecondsAgo);
        p.reviewRequests = c.requests;
        p.reviews = c.reviews;
        const WatcherSnapshot s = actions(work({p}, {}));
        ASSERT_EQ(s.items.size(), 1u) << c.name;
        EXPECT_EQ(s.items[0].severity, c.severity) << c.name;
        EXPECT_EQ(chipTexts(s.items[0]), c.chips) << c.name;
    }

    // Failing checks add a chip but never raise the severity.
    PullRequest red = pr("api", 2, "alice", hoursAgo(2));
    // ERROR counts as failing just like FAILURE.
    red.checkState = "ERROR";
    const WatcherSnapshot s = actions(work({red}, {}));
    EXPECT_EQ(s.items[0].severity, Severity::notice);
    EXPECT_EQ(chipTexts(s.items[0]), (std::vector<std::string>{"Review requested", "CI failing"}));

    // My own pull request and drafts are no review requests.
    PullRequest draft = pr("api", 3, "alice", hoursAgo(2));
    draft.isDraft = true;
    const WatcherSnapshot none = actions(work({mine("api", 4, hoursAgo(2)), draft}, {}));
    EXPECT_TRUE(none.items.empty());
    EXPECT_EQ(none.kpis[0].value, "0");
}

TEST(NeedsMe, FailureReasons) {
    // Five failing checks with four distinct reasons, and a conflict.
    PullRequest p = mine("web", 431, daysAgo(1));
    p.checkState = "FAILURE";
    p.mergeable = "CONFLICTING";
    // Conclusions are written in both letter cases because both must be recognised. The cancelled
    // check and the one still running are not failures and leave no trace in chips or details.
    p.checks = {checkRun("unit tests", std::string("failure"), 1), checkRun("eslint", std::string("FAILURE"), 2),
                checkRun("e2e", std::string("timed_out"), 3), checkRun("integration", std::string("failure"), 4),
                checkRun("deploy preview", std::string("startup_failure"), 5),
                checkRun("skipped", std::string("cancelled"), 6), checkRun("running", std::nullopt, 7, "IN_PROGRESS")};
    // Jobs 3 and 5 have no entry, so their reasons must come from the conclusions timed_out and
    // startup_failure.
    const Failures failures{
        {"web:1", CIFailure{CIFailureReason::tests, std::nullopt, daysAgo(1)}},
        {"web:2", CIFailure{CIFailureReason::lint, std::string("src/a.ts: no-unused-vars"), daysAgo(1)}},
        {"web:4", CIFailure{CIFailureReason::tests, std::nullopt, daysAgo(1)}},
        // Stored under a check's name, never consulted for a job's check.
        {"web:e2e", CIFailure{CIFailureReason::network, std::nullopt, daysAgo(1)}},
    };
    const WatcherSnapshot s = actions(work({}, {p}), failures);
    ASSERT_EQ(s.items.size(), 1u);
    const WatchItem& item = s.items[0];
    EXPECT_EQ(item.id, "mine:web#431:ci,conflict");
    EXPECT_EQ(item.severity, Severity::critical);
    // The five failures give the reasons tests, lint, timed out and workflow invalid. Repeats
    // collapse into one chip and the first three reasons are shown, so workflow invalid is
    // dropped; the conflict chip is added after them.
    EXPECT_EQ(item.chips, (std::vector<Chip>{{"Tests failed", Severity::critical, "testtube.2"},
                                             {"Lint", Severity::critical, "text.badge.xmark"},
                                             {"Timed out", Severity::warning, "timer"},
                                             {"Merge conflict", Severity::warning, "arrow.triangle.merge"}}));
    // Details are not cut like the chips: each of the five failing checks has its line. An entry
    // without a detail text ends after the label, while a check explained by its conclusion
    // repeats its own name.
    EXPECT_EQ(item.details, (std::vector<std::string>{
                                "unit tests: Tests failed", "eslint: Lint" + dot + "src/a.ts: no-unused-vars",
                                "e2e: Timed out" + dot + "e2e", "integration: Tests failed",
                                "deploy preview: Workflow invalid" + dot + "deploy preview"}));
    // Counts pull requests, not checks: five failing checks are still 1.
    EXPECT_EQ(s.kpis[1].value, "1");
    EXPECT_EQ(s.kpis[2].value, "1");

    // A failing state without a failing check: the unknown reason alone.
    PullRequest unexplained = mine("web", 432, daysAgo(1));
    unexplained.checkState = "FAILURE";
    unexplained.checks = {checkRun("build", std::string("success"), 9)};
    const WatcherSnapshot u = actions(work({}, {unexplained}));
    ASSERT_EQ(u.items.size(), 1u);
    EXPECT_EQ(u.items[0].id, "mine:web#432:ci");
    // The label and symbol are taken from the production table, so rewording them there does not
    // break this test.
    EXPECT_EQ(u.items[0].chips, (std::vector<Chip>{{CIFailureReasons::label(CIFailureReason::unknown),
                                                    Severity::critical,
                                                    std::string(CIFailureReasons::symbol(CIFailureReason::unknown))}}));
    EXPECT_TRUE(u.items[0].details.empty());
}

TEST(NeedsMe, AStatusWithoutAJobIsExplainedByItsOwnPullRequest) {
    // Two of my pull requests report a failing status of the same name; the
    // shared map holds whichever of them was classified last.
    PullRequest tests = mine("web", 1, daysAgo(1));
    tests.checkState = "FAILURE";
    // Neither status has a job number, so both pull requests lead to the same key, web:ci/jenkins.
    // Each must be explained by its own description.
    tests.checks = {commitStatus("ci/jenkins", std::string("FAILURE"), std::string("3 tests failed"))};
    PullRequest memory = mine("web", 2, daysAgo(1));
    memory.checkState = "FAILURE";
    memory.checks = {commitStatus("ci/jenkins", std::string("FAILURE"), std::string("JavaScript heap out of memory"))};
    // Holds the reason of the second pull request. Using it for the first would wrongly report out
    // of memory there.
    const Failures failures{
        {"web:ci/jenkins", CIFailure{CIFailureReason::outOfMemory, std::string("JavaScript heap out of memory"), kNow}}};

    const WatcherSnapshot s = actions(work({}, {tests, memory}), failures);
    ASSERT_EQ(s.items.size(), 2u);
    const WatchItem* first = find(s.items, "mine:web#1:ci");
    const WatchItem* second = find(s.items, "mine:web#2:ci");
    // Both pointers are dereferenced below, so a missing item has to end the test here.
    ASSERT_TRUE(first && second);
    EXPECT_EQ(chipTexts(*first), (std::vector<std::string>{"Tests failed"}));
    EXPECT_EQ(first->details, (std::vector<std::string>{"ci/jenkins: Tests failed" + dot + "3 tests failed"}));
    EXPECT_EQ(chipTexts(*second), (std::vector<std::string>{"Out of memory"}));
    EXPECT_EQ(second->chips[0].severity, Severity::warning);
}

TEST(NeedsMe, OwnPullRequestStates) {
    // The last commit is three days old and the reviews are one and two days old, so the request
    // for changes is still unanswered. Bob asks twice but is named once, and Zed comes before
    // alice because capitals sort before small letters.
    const auto changes = [](PullRequest p) {
        p.reviewDecision = "CHANGES_REQUESTED";
        p.lastCommitAt = daysAgo(3);
        p.reviews = {review("bob", daysAgo(2), "CHANGES_REQUESTED"), review("alice", daysAgo(2), "CHANGES_REQUESTED"),
                     review("bob", daysAgo(1), "CHANGES_REQUESTED"), review("Zed", daysAgo(1), "CHANGES_REQUESTED")};
        return p;
    };
    // Sets the three fields that decide between failing, conflicting and ready, and leaves
    // approval to the pull request passed in.
    const auto with = [](PullRequest p, std::optional<std::string> checkState, const std::string& mergeable,
                         std::optional<std::string> mergeState) {
        p.checkState = std::move(checkState);
        p.mergeable = mergeable;
        p.mergeStateStatus = std::move(mergeState);
        return p;
    };
    const PullRequest base = mine("api", 7, daysAgo(4));
    const PullRequest ok = approved(base);
    // Ready takes all of approval, a known MERGEABLE, no pending checks and a clear merge state.
    // The last rows each break one of these and expect no item at all, rather than a weaker one.
    const struct {
        const char* name;
        PullRequest pr;
        std::optional<std::string> id;
        // Not compared in rows without an id, because the loop moves on before reaching it; the
        // same holds for the chips.
        Severity severity;
        std::vector<std::string> chips;
        std::int64_t ready;
    } cases[] = {
        {"conflict and changes", changes(with(base, std::nullopt, "CONFLICTING", "DIRTY")), "mine:api#7:conflict,changes",
         Severity::warning, {"Merge conflict", "Changes requested by Zed, alice, bob"}, 0},
        {"changes requested after the last commit", changes(base), "mine:api#7:changes", Severity::warning,
         {"Changes requested by Zed, alice, bob"}, 0},
        {"failing checks with changes stay critical", changes(with(base, "FAILURE", "MERGEABLE", std::nullopt)),
         "mine:api#7:ci,changes", Severity::critical, {"CI failed", "Changes requested by Zed, alice, bob"}, 0},
        {"ready: unstable is clear", with(ok, std::nullopt, "MERGEABLE", "UNSTABLE"), "mine:api#7:ready",
         Severity::notice, {"Ready to merge"}, 1},
        {"ready: no merge state", with(ok, "SUCCESS", "MERGEABLE", std::nullopt), "mine:api#7:ready", Severity::notice,
         {"Ready to merge"}, 1},
        {"ready: has hooks", with(ok, "SUCCESS", "MERGEABLE", "HAS_HOOKS"), "mine:api#7:ready", Severity::notice,
         {"Ready to merge"}, 1},
        {"behind", with(ok, std::nullopt, "MERGEABLE", "BEHIND"), "mine:api#7:behind", Severity::notice,
         {"Update branch"}, 0},
        {"blocked", with(ok, std::nullopt, "MERGEABLE", "BLOCKED"), std::nullopt, Severity::info, {}, 0},
        {"unknown merge state", with(ok, std::nullopt, "MERGEABLE", "UNKNOWN"), std::nullopt, Severity::info, {}, 0},
        {"mergeability unknown", with(ok, std::nullopt, "UNKNOWN", "CLEAN"), std::nullopt, Severity::info, {}, 0},
        {"checks pending", with(ok, "PENDING", "MERGEABLE", "CLEAN"), std::nullopt, Severity::info, {}, 0},
        {"not approved", with(base, std::nullopt, "MERGEABLE", "CLEAN"), std::nullopt, Severity::info, {}, 0},
    };
    for (const auto& c : cases) {
        // The same pull request is also passed as assigned, so a row without an id proves that it
        // does not reappear as an assignment.
        const WatcherSnapshot s = actions(work({}, {c.pr}, {c.pr}));
        // Checked before the rows without an item are skipped, so a blocked pull request must also
        // leave the ready count at 0.
        EXPECT_EQ(s.kpis[3].value, std::to_string(c.ready)) << c.name;
        if (!c.id) {
            // Neither as mine nor as assigned.
            EXPECT_TRUE(s.items.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(s.items.size(), 1u) << c.name;
        EXPECT_EQ(s.items[0].id, *c.id) << c.name;
        EXPECT_EQ(s.items[0].severity, c.severity) << c.name;
        EXPECT_EQ(chipTexts(s.items[0]), c.chips) << c.name;
    }

    // Answered by a later commit: nothing left to do.
    PullRequest answered = changes(base);
    // One hour ago is later than the newest review, which is one day old, so the ball is back with
    // the reviewers.
    answered.lastCommitAt = hoursAgo(1);
    EXPECT_TRUE(actions(work({}, {answered})).items.empty());
}

TEST(NeedsMe, EachPullRequestIsListedOnce) {
    PullRequest requested = pr("api", 1, "alice", daysAgo(1));
    PullRequest assignedDraft = pr("api", 2, "alice", daysAgo(1));
    assignedDraft.isDraft = true;
    // The first pull request is in both lists and is kept as a review request; the assigned draft
    // is dropped.
    const WatcherSnapshot s = actions(work({requested}, {}, {requested, assignedDraft}));
    EXPECT_EQ(ids(s.items), (std::vector<std::string>{"review:api#1"}));

    // A dated "mine:" item falls back to the last update.
    PullRequest noCommit = approved(mine("api", 3, daysAgo(5)));
    noCommit.updatedAt = daysAgo(2);
    PullRequest older = approved(mine("api", 4, daysAgo(5)));
    older.lastCommitAt = daysAgo(3);
    const WatcherSnapshot order = actions(work({}, {noCommit, older}));
    // Both were created five days ago, so creation cannot decide. The commit three days ago is
    // older than the update two days ago, hence number 4 comes first.
    EXPECT_EQ(ids(order.items), (std::vector<std::string>{"mine:api#4:ready", "mine:api#3:ready"}));
    EXPECT_EQ(order.items[1].since, daysAgo(2));
}

TEST(FailureKey, JobNumberElseCheckName) {
    // The job number is larger than 32 bits can hold, so the key must be built from the full
    // 64-bit value.
    EXPECT_EQ(failureKey("web", checkRun("unit", std::string("failure"), 9876543210)), "web:9876543210");
    EXPECT_EQ(failureKey("web", commitStatus("ci/jenkins", std::string("FAILURE"))), "web:ci/jenkins");
    // Lacking a job number is what makes the name part of the key; this check run is treated like
    // the commit status above.
    EXPECT_EQ(failureKey("web", checkRun("lint", std::string("failure"))), "web:lint");
}

TEST(MergeReadiness, FromMergeStateStatus) {
    // A missing status counts as clear, while an unfamiliar one does not. Matching is exact, so
    // lower-case "clean" ends up as other. DIRTY is other as well: the conflict on the card goes
    // with the mergeable field.
    const struct {
        std::optional<std::string> status;
        MergeReadiness readiness;
    } cases[] = {{std::nullopt, MergeReadiness::clear},   {"CLEAN", MergeReadiness::clear},
                 {"HAS_HOOKS", MergeReadiness::clear},    {"UNSTABLE", MergeReadiness::clear},
                 {"BEHIND", MergeReadiness::behind},      {"BLOCKED", MergeReadiness::blocked},
                 {"UNKNOWN", MergeReadiness::other},      {"DIRTY", MergeReadiness::other},
                 {"clean", MergeReadiness::other}};
    for (const auto& c : cases) {
        // Not approved, yet CLEAN still gives clear: readiness reflects the merge state alone, and
        // approval is a separate condition of the card.
        PullRequest p = mine("api", 1, kNow);
        p.mergeStateStatus = c.status;
        EXPECT_EQ(mergeReadiness(p), c.readiness) << c.status.value_or("(none)");
    }
}

}  // namespace needs_me_watcher_tests
}  // namespace ovellin
