/*
 * Turns the signed-in user's pull request lists into the items, headline and figures of one
 * snapshot. The lists are read in a fixed order, review requests, then authored, then assigned,
 * because the first two fill the set of covered ids that the last one consults. Review items and
 * own items have their own builders, and the one for own items also raises the shared counts
 * behind the figures. Only when the lists are merged are the items sorted by age, counted for the
 * headline and moved into the snapshot.
 */
#include "OvellinCore/Watchers/NeedsMeWatcher.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "OvellinCore/Model/CIFailureClassifier.h"
#include "OvellinCore/Model/Durations.h"
#include "OvellinCore/Model/Format.h"
#include "OvellinCore/Watchers/ItemOrder.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

namespace {

constexpr double kDay = Durations::day;
// Limits the reason chips only; the detail lines of an item are not cut.
constexpr std::size_t kReasonChips = 3;
constexpr std::string_view kDot = " \u00B7 ";

WatchItem prItem(const PullRequest& pr, std::string id, Severity severity) {
    WatchItem item;
    item.id = std::move(id);
    item.severity = severity;
    item.title = pr.title;
    item.url = pr.url;
    item.actor = pr.author;
    item.repo = pr.repo;
    return item;
}

KPI figure(std::string label, std::int64_t count, Severity above, Severity otherwise) {
    return KPI{std::move(label), Number::integer(count), std::nullopt, count > 0 ? above : otherwise};
}

// The failure of one failing check. Only a check run's job identifies the
// check itself: a name is shared by every pull request of the repository
// that reports a status of that name, so such checks are always read from
// their own conclusion and description.
CIFailure failureOf(const PullRequest& pr, const CheckContext& check, const std::map<std::string, CIFailure>& failures,
                    Date now) {
    if (check.jobID) {
        if (auto stored = failures.find(failureKey(pr.repo, check)); stored != failures.end()) return stored->second;
    }
    return CIFailureClassifier::classify(check.conclusion, check.name, std::nullopt, check.description, now);
}

// Tallies behind the card's figures: actions() raises reviews, ownItem() the other three. One pull
// request can raise both failing and conflicts, but ready only when it has neither.
struct Counts {
    std::int64_t reviews = 0;
    std::int64_t failing = 0;
    std::int64_t conflicts = 0;
    std::int64_t ready = 0;
};

WatchItem reviewItem(const PullRequest& pr, const std::string& viewer, Date now) {
    bool direct = false;
    std::optional<std::string> team;
    // Looks for a request to the viewer in person and remembers the first team asked. The team
    // chip is added only without a personal request: with both the viewer and a team "core"
    // requested, no "@core" chip appears.
    for (const ReviewRequest& request : pr.reviewRequests) {
        if (!request.isTeam && Unicode::equalsIgnoringCase(request.name, viewer)) direct = true;
        if (request.isTeam && !team) team = request.name;
    }
    // One earlier review by the viewer is enough, whatever its state.
    const bool rereview =
        std::any_of(pr.reviews.begin(), pr.reviews.end(), [&](const Review& r) { return r.author == viewer; });

    std::vector<Chip> chips;
    chips.push_back(Chip{rereview ? L10n::text("Re-review", "Chip on a PR: a repeat review after new commits, either "
                                                            "asked of you or awaited on your own PR")
                                  : L10n::text("Review requested", "Chip on a PR: your review was requested"),
                         Severity::notice, "eye"});
    if (!direct && team) chips.push_back(Chip{"@" + *team, Severity::info, "person.2"});
    if (pr.hasFailingChecks()) {
        chips.push_back(Chip{L10n::text("CI failing", "Chip on a PR: its checks are failing"), Severity::warning,
                             "xmark.octagon"});
    }

    // Strictly more than a day since the last update raises the item to warning; exactly one day
    // is still a notice.
    const Severity severity = timeInterval(now, pr.updatedAt) > kDay ? Severity::warning : Severity::notice;
    WatchItem item = prItem(pr, "review:" + pr.id(), severity);
    item.subtitle = L10n::format("%@ by %@ \u00B7 +%@ \u2212%@",
                                 "PR subtitle: PR reference (repo#number), author login, lines added and removed",
                                 {pr.id(), pr.author, Format::lines(pr.additions), Format::lines(pr.deletions)});
    item.since = pr.updatedAt;
    item.chips = std::move(chips);
    return item;
}

// Collects what is wrong with one of the user's own pull requests, and only if nothing is, whether
// it can be merged. Every finding adds a word to kinds, and empty kinds means no item. The words
// also end the item's id, so the id changes with the state: failing checks plus a conflict give
// "mine:<id>:ci,conflict" at critical severity, and once the checks pass it becomes
// "mine:<id>:conflict" at warning.
std::optional<WatchItem> ownItem(const PullRequest& pr, const std::map<std::string, CIFailure>& failures, Date now,
                                 Counts& counts) {
    std::vector<std::string> kinds;
    std::vector<Chip> chips;
    std::vector<std::string> details;
    Severity severity = Severity::info;
    const bool failing = pr.hasFailingChecks();

    if (failing) {
        ++counts.failing;
        kinds.push_back("ci");
        severity = Severity::critical;
        // Distinct reasons in the order they are first met, while details gets a line for every
        // failed check. Five failed checks with reasons A, A, B, C, D give five lines but only the
        // chips A, B and C.
        std::vector<CIFailureReason> reasons;
        for (const CheckContext& check : pr.checks) {
            if (!check.isFailed()) continue;
            const CIFailure failure = failureOf(pr, check, failures, now);
            if (std::find(reasons.begin(), reasons.end(), failure.reason) == reasons.end()) {
                reasons.push_back(failure.reason);
            }
            std::string line = check.name + ": " + CIFailureReasons::label(failure.reason);
            if (failure.detail) line += std::string(kDot) + *failure.detail;
            details.push_back(std::move(line));
        }
        // The pull request can count as failing although no single check in the list does; one
        // unknown reason then still gives the item a CI chip.
        if (reasons.empty()) reasons.push_back(CIFailureReason::unknown);
        for (std::size_t i = 0; i < reasons.size() && i < kReasonChips; ++i) {
            // An infrastructure reason softens only its chip to warning; the item itself stays
            // critical.
            chips.push_back(Chip{CIFailureReasons::label(reasons[i]),
                                 CIFailureReasons::isInfrastructure(reasons[i]) ? Severity::warning : Severity::critical,
                                 std::string(CIFailureReasons::symbol(reasons[i]))});
        }
    }

    if (pr.hasConflicts()) {
        ++counts.conflicts;
        kinds.push_back("conflict");
        chips.push_back(Chip{L10n::text("Merge conflict", "Chip on a PR: it conflicts with its base branch"),
                             Severity::warning, "arrow.triangle.merge"});
        // Keeps the critical set by failing checks, which a plain assignment of warning would
        // lower.
        severity = failing ? Severity::critical : Severity::warning;
    }

    if (pr.hasUnaddressedChangeRequest()) {
        std::vector<Review> requests = pr.currentChangeRequests();
        // With no current change request to name, the reviewers come from the peer reviews whose
        // state is changes requested.
        if (requests.empty()) {
            for (const Review& review : pr.peerReviews()) {
                if (review.stateValue() == Review::State::changesRequested) requests.push_back(review);
            }
        }
        // The set names a reviewer once however many requests they made, and gives the label the
        // same order whatever the order of the reviews.
        std::set<std::string> reviewers;  // byte order of UTF-8 is code-point order
        for (const Review& review : requests) reviewers.insert(review.author);
        kinds.push_back("changes");
        chips.push_back(Chip{L10n::format("Changes requested by %@",
                                          "Chip on a PR: reviewers (comma-separated logins) requested changes",
                                          {Unicode::joined({reviewers.begin(), reviewers.end()}, ", ")}),
                             Severity::warning, "pencil"});
        if (severity != Severity::critical) severity = Severity::warning;
    }

    // Considered only when nothing above was found, so "behind" and "ready" stand alone in an id.
    // A blocked or other merge state adds nothing, and the pull request then yields no item.
    if (kinds.empty() && pr.isApproved() && pr.hasPassingChecks() && pr.isMergeable()) {
        switch (mergeReadiness(pr)) {
            case MergeReadiness::behind:
                kinds.push_back("behind");
                chips.push_back(Chip{L10n::text("Update branch",
                                                "Chip on a PR: approved and green, but its branch must be brought up "
                                                "to date with the base branch before it can merge"),
                                     Severity::notice, "arrow.triangle.2.circlepath"});
                severity = Severity::notice;
                break;
            case MergeReadiness::clear:
                ++counts.ready;
                kinds.push_back("ready");
                chips.push_back(Chip{L10n::text("Ready to merge", "Chip on a PR: approved, checks green, no conflicts"),
                                     Severity::good, "checkmark.seal"});
                // Notice, unlike the chip's good, because the headline counts items from notice
                // upwards.
                severity = Severity::notice;
                break;
            case MergeReadiness::blocked:
            case MergeReadiness::other:
                break;
        }
    }

    if (kinds.empty()) return std::nullopt;
    WatchItem item = prItem(pr, "mine:" + pr.id() + ":" + Unicode::joined(kinds, ","), severity);
    item.subtitle = pr.id() + std::string(kDot) + pr.headRef;
    item.details = std::move(details);
    // The age of an own item runs from its last commit, so later comments or labels do not make it
    // look newer; the update time is used only when no commit date is known.
    item.since = pr.lastCommitAt.value_or(pr.updatedAt);
    item.chips = std::move(chips);
    return item;
}

}  // namespace

