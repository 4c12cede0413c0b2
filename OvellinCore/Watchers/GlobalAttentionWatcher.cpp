/*
 * Collects what needs attention in an organization into one card: trouble at GitHub Actions,
 * failing CI, force pushes and deletions on main branches, pushes without a pull request and
 * merges that broke a rule or fixed production. `build` creates one `Builder`, calls its checks in
 * a fixed order and takes the snapshot from `finish`. The checks append to one list of items, and
 * some also raise counters or fill sets of repositories that become the key figures.
 * `mainlineStreaks` has to run before `organizationWide`, which reads the sets it fills, and
 * `finish` comes last because it moves the items out.
 */
#include "OvellinCore/Watchers/GlobalAttentionWatcher.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "OvellinCore/Coding/ISODate.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/Model/CIFailure.h"
#include "OvellinCore/Model/CIFailureClassifier.h"
#include "OvellinCore/Model/Durations.h"
#include "OvellinCore/Model/Format.h"
#include "OvellinCore/Watchers/ItemOrder.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::GlobalAttentionWatcher {

namespace {

// Window for branch activity and merges. The translator notes and one label of the key figures
// name 7 days as well, so they have to change with it.
constexpr double kWeek = Durations::week;
// Older events lose one level of urgency in the checks that ask `isAged`; a deleted main branch
// stays critical for the whole week.
constexpr double kAgeing = Durations::hours(48);
// The title of the burst item spells out 6 hours and has to change together with this value.
constexpr double kBurstWindow = Durations::hours(6);
// Serves both organization-wide signals: the least number of red repositories and the least number
// of repositories with a recent failure.
constexpr std::size_t kOrgWideRepos = 3;
constexpr double kOrgRedShare = 0.5;
constexpr std::size_t kShaShown = 7;
constexpr std::size_t kWorkflowNamesShown = 2;

// One level less urgent: critical becomes warning, warning notice.
Severity lowered(Severity severity) {
    // When there is no level below, the result falls back to info.
    return Severities::fromRaw(Severities::rawValue(severity) - 1).value_or(Severity::info);
}

bool isAged(Date reference, Date now) { return timeInterval(now, reference) > kAgeing; }
// An event exactly 7 days old is out. A date after `now` gives a negative interval and counts as
// inside, so a clock that runs slightly ahead does not hide an event.
bool inWeek(Date date, Date now) { return timeInterval(now, date) < kWeek; }

// A page on GitHub's web host. Every part that comes from GitHub (logins,
// repository and branch names, SHAs) is percent-encoded, so a "#", "?" or
// "&" in a branch name can never cut the address or add to its query.
std::optional<URL> repoPage(const GitHubHosts& hosts, const std::string& org, const std::string& repo,
                            const std::string& rest) {
    // `rest` is appended as it is, because it carries the slashes and the query of the address;
    // callers encode the names they put into it.
    return hosts.page("/" + URL::percentEncode(org) + "/" + URL::percentEncode(repo) + rest);
}

std::string shortSHA(const std::string& sha) { return Unicode::prefixCharacters(sha, kShaShown); }

// The merger of a merged pull request.
const std::string& merger(const PullRequest& pr) { return pr.mergedBy ? *pr.mergedBy : pr.author; }

// Keeps references to the arguments of `build`, so it must not outlive that call. The checks share
// its items, counters and sets, and one instance yields one snapshot.
class Builder {
public:
    Builder(const OrgActivity& activity, const std::optional<ServiceStatus>& service, const Rules& rules, Date now,
            const GitHubHosts& hosts)
        : activity_(activity), repos_(activity), service_(service), rules_(rules), now_(now), hosts_(hosts) {}

    // A repository missing from the index is judged by the branch name alone, so its production
    // branches still count while its default branch cannot be known.
    bool isMainline(const std::string& repo, const std::string& branch) const {
        const RepoInfo* info = repos_.find(repo);
        if (info && info->defaultBranch == branch) return true;
        return rules_.isProduction(branch);
    }

