/*
 * Turns an organization's workflow runs, runner list and billed minutes into the CI health card.
 * build() keeps the completed, unskipped runs and groups them by workflow. Each group adds its
 * problem items and reports its run time, and queue waits are judged per repository. Problems are
 * sorted and counted before the run-time items are appended, and the headline and key figures
 * complete the snapshot. Groups and run lists hold raw pointers into the caller's CIData, so its
 * runs must stay in place until build() returns.
 */
#include "OvellinCore/Watchers/CIHealthWatcher.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/Model/Durations.h"
#include "OvellinCore/Model/Format.h"
#include "OvellinCore/Model/Stats.h"
#include "OvellinCore/Watchers/ItemOrder.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::CIHealthWatcher {

namespace {

// Seconds back from `now`. A run counts when it was created strictly after that moment; only the
// slowdown check also looks at older runs.
constexpr double kWindow = Durations::week;
// Caps the names in the subtitle only; the title's count and the item id cover every offline
// runner.
constexpr std::size_t kOfflineRunnersNamed = 4;
// Below this many runs a single failure would weigh too much: 1 of 3 is already 33%.
constexpr std::size_t kFailureRateMinRuns = 5;
// Inclusive bound: 1 failure in 5 runs is exactly 0.2 and gives a notice.
constexpr double kFailureNotice = 0.2;
constexpr double kFailureWarning = 0.5;
constexpr std::size_t kFlakyNotice = 2;
constexpr std::size_t kFlakyWarning = 5;
// With 8 durations the comparison still has 4 values on each side of the split.
constexpr std::size_t kSlowerMinDurations = 8;
constexpr std::size_t kSlowerMaxRecent = 10;
constexpr double kSlowerMinSeconds = 60;
constexpr std::size_t kQueueMinWaits = 5;
// Used both for the per-repository queue items and for the "Queue p90" key figure.
constexpr double kQueuePercentile = 0.9;
constexpr std::size_t kTimeItems = 3;
// Exclusive bound: 4 successes in 5 runs is 0.8 and still counts as good.
constexpr double kSuccessWarningBelow = 0.8;
constexpr std::int64_t kRetriedNotice = 6;
constexpr std::string_view kCISeparator = " \u00B7 ";
// Stands in for a figure that has no data, so that an empty week does not read as zero.
constexpr std::string_view kNoValue = "\u2013";

// Runs of one workflow share a key; the NUL keeps repository and workflow apart.
std::string workflowKey(const WorkflowRun& run) {
    // A positive workflow id wins over the name, so runs from before and after a rename stay in
    // one group. Runs without such an id are grouped by name.
    std::string key = run.repo;
    key += '\0';
    if (run.workflowID > 0) return key + "#" + Number::integer(run.workflowID);
    return key + run.name;
}

// The pointers refer to runs owned by the caller's data. `newest` is null only while
// workflowGroups is building the group; each group is created together with its first run, so
// later code dereferences it unchecked.
struct Group {
    std::string key;
    std::vector<const WorkflowRun*> runs;  // counted runs, in the order of the data
    const WorkflowRun* newest = nullptr;
    std::string label;                     // the workflow name, with its id when another workflow shares it
};

// A workflow's total within the window. `name` is what the card shows, while `label` goes into the
// item id, where two workflows of the same name must differ.
struct RunTime {
    std::string repo;
    std::string name;
    std::string label;
    double seconds = 0;
};

// Fills the fields shared by the workflow and queue problems. It leaves `since` and `metric` at
// their defaults; the runner and run-time items are built separately because each needs one of
// them.
WatchItem problemItem(std::string id, Severity severity, std::string title, std::string subtitle,
                      const std::string& repo, std::optional<URL> url, Chip chip) {
    WatchItem item;
    item.id = std::move(id);
    item.severity = severity;
    item.title = std::move(title);
    item.subtitle = std::move(subtitle);
    item.repo = repo;
    item.url = std::move(url);
    item.chips = {std::move(chip)};
    return item;
}

// Gives one item for all offline runners together. An absent runner list and a list with every
// runner online both give no item.
std::optional<WatchItem> runnerItem(const std::optional<std::vector<RunnerInfo>>& runners, const std::string& org,
                                    Date now, const GitHubHosts& hosts) {
    if (!runners) return std::nullopt;
    std::vector<std::string> offline;
    for (const RunnerInfo& runner : *runners) {
        if (!runner.online) offline.push_back(runner.name);
    }
    if (offline.empty()) return std::nullopt;
    // The id is built from sorted names, so it stays the same when the runners arrive in another
    // order. Offline runners "c" and "a" give the id "runners:a,c", while the subtitle keeps the
    // data order, "c, a".
    std::vector<std::string> sorted = offline;
    std::sort(sorted.begin(), sorted.end());
    // The min keeps the end iterator inside the vector when fewer than four runners are offline.
    std::vector<std::string> named(offline.begin(),
                                   offline.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(offline.size(), kOfflineRunnersNamed)));
    WatchItem item;
    item.id = "runners:" + Unicode::joined(sorted, ",");
    item.severity = Severity::critical;
    const auto count = static_cast<long long>(offline.size());
    item.title = L10n::plural(count, "%lld self-hosted runner offline", "%lld self-hosted runners offline",
                              "Item title: number of offline self-hosted GitHub Actions runners", {count});
    item.subtitle = Unicode::joined(named, ", ");
    item.url = hosts.page("/organizations/" + org + "/settings/actions/runners");
    // The time of this build, not the moment a runner went offline.
    item.since = now;
    item.chips = {Chip{L10n::text("Runners", "Chip: about self-hosted CI runners"), Severity::critical,
                       std::string("server.rack")}};
    return item;
}

