/*
 * Puts watch items, security alerts and first-seen people in the order they are shown. Items and
 * alerts are both compared through pairComesBefore, which prefers the later date, so the two age
 * orders pass it the dates swapped. Item and alert sorts first work out a key or rank, sort on
 * that, and then move the elements back into the caller's vector; people are sorted in place.
 */
#include "OvellinCore/Watchers/ItemOrder.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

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
    // Date::min() is later than no other date, so an undated item cannot win a tie on severity,
    // and no clock is needed here.
    return pairComesBefore(a.severity, a.since.value_or(Date::min()), b.severity, b.since.value_or(Date::min()));
}

namespace {

// Sorts stably by (severity, date) under `before`, moving each item once:
// the sort itself moves small keys rather than whole items.
template <class Before>
void sortItemsByKey(std::vector<WatchItem>& items, Date absentDate, Before before) {
    struct Key {
        Severity severity;
        Date date;
        std::size_t index;
    };
    std::vector<Key> keys;
    keys.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        keys.push_back(Key{items[i].severity, items[i].since.value_or(absentDate), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [&before](const Key& a, const Key& b) { return before(a, b); });
    std::vector<WatchItem> sorted;
    sorted.reserve(items.size());
    // The index is the item's position before sorting. Each position occurs in one key, so no item
    // is moved from twice: keys ending as 2, 0, 1 take items[2] first.
    for (const Key& key : keys) sorted.push_back(std::move(items[key.index]));
    items = std::move(sorted);
}

}  // namespace

void sortByAge(std::vector<WatchItem>& items, Date now) {
    // As cardOrder: the dates cross between the pairs.
    sortItemsByKey(items, now, [](const auto& a, const auto& b) {
        // With equal severities, a dated 10 and b dated 20 are compared as 20 > 10, so a, the
        // older, goes first.
        return pairComesBefore(a.severity, b.date, b.severity, a.date);
    });
}

void sortByRecency(std::vector<WatchItem>& items) {
    sortItemsByKey(items, Date::min(), [](const auto& a, const auto& b) {
        return pairComesBefore(a.severity, a.date, b.severity, b.date);
    });
}

Severity alertRank(const SecurityAlert& alert) {
    if (alert.source == SecurityAlert::Source::secretScanning) return Severity::critical;
    switch (alert.level()) {
    case SecurityAlert::Level::critical: return Severity::critical;
    case SecurityAlert::Level::high: return Severity::warning;
    case SecurityAlert::Level::medium: return Severity::notice;
    case SecurityAlert::Level::low: return Severity::info;
    }
    // Reached only if level() yields a value outside the four cases.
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
        // The rank has to be read before the next line moves the alert away.
        const Severity rank = alertRank(alert);
        ranked.emplace_back(rank, std::move(alert));
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
        return pairComesBefore(a.first, a.second.createdAt, b.first, b.second.createdAt);
    });
    // What is left here are moved-from alerts. Clearing keeps the capacity, so refilling does not
    // reallocate.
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