    void serviceStatus() {
        // An unknown status lists nothing, just like an operational one. `organizationWide` does
        // tell the two apart.
        if (!service_ || service_->isOperational()) return;
        std::string shown = service_->actions;
        // Changes only the text on display, for example "partial_outage" to "partial outage"; the
        // id keeps the raw value.
        std::replace(shown.begin(), shown.end(), '_', ' ');
        WatchItem item;
        item.id = "ghstatus:" + service_->actions;
        item.severity = service_->actionsState() == ServiceStatus::State::majorOutage ? Severity::critical
                                                                                      : Severity::warning;
        item.title = L10n::format("GitHub Actions: %@",
                                  "Item title: GitHub Actions status as reported by GitHub's status page; the value "
                                  "is GitHub's English status, such as partial outage",
                                  {shown});
        item.subtitle = L10n::text("Failures may not be yours",
                                   "Item subtitle during a GitHub Actions outage: CI failures may be caused by GitHub");
        item.url = ServiceStatus::homePage();
        // The item describes a present state, not an event with a time of its own, so it is dated
        // `now`.
        item.since = now_;
        item.chips.push_back(Chip{std::string(ServiceStatus::host()), Severity::warning, "cloud.bolt"});
        items_.push_back(std::move(item));
    }

    void mainlineStreaks(const WorkflowRuns& runs) {
        // Streams in the order their first run appears.
        std::vector<std::pair<std::string, std::vector<const WorkflowRun*>>> streams;
        // Maps a stream's key to its position in `streams`, which stays valid while that vector
        // grows. Iterating the map instead would give the streams in key order.
        std::map<std::string, std::size_t> index;
        for (const WorkflowRun& run : runs) {
            // One stream per repository, branch and workflow, so a passing workflow cannot end the
            // failing streak of another one on the same branch.
            const std::string key = run.repo + ":" + run.headBranch + ":" + workflowKey(run);
            auto [position, inserted] = index.emplace(key, streams.size());
            if (inserted) streams.emplace_back(key, std::vector<const WorkflowRun*>{});
            streams[position->second].second.push_back(&run);
        }

        for (auto& [key, members] : streams) {
            std::vector<const WorkflowRun*> decided;
            for (const WorkflowRun* run : members) {
                // Runs that are unfinished, skipped or cancelled say nothing about the code, so
                // they neither extend nor end a streak. Newest first, failure, cancelled, failure,
                // success is a streak of 2.
                if (!run->isCompleted() || run->isSkipped() || run->isCancelled()) continue;
                decided.push_back(run);
            }
            if (decided.empty()) continue;
            // Newest first, which the count of leading failures below depends on. Runs created at
            // the same moment keep their order from the list.
            std::stable_sort(decided.begin(), decided.end(),
                             [](const WorkflowRun* a, const WorkflowRun* b) { return a->createdAt > b->createdAt; });
            const WorkflowRun& latest = *decided.front();
            // Recorded before the streak is looked at, so repositories with passing CI are
            // included. This set is the total against which `organizationWide` measures the red
            // ones.
            mainlineRepos_.insert(latest.repo);

            // Counts the failures from the newest run back to the first one that did not fail; a
            // stream whose latest decided run passed ends with 0 and gets no item.
            std::size_t n = 0;
            while (n < decided.size() && decided[n]->isFailure()) ++n;
            if (n == 0) continue;
            // The oldest failure of the streak, since the list runs from new to old. When every
            // decided run failed, this is just the oldest one delivered.
            const Date start = decided[n - 1]->createdAt;
            // With a threshold of 3, one or two failures give a warning titled "CI failed", three
            // give a critical "CI red". Only the latter makes the repository count as red.
            const bool red = static_cast<std::int64_t>(n) >= rules_.redCIThreshold;
            if (red) redRepos_.insert(latest.repo);

            // Sets, because a streak may hold several names for one workflow ID and several
            // conclusions: duplicates vanish and the order on the card is the sorted one, whatever
            // the order of the runs.
            std::set<std::string> names;
            std::set<std::string> conclusions;
            for (std::size_t i = 0; i < n; ++i) {
                names.insert(decided[i]->name);
                // Relies on a failed run having a conclusion, as it is read without a check.
                conclusions.insert(*decided[i]->conclusion);
            }
            std::vector<std::string> shownNames;
            for (const std::string& name : names) {
                if (shownNames.size() == kWorkflowNamesShown) break;
                shownNames.push_back(name);
            }

            WatchItem item;
            // Contains the start of the streak, so another failure in the same streak keeps the
            // id, while a new streak after a passing run gets a new one.
            item.id = "red:" + latest.repo + ":" + latest.headBranch + ":" + workflowKey(latest) + ":" +
                      streakStartText(start);
            item.severity = red ? Severity::critical : Severity::warning;
            // Goes by the latest failure, not the start: a streak of ten days with a failure this
            // morning keeps its level, one without a run for 48 hours drops from critical to
            // warning or from warning to notice. The repository stays in `redRepos_` either way.
            if (isAged(latest.createdAt, now_)) item.severity = lowered(item.severity);
            item.title = red ? L10n::format("%@: CI red on %@",
                                            "Item title: CI keeps failing on this repo's main or production branch "
                                            "(repo: branch)",
                                            {latest.repo, latest.headBranch})
                             : L10n::format("%@: CI failed on %@",
                                            "Item title: the latest CI run failed on this repo's main or production "
                                            "branch (repo: branch)",
                                            {latest.repo, latest.headBranch});
            item.subtitle = L10n::plural(static_cast<long long>(n), "%lld failed run since %@ ago \u00B7 %@",
                                         "%lld failed runs since %@ ago \u00B7 %@",
                                         "Item subtitle: number of failed CI runs in a row, for how long (compact "
                                         "duration such as 3h), then workflow names",
                                         {static_cast<long long>(n), Format::duration(timeInterval(now_, start)),
                                          Unicode::joined(shownNames, ", ")});
            item.url = latest.url;
            item.actor = latest.actor;
            item.repo = latest.repo;
            item.since = start;
            for (const std::string& conclusion : conclusions) {
                // A conclusion the classifier cannot place becomes `unknown`, which gets the
                // general "Failing" label instead of one for a reason.
                const CIFailureReason reason =
                    CIFailureClassifier::fromConclusion(conclusion).value_or(CIFailureReason::unknown);
                item.chips.push_back(
                    Chip{reason == CIFailureReason::unknown
                             ? L10n::text("Failing", "Chip on a red-CI item when the failure reason is unknown")
                             : CIFailureReasons::label(reason),
                         Severity::critical, std::string(CIFailureReasons::symbol(reason))});
            }
            items_.push_back(std::move(item));
        }
    }

