#include "OvellinCore/Watchers/SecurityWatcher.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "OvellinCore/Coding/ISODate.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/Model/Durations.h"
#include "OvellinCore/Watchers/ItemOrder.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::SecurityWatcher {

namespace {

constexpr double kWeek = Durations::week;
constexpr double kActiveWindow = Durations::days(30);
constexpr std::size_t kMergesListed = 4;
constexpr std::string_view kDot = " \u00B7 ";
constexpr std::string_view kDash = "\u2013";

std::string sourceLabel(SecurityAlert::Source source) {
    switch (source) {
        case SecurityAlert::Source::dependabot:
            return "Dependabot";
        case SecurityAlert::Source::codeScanning:
            return L10n::text("Code scanning", "Security alert source: GitHub code scanning");
        case SecurityAlert::Source::secretScanning:
            return L10n::text("Secret", "Security alert source: a leaked secret found by GitHub secret scanning");
    }
    return {};
}

std::string_view sourceSymbol(SecurityAlert::Source source) {
    return source == SecurityAlert::Source::secretScanning ? "key.fill" : "ladybug.fill";
}

bool isHighPlus(const SecurityAlert& alert) {
    return alert.source == SecurityAlert::Source::secretScanning || alert.level() >= SecurityAlert::Level::high;
}

WatchItem alertItem(const SecurityAlert& alert, Severity severity) {
    const std::string label = sourceLabel(alert.source);
    WatchItem item;
    item.id = "alert:" + std::string(SecurityAlert::rawValue(alert.source)) + ":" + alert.repo + ":" +
              Number::integer(alert.number);
    item.severity = severity;
    item.title = alert.summary;
    item.subtitle = alert.repo + std::string(kDot) + label + std::string(kDot) + alert.severity;
    item.url = alert.url;
    item.repo = alert.repo;
    item.since = alert.createdAt;
    item.chips.push_back(Chip{label, severity, std::string(sourceSymbol(alert.source))});
    return item;
}

// The protection gaps of one repository's default branch, or nothing.
struct Gaps {
    std::vector<Chip> chips;
    bool worthAnItem() const {
        return std::any_of(chips.begin(), chips.end(), [](const Chip& c) { return c.severity >= Severity::notice; });
    }
};

Gaps gapsOf(const RepoInfo& repo) {
    const std::optional<BranchProtection>& rule = repo.protection;
    const std::set<std::string> types = repo.effectiveRulesetTypes.value_or(std::set<std::string>{});
    const bool rulesetProtects = repo.hasEffectiveRulesetProtection();
    Gaps gaps;
    if (!(rule && rule->requiresApprovingReviews) && repo.effectiveRulesetRequiresApprovingReviews != true) {
        gaps.chips.push_back(Chip{L10n::text("No required review",
                                             "Chip: branch protection does not require an approving review"),
                                  Severity::notice, std::nullopt});
    }
    if (!(rule && rule->requiresStatusChecks) && repo.effectiveRulesetRequiresStatusChecks != true &&
        repo.effectiveRulesetHasOtherUpdateGate != true) {
        gaps.chips.push_back(Chip{L10n::text("No required checks", "Chip: branch protection does not require status checks"),
                                  Severity::notice, std::nullopt});
    }
    if ((!rule || rule->allowsForcePushes) && !types.contains("non_fast_forward") && !types.contains("update")) {
        gaps.chips.push_back(Chip{L10n::text("Force push allowed", "Chip: branch protection allows force pushes"),
                                  Severity::warning, std::nullopt});
    }
    if ((!rule || rule->allowsDeletions.value_or(false)) && !types.contains("deletion")) {
        gaps.chips.push_back(Chip{L10n::text("Deletion allowed",
                                             "Chip: active protections allow deleting the default branch"),
                                  Severity::warning, std::nullopt});
    }
    if (rule && !rule->isAdminEnforced && !rulesetProtects) {
        gaps.chips.push_back(Chip{L10n::text("Admins exempt", "Chip: branch protection is not enforced for admins"),
                                  Severity::info, std::nullopt});
    }
    return gaps;
}

// 1. Notes: the loader's, and the activity's note when its pull request
// search was cut short.
std::vector<std::string> notesOf(const SecurityData& security, const OrgActivity& activity) {
    std::vector<std::string> notes = security.notes;
    const std::string truncatedNote =
        L10n::text("Only the 200 most recently updated PRs of the last 14 days are counted",
                   "Watcher note: recent pull request search reached its page limit");
    if (std::find(activity.notes.begin(), activity.notes.end(), truncatedNote) != activity.notes.end()) {
        notes.push_back(truncatedNote);
    }
    return notes;
}

// 2. Alerts: every alert is ranked and counted; the first 500 of the
// alert order become items. Returns the count of high and critical alerts.
std::int64_t addAlertItems(const SecurityData& security, std::vector<WatchItem>& items) {
    std::vector<SecurityAlert> alerts;
    for (const auto* list : {&security.dependabot, &security.codeScanning, &security.secretScanning}) {
        if (*list) alerts.insert(alerts.end(), (*list)->begin(), (*list)->end());
    }
    const auto highPlus = std::count_if(alerts.begin(), alerts.end(), isHighPlus);
    ItemOrder::sortAlerts(alerts);

    for (std::size_t i = 0; i < alerts.size() && i < alertCap; ++i) {
        const Severity rank = ItemOrder::alertRank(alerts[i]);
        if (rank == Severity::info) break;  // every alert after it ranks info as well
        items.push_back(alertItem(alerts[i], rank));
    }
    return highPlus;
}

WatchItem unprotectedItem(const RepoInfo& repo) {
    WatchItem item;
    item.repo = repo.name;
    item.id = "unprotected:" + repo.name;
    item.severity = Severity::warning;
    item.title = L10n::format("%@: %@ is unprotected",
                              "Item title: repo name, then its default branch, which has no branch protection",
                              {repo.name, repo.defaultBranch});
    item.subtitle = L10n::text("Anyone with write access can push, force push or delete it",
                               "Item subtitle on an unprotected branch");
    if (repo.url) item.url = repo.url->appendingPath("settings/branches");
    item.chips.push_back(
        Chip{L10n::text("No protection", "Chip: the branch has no protection rule"), Severity::warning, "lock.open"});
    return item;
}

WatchItem weakProtectionItem(const RepoInfo& repo, Gaps gaps) {
    const bool hasRulesetTypes = repo.effectiveRulesetTypes && !repo.effectiveRulesetTypes->empty();
    std::vector<std::string> parts;
    if (repo.protection) {
        parts.push_back(L10n::format("Rule %@", "Item subtitle: the branch protection rule pattern, e.g. main",
                                     {repo.protection->pattern}));
    }
    if (hasRulesetTypes) {
        parts.push_back(L10n::format("Rulesets on %@", "Item subtitle: active rulesets affecting the default branch",
                                     {repo.defaultBranch}));
    }
    WatchItem item;
    item.repo = repo.name;
    item.id = "weak:" + repo.name;
    item.severity = Severity::notice;
    item.title = L10n::format("%@: %@ protection has gaps",
                              "Item title: repo name, then its default branch, whose protection rule is incomplete",
                              {repo.name, repo.defaultBranch});
    item.subtitle = Unicode::joined(parts, kDot);
    if (repo.url) item.url = repo.url->appendingPath(hasRulesetTypes ? "settings/rules" : "settings/branches");
    item.chips = std::move(gaps.chips);
    return item;
}

// 3. Repositories: the active ones whose default branch is unprotected or
// protected with gaps. Returns the count of unprotected ones.
std::int64_t addRepositoryItems(const OrgActivity& activity, Date now, std::vector<WatchItem>& items,
                                std::vector<std::string>& notes) {
    std::int64_t unprotected = 0;
    for (const RepoInfo& repo : activity.repos) {
        if (!repo.hasDefaultBranch) continue;
        if (!repo.pushedAt || !(timeInterval(now, *repo.pushedAt) < kActiveWindow)) continue;
        if (repo.rulesetCount > 0 && !repo.effectiveRulesetTypes) {
            notes.push_back(L10n::format("Could not check default-branch rules for %@",
                                         "Security card note: GitHub did not allow checking whether rulesets protect "
                                         "this repository's default branch",
                                         {repo.name}));
            continue;
        }
        if (!repo.protection && !repo.hasEffectiveRulesetProtection()) {
            ++unprotected;
            items.push_back(unprotectedItem(repo));
            continue;
        }
        Gaps gaps = gapsOf(repo);
        if (!gaps.worthAnItem()) continue;
        items.push_back(weakProtectionItem(repo, std::move(gaps)));
    }
    return unprotected;
}

// 4. Merges without approval, grouped by repository. Returns how many
// pull requests were merged so.
std::int64_t addUnapprovedMergeItems(const OrgActivity& activity, const Rules& rules, Date weekStart, Date now,
                                     std::vector<WatchItem>& items) {
    std::vector<std::pair<std::string, std::vector<const PullRequest*>>> groups;
    std::int64_t unreviewed = 0;
    const RepoIndex byName(activity);
    for (const PullRequest& pr : activity.pullRequests) {
        if (!pr.mergedAt || !(*pr.mergedAt > weekStart)) continue;
        const RepoInfo* repo = byName.find(pr.repo);
        if (!repo) continue;
        if (pr.baseRef != repo->defaultBranch && !rules.isProduction(pr.baseRef)) continue;
        if (!pr.effectiveApprovals(*pr.mergedAt).empty() || pr.isReviewHistoryTruncated()) continue;
        ++unreviewed;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == pr.repo; });
        if (group == groups.end()) {
            groups.emplace_back(pr.repo, std::vector<const PullRequest*>{&pr});
        } else {
            group->second.push_back(&pr);
        }
    }
    ItemOrder::sortMergeGroups(groups);
    for (const auto& [repo, prs] : groups) {
        std::set<std::string> mergers;
        Date latest = *prs.front()->mergedAt;
        std::vector<std::string> details;
        for (const PullRequest* pr : prs) {
            mergers.insert(pr->mergedBy.value_or(pr->author));
            latest = std::max(latest, *pr->mergedAt);
            if (details.size() < kMergesListed) details.push_back("#" + Number::integer(pr->number) + " " + pr->title);
        }
        std::vector<std::string> shownMergers;
        for (const std::string& login : mergers) {
            if (shownMergers.size() == kMergesListed) break;
            shownMergers.push_back(login);
        }
        WatchItem item;
        item.id = "unapproved:" + repo + ":" + ISODate::day(now);
        item.severity = Severity::notice;
        const auto merged = static_cast<long long>(prs.size());
        item.title = L10n::plural(merged, "%@: %lld PR merged without approval", "%@: %lld PRs merged without approval",
                                  "Item title: repo name, then number of PRs merged without an approving review",
                                  {repo, merged});
        item.subtitle = L10n::format("Last 7 days \u00B7 %@", "Item subtitle: comma-separated logins of who merged them",
                                     {Unicode::joined(shownMergers, ", ")});
        item.details = std::move(details);
        item.repo = repo;
        item.since = latest;
        item.chips.push_back(Chip{L10n::text("Unreviewed", "Chip: PRs merged without an approving review"),
                                  Severity::notice, "checkmark.shield"});
        items.push_back(std::move(item));
    }
    return unreviewed;
}

