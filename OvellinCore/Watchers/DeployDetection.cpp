/*
 * Derives the list of deploys from GitHub data and measures how long changes took to go live. For
 * each repository, deploys() takes one source, sorts its deploys by time, marks those followed by
 * a hotfix as failed, and then looks for the deploy that repaired each remaining failure. These
 * steps build on each other and must keep their order. leadTimes() works on the finished list and
 * matches merged pull requests to the deploys that carried them.
 */
#include "OvellinCore/Watchers/DeployDetection.h"

#include <algorithm>
#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Model/Durations.h"
#include "Platform/Foundation/L10n.h"

namespace ovellin::DeliveryWatcher {

namespace {

constexpr double kHotfixWindow = Durations::day;  // a hotfix within a day marks the deploy failed

// The deploys of one repository before hotfixes are applied, unsorted.
std::vector<Deploy> sourceDeploys(const RepoInfo& repo, const DeliveryData& data, const Rules& rules) {
    std::vector<Deploy> result;
    bool hasProductionDeployment = false;
    for (const Deployment& deployment : data.deployments) {
        if (deployment.repo != repo.name || !rules.isProductionEnvironment(deployment.environment)) continue;
        // Any production deployment settles the source, even one that never
        // finished: releases and merges are then not consulted.
        hasProductionDeployment = true;
        if (!deployment.isFinished()) continue;
        Deploy deploy;
        deploy.repo = repo.name;
        deploy.at = deployment.createdAt;
        deploy.source = L10n::text("Deployments", "Chip on a repo: deploys are counted from GitHub Deployments");
        deploy.failed = deployment.failed();
        // Only this source separates the start of a deploy from the moment it went live; releases
        // and merges use one time for both.
        deploy.succeededAt = deployment.succeededAt();
        result.push_back(std::move(deploy));
    }
    if (hasProductionDeployment) return result;

    for (const Release& release : data.releases) {
        if (release.repo != repo.name) continue;
        Deploy deploy;
        deploy.repo = repo.name;
        deploy.at = release.createdAt;
        deploy.succeededAt = release.createdAt;
        deploy.source = L10n::text("Releases", "Chip on a repo: deploys are counted from GitHub releases");
        result.push_back(std::move(deploy));
    }
    // A single release is enough to ignore merges, so the same change is not counted once as a
    // merge and again as a release.
    if (!result.empty()) return result;

    for (const PullRequest& pr : data.mergedPRs) {
        // Each merge into a production branch is its own deploy, and a repository with several
        // such branches gets a different source text for each.
        if (pr.repo != repo.name || !pr.mergedAt || !rules.isProduction(pr.baseRef)) continue;
        Deploy deploy;
        deploy.repo = repo.name;
        deploy.at = *pr.mergedAt;
        deploy.succeededAt = *pr.mergedAt;
        deploy.source = L10n::format("Merges to %@",
                                     "Chip on a repo: deploys are counted from merges into this production branch",
                                     {pr.baseRef});
        result.push_back(std::move(deploy));
    }
    return result;
}

}  // namespace

std::vector<Deploy> deploys(const DeliveryData& data, const Rules& rules) {
    std::vector<Deploy> all;
    for (const RepoInfo& repo : data.repos) {
        std::vector<Deploy> list = sourceDeploys(repo, data, rules);
        // The repair step below treats higher indexes as later deploys, and build() reads the last
        // one as the newest.
        std::stable_sort(list.begin(), list.end(), [](const Deploy& a, const Deploy& b) { return a.at < b.at; });

        // Hotfixes into a production branch or the default branch, earliest first.
        std::vector<std::pair<Date, std::string>> hotfixes;
        for (const PullRequest& pr : data.mergedPRs) {
            if (pr.repo != repo.name || !pr.mergedAt) continue;
            if (!rules.isProduction(pr.baseRef) && pr.baseRef != repo.defaultBranch) continue;
            if (!rules.isHotfix(pr.title, pr.headRef, pr.labels)) continue;
            hotfixes.emplace_back(*pr.mergedAt, pr.title);
        }
        std::stable_sort(hotfixes.begin(), hotfixes.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        for (Deploy& deploy : list) {
            for (const auto& [mergedAt, title] : hotfixes) {
                const double after = timeInterval(mergedAt, deploy.at);
                // A merge at the very time of the deploy is excluded, because where merges are the
                // source a hotfix is itself a deploy and would otherwise mark itself failed. One
                // hotfix can mark several deploys: merged at 13:00, it fails those of 10:00 and
                // 12:00, restored after 3 and 1 hours.
                if (after > 0 && after < kHotfixWindow) {
                    deploy.failed = true;
                    deploy.cause = title;
                    deploy.restoredAfter = after;
                    // The hotfixes are sorted, so the first match is the earliest and gives the
                    // shortest restore time.
                    break;
                }
            }
        }

        // A failure without a hotfix is repaired by the next deploy that went live.
        for (std::size_t i = 0; i < list.size(); ++i) {
            Deploy& deploy = list[i];
            if (!deploy.failed || deploy.restoredAfter) continue;
            std::optional<Date> earliest;
            // Looks at all later deploys, since the next one to start need not be the first to go
            // live. After a failure at 9:00, a deploy started at 10:00 and live at 11:30 loses to
            // one started at 10:30 and live at 10:50, giving 1 h 50 min. Deploys that a hotfix
            // marked failed do not count as a repair.
            for (std::size_t j = i + 1; j < list.size(); ++j) {
                const Deploy& later = list[j];
                if (later.failed || !later.succeededAt) continue;
                if (!earliest || *later.succeededAt < *earliest) earliest = later.succeededAt;
            }
            if (earliest) deploy.restoredAfter = timeInterval(*earliest, deploy.at);
        }

        // The result is grouped by repository in the order of data.repos, and sorted by time only
        // within each group.
        all.insert(all.end(), std::make_move_iterator(list.begin()), std::make_move_iterator(list.end()));
    }
    return all;
}

std::vector<double> leadTimes(const RepoInfo& repo, const std::vector<Deploy>& deploys,
                              const std::vector<PullRequest>& mergedPRs) {
    std::vector<std::pair<Date, Date>> live;  // (at, succeededAt)
    for (const Deploy& deploy : deploys) {
        if (deploy.repo == repo.name && deploy.succeededAt) live.emplace_back(deploy.at, *deploy.succeededAt);
    }
    // Only deploys that went live are considered, including those later marked failed by a hotfix.
    if (live.empty()) return {};
    std::stable_sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    std::vector<double> result;
    for (const PullRequest& pr : mergedPRs) {
        if (pr.repo != repo.name || pr.baseRef != repo.defaultBranch || !pr.mergedAt) continue;
        // The one second of slack still matches a deploy stamped just before its merge: a merge at
        // 10:00:05 accepts a deploy of 10:00:04.
        const Date earliest = addingSeconds(*pr.mergedAt, -1);
        const auto found =
            std::find_if(live.begin(), live.end(), [&](const auto& pair) { return pair.first >= earliest; });
        // Merged after the last live deploy, so the change has not shipped yet and has no lead
        // time.
        if (found == live.end()) continue;
        // Runs to the time the deploy went live, not to its start: first commit Monday 9:00,
        // deploy live Tuesday 10:10, gives 25 h 10 min. Without a known first commit, the clock
        // starts when the pull request was opened.
        result.push_back(timeInterval(found->second, pr.firstCommitAt.value_or(pr.createdAt)));
    }
    return result;
}

}  // namespace ovellin::DeliveryWatcher

std::size_t std::hash<ovellin::DeliveryWatcher::Deploy>::operator()(
    const ovellin::DeliveryWatcher::Deploy& v) const noexcept {
    // Equal deploys must hash alike, so a field may be added here only if equality compares it
    // too.
    return ovellin::coding::Hasher()
        .add(v.repo)
        .add(v.at)
        .add(v.source)
        .add(v.failed)
        .add(v.succeededAt)
        .add(v.restoredAfter)
        .add(v.cause)
        .value();
}