    void organizationWide(const WorkflowRuns& runs) {
        const std::size_t red = redRepos_.size();
        const std::size_t mainline = mainlineRepos_.size();
        // Both conditions count repositories, not streams. With 6 repositories on the mainline, 3
        // red ones are enough; with 7 they are not, as half of that is 3.5. The first condition
        // keeps a small organization with 2 of 2 red from being reported.
        if (red >= kOrgWideRepos && static_cast<double>(red) >= kOrgRedShare * static_cast<double>(mainline)) {
            WatchItem item;
            // Dated by day, so the id stays the same however often the snapshot is built on that
            // day.
            item.id = "orgred:" + ISODate::day(now_);
            item.severity = Severity::critical;
            item.title = L10n::format("CI failing across %@",
                                      "Item title: CI is red in many repos of this GitHub organization", {activity_.org});
            item.subtitle = L10n::format(
                "%lld of %lld repos red: shared infrastructure, a runner, or a common dependency",
                "Item subtitle: N of M repositories have failing CI; likely causes follow",
                {static_cast<long long>(red), static_cast<long long>(mainline)});
            item.details.push_back(Unicode::joined({redRepos_.begin(), redRepos_.end()}, ", "));
            item.since = now_;
            item.chips.push_back(Chip{L10n::text("Org-wide", "Chip: the problem affects the whole organization"),
                                      Severity::critical, "flame"});
            items_.push_back(std::move(item));
            // The burst below would describe the same failures again in weaker words, so it is
            // looked at only when this item was not made.
            return;
        }

        // Unlike the red repositories, a single failed run within the window is enough here, even
        // when a later run passed.
        std::set<std::string> burst;
        for (const WorkflowRun& run : runs) {
            if (timeInterval(now_, run.createdAt) < kBurstWindow && run.isFailure()) {
                burst.insert(run.repo);
            }
        }
        // Needs a status that is known and operational: during an outage the failures may come
        // from GitHub, and without a status that cannot be ruled out.
        if (burst.size() < kOrgWideRepos || !service_ || !service_->isOperational()) return;
        WatchItem item;
        item.id = "orgflaky:" + ISODate::day(now_);
        item.severity = Severity::warning;
        item.title = L10n::format("Failures in %lld repos in 6 hours",
                                  "Item title: CI failed in this many repositories within 6 hours",
                                  {static_cast<long long>(burst.size())});
        item.subtitle = Unicode::joined({burst.begin(), burst.end()}, ", ");
        item.since = now_;
        item.chips.push_back(Chip{L10n::text("Pattern", "Chip: failures in several repos at once look like a pattern"),
                                  Severity::warning, "waveform.path.ecg"});
        items_.push_back(std::move(item));
    }

