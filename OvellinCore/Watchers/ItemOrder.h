// The orders in which watchers list their items, and the input orders of the
// security card. Every sort here is stable: elements neither of which comes
// before the other keep the order in which they were handed in.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "OvellinCore/GitHub/Security.h"
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::ItemOrder {

// (s1, d1) comes before (s2, d2) when s1 is more severe, or equally severe
// and d1 strictly later. Equal pairs come before neither.
bool pairComesBefore(Severity s1, Date d1, Severity s2, Date d2);

// Severity-then-age ("card order"): more severe first, then the earlier
// `since` first; an item without `since` counts as dated `now`.
bool cardOrder(const WatchItem& a, const WatchItem& b, Date now);
// Severity-then-recency: more severe first, then the later `since` first;
// undated items after every dated item of their severity.
bool recencyOrder(const WatchItem& a, const WatchItem& b);

// Stable sorts of a finished item list by the two orders above.
void sortByAge(std::vector<WatchItem>& items, Date now);
void sortByRecency(std::vector<WatchItem>& items);

// How urgent a security alert is: every secret-scanning alert is critical;
// otherwise by GitHub's severity word, lower-cased: critical; high or error
// warning; medium, moderate or warning notice; anything else info.
Severity alertRank(const SecurityAlert& alert);
// Higher rank first, then the newer alert first.
bool alertOrder(const SecurityAlert& a, const SecurityAlert& b);
// Hand in Dependabot, then code-scanning, then secret-scanning alerts, each
// in the loader's order; equal keys keep that order.
void sortAlerts(std::vector<SecurityAlert>& alerts);

// People first seen (login, date): the latest first, equal dates by
// ascending login.
void sortFirstSeen(std::vector<std::pair<std::string, Date>>& people);

// Groups of merges without approval (repository, its pull requests): the
// larger group first, equal sizes by ascending repository name.
template <typename Element>
void sortMergeGroups(std::vector<std::pair<std::string, std::vector<Element>>>& groups);

}  // namespace ovellin::ItemOrder

#include <algorithm>

template <typename Element>
void ovellin::ItemOrder::sortMergeGroups(std::vector<std::pair<std::string, std::vector<Element>>>& groups) {
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        if (a.second.size() != b.second.size()) return a.second.size() > b.second.size();
        return a.first < b.first;
    });
}
