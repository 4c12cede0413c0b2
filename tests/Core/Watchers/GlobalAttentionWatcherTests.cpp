// The Attention card: one organization's whole card, then GitHub's status,
// failing mainline streams, organization-wide failures, history changes,
// direct pushes, merged pull requests, the item order and the addresses.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/Watchers/GlobalAttentionWatcher.h"
#include "tests/Core/Watchers/WatcherBuilders.h"

namespace ovellin {
namespace global_attention_watcher_tests {

using namespace ovellin::testing;

// Two made-up forty-digit hashes that differ from the first character on, so the shortened forms
// 0123456 and fedcba9 expected in the subtitles show which end of a push is which.
const std::string sha40a = "0123456789abcdef0123456789abcdef01234567";
const std::string sha40b = "fedcba9876543210fedcba9876543210fedcba98";

// The refresh time is fixed to kNow and the organization to acme, because the expected ages, ids
// and addresses are computed from those two values. A test that needs another organization changes
// the field afterwards.
OrgActivity activityOf(std::vector<RepoInfo> repos, std::vector<ActivityEvent> events = {},
                       std::vector<PullRequest> prs = {}) {
    OrgActivity a;
    a.org = "acme";
    a.fetchedAt = kNow;
    a.repos = std::move(repos);
    a.activity = std::move(events);
    a.pullRequests = std::move(prs);
    return a;
}

// The defaults stand for a refresh without runs, without a known service status and with the
// default rules. Those rules treat two failed runs in a row as red, which the tests that pass no
// rules of their own rely on.
WatcherSnapshot build(const OrgActivity& a, const std::vector<WorkflowRun>& runs = {},
                      const std::optional<ServiceStatus>& service = std::nullopt, const Rules& rules = Rules{},
                      Date now = kNow) {
    return GlobalAttentionWatcher::build(a, runs, service, rules, now, GitHubHosts::standard());
}

// Only the state of GitHub Actions is filled in; the second member stays empty.
ServiceStatus status(const std::string& actions) { return ServiceStatus{actions, std::nullopt}; }

// Works on its own copy of the run, so a shared run can be moved to another branch without
// touching the original. Runs that do not pass through here are on main, as the expected ids show.
WorkflowRun onBranch(WorkflowRun r, const std::string& branch) {
    r.headBranch = branch;
    return r;
}

// The hash before the push becomes the left end of a compare link and the hash after it the right
// end, so swapping the two arguments would turn the expected link around.
ActivityEvent withSHAs(ActivityEvent e, std::string before, std::string after) {
    e.before = std::move(before);
    e.after = std::move(after);
    return e;
}

// Builds an expected item field by field. The details are not set and keep their default, so an
// item that carries details, such as the organization-wide one, is checked separately and not
// through this helper.
WatchItem itemOf(std::string id, Severity severity, std::string title, std::optional<std::string> subtitle,
                 std::optional<URL> address, std::optional<std::string> actor, std::optional<std::string> repo,
                 std::optional<Date> since, std::vector<Chip> chips) {
    WatchItem i;
    i.id = std::move(id);
    i.severity = severity;
    i.title = std::move(title);
    i.subtitle = std::move(subtitle);
    i.url = std::move(address);
    i.actor = std::move(actor);
    i.repo = std::move(repo);
    i.since = since;
    i.chips = std::move(chips);
    return i;
}

// Feeds one refresh in which nearly each kind of item appears at least once, next to entries that
// must yield nothing. Comparing whole items then also catches a change in a field that the
// narrower tests below do not look at.
TEST(GlobalAttention, OneOrganization) {
    RepoInfo api = repo("api");
    // Reviews are required on this repository and the required count is 2, which is where the 2 in
    // "1/2 approvals" below comes from.
    api.protection = BranchProtection{"main", true, 2, true, false, false, true};
    RepoInfo web = repo("web");
    // A default branch called trunk makes pushes, merges and runs on trunk count as mainline for
    // this repository, although the name alone would not qualify.
    web.defaultBranch = "trunk";
    const RepoInfo cli = repo("cli");

    // The api stream reads, newest first: unfinished at 0.5 h, failure at 1 h, skipped at 2 h,
    // timed_out at 3 h, success at 5 h. Passing over the unfinished and the skipped run leaves two
    // failures, so the streak starts three hours ago, at 1718175600.
    WorkflowRun apiLatest = run("api", "CI", 11, hoursAgo(1), std::string("failure"));
    apiLatest.actor = "alice";
    // This run is newer than the latest failure but has not finished, so it must neither end the
    // streak nor lend its address to the item; the expected link and actor are those of apiLatest.
    WorkflowRun apiRunning = run("api", "CI", 11, hoursAgo(0.5), std::nullopt);
    apiRunning.status = "in_progress";
    // The workflow id is 0, so the stream is identified by its name and the item id contains
    // Deploy instead of a number. One failure after a success stays below the threshold of two,
    // hence "failed" and not "red".
    const WorkflowRun webLatest = onBranch(run("web", "Deploy", 0, hoursAgo(2), std::string("failure")), "trunk");
    // The runs are deliberately not sorted by time, since the watcher has to find the latest run
    // of each stream itself.
    const std::vector<WorkflowRun> runs{
        run("api", "CI", 11, hoursAgo(5)),
        apiRunning,
        apiLatest,
        run("api", "CI", 11, hoursAgo(3), std::string("timed_out")),
        run("api", "CI", 11, hoursAgo(2), std::string("skipped")),
        webLatest,
        onBranch(run("web", "Deploy", 0, hoursAgo(8)), "trunk"),
        run("cli", "Build", 31, hoursAgo(1)),
    };

    // Three days is beyond the two days in which a force push is critical, so the item is only a
    // warning, while its chip stays critical.
    const ActivityEvent force = withSHAs(event("api", "main", "force_push", "mallory", daysAgo(3)), sha40a, sha40b);
    // The branch name holds characters that have a meaning in an address. The title must show it
    // unchanged, while the link must carry it as release%2F2%23hotfix%26x.
    const ActivityEvent deletion = event("cli", "release/2#hotfix&x", "branch_deletion", "erin", daysAgo(6));
    // A push to a branch that is not mainline: it gives no item and is left out of the count of
    // direct pushes, which stays at 2.
    const ActivityEvent feature = event("api", "feature", "push", "bob", hoursAgo(1));
    // This push and the next are by one person on one branch, so they become a single item. Its
    // link spans both, from b1, before the older push, to a2, after the newer one.
    const ActivityEvent push1 = withSHAs(event("web", "trunk", "push", "bob", hoursAgo(4)), "b2", "a2");
    const ActivityEvent push2 = withSHAs(event("web", "trunk", "push", "bob", hoursAgo(6)), "b1", "a1");

    // One merge that yields three items: a bypassed review, red checks and a hotfix. They share
    // the merge time, so severity separates the first from the other two, and those two keep the
    // order in which they were produced.
    PullRequest hotfix = merged(pr("api", 5, "alice", hoursAgo(5)), hoursAgo(1));
    hotfix.title = "Hotfix: login";
    hotfix.headRef = "hotfix/login";
    hotfix.mergedBy = "dave";
    hotfix.checkState = "FAILURE";
    // Four reviews give one valid approval. Alice wrote the pull request, so hers does not count;
    // Bob's later request for changes replaces his approval; only Carol's remains, which makes
    // 1/2.
    hotfix.reviews = {review("alice", hoursAgo(4), "APPROVED"), review("bob", hoursAgo(3), "APPROVED"),
                      review("bob", hoursAgo(2), "CHANGES_REQUESTED"), review("carol", hoursAgo(2), "APPROVED")};
    // A revert into trunk gives a red-checks item but no hotfix item, because trunk is the default
    // branch here without being a production branch. The hotfix count therefore stays at 1. Merged
    // three days ago, the red-checks item drops to a notice.
    PullRequest revert = merged(pr("web", 6, "carol", daysAgo(4)), daysAgo(3));
    revert.title = "Revert \"Faster search\"";
    revert.baseRef = "trunk";
    revert.checkState = "ERROR";
    // Merged eight days ago and so outside the seven-day window: neither the failing checks nor
    // the lack of approvals may show up.
    PullRequest old = merged(pr("api", 7, "bob", daysAgo(9)), daysAgo(8));
    old.checkState = "FAILURE";

    // Events and pull requests are also handed over out of time order, so the expected order below
    // can only come from the watcher's own sorting.
    OrgActivity a = activityOf({api, web, cli}, {feature, push1, force, push2, deletion}, {old, hotfix, revert});
    a.notes = {"Push activity could not be read for old"};
    const WatcherSnapshot s = build(a, runs, status("partial_outage"));

    EXPECT_EQ(s.kind, WatcherKind::globalAttention);
    EXPECT_EQ(s.org, "acme");
    EXPECT_EQ(s.generatedAt, kNow);
    EXPECT_EQ(s.headline, "3 critical");
    EXPECT_EQ(s.notes, a.notes);
    EXPECT_FALSE(s.about);
    EXPECT_FALSE(s.error);
    // Only api is red, because web has a single failure. Direct pushes counts the two pushes and
    // not the one item they form, and the revert into trunk is absent from Hotfixes 7d.
    EXPECT_EQ(s.kpis, (std::vector<KPI>{{"Red repos", "1", std::nullopt, Severity::critical},
                                        {"Force pushes", "1", std::nullopt, Severity::critical},
                                        {"Direct pushes", "2", std::nullopt, Severity::warning},
                                        {"Hotfixes 7d", "1", std::nullopt, Severity::notice}}));

    const std::string dot = " \u00B7 ";
    // The order is severity first, then the newest date first, then the order of production. The
    // service status is dated now and so leads the warnings, while the force push of three days
    // ago closes them.
    const std::vector<WatchItem> expected{
        itemOf("bypass:api#5", Severity::critical, "Merged without required review: Hotfix: login",
               "api#5 into main by dave" + dot + "1/2 approvals", hotfix.url, "dave", "api", hoursAgo(1),
               {{"Review bypassed", Severity::critical, "hand.raised.slash"}}),
        itemOf("red:api:main:11:1718175600.0", Severity::critical, "api: CI red on main",
               "2 failed runs since 3h ago" + dot + "CI", apiLatest.url, "alice", "api", hoursAgo(3),
               {{"Failing", Severity::critical, "xmark.octagon.fill"}, {"Timed out", Severity::critical, "timer"}}),
        itemOf("deleted:" + std::to_string(deletion.id), Severity::critical, "release/2#hotfix&x deleted in cli",
               "by erin", url("https://github.com/acme/cli/activity?ref=release%2F2%23hotfix%26x"), "erin", "cli",
               daysAgo(6), {{"Branch deleted", Severity::critical, "trash"}}),
        itemOf("ghstatus:partial_outage", Severity::warning, "GitHub Actions: partial outage",
               "Failures may not be yours", url("https://www.githubstatus.com"), std::nullopt, std::nullopt, kNow,
               {{"githubstatus.com", Severity::warning, "cloud.bolt"}}),
        itemOf("redmerge:api#5", Severity::warning, "Merged with failing checks: Hotfix: login",
               "api#5 into main by dave", hotfix.url, "dave", "api", hoursAgo(1),
               {{"Checks red", Severity::warning, "xmark.octagon"}}),
        itemOf("hotfix:api#5", Severity::warning, "Hotfix to main: Hotfix: login", "api#5 by alice, merged by dave",
               hotfix.url, "alice", "api", hoursAgo(1), {{"Hotfix", Severity::warning, "bandage"}}),
        itemOf("red:web:trunk:Deploy:1718179200.0", Severity::warning, "web: CI failed on trunk",
               "1 failed run since 2h ago" + dot + "Deploy", webLatest.url, std::nullopt, "web", hoursAgo(2),
               {{"Failing", Severity::critical, "xmark.octagon.fill"}}),
        itemOf("direct:web:trunk:bob:2024-06-12", Severity::warning, "2 direct pushes to trunk in web",
               "by bob, without a pull request", url("https://github.com/acme/web/compare/b1...a2"), "bob", "web",
               hoursAgo(4), {{"No PR", Severity::warning, "arrow.up.to.line"}}),
        itemOf("force:" + std::to_string(force.id), Severity::warning, "Force push to main in api",
               "by mallory" + dot + "0123456 \u2192 fedcba9", url("https://github.com/acme/api/activity?ref=main"),
               "mallory", "api", daysAgo(3),
               {{"History rewritten", Severity::critical, "exclamationmark.arrow.triangle.2.circlepath"}}),
        itemOf("redmerge:web#6", Severity::notice, "Merged with failing checks: Revert \"Faster search\"",
               "web#6 into trunk by carol", revert.url, "carol", "web", daysAgo(3),
               {{"Checks red", Severity::warning, "xmark.octagon"}}),
    };
    // Comparing the ids first gives a short message when an item is missing or misplaced, and
    // stopping here keeps the loop below from indexing past the end of a shorter list.
    ASSERT_EQ(ids(s.items), ids(expected));
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(s.items[k], expected[k]) << s.items[k].encode().serialized() << "\n"
                                           << expected[k].encode().serialized();
    }
}

// Without anything to report, the four figures must still be present, each as "0" and good. A note
// is passed on but does not change the headline.
TEST(GlobalAttention, AllQuiet) {
    OrgActivity a = activityOf({});
    a.notes = {"a note"};
    const WatcherSnapshot s = build(a);
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(s.headline, "All quiet");
    EXPECT_EQ(kpiValues(s.kpis), std::vector<std::string>(4, "0"));
    EXPECT_EQ(kpiSeverities(s.kpis), std::vector<Severity>(4, Severity::good));
    EXPECT_EQ(s.notes, a.notes);
}

TEST(GlobalAttention, ServiceStatus) {
    const struct {
        std::optional<std::string> actions;
        // An empty severity means that no item at all is expected.
        std::optional<Severity> severity;
        std::string title;
    } cases[] = {
        {"partial_outage", Severity::warning, "GitHub Actions: partial outage"},
        {"degraded_performance", Severity::warning, "GitHub Actions: degraded performance"},
        {"major_outage", Severity::critical, "GitHub Actions: major outage"},
        {"Major_Outage", Severity::warning, "GitHub Actions: Major Outage"},
        {"operational", std::nullopt, ""},
        {std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        // An unknown state is passed as no service status at all, not as a status with an empty
        // text.
        const auto service = c.actions ? std::optional<ServiceStatus>(status(*c.actions)) : std::nullopt;
        const WatcherSnapshot s = build(activityOf({}), {}, service);
        if (!c.severity) {
            EXPECT_TRUE(s.items.empty()) << c.actions.value_or("(none)");
            continue;
        }
        ASSERT_EQ(s.items.size(), 1u) << *c.actions;
        EXPECT_EQ(s.items[0].id, "ghstatus:" + *c.actions);
        EXPECT_EQ(s.items[0].severity, *c.severity) << *c.actions;
        EXPECT_EQ(s.items[0].title, c.title);
        EXPECT_EQ(s.items[0].chips.at(0).severity, Severity::warning) << "the chip stays a warning";
        // The headline counts critical items when there are some and otherwise speaks of signals.
        EXPECT_EQ(s.headline, *c.severity == Severity::critical ? "1 critical" : "1 signal");
    }
}

// One stream's runs given newest first as (conclusion, hours ago); "run" is
// an unfinished run, "" a completed run without a conclusion.
std::vector<WorkflowRun> stream(const std::vector<std::pair<std::string, double>>& newestFirst) {
    std::vector<WorkflowRun> runs;
    for (const auto& [conclusion, hours] : newestFirst) {
        // Both special markers produce a run without a conclusion. Only the status set on the next
        // line separates them, and the watcher treats them differently: an unfinished run is
        // passed over, a completed one ends the streak.
        WorkflowRun r = run("api", "CI", 11, hoursAgo(hours),
                            conclusion.empty() || conclusion == "run" ? std::nullopt : std::optional(conclusion));
        if (conclusion == "run") r.status = "in_progress";
        // Inserting at the front turns the list around, so the watcher receives the oldest run
        // first and cannot succeed by simply taking the first run as the latest.
        runs.insert(runs.begin(), r);  // input order does not matter
    }
    return runs;
}

// Two questions decide the severity: whether the streak reaches the threshold, and whether it is
// recent. Red and recent is critical, red and three days old is a warning, a shorter streak is a
// warning while recent and a notice at three days.
TEST(GlobalAttention, MainlineStreaks) {
    const struct {
        const char* name;
        std::vector<std::pair<std::string, double>> runs;
        // Goes into the rules as redCIThreshold. Reaching it is enough: two failures are red with
        // a threshold of 2 and merely failed with a threshold of 3.
        std::int64_t threshold;
        std::optional<Severity> severity;
        std::string title;
        std::string subtitleStart;
        // The age of the oldest failure in the current streak, not of the latest one. For failures
        // at 1 h and 3 h with a skipped run between them it is 3, and both the item's date and its
        // id follow from it.
        double startHoursAgo;
        // One chip per distinct conclusion in a fixed order, whatever the order of the runs:
        // failure, timed_out, failure, startup_failure gives Failing, Workflow invalid, Timed out.
        std::vector<std::string> chips;
    } cases[] = {
        {"two failures, then a success",
         {{"failure", 1}, {"failure", 2}, {"success", 3}},
         2,
         Severity::critical,
         "api: CI red on main",
         "2 failed runs since 2h ago",
         2,
         {"Failing"}},
        {"one failure",
         {{"failure", 1}, {"success", 2}},
         2,
         Severity::warning,
         "api: CI failed on main",
         "1 failed run since 1h ago",
         1,
         {"Failing"}},
        {"fixed since", {{"success", 1}, {"failure", 2}}, 2, std::nullopt, "", "", 0, {}},
        {"skipped, cancelled and unfinished runs are passed over",
         {{"run", 0.5}, {"failure", 1}, {"skipped", 1.5}, {"cancelled", 2}, {"failure", 3}, {"success", 4}},
         2,
         Severity::critical,
         "api: CI red on main",
         "2 failed runs since 3h ago",
         3,
         {"Failing"}},
        {"a completed run without a conclusion ends the streak",
         {{"failure", 1}, {"", 2}, {"failure", 3}},
         2,
         Severity::warning,
         "api: CI failed on main",
         "1 failed run since 1h ago",
         1,
         {"Failing"}},
        {"five failures, the latest three days old",
         {{"failure", 72}, {"failure", 73}, {"failure", 74}, {"failure", 75}, {"failure", 76}},
         2,
         Severity::warning,
         "api: CI red on main",
         "5 failed runs since 3d ago",
         76,
         {"Failing"}},
        {"one failure three days old",
         {{"failure", 72}},
         2,
         Severity::notice,
         "api: CI failed on main",
         "1 failed run since 3d ago",
         72,
         {"Failing"}},
        {"a higher threshold",
         {{"failure", 1}, {"failure", 2}},
         3,
         Severity::warning,
         "api: CI failed on main",
         "2 failed runs since 2h ago",
         2,
         {"Failing"}},
        {"a threshold of one",
         {{"failure", 1}},
         1,
         Severity::critical,
         "api: CI red on main",
         "1 failed run since 1h ago",
         1,
         {"Failing"}},
        {"reason chips in the order of the conclusions",
         {{"failure", 1}, {"timed_out", 2}, {"failure", 3}, {"startup_failure", 4}},
         2,
         Severity::critical,
         "api: CI red on main",
         "4 failed runs since 4h ago",
         4,
         {"Failing", "Workflow invalid", "Timed out"}},
        {"a failure in another letter case ends nothing and starts nothing",
         {{"FAILURE", 1}, {"failure", 2}},
         2,
         std::nullopt,
         "",
         "",
         0,
         {}},
    };
    for (const auto& c : cases) {
        Rules rules;
        rules.redCIThreshold = c.threshold;
        const WatcherSnapshot s = build(activityOf({repo("api")}), stream(c.runs), std::nullopt, rules);
        // Cases without an item also check that the count of red repositories is zero, then leave
        // before the first item is accessed.
        if (!c.severity) {
            EXPECT_TRUE(s.items.empty()) << c.name;
            EXPECT_EQ(s.kpis[0].value, "0") << c.name;
            continue;
        }
        ASSERT_EQ(s.items.size(), 1u) << c.name;
        const WatchItem& item = s.items[0];
        const Date start = hoursAgo(c.startHoursAgo);
        EXPECT_EQ(item.id, "red:api:main:11:" + GlobalAttentionWatcher::streakStartText(start)) << c.name;
        EXPECT_EQ(item.severity, *c.severity) << c.name;
        EXPECT_EQ(item.title, c.title) << c.name;
        EXPECT_EQ(item.subtitle, c.subtitleStart + " \u00B7 CI") << c.name;
        EXPECT_EQ(item.since, start) << c.name;
        std::vector<std::string> chips;
        for (const Chip& chip : item.chips) chips.push_back(chip.text);
        EXPECT_EQ(chips, c.chips) << c.name;
        // The word "red" in the expected title marks a streak that reached the threshold. Only
        // such a streak counts towards red repositories; one that merely failed produces an item
        // but leaves the figure at 0.
        EXPECT_EQ(s.kpis[0].value, c.title.find("red") != std::string::npos ? "1" : "0") << c.name;
    }
}

// The id must separate streams that differ only in branch or workflow and must stay the same from
// one refresh to the next as long as the same streak lasts.
TEST(GlobalAttention, StreamsAndTheirIDs) {
    // One workflow on two branches and two workflows of one name are four
    // streams; workflows without an id are told apart by name only.
    const std::vector<WorkflowRun> runs{
        run("api", "CI", 11, hoursAgo(1), std::string("failure")),
        onBranch(run("api", "CI", 11, hoursAgo(1), std::string("failure")), "release/1"),
        run("api", "CI", 12, hoursAgo(1), std::string("failure")),
        run("api", "Lint", 0, hoursAgo(1), std::string("failure")),
        run("api", "Lint", 0, hoursAgo(2), std::string("failure")),
    };
    const WatcherSnapshot s = build(activityOf({repo("api")}), runs);
    std::vector<std::string> found = ids(s.items);
    // Sorted because this test is about which ids exist; the order of the items is checked
    // elsewhere.
    std::sort(found.begin(), found.end());
    const std::string hour = GlobalAttentionWatcher::streakStartText(hoursAgo(1));
    // The two Lint runs share one id, dated from the older failure two hours ago, which shows that
    // they were joined into one stream although they have no workflow id.
    EXPECT_EQ(found, (std::vector<std::string>{"red:api:main:11:" + hour, "red:api:main:12:" + hour,
                                               "red:api:main:Lint:" + GlobalAttentionWatcher::streakStartText(hoursAgo(2)),
                                               "red:api:release/1:11:" + hour}));

    // The id stays while the streak grows and changes with a new streak.
    const auto idAt = [](std::vector<std::pair<std::string, double>> r) {
        // Throws when no item was produced, so a lost streak fails the test instead of comparing
        // two empty ids.
        return build(activityOf({repo("api")}), stream(r)).items.at(0).id;
    };
    // A further failure at 0.5 h leaves the start at 1 h ago, so the id is unchanged.
    EXPECT_EQ(idAt({{"failure", 1}, {"success", 5}}), idAt({{"failure", 0.5}, {"failure", 1}, {"success", 5}}));
    // The success at 0.75 h cuts the streak: the start moves from 1 h to 0.5 h ago, from
    // 1718182800.0 to 1718184600.0, and the id changes with it.
    EXPECT_NE(idAt({{"failure", 1}, {"success", 5}}), idAt({{"failure", 0.5}, {"success", 0.75}, {"failure", 1}}));
}

// The text is seconds since the epoch with at least one decimal, without needless trailing zeros
// and down to microseconds. It is part of the item ids, so any change of format would make a
// running streak look like a new one.
TEST(GlobalAttention, StreakStartText) {
    EXPECT_EQ(GlobalAttentionWatcher::streakStartText(kNow), "1718186400.0");
    EXPECT_EQ(GlobalAttentionWatcher::streakStartText(kNow + std::chrono::milliseconds(250)), "1718186400.25");
    EXPECT_EQ(GlobalAttentionWatcher::streakStartText(kNow + std::chrono::microseconds(1)), "1718186400.000001");
    EXPECT_EQ(GlobalAttentionWatcher::streakStartText(Date{} - std::chrono::seconds(90)), "-90.0");
    EXPECT_EQ(GlobalAttentionWatcher::streakStartText(Date{}), "0.0");
}

// Repositories r0.. of which the first `red` fail twice in a row on main and
// the rest pass; every failure lies within the last six hours.
std::vector<WorkflowRun> redRepos(int repos, int red) {
    std::vector<WorkflowRun> runs;
    for (int k = 0; k < repos; ++k) {
        const std::string name = "r" + std::to_string(k);
        // Two failures per repository are what the default threshold needs to call it red. With a
        // single one these repositories would only count as failing.
        if (k < red) {
            runs.push_back(run(name, "CI", 1, hoursAgo(1), std::string("failure")));
            runs.push_back(run(name, "CI", 1, hoursAgo(2), std::string("failure")));
        } else {
            runs.push_back(run(name, "CI", 1, hoursAgo(1)));
        }
    }
    return runs;
}

// Two patterns are told apart. When at least three repositories are red and they make up at least
// half of those with runs, the organization is failing; otherwise failures in several repositories
// within six hours are a burst, reported only while GitHub Actions is known to be operational.
TEST(GlobalAttention, OrganizationWide) {
    // No repositories are listed here, so the "of 5" in the subtitle can only come from the
    // repositories that appear in the runs.
    const OrgActivity a = activityOf({});
    const auto orgItems = [&](const std::vector<WorkflowRun>& runs, const std::optional<ServiceStatus>& service) {
        std::vector<std::string> out;
        for (const WatchItem& i : build(a, runs, service).items) {
            // The red repositories also produce items of their own, whose ids start with "red";
            // the prefix keeps those out of the comparison.
            if (i.id.starts_with("org")) out.push_back(i.id);
        }
        return out;
    };
    const auto operational = std::optional(status("operational"));
    // Three of five is 60 percent, so the organization-wide failure is reported, and it takes the
    // place of the burst even though the service is operational.
    EXPECT_EQ(orgItems(redRepos(5, 3), operational), std::vector<std::string>{"orgred:2024-06-12"});
    // Three of seven is below half, so the same failures are reported as a burst instead.
    EXPECT_EQ(orgItems(redRepos(7, 3), operational), std::vector<std::string>{"orgflaky:2024-06-12"});
    // Without a known status the burst is withheld, since an outage at GitHub could not be ruled
    // out as its cause.
    EXPECT_EQ(orgItems(redRepos(7, 3), std::nullopt), std::vector<std::string>{});
    // Both repositories are red, but two are too few for either pattern.
    EXPECT_EQ(orgItems(redRepos(2, 2), operational), std::vector<std::string>{});
    // The organization-wide failure does not depend on the service status, unlike the burst.
    EXPECT_EQ(orgItems(redRepos(6, 3), std::nullopt), std::vector<std::string>{"orgred:2024-06-12"}) << "exactly half";

    // Kept in a named variable because the pointer to the found item is used in the checks that
    // follow.
    const WatcherSnapshot red = build(a, redRepos(5, 3));
    const WatchItem* orgred = find(red.items, "orgred:2024-06-12");
    ASSERT_TRUE(orgred);
    EXPECT_EQ(orgred->severity, Severity::critical);
    EXPECT_EQ(orgred->title, "CI failing across acme");
    EXPECT_EQ(orgred->subtitle, "3 of 5 repos red: shared infrastructure, a runner, or a common dependency");
    EXPECT_EQ(orgred->details, (std::vector<std::string>{"r0, r1, r2"}));
    EXPECT_EQ(orgred->chips, (std::vector<Chip>{{"Org-wide", Severity::critical, "flame"}}));
    EXPECT_EQ(red.kpis[0].value, "3");

    // A burst of single failures in three repositories, none of them red.
    std::vector<WorkflowRun> burst{
        run("b", "CI", 1, hoursAgo(5), std::string("timed_out")), run("a", "CI", 1, hoursAgo(1), std::string("failure")),
        run("c", "CI", 1, hoursAgo(5.9), std::string("startup_failure")),
        run("d", "CI", 1, hoursAgo(6), std::string("failure")),  // six hours exactly: outside the window
    };
    // The last run is still the one from repository d, which its age of six hours keeps out
    // anyway. The run from e, added below, is the one that counts despite being unfinished.
    burst.back().status = "queued";  // the burst does not look at the status
    WorkflowRun unfinished = run("e", "CI", 1, hoursAgo(1), std::string("failure"));
    unfinished.status = "in_progress";
    burst.push_back(unfinished);
    const WatcherSnapshot flaky = build(a, burst, operational);
    const WatchItem* item = find(flaky.items, "orgflaky:2024-06-12");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->severity, Severity::warning);
    EXPECT_EQ(item->title, "Failures in 4 repos in 6 hours");
    // The names are sorted, not in the order of the runs, where b comes before a. The run at 5.9
    // hours is inside the window and the one at exactly 6 hours is outside.
    EXPECT_EQ(item->subtitle, "a, b, c, e");
    EXPECT_EQ(item->chips, (std::vector<Chip>{{"Pattern", Severity::warning, "waveform.path.ecg"}}));
    // Only the exact text "operational" allows a burst; the capitalized spelling is treated like
    // any other state.
    for (const char* other : {"partial_outage", "Operational"}) {
        EXPECT_FALSE(find(build(a, burst, status(other)).items, "orgflaky:2024-06-12")) << other;
    }

    // The ids change with the UTC day of the refresh.
    const Date lateThatDay = kNow + std::chrono::hours(13);
    // The refresh time kNow is 10:00 UTC, so thirteen hours later it is 23:00 on the same day, and
    // fourteen hours later it is midnight and the date in the id moves on.
    EXPECT_TRUE(find(build(a, redRepos(5, 3), std::nullopt, Rules{}, lateThatDay).items, "orgred:2024-06-12"));
    EXPECT_TRUE(find(build(a, redRepos(5, 3), std::nullopt, Rules{}, kNow + std::chrono::hours(14)).items,
                     "orgred:2024-06-13"));
}

// The seven-day window leaves out its own edge, while the two days in which a force push is
// critical include theirs. Deleting a mainline branch stays critical even at six days.
TEST(GlobalAttention, HistoryChanges) {
    const struct {
        const char* name;
        ActivityEvent event;
        std::optional<Severity> severity;
    } cases[] = {
        {"force push three days ago", event("api", "main", "force_push", "x", daysAgo(3)), Severity::warning},
        {"force push two days ago exactly", event("api", "main", "force_push", "x", daysAgo(2)), Severity::critical},
        {"force push to a production branch", event("api", "prod", "force_push", "x", hoursAgo(1)), Severity::critical},
        {"force push eight days ago", event("api", "main", "force_push", "x", daysAgo(8)), std::nullopt},
        {"force push seven days ago exactly", event("api", "main", "force_push", "x", daysAgo(7)), std::nullopt},
        {"force push to a feature branch", event("api", "feature", "force_push", "x", hoursAgo(1)), std::nullopt},
        {"force push in an unknown repository's main", event("gone", "main", "force_push", "x", hoursAgo(1)),
         Severity::critical},
        {"force push in an unknown repository's other branch", event("gone", "trunk", "force_push", "x", hoursAgo(1)),
         std::nullopt},
        {"deleted mainline branch six days ago", event("api", "release/9", "branch_deletion", "x", daysAgo(6)),
         Severity::critical},
        {"deleted feature branch", event("api", "feature", "branch_deletion", "x", hoursAgo(1)), std::nullopt},
        {"created mainline branch", event("api", "release/9", "branch_creation", "x", hoursAgo(1)), std::nullopt},
    };
    for (const auto& c : cases) {
        // Only api is listed. For the repository called gone no default branch is known, so the
        // branch name alone decides: main qualifies, trunk does not.
        const WatcherSnapshot s = build(activityOf({repo("api")}, {c.event}));
        if (!c.severity) {
            EXPECT_TRUE(s.items.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(s.items.size(), 1u) << c.name;
        EXPECT_EQ(s.items[0].severity, *c.severity) << c.name;
        EXPECT_EQ(s.items[0].chips.at(0).severity, Severity::critical) << c.name;
        // A deleted branch gives an item too but must not raise the number of force pushes.
        EXPECT_EQ(s.kpis[1].value, c.event.type == "force_push" ? "1" : "0") << c.name;
    }

    const auto subtitle = [](std::string before, std::string after) {
        const ActivityEvent e = withSHAs(event("api", "main", "force_push", "x", hoursAgo(1)), before, after);
        // The subtitle is returned as a copy, so it outlives the temporary snapshot it is read
        // from.
        return *build(activityOf({repo("api")}, {e})).items.at(0).subtitle;
    };
    EXPECT_EQ(subtitle(sha40a, sha40b), "by x \u00B7 0123456 \u2192 fedcba9");
    // A hash shorter than seven characters is shown whole, and an empty one leaves nothing after
    // the arrow.
    EXPECT_EQ(subtitle("abc", ""), "by x \u00B7 abc \u2192 ");
}

// Pushes are gathered per repository, branch and person. The item takes its date from the latest
// push and its link from both ends of the series.
TEST(GlobalAttention, DirectPushes) {
    const RepoInfo api = repo("api");
    std::vector<ActivityEvent> pushes{
        withSHAs(event("api", "main", "push", "bob", hoursAgo(2)), "b2", "a2"),
        withSHAs(event("api", "main", "push", "bob", hoursAgo(1)), "b3", "a3"),
        withSHAs(event("api", "main", "push", "bob", hoursAgo(3)), "b1", "a1"),
    };
    WatcherSnapshot s = build(activityOf({api}, pushes));
    ASSERT_EQ(s.items.size(), 1u);
    EXPECT_EQ(s.items[0].id, "direct:api:main:bob:2024-06-12");
    EXPECT_EQ(s.items[0].title, "3 direct pushes to main in api");
    // The list holds the pushes of 2, 1 and 3 hours ago in that order. The link must start before
    // the oldest, b1, and end after the newest, a3, so list order cannot stand in for time.
    EXPECT_EQ(s.items[0].url, url("https://github.com/acme/api/compare/b1...a3"));
    EXPECT_EQ(s.items[0].since, hoursAgo(1));
    EXPECT_EQ(s.kpis[2].value, "3");

    // Two people: two items; pushes to other branches or too old count nowhere.
    pushes.push_back(event("api", "main", "push", "carol", daysAgo(3)));
    pushes.push_back(event("api", "feature", "push", "bob", hoursAgo(1)));
    // Exactly seven days old and therefore already outside the window.
    pushes.push_back(event("api", "main", "push", "bob", daysAgo(7)));
    s = build(activityOf({api}, pushes));
    // The date in the id is the day of the pushes and not of the refresh: Carol's push three days
    // ago gives 2024-06-09.
    EXPECT_EQ(ids(s.items), (std::vector<std::string>{"direct:api:main:bob:2024-06-12", "direct:api:main:carol:2024-06-09"}));
    EXPECT_EQ(s.items[1].title, "Direct push to main in api");
    EXPECT_EQ(s.items[1].severity, Severity::notice);
    // Three pushes by Bob and one by Carol; the feature push and the seven-day-old push are left
    // out.
    EXPECT_EQ(s.kpis[2].value, "4");

    // Pushes at one instant: the one earlier in the list is both the latest
    // and the earliest.
    const std::vector<ActivityEvent> tied{
        withSHAs(event("api", "main", "push", "bob", hoursAgo(1)), "first-before", "first-after"),
        withSHAs(event("api", "main", "push", "bob", hoursAgo(1)), "second-before", "second-after"),
    };
    s = build(activityOf({api}, tied));
    ASSERT_EQ(s.items.size(), 1u);
    // If the two ends settled the tie differently, the link would join the hashes of two unrelated
    // pushes.
    EXPECT_EQ(s.items[0].url, url("https://github.com/acme/api/compare/first-before...first-after"));
}

// Each case merges one pull request and lists the items it must lead to. The cases vary
// protection, approvals, age, checks and target branch one or a few at a time.
TEST(GlobalAttention, MergedPullRequests) {
    const auto protectedRepo = [](bool reviewsRequired, std::int64_t count) {
        RepoInfo r = repo("api");
        // The protection names main even where a case gives the repository another default branch.
        // The trunk case below still expects a bypass, so the pull request's target is matched
        // against the default branch and not against this name.
        r.protection = BranchProtection{"main", reviewsRequired, count, false, false, std::nullopt, false};
        return r;
    };
    const auto mergedPR = [](double hours, std::vector<Review> reviews) {
        // The first date lies nine days back, outside the seven-day window, so an item can appear
        // only when the age is measured from the merge.
        PullRequest p = merged(pr("api", 1, "alice", daysAgo(9)), hoursAgo(hours));
        p.reviews = std::move(reviews);
        return p;
    };
    const struct {
        const char* name;
        RepoInfo repo;
        PullRequest pr;
        // The expected ids in display order; an empty list means that the merge must pass
        // unnoticed, and the severity of that case is then never compared.
        std::vector<std::string> ids;
        std::optional<std::string> subtitle;  // of the first item
        Severity severity;
    } cases[] = {
        {"one approval of two", protectedRepo(true, 2), mergedPR(1, {review("bob", hoursAgo(2))}), {"bypass:api#1"},
         "api#1 into main by alice \u00B7 1/2 approvals", Severity::critical},
        {"no count still needs one", protectedRepo(true, 0), mergedPR(1, {}), {"bypass:api#1"},
         "api#1 into main by alice \u00B7 0/1 approvals", Severity::critical},
        {"an approval after the merge does not count", protectedRepo(true, 1), mergedPR(2, {review("bob", hoursAgo(1))}),
         {"bypass:api#1"}, "api#1 into main by alice \u00B7 0/1 approvals", Severity::critical},
        {"merged three days ago", protectedRepo(true, 1), mergedPR(72, {}), {"bypass:api#1"}, std::nullopt,
         Severity::warning},
        {"enough approvals", protectedRepo(true, 1), mergedPR(1, {review("bob", hoursAgo(2))}), {}, std::nullopt,
         Severity::info},
        {"reviews not required", protectedRepo(false, 2), mergedPR(1, {}), {}, std::nullopt, Severity::info},
        {"review history truncated", protectedRepo(true, 2), [&] {
             PullRequest p = mergedPR(1, {});
             // With reviews left out of the history, the missing approvals may be among them, so
             // no bypass may be claimed from the zero that are visible.
             p.omittedReviewCount = 2;
             return p;
         }(), {}, std::nullopt, Severity::info},
        {"into a production branch that is not the default", protectedRepo(true, 2), [&] {
             PullRequest p = mergedPR(1, {});
             // The protection is known for the default branch only, so a merge into another
             // production branch cannot be judged by it.
             p.baseRef = "release/3";
             return p;
         }(), {}, std::nullopt, Severity::info},
        {"merged eight days ago", protectedRepo(true, 2), mergedPR(8 * 24, {}), {}, std::nullopt, Severity::info},
        {"failing checks", repo("api"), [&] {
             PullRequest p = mergedPR(1, {});
             // ERROR counts as failing just like FAILURE, but the match is exact: the lower-case
             // "failure" in the next case gives nothing.
             p.checkState = "ERROR";
             p.mergedBy = "dave";
             return p;
         }(), {"redmerge:api#1"}, "api#1 into main by dave", Severity::warning},
        {"failing checks in lower case", repo("api"), [&] {
             PullRequest p = mergedPR(1, {});
             p.checkState = "failure";
             return p;
         }(), {}, std::nullopt, Severity::info},
        {"a revert", repo("api"), [&] {
             // Fifty hours is just past two days, which lowers the item from a warning to a
             // notice. The capitals in the title show that a revert is recognized in any letter
             // case.
             PullRequest p = mergedPR(50, {});
             p.title = "REVERT the cache";
             return p;
         }(), {"hotfix:api#1"}, "api#1 by alice, merged by alice", Severity::notice},
        {"a hotfix label into a default branch that is not production", [&] {
             RepoInfo r = protectedRepo(true, 1);
             r.defaultBranch = "trunk";
             return r;
         }(), [&] {
             PullRequest p = mergedPR(1, {});
             p.baseRef = "trunk";
             // The label alone is not enough for a hotfix item, because trunk is not a production
             // branch. Being the default branch still makes the bypass and the red checks count.
             p.labels = {"Hotfix"};
             p.checkState = "FAILURE";
             return p;
         }(), {"bypass:api#1", "redmerge:api#1"}, std::nullopt, Severity::critical},
        {"into a feature branch", protectedRepo(true, 2), [&] {
             PullRequest p = mergedPR(1, {});
             // Neither the missing reviews nor the failing checks matter on a branch that is
             // neither default nor production.
             p.baseRef = "feature";
             p.checkState = "FAILURE";
             return p;
         }(), {}, std::nullopt, Severity::info},
    };
    for (const auto& c : cases) {
        const WatcherSnapshot s = build(activityOf({c.repo}, {}, {c.pr}));
        EXPECT_EQ(ids(s.items), c.ids) << c.name;
        // Tests the actual items rather than the expected ids, so a case that wrongly yields
        // nothing is reported above without the next check reading a first item that does not
        // exist.
        if (s.items.empty()) continue;
        EXPECT_EQ(s.items[0].severity, c.severity) << c.name;
        if (c.subtitle) {
            EXPECT_EQ(s.items[0].subtitle, *c.subtitle) << c.name;
        }
    }

    PullRequest revert = mergedPR(1, {});
    revert.title = "Revert \"cache\"";
    const WatcherSnapshot s = build(activityOf({repo("api")}, {}, {revert}));
    ASSERT_EQ(s.items.size(), 1u);
    // A revert shares the id prefix and the figure of the hotfixes, but has its own title and
    // chip.
    EXPECT_EQ(s.items[0].title, "Revert to main: Revert \"cache\"");
    EXPECT_EQ(s.items[0].chips, (std::vector<Chip>{{"Revert", Severity::warning, "arrow.uturn.backward"}}));
    EXPECT_EQ(s.kpis[3].value, "1");
}

TEST(GlobalAttention, EqualItemsKeepTheirOrderOfProduction) {
    // A major outage and an organization-wide failure are both critical and
    // both dated now: the status item comes first.
    const WatcherSnapshot s = build(activityOf({}), redRepos(3, 3), status("major_outage"));
    ASSERT_GE(s.items.size(), 2u);
    EXPECT_EQ(s.items[0].id, "ghstatus:major_outage");
    EXPECT_EQ(s.items[1].id, "orgred:2024-06-12");
    // One for the outage, one for the organization and one for each of the three red repositories.
    EXPECT_EQ(s.headline, "5 critical");
}

TEST(GlobalAttention, AddressesEncodeGitHubNames) {
    // The force push is the more severe of the two and so comes first. Its branch still counts as
    // a release branch in spite of the question mark, equals sign and hash in its name.
    OrgActivity a = activityOf({repo("api")}, {withSHAs(event("api", "release/1?x=1#top", "force_push", "x",
                                                            hoursAgo(1)), "b", "a"),
                                               withSHAs(event("api", "main", "push", "y", hoursAgo(1)), "b#1", "a&2")});
    a.org = "acme corp";
    const WatcherSnapshot s = build(a);
    ASSERT_EQ(s.items.size(), 2u);
    EXPECT_EQ(s.items[0].url, url("https://github.com/acme%20corp/api/activity?ref=release%2F1%3Fx%3D1%23top"));
    // Each hash is encoded on its own, so the three dots between them stay literal while # becomes
    // %23 and & becomes %26. Left as it is, the # would cut the address short at the first hash.
    EXPECT_EQ(s.items[1].url, url("https://github.com/acme%20corp/api/compare/b%231...a%262"));
}

}  // namespace global_attention_watcher_tests
}  // namespace ovellin