// Completed runs that were not skipped, in the order of the data.
std::vector<const WorkflowRun*> countedRuns(const WorkflowRuns& runs) {
    // Stores pointers into `runs` instead of copies, so the container must not be changed or
    // destroyed while the result is in use.
    std::vector<const WorkflowRun*> counted;
    for (const WorkflowRun& run : runs) {
        if (run.isCompleted() && !run.isSkipped()) counted.push_back(&run);
    }
    return counted;
}

// Workflow groups in the order their first run appears.
std::vector<Group> workflowGroups(const std::vector<const WorkflowRun*>& counted) {
    // Works in passes: the first collects the runs of each key, the second finds each group's
    // newest run and records which keys share a name, and the last sets the labels.
    std::vector<Group> groups;
    std::map<std::string, std::size_t> groupIndex;
    for (const WorkflowRun* run : counted) {
        const std::string key = workflowKey(*run);
        // groups.size() is the index the new group is about to get; for a known key try_emplace
        // leaves the stored index alone. Indices are kept because pointers into `groups` would
        // dangle when the vector grows.
        auto [it, inserted] = groupIndex.try_emplace(key, groups.size());
        if (inserted) groups.push_back(Group{key, {}, nullptr, {}});
        groups[it->second].runs.push_back(run);
    }
    // Maps repository and current workflow name to the distinct group keys that use them. Two or
    // more keys mean that the name alone is ambiguous.
    std::map<std::string, std::set<std::string>> keysByName;
    for (Group& group : groups) {
        for (const WorkflowRun* run : group.runs) {
            // The strict comparison keeps the run that comes first in the data when creation times
            // are equal.
            if (!group.newest || run->createdAt > group.newest->createdAt) group.newest = run;
        }
        keysByName[group.newest->repo + '\0' + group.newest->name].insert(group.key);
    }
    // Needs its own loop, since the key sets are complete only after every group has been seen.
    for (Group& group : groups) {
        const WorkflowRun& newest = *group.newest;
        group.label = newest.name;
        // Two workflows named "Build" with ids 11 and 12 become "Build:11" and "Build:12". A group
        // whose newest run has no positive id keeps the plain name.
        if (keysByName[newest.repo + '\0' + newest.name].size() >= 2 && newest.workflowID > 0) {
            group.label += ":" + Number::integer(newest.workflowID);
        }
    }
    return groups;
}

