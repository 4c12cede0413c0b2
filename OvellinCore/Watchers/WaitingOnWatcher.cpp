#include "OvellinCore/Watchers/WaitingOnWatcher.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "OvellinCore/Model/Durations.h"
#include "OvellinCore/Model/Format.h"
#include "OvellinCore/Watchers/ItemOrder.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::MyWorkWatchers {

namespace {

constexpr double kLongWait = Durations::hours(48);
constexpr std::size_t kNamesShown = 3;

struct Counts {
    std::int64_t inReview = 0;
    std::int64_t ciRunning = 0;
    std::int64_t drafts = 0;
    double longestWait = 0;
};

// Requested reviewers in list order, teams with "@"; the first three.
std::optional<std::string> reviewerText(const PullRequest& pr) {
    if (pr.reviewRequests.empty()) return std::nullopt;
    std::vector<std::string> names;
    for (const ReviewRequest& request : pr.reviewRequests) {
        if (names.size() == kNamesShown) break;
        names.push_back(request.isTeam ? "@" + request.name : request.name);
    }
    return Unicode::joined(names, ", ");
}

Chip reviewChip(const std::optional<std::string>& reviewers, const char* withKey, const char* withComment,
                const char* withoutKey, const char* withoutComment, const char* symbol) {
    std::string text = reviewers ? L10n::format(withKey, withComment, {*reviewers}) : L10n::text(withoutKey, withoutComment);
    return Chip{std::move(text), Severity::notice, symbol};
}

// What a pull request waits on so far: the kind of wait (parts joined, as
// "cirereview"), since when, its chips and how urgent it is.
struct Wait {
    std::string kind;
    Date since;
    std::vector<Chip> chips;
    Severity severity = Severity::info;
};

// CI: checks still run (by the combined state or by a running check). Adds
// the wait and returns true when they do.
bool addCIWait(const PullRequest& pr, Wait& wait) {
    std::vector<const CheckContext*> running;
    for (const CheckContext& check : pr.checks) {
        if (check.isRunning()) running.push_back(&check);
    }
    if (!pr.hasPendingChecks() && running.empty()) return false;
    wait.kind = "ci";
    std::optional<Date> started;
    for (const CheckContext* check : running) {
        if (check->startedAt && (!started || *check->startedAt < *started)) started = check->startedAt;
    }
    wait.since = started ? *started : pr.lastCommitAt.value_or(pr.updatedAt);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < running.size() && i < kNamesShown; ++i) names.push_back(running[i]->name);
    const std::string joined = Unicode::joined(names, ", ");
    wait.chips.push_back(Chip{joined.empty() ? L10n::text("CI running", "Chip on a PR: its checks are still running")
                                             : L10n::format("CI: %@",
                                                            "Chip on a PR: names of the checks still running, "
                                                            "comma-separated",
                                                            {joined}),
                              Severity::notice, "gearshape.arrow.triangle.2.circlepath"});
    return true;
}

// Review: a first review, a re-review after new commits, or a review from
// requested reviewers. Adds the wait and counts it; returns false when the
// pull request was reviewed with changes requested that are not yet
// answered, which the "Needs me" card shows.
bool addReviewWait(const PullRequest& pr, bool changesRequested, Date now, Wait& wait) {
    const std::optional<Date> lastReview = pr.lastReviewAt();
    std::optional<Date> rereviewAt;
    if (!changesRequested || pr.hasUnaddressedChangeRequest()) {
        if (lastReview && pr.lastCommitAt && *pr.lastCommitAt > *lastReview) rereviewAt = pr.lastCommitAt;
    } else {
        rereviewAt = pr.lastCommitAt.value_or(pr.updatedAt);
    }

    const std::optional<std::string> reviewers = reviewerText(pr);
    if (rereviewAt) {
        wait.kind += "rereview";
        wait.since = *rereviewAt;
        wait.chips.push_back(reviewChip(
            reviewers, "Re-review from %@",
            "Chip on your PR: waiting for these reviewers (logins or @teams) to review again after new commits",
            "Re-review",
            "Chip on a PR: a repeat review after new commits, either asked of you or awaited on your own PR",
            "arrow.clockwise"));
    } else if (!lastReview) {
        wait.kind += "review";
        wait.since = pr.createdAt;
        wait.chips.push_back(
            reviewChip(reviewers, "First review from %@",
                       "Chip on your PR: waiting for the first review by these reviewers (logins or @teams)",
                       "First review", "Chip on your PR: waiting for its first review", "eye"));
    } else if (changesRequested) {
        return false;
    } else {
        wait.kind += "review";
        wait.since = *lastReview;
        wait.chips.push_back(reviewChip(reviewers, "Review from %@",
                                        "Chip on your PR: waiting for a review by these reviewers (logins or @teams)",
                                        "Review", "Chip on your PR: waiting for a review", "eye"));
    }
    wait.severity = timeInterval(now, wait.since) > kLongWait ? Severity::warning : Severity::notice;
    return true;
}

