#include "OvellinCore/Watchers/ItemOrder.h"

#include <algorithm>

namespace ovellin::ItemOrder {

bool pairComesBefore(Severity s1, Date d1, Severity s2, Date d2) {
    if (s1 != s2) return s1 > s2;
    return d1 > d2;
}

bool cardOrder(const WatchItem& a, const WatchItem& b, Date now) {
    // The dates cross between the pairs: with equal severities the earlier
    // item comes first.
    return pairComesBefore(a.severity, b.since.value_or(now), b.severity, a.since.value_or(now));
}

bool recencyOrder(const WatchItem& a, const WatchItem& b) {
    return pairComesBefore(a.severity, a.since.value_or(Date::min()), b.severity, b.since.value_or(Date::min()));
}

void sortByAge(std::vector<WatchItem>& items, Date now) {
    std::stable_sort(items.begin(), items.end(),
                     [now](const WatchItem& a, const WatchItem& b) { return cardOrder(a, b, now); });
}

void sortByRecency(std::vector<WatchItem>& items) { std::stable_sort(items.begin(), items.end(), recencyOrder); }

Severity alertRank(const SecurityAlert& alert) {
    if (alert.source == SecurityAlert::Source::secretScanning) return Severity::critical;
    switch (alert.level()) {
    case SecurityAlert::Level::critical: return Severity::critical;
    case SecurityAlert::Level::high: return Severity::warning;
    case SecurityAlert::Level::medium: return Severity::notice;
    case SecurityAlert::Level::low: return Severity::info;
    }
    return Severity::info;
}

bool alertOrder(const SecurityAlert& a, const SecurityAlert& b) {
    return pairComesBefore(alertRank(a), a.createdAt, alertRank(b), b.createdAt);
}

void sortAlerts(std::vector<SecurityAlert>& alerts) {
    // Rank each alert once rather than on every comparison.
    std::vector<std::pair<Severity, SecurityAlert>> ranked;
    ranked.reserve(alerts.size());
    for (SecurityAlert& alert : alerts) {
        const Severity rank = alertRank(alert);
        ranked.emplace_back(rank, std::move(alert));
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return pairComesBefore(a.first, a.second.createdAt, b.first, b.second.createdAt);
    });
    alerts.clear();
    for (auto& entry : ranked) alerts.push_back(std::move(entry.second));
}

void sortFirstSeen(std::vector<std::pair<std::string, Date>>& people) {
    std::stable_sort(people.begin(), people.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;
    });
}

}  // namespace ovellin::ItemOrder