// Failure rate.
std::optional<WatchItem> failureRateItem(const WorkflowRun& newest, const std::vector<const WorkflowRun*>& window,
                                         const std::string& suffix) {
    const std::string& repo = newest.repo;
    // Counts every run in the window, including completed ones that neither failed nor succeeded;
    // they lower the rate.
    const std::size_t n = window.size();
    const auto f = static_cast<std::size_t>(
        std::count_if(window.begin(), window.end(), [](const WorkflowRun* run) { return run->isFailure(); }));
    // This also rules out a division by zero for a workflow with no runs in the window.
    if (n < kFailureRateMinRuns) return std::nullopt;
    const double rate = static_cast<double>(f) / static_cast<double>(n);
    if (!(rate >= kFailureNotice)) return std::nullopt;
    // 1 failure in 5 runs gives a notice, and 3 in 6 gives 0.5 and a warning. The chip keeps
    // warning severity in both cases.
    return problemItem("failrate:" + suffix, rate >= kFailureWarning ? Severity::warning : Severity::notice,
                       L10n::format("%@ · %@ fails %@ of runs",
                                    "Item title: repo, workflow name, then failure rate as a percentage",
                                    {repo, newest.name, Format::percent(rate)}),
                       L10n::format("%lld of %lld runs in 7 days",
                                    "Item subtitle: failed runs out of all runs of the workflow in 7 days",
                                    {static_cast<long long>(f), static_cast<long long>(n)}),
                       repo, newest.url,
                       Chip{L10n::text("Unreliable", "Chip: a CI workflow that fails often"), Severity::warning,
                            std::string("chart.line.downtrend.xyaxis")});
}

// Flaky: heads that both failed and passed, and re-runs that passed.
std::optional<WatchItem> flakyItem(const WorkflowRun& newest, const std::vector<const WorkflowRun*>& window,
                                   const std::string& suffix) {
    // Several runs of this workflow on the same commit are folded into one entry, whatever their
    // order: a pass followed by a failure counts as mixed too.
    std::map<std::string, std::pair<bool, bool>> heads;  // head -> (failed, succeeded)
    std::size_t passedOnRetry = 0;
    for (const WorkflowRun* run : window) {
        auto& [failed, succeeded] = heads[run->headSHA];
        failed = failed || run->isFailure();
        succeeded = succeeded || run->isSuccess();
        // Catches re-runs whose earlier failed attempt does not appear as a run of its own.
        if (run->attempt >= 2 && run->isSuccess()) ++passedOnRetry;
    }
    const auto mixedHeads = static_cast<std::size_t>(
        std::count_if(heads.begin(), heads.end(), [](const auto& h) { return h.second.first && h.second.second; }));
    // The larger count is taken instead of the sum, because one retry can show up in both. With 3
    // mixed heads and 2 passed retries k is 3, a notice; from 5 on it is a warning.
    const std::size_t k = std::max(mixedHeads, passedOnRetry);
    if (k < kFlakyNotice) return std::nullopt;
    return problemItem("flaky:" + suffix, k >= kFlakyWarning ? Severity::warning : Severity::notice,
                       L10n::format("%@ · %@ is flaky", "Item title: repo, then workflow name",
                                    {newest.repo, newest.name}),
                       L10n::format("%lld runs passed only on retry this week",
                                    "Item subtitle: number of CI runs that failed first and passed when retried",
                                    {static_cast<long long>(k)}),
                       newest.repo, newest.url,
                       Chip{L10n::text("Flaky", "Chip: a CI workflow that passes or fails at random"),
                            Severity::warning, std::string("dice")});
}

// Slower: the median of the newest successful runs against the older ones.
std::optional<WatchItem> slowerItem(const Group& group, const Rules& rules, const std::string& suffix) {
    const WorkflowRun& newest = *group.newest;
    std::vector<const WorkflowRun*> successes;
    // Reads all counted runs of the group, not just the window, so that there is an older baseline
    // to compare with.
    for (const WorkflowRun* run : group.runs) {
        if (run->isSuccess()) successes.push_back(run);
    }
    // The split below takes its recent part from the front, so the newest runs must come first.
    std::stable_sort(successes.begin(), successes.end(),
                     [](const WorkflowRun* a, const WorkflowRun* b) { return a->createdAt > b->createdAt; });
    std::vector<double> durations;
    // Runs without a known duration are dropped here, so the minimum and the split count only
    // usable values.
    for (const WorkflowRun* run : successes) {
        if (auto duration = run->duration()) durations.push_back(*duration);
    }
    if (durations.size() < kSlowerMinDurations) return std::nullopt;
    // 9 durations split into 4 recent and 5 older; 30 split into 10 and 20, because the recent
    // part is capped.
    const std::size_t r = std::min(durations.size() / 2, kSlowerMaxRecent);
    const auto split = durations.begin() + static_cast<std::ptrdiff_t>(r);
    // Both medians are dereferenced unchecked. That relies on the minimum above, which leaves at
    // least 4 values on each side.
    const double recent = *Stats::median({durations.begin(), split});
    const double older = *Stats::median({split, durations.end()});
    // A ratio below 1 must not flag a workflow that got faster.
    if (!(recent > kSlowerMinSeconds && recent > rules.durationRegressionRatio * older && recent > older)) {
        return std::nullopt;
    }
    // With a ratio rule of 1.5, an older median of 240 s and a recent one of 540 s pass the test.
    // 540 is more than twice 240, so it is a warning, and the chip shows the increase, 540 / 240 -
    // 1 = 1.25, as a percentage.
    return problemItem(
        "slower:" + suffix, recent > 2 * older ? Severity::warning : Severity::notice,
        L10n::format("%@ · %@ got slower", "Item title: repo, then workflow name", {newest.repo, newest.name}),
        L10n::format("%@ → %@ median", "Item subtitle: median run time before → now, as compact durations such as 6m",
                     {Format::duration(older), Format::duration(recent)}),
        newest.repo, newest.url,
        Chip{"+" + Format::percent(recent / older - 1), Severity::notice, std::string("tortoise")});
}