// 5. People seen for the first time this week: outside collaborators, then members.
void addNewPeopleItems(const std::map<std::string, Date>& newMembers,
                       const std::map<std::string, Date>& newCollaborators, const std::string& org, Date weekStart,
                       const GitHubHosts& hosts, std::vector<WatchItem>& items) {
    const auto recentPeople = [&](const std::map<std::string, Date>& seen) {
        std::vector<std::pair<std::string, Date>> people(seen.begin(), seen.end());
        ItemOrder::sortFirstSeen(people);
        std::erase_if(people, [&](const auto& person) { return !(person.second > weekStart); });
        return people;
    };
    for (const auto& [login, firstSeen] : recentPeople(newCollaborators)) {
        WatchItem item;
        item.id = "collab:" + login;
        item.severity = Severity::warning;
        item.title = L10n::format("New outside collaborator: %@", "Item title followed by a GitHub login", {login});
        item.subtitle = L10n::format("Has access to repositories in %@",
                                     "Item subtitle: followed by the GitHub organization name", {org});
        // Logins and organization names are percent-encoded, so no text
        // from GitHub can change the address.
        item.url = hosts.page("/orgs/" + URL::percentEncode(org) + "/outside-collaborators");
        item.actor = login;
        item.since = firstSeen;
        item.chips.push_back(Chip{L10n::text("Access", "Chip: someone outside the org gained repository access"),
                                  Severity::warning, "person.badge.plus"});
        items.push_back(std::move(item));
    }
    for (const auto& [login, firstSeen] : recentPeople(newMembers)) {
        WatchItem item;
        item.id = "member:" + login;
        item.severity = Severity::notice;
        item.title = L10n::format("New org member: %@", "Item title followed by a GitHub login", {login});
        item.url = hosts.page("/" + URL::percentEncode(login));
        item.actor = login;
        item.since = firstSeen;
        item.chips.push_back(Chip{L10n::text("Member", "Chip: someone joined the organization"), Severity::notice,
                                  "person.badge.plus"});
        items.push_back(std::move(item));
    }
}