    void historyChanges() {
        for (const ActivityEvent& event : activity_.activity) {
            // For a deletion the branch is gone, so the test works on its name: the default branch
            // recorded for the repository or the production rules.
            if (!inWeek(event.timestamp, now_) || !isMainline(event.repo, event.branch)) continue;
            const ActivityEvent::Kind kind = event.kind();
            if (kind != ActivityEvent::Kind::forcePush && kind != ActivityEvent::Kind::branchDeletion) continue;
            WatchItem item;
            item.url = repoPage(hosts_, activity_.org, event.repo, "/activity?ref=" + URL::percentEncode(event.branch));
            item.actor = event.actor;
            item.repo = event.repo;
            item.since = event.timestamp;
            if (kind == ActivityEvent::Kind::forcePush) {
                item.id = "force:" + Number::integer(event.id);
                // An aged force push drops to a warning, whereas the deletion in the other branch
                // has no such step.
                item.severity = isAged(event.timestamp, now_) ? Severity::warning : Severity::critical;
                item.title = L10n::format("Force push to %@ in %@",
                                          "Item title: someone force pushed to this branch of this repo",
                                          {event.branch, event.repo});
                item.subtitle = L10n::format("by %@ \u00B7 %@ \u2192 %@",
                                             "Item subtitle: who force pushed, then old and new commit SHAs",
                                             {event.actor, shortSHA(event.before), shortSHA(event.after)});
                item.chips.push_back(Chip{L10n::text("History rewritten", "Chip on a force push: git history was rewritten"),
                                          Severity::critical, "exclamationmark.arrow.triangle.2.circlepath"});
                // Counts force pushes only; a deleted branch appears as an item but in none of the
                // key figures.
                ++forcePushes_;
            } else {
                item.id = "deleted:" + Number::integer(event.id);
                item.severity = Severity::critical;
                item.title = L10n::format("%@ deleted in %@",
                                          "Item title: this main or production branch was deleted in this repo",
                                          {event.branch, event.repo});
                item.subtitle = L10n::format("by %@", "Item subtitle: login of the person who did it", {event.actor});
                item.chips.push_back(Chip{L10n::text("Branch deleted", "Chip: a main or production branch was deleted"),
                                          Severity::critical, "trash"});
            }
            items_.push_back(std::move(item));
        }
    }