// One workflow's problems, added to `items`, and its run time in the window.
RunTime groupProblems(const Group& group, const Rules& rules, Date windowStart, std::vector<WatchItem>& items) {
    const WorkflowRun& newest = *group.newest;
    // Built from the label, not the plain name, so that same-named workflows of one repository get
    // different item ids.
    const std::string suffix = newest.repo + ":" + group.label;

    // May be empty when the workflow last ran before the window. The first two checks then find
    // nothing and the run time stays 0, but the slowdown check can still report.
    std::vector<const WorkflowRun*> window;
    for (const WorkflowRun* run : group.runs) {
        if (run->createdAt > windowStart) window.push_back(run);
    }

    RunTime runTime{newest.repo, newest.name, group.label, 0};
    for (const WorkflowRun* run : window) {
        // Runs of every outcome add to the total; those without a known duration add nothing.
        if (auto duration = run->duration()) runTime.seconds += *duration;
    }

    if (auto item = failureRateItem(newest, window, suffix)) items.push_back(std::move(*item));
    if (auto item = flakyItem(newest, window, suffix)) items.push_back(std::move(*item));
    // Takes the whole group where the other two checks take the window, because it compares
    // against older runs.
    if (auto item = slowerItem(group, rules, suffix)) items.push_back(std::move(*item));
    return runTime;
}

// Queue waits of the counted runs in the window: all of them, and per
// repository in order of appearance.
struct QueueWaits {
    // `byRepo` is a vector of pairs instead of a map so that queue items are created in the order
    // of the data.
    std::vector<double> all;
    std::vector<std::pair<std::string, std::vector<double>>> byRepo;
};

QueueWaits queueWaits(const std::vector<const WorkflowRun*>& recent) {
    QueueWaits waits;
    std::map<std::string, std::size_t> repoIndex;
    for (const WorkflowRun* run : recent) {
        // A repository gets its entry even when none of its runs has a known wait. Its list then
        // stays empty and addQueueItems skips it.
        auto [it, inserted] = repoIndex.try_emplace(run->repo, waits.byRepo.size());
        if (inserted) waits.byRepo.emplace_back(run->repo, std::vector<double>{});
        if (auto wait = run->queueWait()) {
            waits.all.push_back(*wait);
            waits.byRepo[it->second].second.push_back(*wait);
        }
    }
    return waits;
}

// Both limits are in seconds and exclusive: a wait exactly at noticeWait adds no item.
void addQueueItems(std::vector<WatchItem>& items, const QueueWaits& waits, double noticeWait, double warningWait) {
    for (const auto& [repo, repoWaits] : waits.byRepo) {
        // Also guarantees a non-empty list for the percentile, which is dereferenced unchecked on
        // the next line. Only runs with a known wait count towards the minimum and the number in
        // the subtitle.
        if (repoWaits.size() < kQueueMinWaits) continue;
        const double p = *Stats::percentile(repoWaits, kQueuePercentile);
        if (!(p > noticeWait)) continue;
        items.push_back(problemItem(
            "queue:" + repo, p > warningWait ? Severity::warning : Severity::notice,
            L10n::format("%@: jobs wait %@ for a runner",
                         "Item title: repo, then how long CI jobs wait to start, as a compact duration such as 7m",
                         {repo, Format::duration(p)}),
            L10n::format("90th percentile queue time over %lld runs",
                         "Item subtitle: the wait is the 90th percentile over this many runs",
                         {static_cast<long long>(repoWaits.size())}),
            repo, std::nullopt,
            Chip{L10n::text("Queue", "Chip: CI jobs wait in a queue for a runner"), Severity::notice,
                 std::string("clock.badge.exclamationmark")}));
    }
}

