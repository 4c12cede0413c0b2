// The flow health card: one organization's whole card, then each finding's
// thresholds, the review queues, abandoned branches, the headline, the key
// figures, and thresholds at the ends of their range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "OvellinCore/Watchers/FlowHealthWatcher.h"
#include "tests/Core/Watchers/MyWorkBuilders.h"
#include "tests/Core/Watchers/WatcherBuilders.h"

namespace ovellin {
namespace flow_health_watcher_tests {

using namespace ovellin::testing;

// Leaving repos empty rules out abandoned branches, so tests of pull requests see only pull
// request findings.
OrgActivity activityOf(std::vector<PullRequest> prs, std::vector<RepoInfo> repos = {}) {
    OrgActivity a;
    a.org = "acme";
    a.fetchedAt = kNow;
    a.pullRequests = std::move(prs);
    a.repos = std::move(repos);
    return a;
}

// Both the fetch time and the current time are kNow, so ages are exact. Tests of extreme
// thresholds pass their own rules.
WatcherSnapshot build(const OrgActivity& a, const Rules& rules = Rules{}) {
    return FlowHealthWatcher::build(a, rules, kNow);
}

// Age and idleness are set apart here: staleness is counted from the last update, while waiting
// for review, draft age and the date of an oversized change are counted from creation.
PullRequest openPR(const std::string& repo, std::int64_t number, const std::string& author, Date created,
                   Date updated) {
    PullRequest p = pr(repo, number, author, created);
    p.updatedAt = updated;
    return p;
}

TEST(FlowHealth, OneOrganization) {
    // Idle for 10 days, more than three times the limit of 3, so it is a warning. Its 900 + 200 =
    // 1100 lines also pass the limit of 1000, giving this pull request two findings.
    PullRequest stale = openPR("api", 1, "alice", daysAgo(20), daysAgo(10));
    stale.additions = 900;
    stale.deletions = 200;
    stale.changedFiles = 14;
    PullRequest waiting = openPR("api", 2, "bob", daysAgo(2), hoursAgo(2));
    // Three reviewers are asked, but the chip shows only the first two, with an @ before the team.
    waiting.reviewRequests = {user("carol"), team("core"), user("dave")};
    // Idle for nine days and without a review, yet reported only as an aging draft. Its request to
    // carol must not count toward her queue.
    PullRequest draft = openPR("web", 3, "carol", daysAgo(9), daysAgo(9));
    draft.isDraft = true;
    draft.reviewRequests = {user("carol")};
    PullRequest reviewed = openPR("web", 4, "dave", daysAgo(4), daysAgo(1));
    // Any submitted review by someone else ends the wait, even a mere comment. The open request to
    // carol still counts toward her queue.
    reviewed.reviews = {review("alice", daysAgo(3), "COMMENTED")};
    reviewed.reviewRequests = {user("carol")};
    // Too young to be reported as unreviewed, but it brings carol's queue to three, after the
    // requests on api#2 and web#4.
    PullRequest young = openPR("web", 5, "erin", hoursAgo(10), hoursAgo(10));
    young.reviewRequests = {user("carol")};
    // Pull requests by automation are left out of the open count and the findings, so the card
    // shows five open, the draft included.
    PullRequest bot = openPR("web", 6, "dependabot[bot]", daysAgo(1), daysAgo(1));
    bot.reviews = {review("alice", hoursAgo(12), "APPROVED")};
    PullRequest done = merged(pr("api", 7, "bob", daysAgo(5)), daysAgo(1));
    // bob's comment on his own change must not count as its first review, or the wait would be
    // zero instead of the day until alice approved.
    done.reviews = {review("alice", daysAgo(4), "APPROVED"), review("bob", daysAgo(5), "COMMENTED")};

    RepoInfo api = repo("api");
    // Only the three old branches qualify. main is the default, release/1 is left alone despite
    // its age, and a branch without a commit date cannot be judged.
    api.branches = {branch("main", daysAgo(90), "x"),      branch("old-1", daysAgo(40), "x"),
                    branch("release/1", daysAgo(90), "x"), branch("old-2", daysAgo(31), "x"),
                    branch("nodate", std::nullopt, "x"),   branch("old-3", daysAgo(60), "x")};
    // An open pull request keeps a branch from being abandoned, however old its last commit.
    BranchInfo withPR = branch("wip", daysAgo(90), "x");
    withPR.pullRequestCount = 1;
    api.branches.push_back(withPR);

    OrgActivity a = activityOf({stale, waiting, draft, reviewed, young, bot, done}, {api, repo("web")});
    a.notes = {"Only the 200 most recently updated PRs of the last 14 days are counted"};
    const WatcherSnapshot s = build(a);

    EXPECT_EQ(s.kind, WatcherKind::flowHealth);
    EXPECT_EQ(s.org, "acme");
    EXPECT_EQ(s.generatedAt, kNow);
    // Stale pull requests take the headline, although other findings are waiting too.
    EXPECT_EQ(s.headline, "1 stale PR");
    EXPECT_EQ(s.notes, a.notes);
    EXPECT_FALSE(s.about);
    EXPECT_FALSE(s.error);
    EXPECT_EQ(s.kpis, (std::vector<KPI>{{"Open PRs", "5", std::nullopt, Severity::info},
                                        {"First review", "24h", std::nullopt, Severity::info},
                                        {"Cycle time", "4d", std::nullopt, Severity::notice},
                                        {"Reviewed", "50%", std::nullopt, Severity::info}}));

    // Builds the item expected for a pull request. Title, address, author and repository come from
    // the pull request itself, so each call states only what the finding adds.
    const auto prItem = [](const PullRequest& p, std::string id, Severity severity, std::string subtitle, Date since,
                           Chip chip) {
        WatchItem i;
        i.id = std::move(id);
        i.severity = severity;
        i.title = p.title;
        i.subtitle = std::move(subtitle);
        i.url = p.url;
        i.actor = p.author;
        i.repo = p.repo;
        i.since = since;
        i.chips = {std::move(chip)};
        return i;
    };
    // A queue spans repositories, so this item has no address, repository or date. The chip is a
    // warning although the item itself is only a notice.
    WatchItem bottleneck;
    bottleneck.id = "bottleneck:carol";
    bottleneck.severity = Severity::notice;
    bottleneck.title = "carol has 3 reviews waiting";
    bottleneck.subtitle = "Largest review queue in acme";
    bottleneck.actor = "carol";
    bottleneck.chips = {{"Bottleneck", Severity::warning, "person.badge.clock"}};
    WatchItem abandoned;
    abandoned.id = "abandoned:api";
    abandoned.severity = Severity::info;
    abandoned.title = "3 abandoned branches in api";
    abandoned.subtitle = "No commits for 30+ days and no PR";
    abandoned.details = {"old-1, old-2, old-3"};
    // The address is the repository's own with the path of its stale branches added.
    abandoned.url = url("https://github.com/acme/api/branches/stale");
    abandoned.repo = "api";
    abandoned.chips = {{"Cleanup", Severity::info, "trash"}};

    // Items go by severity, then by date with the oldest first, and undated ones last: among the
    // notices, 20 days, then 2 days, then the bottleneck without a date.
    const std::vector<WatchItem> expected{
        prItem(stale, "stale:api#1", Severity::warning, "api#1 by alice \u00B7 idle 10d", daysAgo(10),
               {"Stale", Severity::warning, "zzz"}),
        prItem(stale, "big:api#1", Severity::notice, "api#1 by alice \u00B7 14 files", daysAgo(20),
               {"+900 \u2212200", Severity::notice, "arrow.up.left.and.arrow.down.right"}),
        prItem(waiting, "unreviewed:api#2", Severity::notice, "api#2 by bob \u00B7 no review for 2d", daysAgo(2),
               {"Waiting on carol, @core", Severity::notice, "eye.slash"}),
        bottleneck,
        prItem(draft, "draft:web#3", Severity::info, "web#3 by carol \u00B7 draft for 9d", daysAgo(9),
               {"Aging draft", Severity::info, "pencil.and.outline"}),
        abandoned,
    };
    // Comparing the ids first stops the test on a missing item, so the loop below cannot index
    // past the end, and it gives a short message when the order is wrong.
    ASSERT_EQ(ids(s.items), ids(expected));
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(s.items[k], expected[k]) << s.items[k].encode().serialized() << "\n" << expected[k].encode().serialized();
}

TEST(FlowHealth, NothingToMeasure) {
    const WatcherSnapshot s = build(activityOf({}));
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(s.headline, "Flowing");
    // An empty organization has a true count of zero open pull requests. The other three figures
    // have no samples and show an en dash.
    EXPECT_EQ(kpiValues(s.kpis), (std::vector<std::string>{"0", "\u2013", "\u2013", "\u2013"}));
    EXPECT_EQ(kpiSeverities(s.kpis), std::vector<Severity>(4, Severity::info));
}

TEST(FlowHealth, PullRequestFindings) {
    // The idle time comes first and the age second. The author is a person and no reviews exist
    // unless a case adds them.
    const auto open = [](double idleSeconds, double ageSeconds) {
        return openPR("api", 1, "alice", secondsAgo(ageSeconds), secondsAgo(idleSeconds));
    };
    const double day = 86400;
    // The bounds are exclusive: exactly 3 idle days, 1 day of waiting, 7 days as a draft or 1000
    // lines is not yet a finding. A stale pull request is not also listed as unreviewed, though
    // these have no reviews.
    const struct {
        const char* name;
        PullRequest pr;
        std::vector<std::string> ids;
        std::vector<Severity> severities;
    } cases[] = {
        {"idle three days exactly: not stale, unreviewed", open(3 * day, 5 * day), {"unreviewed:api#1"}, {Severity::notice}},
        {"idle a second longer: stale", open(3 * day + 1, 5 * day), {"stale:api#1"}, {Severity::notice}},
        {"idle nine days exactly", open(9 * day, 20 * day), {"stale:api#1"}, {Severity::notice}},
        {"idle beyond three times the limit", open(9 * day + 1, 20 * day), {"stale:api#1"}, {Severity::warning}},
        {"a day old exactly: not yet unreviewed", open(60, day), {}, {}},
        {"reviewed", [&] {
             PullRequest p = open(60, 2 * day);
             p.reviews = {review("bob", hoursAgo(5), "COMMENTED")};
             return p;
         }(), {}, {}},
        {"only its author's and pending reviews", [&] {
             PullRequest p = open(60, 2 * day);
             // Neither review ends the wait: one is by the author, the other has not been
             // submitted.
             p.reviews = {review("alice", hoursAgo(5), "COMMENTED"), review("bob", hoursAgo(5), "PENDING")};
             return p;
         }(), {"unreviewed:api#1"}, {Severity::notice}},
        {"stale and oversized (dated by its creation, so first)", [&] {
             PullRequest p = open(4 * day, 5 * day);
             // 1000 + 1 lines are one over the limit. Both findings are notices, so the date
             // decides: created five days ago comes before idle since four days ago.
             p.additions = 1000;
             p.deletions = 1;
             return p;
         }(), {"big:api#1", "stale:api#1"}, {Severity::notice, Severity::notice}},
        {"exactly the size limit", [&] {
             // 600 + 400 is exactly the limit of 1000 and so not oversized.
             PullRequest p = open(60, 60);
             p.additions = 600;
             p.deletions = 400;
             return p;
         }(), {}, {}},
        {"an old, large draft", [&] {
             PullRequest p = open(30 * day, 30 * day);
             // Being a draft suppresses the stale and unreviewed findings, but not the one about
             // size.
             p.isDraft = true;
             p.additions = 5000;
             return p;
         }(), {"big:api#1", "draft:api#1"}, {Severity::notice, Severity::info}},
        {"a draft seven days old exactly", [&] {
             PullRequest p = open(7 * day, 7 * day);
             p.isDraft = true;
             return p;
         }(), {}, {}},
        {"closed", [&] {
             PullRequest p = open(30 * day, 30 * day);
             p.state = "CLOSED";
             return p;
         }(), {}, {}},
        {"by automation in other letter case", [&] {
             PullRequest p = open(30 * day, 30 * day);
             // Automation accounts are matched without regard to letter case, so this month-old
             // pull request is ignored.
             p.author = "GHOST";
             return p;
         }(), {}, {}},
    };
    for (const auto& c : cases) {
        const WatcherSnapshot s = build(activityOf({c.pr}));
        EXPECT_EQ(ids(s.items), c.ids) << c.name;
        std::vector<Severity> severities;
        for (const WatchItem& i : s.items) severities.push_back(i.severity);
        EXPECT_EQ(severities, c.severities) << c.name;
    }

    PullRequest many = openPR("api", 9, "alice", daysAgo(2), daysAgo(1));
    // The requests keep their order, so the team comes first and the last two names are dropped.
    many.reviewRequests = {team("web"), user("bob"), user("carol"), user("dave")};
    EXPECT_EQ(build(activityOf({many})).items.at(0).chips.at(0).text, "Waiting on @web, bob");
    many.reviewRequests.clear();
    EXPECT_EQ(build(activityOf({many})).items.at(0).chips.at(0).text, "No reviewer");
}

TEST(FlowHealth, ReviewQueues) {
    // Three waiting reviews are the least that is reported: queues of 2 give nothing, 3 to 5 a
    // notice, and 6 or more a warning. The longest queue comes first.
    const struct {
        std::vector<int> queues;
        std::vector<std::string> ids;
        std::vector<Severity> severities;
    } cases[] = {
        {{9, 5, 2, 7}, {"bottleneck:r0", "bottleneck:r3", "bottleneck:r1"},
         {Severity::warning, Severity::warning, Severity::notice}},
        {{4, 2, 2, 3}, {"bottleneck:r0", "bottleneck:r3"}, {Severity::notice, Severity::notice}},
        {{2, 2, 1}, {}, {}},
        {{6}, {"bottleneck:r0"}, {Severity::warning}},
    };
    for (const auto& c : cases) {
        // Pull request k asks every reviewer whose queue is longer than k.
        std::vector<PullRequest> prs;
        const int longest = *std::max_element(c.queues.begin(), c.queues.end());
        for (int k = 0; k < longest; ++k) {
            // Two hours old and updated an hour ago, so these pull requests raise no findings of
            // their own.
            PullRequest p = openPR("api", k + 1, "alice", hoursAgo(2), hoursAgo(1));
            for (std::size_t r = 0; r < c.queues.size(); ++r) {
                // A queue of length n is asked on pull requests 0 to n - 1, hence exactly n times.
                // With queues 4, 2, 2 and 3, the first two ask everyone, the third r0 and r3, and
                // the last only r0.
                if (c.queues[r] > k) p.reviewRequests.push_back(user("r" + std::to_string(r)));
            }
            prs.push_back(p);
        }
        // Drafts never count toward a queue.
        PullRequest draft = openPR("api", 99, "alice", hoursAgo(2), hoursAgo(1));
        draft.isDraft = true;
        // Three requests would be enough for an item about r2, whose own queue stays at two or
        // fewer, so counting drafts would show up as an extra id.
        draft.reviewRequests = {user("r2"), user("r2"), user("r2")};
        prs.push_back(draft);

        const WatcherSnapshot s = build(activityOf(prs));
        std::vector<std::string> found;
        std::vector<Severity> severities;
        for (const WatchItem& i : s.items) {
            if (i.id.starts_with("bottleneck:")) {
                found.push_back(i.id);
                severities.push_back(i.severity);
            }
        }
        std::vector<std::string> expectedIDs = c.ids;
        // Equal severities are dated alike, so they keep the queue order.
        EXPECT_EQ(found, expectedIDs);
        EXPECT_EQ(severities, c.severities);
    }
}

TEST(FlowHealth, AbandonedBranches) {
    // Besides the old branches of 31 days, each repository gets one of 29 days and one of exactly
    // 30. Neither may count, as the age must exceed the limit.
    const auto repoWith = [](int oldBranches, std::optional<URL> address) {
        RepoInfo r = repo("api");
        r.url = address;
        for (int k = 0; k < oldBranches; ++k) r.branches.push_back(branch("b" + std::to_string(k), daysAgo(31), "x"));
        r.branches.push_back(branch("recent", daysAgo(29), "x"));
        r.branches.push_back(branch("edge", daysAgo(30), "x"));
        return r;
    };
    // Two abandoned branches are too few for an item; three are needed. The branch of exactly 30
    // days would make the third if the bound were inclusive.
    EXPECT_TRUE(build(activityOf({}, {repoWith(2, url("https://github.com/acme/api"))})).items.empty());

    // This address ends in a slash, and the link expected below must not contain a double one.
    const WatcherSnapshot seven = build(activityOf({}, {repoWith(7, url("https://github.com/acme/api/"))}));
    ASSERT_EQ(seven.items.size(), 1u);
    EXPECT_EQ(seven.items[0].title, "7 abandoned branches in api");
    // The title gives the full count of seven, while the details stop after five names.
    EXPECT_EQ(seven.items[0].details, (std::vector<std::string>{"b0, b1, b2, b3, b4"}));
    EXPECT_EQ(seven.items[0].url, url("https://github.com/acme/api/branches/stale"));
    EXPECT_EQ(seven.headline, "Flowing") << "abandoned branches are no blocker";

    const WatcherSnapshot noAddress = build(activityOf({}, {repoWith(3, std::nullopt)}));
    ASSERT_EQ(noAddress.items.size(), 1u);
    // Without a repository address there is nothing to build the link from, but the finding itself
    // remains.
    EXPECT_FALSE(noAddress.items[0].url);

    // The default branch is never abandoned, whatever its name.
    RepoInfo trunk = repoWith(2, std::nullopt);
    // Two old branches are one short of the minimum, so counting the 400-day-old default branch
    // would produce an item.
    trunk.defaultBranch = "trunk";
    trunk.branches.push_back(branch("trunk", daysAgo(400), "x"));
    EXPECT_TRUE(build(activityOf({}, {trunk})).items.empty());
}

TEST(FlowHealth, OversizedSubtitleCountsTheFiles) {
    const struct {
        std::int64_t files;
        const char* subtitle;
    } cases[] = {{0, "api#1 by alice \u00B7 0 files"},
                 {1, "api#1 by alice \u00B7 1 file"},
                 {2, "api#1 by alice \u00B7 2 files"}};
    for (const auto& c : cases) {
        // A minute old and just updated, so size is the only finding and the subtitle can be
        // checked alone.
        PullRequest p = openPR("api", 1, "alice", secondsAgo(60), secondsAgo(60));
        p.additions = 5000;
        p.changedFiles = c.files;
        const WatcherSnapshot s = build(activityOf({p}));
        ASSERT_EQ(ids(s.items), std::vector<std::string>{"big:api#1"}) << c.files;
        EXPECT_EQ(s.items[0].subtitle, c.subtitle);
    }
}

TEST(FlowHealth, Headline) {
    PullRequest stale = openPR("api", 1, "alice", daysAgo(10), daysAgo(5));
    std::vector<PullRequest> unreviewed;
    // Three pull requests, two days old and recently updated, are unreviewed but not stale.
    for (int k = 2; k < 5; ++k) unreviewed.push_back(openPR("api", k, "bob", daysAgo(2), hoursAgo(1)));
    std::vector<PullRequest> prs = unreviewed;
    prs.push_back(stale);
    // A single stale pull request outranks three unreviewed ones in the headline.
    EXPECT_EQ(build(activityOf(prs)).headline, "1 stale PR");
    prs.push_back(openPR("api", 5, "alice", daysAgo(10), daysAgo(5)));
    EXPECT_EQ(build(activityOf(prs)).headline, "2 stale PRs");
    // Without stale ones, the headline counts the findings that hold up work, here the three
    // unreviewed pull requests.
    EXPECT_EQ(build(activityOf(unreviewed)).headline, "3 to unblock");
    PullRequest draft = openPR("api", 9, "bob", daysAgo(20), daysAgo(20));
    draft.isDraft = true;
    // An aging draft is listed at info, and like abandoned branches it does not count as a
    // blocker.
    EXPECT_EQ(build(activityOf({draft})).headline, "Flowing");
}

TEST(FlowHealth, KeyFiguresOverRecentPullRequests) {
    // Created 10 days ago, first reviewed 7 days ago and merged 2 days ago: 3 days to the first
    // review and a cycle of 8 days.
    PullRequest slow = merged(pr("api", 1, "alice", daysAgo(10)), daysAgo(2));
    slow.reviews = {review("bob", daysAgo(7), "APPROVED")};
    // Merged 15 days ago and so too old for the figures. Counting it would change both, with its
    // review after one day and its cycle of 15 days.
    PullRequest old = merged(pr("api", 2, "alice", daysAgo(30)), daysAgo(15));
    old.reviews = {review("bob", daysAgo(29), "APPROVED")};
    PullRequest closed = pr("api", 3, "alice", daysAgo(3));
    closed.state = "CLOSED";
    PullRequest botPR = pr("api", 4, "renovate", daysAgo(1));
    const WatcherSnapshot s = build(activityOf({slow, old, closed, botPR}));
    // One reviewed change out of three makes 33%: slow has a review, while the closed one and the
    // one by renovate have none. Automation counts in this share, although it is left out of the
    // open pull requests.
    EXPECT_EQ(kpiValues(s.kpis), (std::vector<std::string>{"0", "3d", "8d", "33%"}));
    EXPECT_EQ(kpiSeverities(s.kpis), (std::vector<Severity>{Severity::info, Severity::warning, Severity::notice,
                                                            Severity::warning}));
}

TEST(FlowHealth, ThresholdsAtTheEndsOfTheirRange) {
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    PullRequest huge = openPR("api", 1, "alice", daysAgo(400), daysAgo(400));
    // The sum of additions and deletions does not fit in 64 bits. It must stay at the maximum,
    // since a wrapped sum would be negative and pass as small.
    huge.additions = most;
    huge.deletions = most;
    RepoInfo r = repo("api");
    for (int k = 0; k < 3; ++k) r.branches.push_back(branch("b" + std::to_string(k), daysAgo(4000), "x"));

    Rules generous;
    // No age reaches these limits, and turning them into seconds must not overflow into a small or
    // negative limit that would report everything.
    generous.stalePRDays = most;
    generous.draftAgingDays = most;
    generous.abandonedBranchDays = most;
    // One below the maximum, because no saturated size could exceed the maximum itself.
    generous.oversizedPRLines = most - 1;
    WatcherSnapshot s = build(activityOf({huge}, {r}), generous);
    // No longer stale under this limit, the pull request falls through to the unreviewed check.
    // Both items are notices dated by its creation 400 days ago.
    EXPECT_EQ(ids(s.items), (std::vector<std::string>{"unreviewed:api#1", "big:api#1"}))
        << "the size saturates instead of wrapping around";

    Rules strict;
    // A negative limit is exceeded by any age or size, so each of these checks must report. An
    // overflow in converting the days would turn them into huge limits that silence the findings.
    strict.stalePRDays = std::numeric_limits<std::int64_t>::min();
    strict.abandonedBranchDays = std::numeric_limits<std::int64_t>::min();
    strict.oversizedPRLines = std::numeric_limits<std::int64_t>::min();
    s = build(activityOf({huge}, {r}), strict);
    EXPECT_EQ(ids(s.items), (std::vector<std::string>{"stale:api#1", "big:api#1", "abandoned:api"}));
    // Three times the smallest limit is still below any real idle time, so the stricter level
    // applies as well.
    EXPECT_EQ(s.items[0].severity, Severity::warning);
    // The limit is printed as configured, minus sign included, and not clamped to a sensible
    // number of days.
    EXPECT_EQ(s.items[2].subtitle, "No commits for -9223372036854775808+ days and no PR");
}

}  // namespace flow_health_watcher_tests
}  // namespace ovellin