    void directPushes() {
        // Groups in the order their first push appears.
        std::vector<std::vector<const ActivityEvent*>> groups;
        std::map<std::string, std::size_t> index;
        for (const ActivityEvent& event : activity_.activity) {
            if (event.kind() != ActivityEvent::Kind::push || !inWeek(event.timestamp, now_) ||
                !isMainline(event.repo, event.branch))
                continue;
            // Counts pushes, not items: three pushes by one person to one branch make one item but
            // add 3 to the key figure.
            ++directPushes_;
            // The actor is part of the key, so two people pushing to the same branch get an item
            // each, and each item can name one person.
            const std::string key = event.repo + ":" + event.branch + ":" + event.actor;
            auto [position, inserted] = index.emplace(key, groups.size());
            if (inserted) groups.emplace_back();
            groups[position->second].push_back(&event);
        }

        for (const auto& pushes : groups) {
            // On equal timestamps the push earlier in the list is both the
            // latest and the earliest.
            const ActivityEvent* latest = pushes.front();
            const ActivityEvent* earliest = pushes.front();
            for (const ActivityEvent* push : pushes) {
                if (push->timestamp > latest->timestamp) latest = push;
                if (push->timestamp < earliest->timestamp) earliest = push;
            }
            const ActivityEvent& first = *pushes.front();
            const auto count = static_cast<long long>(pushes.size());

            WatchItem item;
            // Takes the day of the latest push, so further pushes on that day keep the id and a
            // push on a later day gives a new one.
            item.id = "direct:" + first.repo + ":" + first.branch + ":" + first.actor + ":" +
                      ISODate::day(latest->timestamp);
            item.severity = isAged(latest->timestamp, now_) ? Severity::notice : Severity::warning;
            item.title = count == 1
                             ? L10n::format("Direct push to %@ in %@",
                                            "Item title: someone pushed straight to this branch of this repo, without "
                                            "a PR",
                                            {first.branch, first.repo})
                             : L10n::format("%lld direct pushes to %@ in %@",
                                            "Item title: number of pushes straight to this branch of this repo, "
                                            "without a PR",
                                            {count, first.branch, first.repo});
            item.subtitle = L10n::format("by %@, without a pull request",
                                         "Item subtitle on a direct push: login of the person who pushed", {first.actor});
            // Spans the whole group, from the state before its earliest push to the state after
            // its latest, so one page shows all of its changes.
            item.url = repoPage(hosts_, activity_.org, first.repo,
                                "/compare/" + URL::percentEncode(earliest->before) + "..." +
                                    URL::percentEncode(latest->after));
            item.actor = first.actor;
            item.repo = first.repo;
            item.since = latest->timestamp;
            item.chips.push_back(Chip{L10n::text("No PR", "Chip: code reached the branch without a pull request"),
                                      Severity::warning, "arrow.up.to.line"});
            items_.push_back(std::move(item));
        }
    }