// What a pull request that is ready for review waits on; nothing when it
// waits on nobody (or is left to the "Needs me" card). Counts it on the way.
std::optional<Wait> readyWait(const PullRequest& pr, Date now, Counts& counts) {
    if (pr.hasFailingChecks() || pr.hasConflicts()) return std::nullopt;

    Wait wait{{}, pr.updatedAt, {}, Severity::info};
    const bool ciRunning = addCIWait(pr, wait);
    if (ciRunning) ++counts.ciRunning;

    using Decision = PullRequest::ReviewDecision;
    const std::optional<Decision> decision = pr.reviewDecisionValue();
    bool approved = false;
    bool changesRequested = false;
    if (decision) {
        approved = *decision == Decision::approved;
        changesRequested = *decision == Decision::changesRequested;
    } else {
        changesRequested = !pr.currentChangeRequests().empty();
    }
    const bool waitsForReview = !approved && (decision == Decision::reviewRequired || !pr.reviewRequests.empty() ||
                                              changesRequested);

    if (waitsForReview) {
        ++counts.inReview;
        if (!addReviewWait(pr, changesRequested, now, wait)) return std::nullopt;
    } else if (!pr.reviewDecision && pr.reviewRequests.empty() && !ciRunning && pr.reviews.empty()) {
        wait.kind = "noreviewer";
        wait.since = pr.createdAt;
        wait.chips.push_back(Chip{L10n::text("No reviewer assigned", "Chip on your PR: nobody was asked to review it"),
                                  Severity::notice, "person.fill.questionmark"});
        wait.severity = Severity::notice;
    }

    if (wait.kind.empty() && pr.isApproved() && mergeReadiness(pr) == MergeReadiness::blocked) {
        wait.kind = "blocked";
        wait.since = pr.updatedAt;
        wait.chips.push_back(Chip{L10n::text("Merge blocked by branch rules",
                                             "Chip on your PR: approved, but a branch rule such as unresolved "
                                             "conversations or a required check still prevents merging"),
                                  Severity::notice, "lock"});
        wait.severity = Severity::notice;
    }
    if (wait.kind.empty()) return std::nullopt;
    return wait;
}

// What one pull request waits on; nothing when it waits on nobody (or is
// left to the "Needs me" card). Counts it on the way.
std::optional<WatchItem> waitItem(const PullRequest& pr, Date now, Counts& counts) {
    std::optional<Wait> wait;
    if (pr.isDraft) {
        ++counts.drafts;
        wait = Wait{"draft",
                    pr.createdAt,
                    {Chip{L10n::text("Draft", "Chip on a PR: it is still a draft"), Severity::info,
                          "pencil.and.outline"}},
                    Severity::info};
    } else {
        wait = readyWait(pr, now, counts);
        if (!wait) return std::nullopt;
    }

    const double waited = timeInterval(now, wait->since);
    counts.longestWait = std::max(counts.longestWait, waited);

    WatchItem item;
    item.id = "wait:" + pr.id() + ":" + wait->kind;
    item.severity = wait->severity;
    item.title = pr.title;
    item.subtitle = L10n::format("%@ \u00B7 waiting %@",
                                 "PR subtitle: PR reference (repo#number) and how long it has been waiting, as a "
                                 "compact duration such as 3d",
                                 {pr.id(), Format::duration(waited)});
    item.url = pr.url;
    item.actor = pr.author;
    item.repo = pr.repo;
    item.since = wait->since;
    item.chips = std::move(wait->chips);
    return item;
}

KPI count(std::string label, std::int64_t value) {
    return KPI{std::move(label), Number::integer(value), std::nullopt, Severity::info};
}

}  // namespace

WatcherSnapshot waiting(const MyWork& work, const std::string& org, Date now) {
    Counts counts;
    std::vector<WatchItem> items;
    for (const PullRequest& pr : work.authored) {
        if (auto item = waitItem(pr, now, counts)) items.push_back(std::move(*item));
    }
    ItemOrder::sortByAge(items, now);

    const auto waitingCount = static_cast<long long>(items.size()) - counts.drafts;

    WatcherSnapshot snapshot;
    snapshot.kind = WatcherKind::myWaiting;
    snapshot.org = org;
    snapshot.generatedAt = now;
    snapshot.headline =
        waitingCount > 0
            ? L10n::format("%lld waiting",
                           "Headline of the I'm waiting on card: number of your PRs waiting on CI or reviewers",
                           {waitingCount})
            : L10n::text("Nothing pending", "Headline of the I'm waiting on card when none of your PRs is blocked");
    snapshot.items = std::move(items);
    snapshot.kpis = {
        count(L10n::text("In review", "KPI label on the I'm waiting on card: your PRs waiting for review"),
              counts.inReview),
        count(L10n::text("CI running", "KPI label on the I'm waiting on card: your PRs whose checks are running"),
              counts.ciRunning),
        count(L10n::text("Drafts", "KPI label on the I'm waiting on card: your draft PRs"), counts.drafts),
        KPI{L10n::text("Longest wait",
                       "KPI label on the I'm waiting on card: longest time one of your PRs has been waiting"),
            counts.longestWait > 0 ? Format::duration(counts.longestWait) : std::string("\u2013"), std::nullopt,
            counts.longestWait > kLongWait ? Severity::warning : Severity::info},
    };
    snapshot.notes = work.notes({MyWorkList::authored});
    return snapshot;
}

}  // namespace ovellin::MyWorkWatchers