// A job id takes the place of the check name: in repository "o/r", job 123 gives "o/r:123", and a
// check "lint" without a job gives "o/r:lint". Whoever fills the failures map has to build its
// keys here, or failureOf() will not find them.
std::string failureKey(const std::string& repo, const CheckContext& check) {
    return repo + ":" + (check.jobID ? Number::integer(*check.jobID) : check.name);
}

MergeReadiness mergeReadiness(const PullRequest& pr) {
    if (!pr.mergeStateStatus) return MergeReadiness::clear;
    const std::string& status = *pr.mergeStateStatus;
    if (status == "CLEAN" || status == "HAS_HOOKS" || status == "UNSTABLE") return MergeReadiness::clear;
    if (status == "BEHIND") return MergeReadiness::behind;
    if (status == "BLOCKED") return MergeReadiness::blocked;
    // The texts are matched exactly, case included. DIRTY, for example, ends up here, and
    // ownItem() then offers neither a merge nor a branch update.
    return MergeReadiness::other;
}

namespace MyWorkWatchers {

WatcherSnapshot actions(const MyWork& work, const std::map<std::string, CIFailure>& failures,
                        const std::string& org, Date now) {
    std::set<std::string> covered;
    Counts counts;
    std::vector<WatchItem> items;

    for (const PullRequest& pr : work.reviewRequested) {
        // The user's own pull requests are left to the authored loop below. Skipped ones are not
        // marked as covered.
        if (pr.isDraft || pr.author == work.viewer) continue;
        covered.insert(pr.id());
        ++counts.reviews;
        items.push_back(reviewItem(pr, work.viewer, now));
    }

    for (const PullRequest& pr : work.authored) {
        if (pr.isDraft) continue;
        // Marked even when ownItem() returns nothing, so an own pull request that is also assigned
        // to the user does not come back as a mere assignment.
        covered.insert(pr.id());
        if (auto item = ownItem(pr, failures, now, counts)) items.push_back(std::move(*item));
    }

    for (const PullRequest& pr : work.assigned) {
        if (pr.isDraft || covered.contains(pr.id())) continue;
        // Assigned items raise none of the counts, so they show in the headline but in no figure.
        WatchItem item = prItem(pr, "assigned:" + pr.id(), Severity::notice);
        item.subtitle = L10n::format("%@ by %@", "PR subtitle: PR reference (repo#number) and author login",
                                     {pr.id(), pr.author});
        item.since = pr.updatedAt;
        item.chips.push_back(Chip{L10n::text("Assigned to you", "Chip on a PR: you are its assignee"),
                                  Severity::notice, "person.crop.circle.badge.checkmark"});
        items.push_back(std::move(item));
    }

    // Sorting waits until the lists are merged, so age counts across them. Ties keep the order of
    // insertion: reviews, own, assigned.
    ItemOrder::sortByAge(items, now);

    // Counts items, not findings: one pull request with failing checks and a conflict is one here,
    // but one in each of two figures. This must come before the items are moved into the snapshot.
    const auto needing = std::count_if(items.begin(), items.end(),
                                       [](const WatchItem& item) { return item.severity >= Severity::notice; });

    WatcherSnapshot snapshot;
    snapshot.kind = WatcherKind::myActions;
    snapshot.org = org;
    snapshot.generatedAt = now;
    snapshot.headline = needing > 0
                            ? L10n::plural(static_cast<long long>(needing), "%lld needs you", "%lld need you",
                                           "Headline of the Needs me card: number of items that need the user",
                                           {static_cast<long long>(needing)})
                            : L10n::text("All clear", "Headline of the Needs me card when nothing needs the user");
    snapshot.items = std::move(items);
    // Zero is good news for the first three figures, but merely info for Ready.
    snapshot.kpis = {
        figure(L10n::text("Reviews", "KPI label on the Needs me card: PRs waiting for your review"), counts.reviews,
               Severity::notice, Severity::good),
        figure(L10n::text("CI failing", "KPI label on the Needs me card: your PRs with failing checks"),
               counts.failing, Severity::critical, Severity::good),
        figure(L10n::text("Conflicts", "KPI label on the Needs me card: your PRs with merge conflicts"),
               counts.conflicts, Severity::warning, Severity::good),
        figure(L10n::text("Ready", "KPI label on the Needs me card: your PRs approved and ready to merge"),
               counts.ready, Severity::good, Severity::info),
    };
    snapshot.notes = work.notes({MyWorkList::reviewRequested, MyWorkList::authored, MyWorkList::assigned});
    return snapshot;
}

}  // namespace MyWorkWatchers

}  // namespace ovellin
