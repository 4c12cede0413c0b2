/*
 * Turns an organization's pull requests and branches into the items, headline and key figures of
 * one card at a fixed `now`. `build` first narrows the pull requests to two lists of pointers, the
 * open ones without bot authors and the ones created in the last 14 days. The checks read the open
 * list or the repositories' branches and append to one shared vector of items. The stale check has
 * to run before the one for missing reviews, which skips what it found. Sorting follows the last
 * append, the headline is counted from the finished items, and the figures come straight from the
 * pull requests.
 */
#include "OvellinCore/Watchers/FlowHealthWatcher.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "OvellinCore/Model/Durations.h"
#include "OvellinCore/Model/Format.h"
#include "OvellinCore/Model/Stats.h"
#include "OvellinCore/Watchers/ActivityWatchers.h"
#include "OvellinCore/Watchers/ItemOrder.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::FlowHealthWatcher {

namespace {

// Both the unit that turns the rules' day counts into seconds and the age after which an open
// request without a peer review is listed, so changing it changes both.
constexpr double kDay = Durations::day;
// Window of the key figures, compared with `<`: a request created, or for the cycle time merged,
// exactly 14 days before `now` is already outside.
constexpr double kFortnight = Durations::days(14);
// Only a larger median changes the severity: a first review after exactly 24 hours stays at info,
// and so does a cycle time of exactly 3 days.
constexpr double kSlowFirstReview = Durations::day;
constexpr double kSlowCycle = Durations::days(3);
// Requests waiting on one person or team: 3 to 5 give a notice, 6 or more a warning, fewer give no
// item.
constexpr std::int64_t kBottleneck = 3;
constexpr std::int64_t kBadBottleneck = 6;
constexpr std::size_t kBottlenecksShown = 3;
constexpr std::size_t kAbandonedMinimum = 3;
constexpr std::size_t kAbandonedNamed = 5;
constexpr std::size_t kWaitingOnShown = 2;
constexpr std::string_view kDash = "\u2013";

// Day counts from the rules become seconds as doubles, so no threshold can
// overflow; a double holds every span a date can have.
double days(std::int64_t count) { return static_cast<double>(count) * kDay; }

// The "@" keeps a team and a login of the same name apart, which matters because the bottleneck
// check uses this text as the key of a queue.
std::string requestName(const ReviewRequest& request) { return request.isTeam ? "@" + request.name : request.name; }

// Fills what the pull request items have in common and leaves subtitle and chips to the caller.
// The prefix makes the id differ per check, since one request can be listed by more than one, for
// instance as "stale:" and as "big:". `since` is the moment the caller measures from: the last
// update for stale requests, the creation for the others.
WatchItem prItem(const PullRequest& pr, std::string prefix, Severity severity, Date since) {
    WatchItem item;
    item.id = std::move(prefix) + pr.id();
    item.severity = severity;
    item.title = pr.title;
    item.url = pr.url;
    item.actor = pr.author;
    item.repo = pr.repo;
    item.since = since;
    return item;
}

// 3. Oversized pull requests, drafts included.
void addOversizedItems(const std::vector<const PullRequest*>& open, const Rules& rules, std::vector<WatchItem>& items) {
    for (const PullRequest* pr : open) {
        // Reaching the limit is not enough: with a limit of 1000, 600 additions and 400 deletions
        // give no item, one more line does. The saturating sum stops at the largest value, where a
        // plain one could overflow and hide a huge change.
        if (!(Number::saturatingAdd(pr->additions, pr->deletions) > rules.oversizedPRLines)) continue;
        WatchItem item = prItem(*pr, "big:", Severity::notice, pr->createdAt);
        const auto files = static_cast<long long>(pr->changedFiles);
        item.subtitle = L10n::plural(files, "%@ by %@ \u00B7 %lld file", "%@ by %@ \u00B7 %lld files",
                                     "PR subtitle: PR (repo#number) by author login, then number of changed files",
                                     {pr->id(), pr->author, files});
        item.chips.push_back(Chip{"+" + Format::lines(pr->additions) + " \u2212" + Format::lines(pr->deletions),
                                  Severity::notice, "arrow.up.left.and.arrow.down.right"});
        items.push_back(std::move(item));
    }
}

// 4. Aging drafts.
void addAgingDraftItems(const std::vector<const PullRequest*>& open, const Rules& rules, Date now,
                        std::vector<WatchItem>& items) {
    const double draftAfter = days(rules.draftAgingDays);
    for (const PullRequest* pr : open) {
        if (!pr->isDraft) continue;
        // Runs from the creation of the request, so new commits or comments do not reset it,
        // unlike the idle time of the stale check.
        const double age = timeInterval(now, pr->createdAt);
        if (!(age > draftAfter)) continue;
        WatchItem item = prItem(*pr, "draft:", Severity::info, pr->createdAt);
        item.subtitle = L10n::format("%@ by %@ \u00B7 draft for %@",
                                     "PR subtitle: PR (repo#number) by author login, then how long it has been a "
                                     "draft, as a compact duration such as 3w",
                                     {pr->id(), pr->author, Format::duration(age)});
        item.chips.push_back(Chip{L10n::text("Aging draft", "Chip on a PR: it has been a draft for a long time"),
                                  Severity::info, "pencil.and.outline"});
        items.push_back(std::move(item));
    }
}

// 6. Abandoned branches.
void addAbandonedBranchItems(const OrgActivity& activity, const Rules& rules, Date now, std::vector<WatchItem>& items) {
    const double abandonedAfter = days(rules.abandonedBranchDays);
    for (const RepoInfo& repo : activity.repos) {
        std::vector<std::string> abandoned;
        for (const BranchInfo& branch : repo.branches) {
            // These branches are meant to last, so a long silence on them says nothing about being
            // abandoned.
            if (branch.name == repo.defaultBranch || rules.isProduction(branch.name)) continue;
            if (branch.pullRequestCount != 0) continue;
            // A branch without a known last commit is given `now`, which makes its age 0 seconds,
            // so it cannot exceed a limit of 0 days or more.
            if (!(timeInterval(now, branch.lastCommitAt.value_or(now)) > abandonedAfter)) continue;
            abandoned.push_back(branch.name);
        }
        if (abandoned.size() < kAbandonedMinimum) continue;
        WatchItem item;
        item.id = "abandoned:" + repo.name;
        item.severity = Severity::info;
        item.title = L10n::format("%lld abandoned branches in %@",
                                  "Item title: number of abandoned branches in this repo",
                                  {static_cast<long long>(abandoned.size()), repo.name});
        item.subtitle = L10n::format("No commits for %lld+ days and no PR",
                                     "Item subtitle: why the branches count as abandoned; N+ means N days or more",
                                     {static_cast<long long>(rules.abandonedBranchDays)});
        // Cut only after the title has taken the full count: 8 branches give an 8 in the title and
        // 5 names here. Without the minimum, resize would pad a list of 3 or 4 names with empty
        // ones.
        abandoned.resize(std::min(abandoned.size(), kAbandonedNamed));
        item.details.push_back(Unicode::joined(abandoned, ", "));
        if (repo.url) item.url = repo.url->appendingPath("branches/stale");
        item.repo = repo.name;
        item.chips.push_back(
            Chip{L10n::text("Cleanup", "Chip: these branches could be deleted"), Severity::info, "trash"});
        items.push_back(std::move(item));
    }
}

// 8. Headline: stale pull requests first, then anything to unblock.
std::string headlineOf(std::size_t staleCount, const std::vector<WatchItem>& items) {
    // Needs the severities to be ordered by urgency, so that notice and above count while the info
    // items for aging drafts and abandoned branches do not. It counts items, not requests: one
    // that is both unreviewed and oversized adds 2. The number is shown only when nothing is
    // stale.
    const auto unblock = std::count_if(items.begin(), items.end(),
                                       [](const WatchItem& item) { return item.severity >= Severity::notice; });
    if (staleCount > 0) {
        const auto stale = static_cast<long long>(staleCount);
        return L10n::plural(stale, "%lld stale PR", "%lld stale PRs",
                            "Headline of the Flow health card: number of stale pull requests", {stale});
    }
    if (unblock > 0) {
        return L10n::format("%lld to unblock",
                            "Headline of the Flow health card: number of PRs or reviewers that need unblocking",
                            {static_cast<long long>(unblock)});
    }
    return L10n::text("Flowing", "Headline of the Flow health card when PRs move without problems");
}

// 9. Key figures: open pull requests, the medians of first review and cycle
// time, and the share of recent pull requests that got a review.
std::vector<KPI> keyFigures(const OrgActivity& activity, std::size_t openCount,
                            const std::vector<const PullRequest*>& recent, Date now) {
    // Holds only requests that have a first review. Those still waiting cannot lengthen this
    // median; they lower the reviewed share instead.
    std::vector<double> firstReviews;
    std::int64_t reviewed = 0;
    for (const PullRequest* pr : recent) {
        if (const auto first = pr->firstReviewAt()) firstReviews.push_back(timeInterval(*first, pr->createdAt));
        if (!pr->peerReviews().empty()) ++reviewed;
    }
    std::vector<double> cycles;
    // Goes by the merge date and so reads all pull requests, not `recent`: one opened 40 days ago
    // and merged yesterday counts with 39 days.
    for (const PullRequest& pr : activity.pullRequests) {
        if (pr.mergedAt && timeInterval(now, *pr.mergedAt) < kFortnight) {
            cycles.push_back(timeInterval(*pr.mergedAt, pr.createdAt));
        }
    }

    KPI openFigure{L10n::text("Open PRs", "KPI label: open pull requests"),
                   Number::integer(static_cast<std::int64_t>(openCount)), std::nullopt, Severity::info};
    KPI firstReview{L10n::text("First review",
                               "KPI label on the Flow health card: median time until a PR gets its first review"),
                    std::string(kDash), std::nullopt, Severity::info};
    // Without a median the dash and the info severity stay, so missing data is not shown as a
    // duration of zero.
    if (const auto median = Stats::median(firstReviews)) {
        firstReview.value = Format::duration(*median);
        if (*median > kSlowFirstReview) firstReview.severity = Severity::warning;
    }
    KPI cycle{L10n::text("Cycle time",
                         "KPI label on the Flow health card: median time from opening a PR to merging it"),
              std::string(kDash), std::nullopt, Severity::info};
    if (const auto median = Stats::median(cycles)) {
        cycle.value = Format::duration(*median);
        if (*median > kSlowCycle) cycle.severity = Severity::notice;
    }
    KPI reviewedShare{L10n::text("Reviewed",
                                 "KPI label on the Flow health card: share of recent PRs that got a review"),
                      std::string(kDash), std::nullopt, Severity::info};
    // Keeps 0 from being divided by 0. Of 10 recent requests, 4 reviewed give 0.4 and a warning, 5
    // give exactly 0.5 and none.
    if (!recent.empty()) {
        const double share = static_cast<double>(reviewed) / static_cast<double>(recent.size());
        reviewedShare.value = Format::percent(share);
        if (share < 0.5) reviewedShare.severity = Severity::warning;
    }
    return {std::move(openFigure), std::move(firstReview), std::move(cycle), std::move(reviewedShare)};
}

}  // namespace

