// The CI health card over one small organization, then each finding's
// thresholds, the key figures and the headline when nothing is wrong.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "OvellinCore/Model/Format.h"
#include "OvellinCore/Watchers/CIHealthWatcher.h"
#include "tests/Core/Watchers/WatcherBuilders.h"

namespace ovellin {
namespace ci_health_watcher_tests {

using namespace ovellin::testing;

// Titles join repository and workflow with a middle dot (U+00B7) and a space on each side, so the
// expected strings below are built from this one constant.
const std::string dot = " \u00B7 ";

// Organization, clock and host set are pinned here, so a result depends only on the data and the
// rules. Run ages must be set relative to kNow, because the seven-day window is measured back from
// it.
WatcherSnapshot build(const CIData& data, const Rules& rules = Rules{}) {
    return CIHealthWatcher::build(data, "acme", rules, kNow, GitHubHosts::standard());
}

// Takes the vector by value and moves it in, so a caller can pass a temporary or keep its own
// copy, as the Slower test does when it reads runs.back() afterwards. The lists of unread
// repositories stay empty.
CIData withRuns(std::vector<WorkflowRun> runs) {
    CIData data;
    data.runs = std::move(runs);
    data.checkedRepos = 3;
    return data;
}

// Two workflows named "CI" in api (one failing half its runs), a deploy
// workflow without an id in web whose jobs queue, a retried build in cli,
// and two offline runners.
CIData sampleData() {
    std::vector<WorkflowRun> runs;
    const char* conclusions[] = {"failure", "success", "failure", "success", "timed_out", "success"};
    // Even positions fail and odd ones pass, which gives 3 failures in 6 runs. The durations 120,
    // 100, 120, 100, 600 and 100 s add up to 1140 s, the 19m expected for this workflow.
    for (int i = 0; i < 6; ++i) {
        runs.push_back(timed(run("api", "CI", 11, hoursAgo(i + 1), std::string(conclusions[i])), 10,
                             i == 4 ? 600 : (i % 2 == 0 ? 120 : 100)));
    }
    // Neither this skipped run nor the one in progress may enter the figures. Its 1000 s would
    // lift the workflow from 19m to 35m, and either run would turn "3 of 6" into "3 of 7".
    WorkflowRun skipped = timed(run("api", "CI", 11, hoursAgo(1), std::string("skipped")), 10, 1000);
    WorkflowRun running = run("api", "CI", 11, hoursAgo(1), std::nullopt);
    running.status = "in_progress";
    runs.push_back(skipped);
    runs.push_back(running);
    // Same repository and name as the runs above but id 12, so the ids of both workflows' items
    // have to carry the number to stay distinct.
    runs.push_back(timed(run("api", "CI", 12, daysAgo(1)), 10, 60));
    runs.push_back(timed(run("api", "CI", 12, daysAgo(2)), 10, 60));
    // One long wait among five is enough to raise the 90th percentile over the default limit,
    // while a median would stay at 60 s.
    const double waits[] = {60, 60, 60, 60, 600};
    for (int i = 0; i < 5; ++i) runs.push_back(timed(run("web", "Deploy", 0, hoursAgo(i + 1)), waits[i], 300));
    // Eight days old, so outside the window: its 500 s must appear neither in an item nor in the
    // total run time.
    runs.push_back(timed(run("web", "Lint", 21, daysAgo(8)), 10, 500));
    // A second attempt that passed. It supplies the 1 under "Retried OK", yet a single one is too
    // few for a flaky finding.
    WorkflowRun retried = timed(run("cli", "Build", 31, hoursAgo(2)), 5, 30);
    retried.attempt = 2;
    runs.push_back(retried);

    CIData data = withRuns(std::move(runs));
    // Only a is online. The second flag, set on c, does not keep c from counting as offline.
    data.runners = std::vector<RunnerInfo>{{"b", false, false, {}}, {"a", true, false, {}}, {"c", false, true, {}}};
    data.notes = {"CI runs are not visible to this account in old"};
    data.checkedRepos = 4;
    return data;
}

TEST(CIHealth, SampleOrganization) {
    const CIData data = sampleData();
    const WatcherSnapshot s = build(data);
    EXPECT_EQ(s.kind, WatcherKind::ciHealth);
    EXPECT_EQ(s.org, "acme");
    EXPECT_EQ(s.generatedAt, kNow);
    // Six items but three issues: the CI time items are informational and are left out of the
    // count.
    EXPECT_EQ(s.headline, "3 issues");
    EXPECT_EQ(s.notes, data.notes);
    EXPECT_FALSE(s.about);
    EXPECT_FALSE(s.error);
    // Severity falls from critical to info, and the time items run from the longest total to the
    // shortest: 25m, 19m, 2m. The workflow id is appended only where the name is ambiguous within
    // its repository, so CI gets 11 or 12 while Deploy gets none.
    EXPECT_EQ(ids(s.items), (std::vector<std::string>{"runners:b,c", "failrate:api:CI:11", "queue:web",
                                                      "time:web:Deploy", "time:api:CI:11", "time:api:CI:12"}));

    const WatchItem& runners = s.items[0];
    EXPECT_EQ(runners.severity, Severity::critical);
    EXPECT_EQ(runners.title, "2 self-hosted runners offline");
    EXPECT_EQ(runners.subtitle, "b, c");
    EXPECT_EQ(runners.url, url("https://github.com/organizations/acme/settings/actions/runners"));
    EXPECT_EQ(runners.since, kNow);
    EXPECT_EQ(runners.chips, (std::vector<Chip>{{"Runners", Severity::critical, "server.rack"}}));

    const WatchItem& failing = s.items[1];
    EXPECT_EQ(failing.severity, Severity::warning);
    EXPECT_EQ(failing.title, "api" + dot + "CI fails 50% of runs");
    EXPECT_EQ(failing.subtitle, "3 of 6 runs in 7 days");
    // The first run in the data is one hour old and failed.
    EXPECT_EQ(failing.url, data.runs.begin()->url);
    EXPECT_EQ(failing.repo, "api");
    EXPECT_FALSE(failing.since);
    EXPECT_EQ(failing.chips, (std::vector<Chip>{{"Unreliable", Severity::warning, "chart.line.downtrend.xyaxis"}}));

    const WatchItem& queue = s.items[2];
    EXPECT_EQ(queue.severity, Severity::notice);
    EXPECT_EQ(queue.title, "web: jobs wait 6m for a runner");  // p90 of 60, 60, 60, 60, 600 is 384 s
    EXPECT_EQ(queue.subtitle, "90th percentile queue time over 5 runs");
    EXPECT_FALSE(queue.url);
    EXPECT_EQ(queue.chips, (std::vector<Chip>{{"Queue", Severity::notice, "clock.badge.exclamationmark"}}));

    const WatchItem& time = s.items[4];
    EXPECT_EQ(time.severity, Severity::info);
    EXPECT_EQ(time.title, "api" + dot + "CI");
    EXPECT_EQ(time.subtitle, "19m of run time in 7 days");
    EXPECT_EQ(time.metric, "19m");
    EXPECT_EQ(time.chips, (std::vector<Chip>{{"Top CI time", Severity::info, "stopwatch"}}));
    // Five Deploy runs of 300 s make 1500 s, or 25m; the two runs of workflow 12 make 120 s, or
    // 2m.
    EXPECT_EQ(s.items[3].metric, "25m");
    EXPECT_EQ(s.items[5].metric, "2m");

    // Success is 11 of 14 concluded runs in the window, 78.6% rounded to 79%. The median fits the
    // successful runs alone: 100 s, cut to 1m, where all 14 would give 120 s. Run time is 1140 +
    // 120 + 1500 + 30 = 2790 s, cut from 46.5 to 46m.
    EXPECT_EQ(s.kpis, (std::vector<KPI>{{"Success 7d", "79%", std::nullopt, Severity::warning},
                                        {"Retried OK", "1", std::nullopt, Severity::info},
                                        {"Median run", "1m", std::nullopt, Severity::info},
                                        {"Queue p90", "1m", std::nullopt, Severity::info},
                                        {"Run time 7d", "46m", std::nullopt, Severity::info}}));
}

TEST(CIHealth, NothingToMeasure) {
    const WatcherSnapshot s = build(CIData{});
    EXPECT_EQ(s.headline, "Healthy");
    EXPECT_TRUE(s.items.empty());
    EXPECT_EQ(kpiLabels(s.kpis),
              (std::vector<std::string>{"Success 7d", "Retried OK", "Median run", "Queue p90", "Run time 7d"}));
    // Without data, a rate, median or percentile has no value and shows an en dash, while the
    // count and the sum are true zeros.
    EXPECT_EQ(kpiValues(s.kpis), (std::vector<std::string>{"\u2013", "0", "\u2013", "\u2013", "0s"}));
    EXPECT_EQ(kpiSeverities(s.kpis), (std::vector<Severity>{Severity::good, Severity::info, Severity::info,
                                                            Severity::info, Severity::info}));
}

TEST(CIHealth, FailureRate) {
    // A finding needs at least five runs; 1 of 5 (20%) gives a notice and 3 of 6 (50%) a warning.
    // Startup failures and timeouts count as failures. A missing conclusion still adds to the
    // total, so one failure beside four of them is again 20%.
    const struct {
        const char* name;
        std::vector<std::optional<std::string>> conclusions;
        std::optional<Severity> severity;
    } cases[] = {
        {"OneInFive", {"failure", "success", "success", "success", "success"}, Severity::notice},
        {"FourRunsAreTooFew", {"failure", "failure", "failure", "failure"}, std::nullopt},
        {"HalfFails", {"failure", "startup_failure", "timed_out", "success", "success", "success"}, Severity::warning},
        {"NoConclusionCountsButNeverFails", {"failure", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
         Severity::notice},
        {"CancelledIsNoFailure", {"cancelled", "cancelled", "cancelled", "cancelled", "cancelled"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<WorkflowRun> runs;
        for (std::size_t i = 0; i < c.conclusions.size(); ++i) {
            runs.push_back(run("api", "CI", 1, hoursAgo(static_cast<double>(i) + 1), c.conclusions[i]));
        }
        // Outside the window, however it ended.
        runs.push_back(run("api", "CI", 1, secondsAgo(604800), std::string("failure")));
        const WatcherSnapshot s = build(withRuns(runs));
        const WatchItem* item = find(s.items, "failrate:api:CI");
        ASSERT_EQ(item != nullptr, c.severity.has_value()) << c.name;
        if (item) {
            EXPECT_EQ(item->severity, *c.severity) << c.name;
        }
    }
}

TEST(CIHealth, Flaky) {
    // Heads whose first attempt failed and whose second passed: each counts
    // once among the mixed heads and once among the passing re-runs.
    const struct {
        int heads;
        std::optional<Severity> severity;
    } cases[] = {{1, std::nullopt}, {2, Severity::notice}, {5, Severity::warning}};
    for (const auto& c : cases) {
        std::vector<WorkflowRun> runs;
        // Each head takes two hourly slots with the failure an hour before the pass, so even five
        // heads reach back only ten hours and stay inside the window.
        for (int i = 0; i < c.heads; ++i) {
            WorkflowRun failed = run("api", "CI", 1, hoursAgo(2 * i + 2), std::string("failure"));
            failed.headSHA = "head" + std::to_string(i);
            WorkflowRun passed = run("api", "CI", 1, hoursAgo(2 * i + 1));
            passed.headSHA = failed.headSHA;
            passed.attempt = 2;
            runs.push_back(failed);
            runs.push_back(passed);
        }
        const WatcherSnapshot s = build(withRuns(runs));
        // Looked up by id because the same runs can raise other findings too: with five heads, 5
        // of 10 runs failed.
        const WatchItem* item = find(s.items, "flaky:api:CI");
        ASSERT_EQ(item != nullptr, c.severity.has_value()) << c.heads;
        if (!item) continue;
        EXPECT_EQ(item->severity, *c.severity);
        EXPECT_EQ(item->title, "api" + dot + "CI is flaky");
        EXPECT_EQ(item->subtitle, std::to_string(c.heads) + " runs passed only on retry this week");
        // The chip is always a warning, even when the item itself is only a notice.
        EXPECT_EQ(item->chips, (std::vector<Chip>{{"Flaky", Severity::warning, "dice"}}));
    }
}

TEST(CIHealth, Slower) {
    // At least eight runs are needed. The newest ten at most, or half of a shorter list, are
    // compared with the older rest. 300 s against 100 s is a ratio of 3, hence +200% and a
    // warning; 200 against 150 is 1.33, just over the limit of 1.3, hence a notice; 125 against
    // 100 is 1.25 and stays silent. The recent median must also exceed 60 s, however large the
    // ratio.
    const struct {
        const char* name;
        std::vector<double> durations;  // newest first
        double ratio;
        std::optional<Severity> severity;
        std::string subtitle;
        std::string chip;
    } cases[] = {
        {"SevenAreTooFew", {300, 300, 300, 100, 100, 100, 100}, 1.3, std::nullopt, "", ""},
        {"EightCompareFourWithFour", {300, 300, 300, 300, 100, 100, 100, 100}, 1.3, Severity::warning,
         "1m \u2192 5m median", "+200%"},
        {"RecentMedianOfAMinuteIsNeverSlower", {60, 60, 60, 60, 1, 1, 1, 1}, 1.3, std::nullopt, "", ""},
        {"BelowTheRatio", {125, 125, 125, 125, 100, 100, 100, 100}, 1.3, std::nullopt, "", ""},
        {"NewestTenAgainstTheOlderFifteen",
         {200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 150, 150, 150, 150, 150, 150, 150, 150, 150, 150, 150,
          150, 150, 150, 150},
         1.3, Severity::notice, "2m \u2192 3m median", "+33%"},
        // A ratio below 1 must not call a workflow that got faster slower.
        {"FasterWithARatioBelowOne", {100, 100, 100, 100, 120, 120, 120, 120}, 0.8, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        std::vector<WorkflowRun> runs;
        for (std::size_t i = 0; i < c.durations.size(); ++i) {
            // Spread over two weeks: runs outside the window count here too.
            runs.push_back(timed(run("api", "CI", 1, hoursAgo(12.0 * static_cast<double>(i) + 1)), 5, c.durations[i]));
        }
        // The list is now oldest first, so the watcher has to order runs by time itself, and
        // runs.back() below is the newest run.
        std::reverse(runs.begin(), runs.end());  // the order of the data does not matter
        Rules rules;
        rules.durationRegressionRatio = c.ratio;
        const WatcherSnapshot s = build(withRuns(runs), rules);
        const WatchItem* item = find(s.items, "slower:api:CI");
        ASSERT_EQ(item != nullptr, c.severity.has_value()) << c.name;
        if (!item) continue;
        EXPECT_EQ(item->severity, *c.severity) << c.name;
        EXPECT_EQ(item->title, "api" + dot + "CI got slower");
        EXPECT_EQ(item->subtitle, c.subtitle) << c.name;
        // Here the chip stays at notice even when the item is a warning, the reverse of the flaky
        // chip.
        EXPECT_EQ(item->chips, (std::vector<Chip>{{c.chip, Severity::notice, "tortoise"}})) << c.name;
        EXPECT_EQ(item->url, runs.back().url);
    }
}

TEST(CIHealth, QueueNeedsFiveFirstAttemptsWithAStart) {
    // The limit is strict: with 5 minutes, 300 s passes and 301 s gives a notice, while 901 s,
    // just over three times the limit, gives a warning. In the last case 1e308 minutes times 60
    // exceeds the range of a double and becomes infinity, which no wait can exceed.
    const struct {
        const char* name;
        int firstAttempts;
        double wait;
        double minutes;
        std::optional<Severity> severity;
    } cases[] = {
        {"FourAreTooFew", 4, 3600, 5, std::nullopt},
        {"Notice", 5, 301, 5, Severity::notice},
        {"AtTheLimit", 5, 300, 5, std::nullopt},
        {"Warning", 5, 901, 5, Severity::warning},
        {"HugeThresholdNeverOverflows", 5, 1e9, 1e308, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<WorkflowRun> runs;
        for (int i = 0; i < c.firstAttempts; ++i) runs.push_back(timed(run("web", "D", 1, hoursAgo(i + 1)), c.wait, 10));
        // If this re-run or the unstarted run counted, the case with four first attempts would
        // reach five and report a queue. Its 5000 s wait would also distort the percentile.
        WorkflowRun rerun = timed(run("web", "D", 1, hoursAgo(1)), 5000, 10);
        rerun.attempt = 2;
        runs.push_back(rerun);
        runs.push_back(run("web", "D", 1, hoursAgo(1)));  // never started
        Rules rules;
        rules.queueWaitWarningMinutes = c.minutes;
        const WatcherSnapshot s = build(withRuns(runs), rules);
        const WatchItem* item = find(s.items, "queue:web");
        ASSERT_EQ(item != nullptr, c.severity.has_value()) << c.name;
        if (item) {
            EXPECT_EQ(item->severity, *c.severity) << c.name;
        }
        // The figure leaves out re-runs and runs without a start as well.
        EXPECT_EQ(s.kpis[3].value, Format::duration(c.wait)) << c.name;
        // The key figure has no minimum number of runs and no notice level: four waits of 3600 s
        // turn it to warning although there is no finding, and so do five of 301 s, where the item
        // is only a notice.
        EXPECT_EQ(s.kpis[3].severity, c.wait > c.minutes * 60 ? Severity::warning : Severity::info) << c.name;
    }
}

TEST(CIHealth, Runners) {
    // An unread runner list and an empty one both give no item. The subtitle keeps the order of
    // the data and stops after four names, while the id holds every offline name in sorted order,
    // so it does not change when the runners arrive in another order.
    const struct {
        const char* name;
        std::optional<std::vector<RunnerInfo>> runners;
        std::optional<std::string> title;
        std::string subtitle;
        std::string id = "runners:a,b,c,d,e,f";
    } cases[] = {
        {"NotRead", std::nullopt, std::nullopt, ""},
        {"None", std::vector<RunnerInfo>{}, std::nullopt, ""},
        {"AllOnline", std::vector<RunnerInfo>{{"a", true, false, {}}}, std::nullopt, ""},
        {"OneOffline", std::vector<RunnerInfo>{{"b", true, false, {}}, {"a", false, false, {}}},
         "1 self-hosted runner offline", "a", "runners:a"},
        {"TwoOffline", std::vector<RunnerInfo>{{"b", false, false, {}}, {"a", false, false, {}}},
         "2 self-hosted runners offline", "b, a", "runners:a,b"},
        {"SixOffline",
         std::vector<RunnerInfo>{{"f", false, false, {}},
                                 {"e", false, false, {}},
                                 {"d", false, false, {}},
                                 {"c", false, false, {}},
                                 {"b", false, false, {}},
                                 {"a", false, false, {}}},
         "6 self-hosted runners offline", "f, e, d, c"},
    };
    for (const auto& c : cases) {
        CIData data;
        data.runners = c.runners;
        const WatcherSnapshot s = build(data);
        // With no runs in the data, the runner item is the only one that can appear, so an empty
        // list means no finding.
        ASSERT_EQ(s.items.empty(), !c.title.has_value()) << c.name;
        if (!c.title) continue;
        EXPECT_EQ(s.items[0].id, c.id) << c.name;
        EXPECT_EQ(s.items[0].title, *c.title);
        EXPECT_EQ(s.items[0].subtitle, c.subtitle);
        EXPECT_EQ(s.headline, "1 issue");
    }
}

TEST(CIHealth, BilledMinutesReplaceTheRunTime) {
    const struct {
        double minutes;
        const char* value;
    } cases[] = {{12.9, "12"}, {0, "0"}};
    // Minutes are cut, not rounded: 12.9 shows as 12. A billed value of 0 is still a value and
    // replaces the run time as well.
    for (const auto& c : cases) {
        CIData data;
        data.billedMinutes = c.minutes;
        EXPECT_EQ(build(data).kpis.back(), (KPI{"Billed min", c.value, std::nullopt, Severity::info}));
    }
}

TEST(CIHealth, HealthyHeadlineCountsEveryRepositoryItCouldNotRead) {
    // A repository counts once however often it is named: {a, a} and {a, b} make two unreadable
    // ones, so 2 of 4 remain. When nothing readable is left, as with 2 checked and 2 unread, the
    // headline says so instead of claiming health.
    const struct {
        std::int64_t checked;
        std::vector<std::string> unreadable;  // refused or not found
        std::vector<std::string> unread;      // any failure
        const char* headline;
    } cases[] = {
        {4, {}, {}, "Healthy"},
        {10, {"x"}, {"x"}, "Healthy in 9 of 10 repos"},
        {0, {"x"}, {}, "Runs not visible"},
        // Rate limits and server failures count as well, not only refusals.
        {4, {}, {"a", "b"}, "Healthy in 2 of 4 repos"},
        {2, {}, {"a", "b"}, "Runs not visible"},
        {4, {"a", "a"}, {"a", "b"}, "Healthy in 2 of 4 repos"},
    };
    for (const auto& c : cases) {
        CIData data;
        data.checkedRepos = c.checked;
        data.unreadableRepos = c.unreadable;
        data.unreadRepos = c.unread;
        EXPECT_EQ(build(data).headline, c.headline) << c.checked;
    }
}

TEST(CIHealth, FindingsOfEqualSeverityKeepTheirOrder) {
    // One workflow that is failing, flaky and slower, all at notice, and a
    // repository whose jobs queue; CI time items close the list.
    std::vector<WorkflowRun> runs;
    // Waits of 400 s lie between the 300 s limit and the warning level. The newest five runs take
    // 100 s against 70 s before, a ratio of 1.43.
    for (int i = 0; i < 10; ++i) {
        WorkflowRun r = timed(run("api", "CI", 1, hoursAgo(i + 1)), 400, i < 5 ? 100 : 70);
        // Neighbours share a head, so runs 1 and 3 fail on h0 and h1, where the newer runs 0 and 2
        // pass. That makes two mixed heads, enough for a flaky notice without any re-run, and 2
        // failures in 10 runs, the 20% of a notice.
        r.headSHA = "h" + std::to_string(i / 2);
        if (i == 1 || i == 3) r.conclusion = "failure";
        runs.push_back(r);
    }
    const WatcherSnapshot s = build(withRuns(runs));
    // Since the first four are all notices, severity cannot order them; the sort must keep the
    // order in which the findings were added.
    EXPECT_EQ(ids(s.items),
              (std::vector<std::string>{"failrate:api:CI", "flaky:api:CI", "slower:api:CI", "queue:api",
                                        "time:api:CI"}));
    EXPECT_EQ(s.headline, "4 issues");
}

}  // namespace ci_health_watcher_tests
}  // namespace ovellin