// 8. Headline: high and critical alerts first, then unprotected branches,
// then any finding, then unreadable checks.
std::string headline(std::int64_t highPlus, std::int64_t unprotected, std::size_t findings, bool hasNotes) {
    if (highPlus > 0) {
        return L10n::plural(highPlus, "%lld high+ alert", "%lld high+ alerts",
                            "Headline of the Security card: number of alerts of high or critical severity",
                            {static_cast<long long>(highPlus)});
    }
    if (unprotected > 0) {
        return L10n::format("%lld unprotected",
                            "Headline of the Security card: number of repos whose default branch is unprotected",
                            {static_cast<long long>(unprotected)});
    }
    if (findings > 0) {
        return L10n::plural(static_cast<long long>(findings), "%lld finding", "%lld findings",
                            "Headline of the Security card when only medium-severity alerts, protection "
                            "gaps, or access changes are present",
                            {static_cast<long long>(findings)});
    }
    if (hasNotes) {
        return L10n::text("Some checks unavailable",
                          "Headline of the Security card when one or more alert sources or branch-rule "
                          "checks could not be read");
    }
    return L10n::text("No open findings", "Headline of the Security card when there is nothing to report");
}

}  // namespace

WatcherSnapshot build(const SecurityData& security, const OrgActivity& activity,
                      const std::map<std::string, Date>& newMembers,
                      const std::map<std::string, Date>& newCollaborators, const Rules& rules, Date now,
                      const GitHubHosts& hosts) {
    const Date weekStart = addingSeconds(now, -kWeek);

    std::vector<std::string> notes = notesOf(security, activity);
    std::vector<WatchItem> items;
    const std::int64_t highPlus = addAlertItems(security, items);
    const std::int64_t unprotected = addRepositoryItems(activity, now, items, notes);
    const std::int64_t unreviewed = addUnapprovedMergeItems(activity, rules, weekStart, now, items);
    addNewPeopleItems(newMembers, newCollaborators, activity.org, weekStart, hosts, items);

    // 6. Order.
    ItemOrder::sortByRecency(items);

    // 7-9. Counts, headline and key figures.
    const bool anySourceRead = security.dependabot || security.codeScanning || security.secretScanning;
    WatcherSnapshot snapshot;
    snapshot.kind = WatcherKind::security;
    snapshot.org = activity.org;
    snapshot.generatedAt = now;
    snapshot.headline = headline(highPlus, unprotected, items.size(), !notes.empty());

    const std::size_t secrets = security.secretScanning ? security.secretScanning->size() : 0;
    snapshot.kpis = {
        KPI{L10n::text("High+ alerts", "KPI label on the Security card: open alerts of high or critical severity"),
            anySourceRead ? Number::integer(highPlus) : std::string(kDash), std::nullopt,
            highPlus > 0 ? Severity::critical : Severity::good},
        KPI{L10n::text("Secrets", "KPI label on the Security card: open secret scanning alerts"),
            security.secretScanning ? Number::integer(static_cast<std::int64_t>(secrets)) : std::string(kDash),
            std::nullopt, secrets > 0 ? Severity::critical : Severity::good},
        KPI{L10n::text("Unprotected", "KPI label on the Security card: active repos whose default branch is unprotected"),
            Number::integer(unprotected), std::nullopt, unprotected > 0 ? Severity::warning : Severity::good},
        KPI{L10n::text("Unreviewed 7d", "KPI label on the Security card: PRs merged without approval in the last 7 days"),
            Number::integer(unreviewed), std::nullopt, unreviewed > 0 ? Severity::notice : Severity::good},
    };
    snapshot.items = std::move(items);
    snapshot.notes = std::move(notes);
    return snapshot;
}

}  // namespace ovellin::SecurityWatcher