    void mergedPullRequests() {
        for (const PullRequest& pr : activity_.pullRequests) {
            // A merge that passes can yield up to three items, as the tests below are independent
            // of each other; the id prefixes keep them apart.
            if (!pr.mergedAt || !inWeek(*pr.mergedAt, now_) || !isMainline(pr.repo, pr.baseRef)) continue;
            const Date mergedAt = *pr.mergedAt;
            const bool aged = isAged(mergedAt, now_);

            // The protection is applied only to merges into the default branch, so other
            // production branches are not tested for approvals. A truncated review history is left
            // out because an approval that was not delivered would look like a missing one.
            if (const RepoInfo* repo = repos_.find(pr.repo);
                repo && repo->defaultBranch == pr.baseRef && repo->protection &&
                repo->protection->requiresApprovingReviews && !pr.isReviewHistoryTruncated()) {
                // Counted as of the merge, so an approval given afterwards does not repair a
                // bypass.
                const auto approvals = static_cast<std::int64_t>(pr.effectiveApprovals(mergedAt).size());
                // Protection that demands reviews but gives a count of 0 is taken as 1; otherwise
                // no merge could fall short. Without any approval the subtitle then reads 0/1.
                const std::int64_t required = std::max<std::int64_t>(repo->protection->requiredApprovingReviewCount, 1);
                if (approvals < required) {
                    WatchItem item = mergeItem(pr, "bypass:", aged ? Severity::warning : Severity::critical);
                    item.title = L10n::format("Merged without required review: %@",
                                              "Item title followed by the PR title", {pr.title});
                    item.subtitle = L10n::format("%@ into %@ by %@ \u00B7 %lld/%lld approvals",
                                                 "Item subtitle: PR (repo#number) merged into branch by login, then "
                                                 "approvals received / approvals required",
                                                 {pr.id(), pr.baseRef, merger(pr), static_cast<long long>(approvals),
                                                  static_cast<long long>(required)});
                    item.actor = merger(pr);
                    item.chips.push_back(
                        Chip{L10n::text("Review bypassed", "Chip: a PR was merged without the required approvals"),
                             Severity::critical, "hand.raised.slash"});
                    items_.push_back(std::move(item));
                }
            }

            // Runs for production branches as well as the default one, and also for a merge
            // already listed as a bypass.
            if (pr.hasFailingChecks()) {
                WatchItem item = mergeItem(pr, "redmerge:", aged ? Severity::notice : Severity::warning);
                item.title = L10n::format("Merged with failing checks: %@", "Item title followed by the PR title",
                                          {pr.title});
                item.subtitle = L10n::format("%@ into %@ by %@",
                                             "Item subtitle: PR (repo#number) merged into branch by login",
                                             {pr.id(), pr.baseRef, merger(pr)});
                item.actor = merger(pr);
                item.chips.push_back(Chip{L10n::text("Checks red", "Chip: the PR's checks were failing when it was merged"),
                                          Severity::warning, "xmark.octagon"});
                items_.push_back(std::move(item));
            }

            // Merges into a default branch that the rules do not call production are left out,
            // even when they look like a hotfix.
            if (rules_.isProduction(pr.baseRef) && rules_.isHotfix(pr.title, pr.headRef, pr.labels)) {
                // Only picks the wording and the chip. Whether the merge is listed is decided by
                // `isHotfix` above, and both kinds add to the same counter.
                const bool revert = Rules::isRevert(pr.title);
                WatchItem item = mergeItem(pr, "hotfix:", aged ? Severity::notice : Severity::warning);
                item.title = revert ? L10n::format("Revert to %@: %@",
                                                   "Item title: a revert PR merged into this production branch, then "
                                                   "the PR title",
                                                   {pr.baseRef, pr.title})
                                    : L10n::format("Hotfix to %@: %@",
                                                   "Item title: a hotfix PR merged into this production branch, then "
                                                   "the PR title",
                                                   {pr.baseRef, pr.title});
                item.subtitle = L10n::format("%@ by %@, merged by %@",
                                             "Item subtitle: PR (repo#number) by author login, merged by login",
                                             {pr.id(), pr.author, merger(pr)});
                // Names the author, who wrote the fix, where the two items above name the merger,
                // who let the change through.
                item.actor = pr.author;
                item.chips.push_back(
                    revert ? Chip{L10n::text("Revert", "Chip: the PR reverts earlier changes"), Severity::warning,
                                  "arrow.uturn.backward"}
                           : Chip{L10n::text("Hotfix", "Chip: the PR is an urgent production fix"), Severity::warning,
                                  "bandage"});
                ++hotfixes_;
                items_.push_back(std::move(item));
            }
        }
    }

    WatcherSnapshot finish() {
        ItemOrder::sortByRecency(items_);

        // Has to be counted before the items are moved into the snapshot.
        const auto critical = std::count_if(items_.begin(), items_.end(),
                                            [](const WatchItem& item) { return item.severity == Severity::critical; });
        WatcherSnapshot snapshot;
        snapshot.kind = WatcherKind::globalAttention;
        snapshot.org = activity_.org;
        snapshot.generatedAt = now_;
        // Critical items hide the rest from the headline: 2 critical and 5 others read "2
        // critical". Without critical ones the 5 read "5 signals".
        if (critical > 0) {
            snapshot.headline = L10n::format("%lld critical", "Headline of the Attention card: number of critical items",
                                             {static_cast<long long>(critical)});
        } else if (!items_.empty()) {
            const auto signals = static_cast<long long>(items_.size());
            snapshot.headline = L10n::plural(signals, "%lld signal", "%lld signals",
                                             "Headline of the Attention card: number of non-critical items to look at",
                                             {signals});
        } else {
            snapshot.headline = L10n::text("All quiet", "Headline of the Attention card when there is nothing to report");
        }
        // A count of zero shows as good, and any other takes the severity given, however large it
        // is.
        const auto figure = [](std::string label, std::size_t count, Severity above) {
            return KPI{std::move(label), Number::integer(static_cast<std::int64_t>(count)), std::nullopt,
                       count > 0 ? above : Severity::good};
        };
        // These come from the sets and counters, not from the items. A red repository therefore
        // still counts as critical here after its item has dropped to a warning with age.
        snapshot.kpis = {
            figure(L10n::text("Red repos", "KPI label on the Attention card: repos whose main branch CI keeps failing"),
                   redRepos_.size(), Severity::critical),
            figure(L10n::text("Force pushes",
                              "KPI label on the Attention card: force pushes to main or production branches in 7 days"),
                   forcePushes_, Severity::critical),
            figure(L10n::text("Direct pushes", "KPI label on the Attention card: pushes to main or production branches "
                                               "without a PR in 7 days"),
                   directPushes_, Severity::warning),
            figure(L10n::text("Hotfixes 7d",
                              "KPI label on the Attention card: hotfixes and reverts merged in the last 7 days"),
                   hotfixes_, Severity::notice),
        };
        // Leaves the builder without items, so a second call would give an empty card.
        snapshot.items = std::move(items_);
        snapshot.notes = activity_.notes;
        return snapshot;
    }

private:
    // Prefers the ID because it survives a change of name; the name stands in when the ID is 0 or
    // negative. It is used both to group runs and in the item id, which keeps the two consistent.
    static std::string workflowKey(const WorkflowRun& run) {
        return run.workflowID > 0 ? Number::integer(run.workflowID) : run.name;
    }