// The workflows that use the most CI time.
void addRunTimeItems(std::vector<WatchItem>& items, std::vector<RunTime> runTimes) {
    // The list is taken by value so it can be sorted here. Workflows with equal totals keep their
    // group order.
    std::stable_sort(runTimes.begin(), runTimes.end(),
                     [](const RunTime& a, const RunTime& b) { return a.seconds > b.seconds; });
    for (std::size_t i = 0; i < runTimes.size() && i < kTimeItems; ++i) {
        const RunTime& entry = runTimes[i];
        // Workflows without measured time are left out even if a place is free: totals of 300, 0
        // and 0 seconds give a single item.
        if (!(entry.seconds > 0)) continue;
        WatchItem item;
        // The id uses the label, while the title below shows the plain name, so two same-named
        // workflows look alike but stay distinct items.
        item.id = "time:" + entry.repo + ":" + entry.label;
        item.severity = Severity::info;
        item.title = Unicode::joined({entry.repo, entry.name}, kCISeparator);
        item.subtitle = L10n::format(
            "%@ of run time in 7 days",
            "Item subtitle: total CI run time of the workflow, as a compact duration such as 11h",
            {Format::duration(entry.seconds)});
        item.repo = entry.repo;
        item.chips = {Chip{L10n::text("Top CI time", "Chip: one of the workflows using the most CI time"),
                           Severity::info, std::string("stopwatch")}};
        item.metric = Format::duration(entry.seconds);
        items.push_back(std::move(item));
    }
}

// Key figures over the counted runs of the window.
std::vector<KPI> keyFigures(const std::vector<const WorkflowRun*>& recent, const std::optional<double>& queueFigure,
                            double noticeWait, const std::optional<double>& billedMinutes) {
    // Always returns five figures in a fixed order; only the last one changes its meaning,
    // depending on whether billed minutes are known.
    std::int64_t successes = 0;
    std::int64_t retriedOK = 0;
    std::vector<double> successDurations;
    double runTimeTotal = 0;
    for (const WorkflowRun* run : recent) {
        const auto duration = run->duration();
        if (run->isSuccess()) {
            ++successes;
            if (run->attempt >= 2) ++retriedOK;
            // The median covers successful runs only, since a run that fails early would pull it
            // down. The total below includes runs of every outcome.
            if (duration) successDurations.push_back(*duration);
        }
        if (duration) runTimeTotal += *duration;
    }
    std::vector<KPI> kpis;
    {
        const std::string label = L10n::text(
            "Success 7d", "KPI label on the CI health card: share of successful runs in the last 7 days");
        // With no runs the share would be 0 / 0, so a dash with good severity is shown instead.
        if (recent.empty()) {
            kpis.push_back(KPI{label, std::string(kNoValue), std::nullopt, Severity::good});
        } else {
            // The divisor is all recent runs, so one that neither failed nor succeeded lowers the
            // share: 7 successes in 9 runs is about 0.78, a warning.
            const double share = static_cast<double>(successes) / static_cast<double>(recent.size());
            kpis.push_back(KPI{label, Format::percent(share), std::nullopt,
                               share < kSuccessWarningBelow ? Severity::warning : Severity::good});
        }
    }
    kpis.push_back(KPI{L10n::text("Retried OK", "KPI label on the CI health card: runs that passed only after a retry"),
                       Number::integer(retriedOK), std::nullopt,
                       retriedOK >= kRetriedNotice ? Severity::notice : Severity::info});
    const std::optional<double> medianRun = Stats::median(successDurations);
    kpis.push_back(KPI{L10n::text("Median run", "KPI label on the CI health card: median duration of a successful run"),
                       medianRun ? Format::duration(*medianRun) : std::string(kNoValue), std::nullopt, Severity::info});
    // This percentile spans all repositories and has no minimum number of waits, so it can show a
    // warning although no repository has a queue item. A missing figure counts as 0 and never
    // warns.
    kpis.push_back(KPI{L10n::text("Queue p90", "KPI label on the CI health card: 90th percentile wait for a runner"),
                       queueFigure ? Format::duration(*queueFigure) : std::string(kNoValue), std::nullopt,
                       queueFigure.value_or(0) > noticeWait ? Severity::warning : Severity::info});
    if (billedMinutes) {
        kpis.push_back(
            KPI{L10n::text("Billed min", "KPI label on the CI health card: billed GitHub Actions minutes; keep short"),
                Number::integer(Number::clampToInt64(*billedMinutes)), std::nullopt, Severity::info});
    } else {
        // Stands in for the billed minutes when these are not available.
        kpis.push_back(KPI{L10n::text("Run time 7d", "KPI label on the CI health card: total CI run time in the last 7 days"),
                           Format::duration(runTimeTotal), std::nullopt, Severity::info});
    }
    return kpis;
}