WatcherSnapshot build(const OrgActivity& activity, const Rules& rules, Date now) {
    // Both lists hold addresses of elements of `activity.pullRequests`, which does not change
    // during the call. The `stale` set below depends on this too, as it finds a request again by
    // its address.
    std::vector<const PullRequest*> open;
    std::vector<const PullRequest*> recent;
    for (const PullRequest& pr : activity.pullRequests) {
        if (pr.isOpen() && !ActivityWatchers::isBot(pr.author)) open.push_back(&pr);
        // Not filtered by author, state or draft, so the shares and medians built from it include
        // bots and closed requests, while the open figure leaves bots out.
        if (timeInterval(now, pr.createdAt) < kFortnight) recent.push_back(&pr);
    }

    const double staleAfter = days(rules.stalePRDays);
    std::vector<WatchItem> items;
    // A record equal to a stale one is stale itself, so the stale ones are
    // known by address.
    std::unordered_set<const PullRequest*> stale;

    // 1. Stale pull requests.
    for (const PullRequest* pr : open) {
        // Drafts are judged by age in a check of their own, so a quiet draft does not count toward
        // the stale headline.
        if (pr->isDraft) continue;
        const double idle = timeInterval(now, pr->updatedAt);
        if (!(idle > staleAfter)) continue;
        stale.insert(pr);
        // With a limit of 7 days, 8 idle days give a notice, and the warning begins after 21.
        WatchItem item = prItem(*pr, "stale:", idle > 3 * staleAfter ? Severity::warning : Severity::notice,
                                pr->updatedAt);
        item.subtitle = L10n::format("%@ by %@ \u00B7 idle %@",
                                     "PR subtitle: PR (repo#number) by author login, then how long nothing happened, "
                                     "as a compact duration such as 12d",
                                     {pr->id(), pr->author, Format::duration(idle)});
        item.chips.push_back(Chip{L10n::text("Stale", "Chip on a PR: open and untouched for a long time"),
                                  Severity::warning, "zzz"});
        items.push_back(std::move(item));
    }

    // 2. Pull requests without review.
    for (const PullRequest* pr : open) {
        if (pr->isDraft || !pr->peerReviews().empty()) continue;
        // A stale request already has an item that says it is stuck. This works only because the
        // stale loop has finished before this one starts.
        if (stale.contains(pr)) continue;
        const double age = timeInterval(now, pr->createdAt);
        if (!(age > kDay)) continue;
        WatchItem item = prItem(*pr, "unreviewed:", Severity::notice, pr->createdAt);
        item.subtitle = L10n::format("%@ by %@ \u00B7 no review for %@",
                                     "PR subtitle: PR (repo#number) by author login, then how long it has gone "
                                     "without any review, as a compact duration such as 2d",
                                     {pr->id(), pr->author, Format::duration(age)});
        std::string chip;
        if (!pr->reviewRequests.empty()) {
            std::vector<std::string> names;
            // Names the first two requests in the order delivered; any further ones are left out
            // of the chip without a mark.
            for (std::size_t i = 0; i < pr->reviewRequests.size() && i < kWaitingOnShown; ++i) {
                names.push_back(requestName(pr->reviewRequests[i]));
            }
            chip = L10n::format("Waiting on %@",
                                "Chip on a PR: requested reviewers (logins or @teams, comma-separated)",
                                {Unicode::joined(names, ", ")});
        } else {
            chip = L10n::text("No reviewer", "Chip on a PR: nobody was asked to review it");
        }
        item.chips.push_back(Chip{std::move(chip), Severity::notice, "eye.slash"});
        items.push_back(std::move(item));
    }

    addOversizedItems(open, rules, items);
    addAgingDraftItems(open, rules, now, items);

    // 5. Review bottlenecks: queues counted in the order names first appear.
    std::vector<std::pair<std::string, std::int64_t>> queues;
    // Maps a name to its position in `queues`. A position stays valid when the vector grows, a
    // pointer to an element would not.
    std::unordered_map<std::string, std::size_t> queueIndex;
    for (const PullRequest* pr : open) {
        if (pr->isDraft) continue;
        for (const ReviewRequest& request : pr->reviewRequests) {
            std::string name = requestName(request);
            // The map takes a copy of the name, so the original can still be moved into `queues`
            // below. The size is read before the entry is added and is therefore the position it
            // will get.
            const auto [at, isNew] = queueIndex.try_emplace(name, queues.size());
            if (isNew) {
                queues.emplace_back(std::move(name), 1);
            } else {
                ++queues[at->second].second;
            }
        }
    }
    // Stable, so queues of equal length keep the order of first appearance and the cut after three
    // does not vary for the same input. Lengths 2, 7, 3, 4 become 7, 4, 3, 2, and the first three
    // get items.
    std::stable_sort(queues.begin(), queues.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    for (std::size_t i = 0; i < queues.size() && i < kBottlenecksShown; ++i) {
        const auto& [name, count] = queues[i];
        // Being among the three longest is not enough: lengths 7, 2, 2 give one item.
        if (count < kBottleneck) continue;
        WatchItem item;
        item.id = "bottleneck:" + name;
        item.severity = count >= kBadBottleneck ? Severity::warning : Severity::notice;
        item.title = L10n::format("%@ has %lld reviews waiting",
                                  "Item title: a person or @team and the number of open review requests waiting on "
                                  "them",
                                  {name, static_cast<long long>(count)});
        item.subtitle = L10n::format("Largest review queue in %@",
                                     "Item subtitle: followed by the GitHub organization name", {activity.org});
        item.actor = name;
        item.chips.push_back(Chip{L10n::text("Bottleneck", "Chip: this reviewer holds up many PRs"), Severity::warning,
                                  "person.badge.clock"});
        items.push_back(std::move(item));
    }

    addAbandonedBranchItems(activity, rules, now, items);

    // 7. Order.
    ItemOrder::sortByAge(items, now);

    // 8. Headline.
    std::string headline = headlineOf(stale.size(), items);

    WatcherSnapshot snapshot;
    snapshot.kind = WatcherKind::flowHealth;
    snapshot.org = activity.org;
    snapshot.generatedAt = now;
    snapshot.headline = std::move(headline);
    // Possible only now that the headline has been counted from the items; the key figures after
    // it do not read them.
    snapshot.items = std::move(items);
    snapshot.kpis = keyFigures(activity, open.size(), recent, now);
    snapshot.notes = activity.notes;
    return snapshot;
}

}  // namespace ovellin::FlowHealthWatcher