    // Sets what the three kinds of merge item share and leaves title, subtitle, actor and chips to
    // the caller. The prefix has to differ per kind, as one pull request can have all three.
    WatchItem mergeItem(const PullRequest& pr, std::string_view prefix, Severity severity) const {
        WatchItem item;
        item.id = std::string(prefix) + pr.id();
        item.severity = severity;
        item.url = pr.url;
        item.repo = pr.repo;
        item.since = pr.mergedAt;
        return item;
    }

    const OrgActivity& activity_;
    // Built from `activity_` in the constructor, so it has to stay declared after it: members are
    // initialized in the order of declaration.
    const RepoIndex repos_;
    const std::optional<ServiceStatus>& service_;
    const Rules& rules_;
    const Date now_;
    const GitHubHosts& hosts_;
    std::vector<WatchItem> items_;
    // Repositories with at least one decided run, whether it passed or failed.
    std::set<std::string> mainlineRepos_;
    // A subset of `mainlineRepos_`, as a repository enters both in the same pass. Being a set, it
    // counts a repository with two red workflows once and lists the names sorted.
    std::set<std::string> redRepos_;
    // Raised while the checks run, one per event or merge, so grouping the items does not change
    // the figures.
    std::size_t forcePushes_ = 0;
    std::size_t directPushes_ = 0;
    std::size_t hotfixes_ = 0;
};

}  // namespace

// Gives the start as seconds since 1970 in the shortest fixed notation that reads back as the same
// double, independent of the locale. Equal starts thus give equal text and different ones
// different text, which the ids of the streaks need.
std::string streakStartText(Date start) {
    const double seconds = secondsSince1970(start);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    // If the digits do not fit the buffer, the text starts out empty instead of taking its
    // undefined contents.
    std::string text(buffer, result.ec == std::errc() ? result.ptr : buffer);
    // to_chars writes a whole number without a point, so 1700000000 becomes "1700000000.0", while
    // 1700000000.5 is kept as it is.
    if (text.find('.') == std::string::npos) text += ".0";
    return text;
}

WatcherSnapshot build(const OrgActivity& activity, const WorkflowRuns& mainlineRuns,
                      const std::optional<ServiceStatus>& service, const Rules& rules, Date now,
                      const GitHubHosts& hosts) {
    // All checks get the same `now`, so windows and ages agree across the card. The order among
    // items is settled in `finish`, so apart from the streaks before the organization-wide check
    // the sequence matters only for items that the sort treats as equal.
    Builder builder(activity, service, rules, now, hosts);
    builder.serviceStatus();
    builder.mainlineStreaks(mainlineRuns);
    builder.organizationWide(mainlineRuns);
    builder.historyChanges();
    builder.directPushes();
    builder.mergedPullRequests();
    return builder.finish();
}

}  // namespace ovellin::GlobalAttentionWatcher
