// Which changes reached production, from the delivery data of 30 days: the
// deploys of each repository (from production deployments, else releases,
// else merges into a production branch), which of them failed and how soon
// they were repaired, and how long merged changes took to go live.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/GitHub/Delivery.h"
#include "OvellinCore/GitHub/PullRequest.h"
#include "OvellinCore/GitHub/RepoInfo.h"
#include "OvellinCore/Model/Rules.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::DeliveryWatcher {

// One production deploy of one repository.
struct Deploy {
    std::string repo;
    Date at;
    std::string source;  // where the deploys of this repository are counted from; the card's chip
    bool failed = false;
    std::optional<Date> succeededAt;
    std::optional<double> restoredAfter;  // seconds from `at` to the repair of a failed deploy
    std::optional<std::string> cause;     // title of the hotfix that marked it failed

    friend bool operator==(const Deploy&, const Deploy&) = default;
};

// The deploys of every repository of `data.repos`, grouped by repository in
// that order, each repository's deploys oldest first. A deploy fails when
// GitHub reports its deployment as failed or a hotfix into a production or
// the default branch is merged within a day after it.
std::vector<Deploy> deploys(const DeliveryData& data, const Rules& rules);

// Seconds from a merged change's first commit (else its creation) until the
// first deploy of `repo` at or after the merge (less 1 s) was live; one per
// merge into the default branch that reached such a deploy, in the order of
// `mergedPRs`. `deploys` may hold other repositories' deploys.
std::vector<double> leadTimes(const RepoInfo& repo, const std::vector<Deploy>& deploys,
                              const std::vector<PullRequest>& mergedPRs);

}  // namespace ovellin::DeliveryWatcher

template <>
struct std::hash<ovellin::DeliveryWatcher::Deploy> {
    std::size_t operator()(const ovellin::DeliveryWatcher::Deploy& value) const noexcept;
};