std::string headline(long long problems, const CIData& data) {
    // Found problems take precedence; unread repositories affect the wording only when there are
    // none.
    if (problems > 0) {
        return L10n::plural(problems, "%lld issue", "%lld issues",
                            "Headline of the CI health card: number of CI problems found", {problems});
    }
    // Every repository whose runs could not be read for any reason, so
    // the card never calls CI healthy over runs it did not see.
    std::set<std::string> unread(data.unreadableRepos.begin(), data.unreadableRepos.end());
    // The set counts a repository once even if both lists name it.
    unread.insert(data.unreadRepos.begin(), data.unreadRepos.end());
    const auto u = static_cast<std::int64_t>(unread.size());
    const std::int64_t c = data.checkedRepos;
    if (u == 0) return L10n::text("Healthy", "Headline of the CI health card when there are no problems");
    // With 10 checked repositories and 3 unread the text says 7 of 10. When the unread ones equal
    // or outnumber the checked ones, the last text is used.
    if (c - u > 0) {
        return L10n::format(
            "Healthy in %lld of %lld repos",
            "Headline of the CI health card when no problems were found but some repositories' runs could not "
            "be read: readable repos of all checked repos",
            {static_cast<long long>(c - u), static_cast<long long>(c)});
    }
    return L10n::text("Runs not visible",
                      "Headline of the CI health card when GitHub refused to list Actions runs for every repository");
}

}  // namespace

WatcherSnapshot build(const CIData& data, const std::string& org, const Rules& rules, Date now,
                      const GitHubHosts& hosts) {
    const Date windowStart = addingSeconds(now, -kWindow);
    const std::vector<const WorkflowRun*> counted = countedRuns(data.runs);

    std::vector<WatchItem> items;
    if (auto runners = runnerItem(data.runners, org, now, hosts)) items.push_back(std::move(*runners));

    // Per workflow: failure rate, flakiness and slowdown, and its run time.
    std::vector<RunTime> runTimes;
    // Each call appends the group's problems to `items` and returns its run time, which is held
    // back until the problems are sorted.
    for (const Group& group : workflowGroups(counted)) {
        runTimes.push_back(groupProblems(group, rules, windowStart, items));
    }

    // Queue waits of the counted runs in the window.
    std::vector<const WorkflowRun*> recent;
    // Uses the same strict bound as groupProblems, so the key figures and the workflow items count
    // the same runs.
    for (const WorkflowRun* run : counted) {
        if (run->createdAt > windowStart) recent.push_back(run);
    }
    const QueueWaits waits = queueWaits(recent);
    // The rule is in minutes and the waits are in seconds. A rule of 5 gives a notice above 300 s
    // and a warning above three times that, 900 s.
    const double noticeWait = rules.queueWaitWarningMinutes * 60;
    const double warningWait = rules.queueWaitWarningMinutes * 180;
    addQueueItems(items, waits, noticeWait, warningWait);

    // Must come before addRunTimeItems, so that the run-time items stay at the end of the card in
    // descending order of time.
    ItemOrder::sortByAge(items, now);
    // Counts what the headline reports: notices and anything more severe.
    const auto problems = static_cast<long long>(
        std::count_if(items.begin(), items.end(), [](const WatchItem& i) { return i.severity >= Severity::notice; }));
    addRunTimeItems(items, std::move(runTimes));

    WatcherSnapshot snapshot;
    snapshot.kind = WatcherKind::ciHealth;
    snapshot.org = org;
    snapshot.generatedAt = now;
    snapshot.headline = headline(problems, data);
    snapshot.items = std::move(items);
    // The percentile is taken over the waits of all repositories together; when it has no value,
    // the figure shows a dash.
    snapshot.kpis = keyFigures(recent, Stats::percentile(waits.all, kQueuePercentile), noticeWait, data.billedMinutes);
    snapshot.notes = data.notes;
    return snapshot;
}

}  // namespace ovellin::CIHealthWatcher
