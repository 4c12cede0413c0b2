// The watcher results every part of the program exchanges: the ten watcher
// kinds, their refresh tiers, severities, and one snapshot per watcher with
// its rows (WatchItem), key figures (KPI) and tags (Chip). The JSON coding
// here is the stored form that the application and the widget share.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

// MARK: - Tier

// How often a watcher is refreshed.
enum class Tier { me, org, slow };

namespace Tiers {

// me, org, slow.
const std::array<Tier, 3>& allCases();
// "me", "org", "slow".
std::string_view rawValue(Tier tier);
// The tier whose raw value is exactly `text` (case-sensitive).
std::optional<Tier> fromRaw(std::string_view text);
// Seconds between two refreshes: 180, 900, 3600.
double interval(Tier tier);

}  // namespace Tiers

// MARK: - Severity

// How urgent an item, key figure or chip is; ordered by raw value
// (info < good < notice < warning < critical), so the built-in comparisons
// of the enumeration rank severities.
enum class Severity : int { info = 0, good = 1, notice = 2, warning = 3, critical = 4 };

namespace Severities {

const std::array<Severity, 5>& allCases();
inline int rawValue(Severity severity) { return static_cast<int>(severity); }
// Nothing outside 0-4.
std::optional<Severity> fromRaw(std::int64_t value);

}  // namespace Severities

// MARK: - WatcherKind

enum class WatcherKind {
    myActions,
    myWaiting,
    globalAttention,
    whoIsWorking,
    activeRepos,
    activeDevs,
    flowHealth,
    delivery,
    security,
    ciHealth,
};

namespace WatcherKinds {

// Declaration order, also the default watcher order.
const std::array<WatcherKind, 10>& allCases();
// The case name ("myActions"); used in file names, links and choices.
std::string_view rawValue(WatcherKind kind);
inline std::string_view id(WatcherKind kind) { return rawValue(kind); }
// The kind whose case name is exactly `text` (case-sensitive).
std::optional<WatcherKind> fromRaw(std::string_view text);
Tier tier(WatcherKind kind);
// Localized card title and Settings description.
std::string title(WatcherKind kind);
std::string summary(WatcherKind kind);
// The name of the kind's symbol image.
std::string_view symbol(WatcherKind kind);
// Age in seconds beyond which a snapshot of this kind is stale: twice the
// tier's interval plus 60 s (420, 1860, 7260).
double staleLimit(WatcherKind kind);

}  // namespace WatcherKinds

// MARK: - Records

// A small labelled tag on an item.
struct Chip {
    std::string text;
    Severity severity = Severity::info;
    std::optional<std::string> symbol;

    // {"text", "severity" (integer), "symbol" (only when present)}.
    JSON encode() const;
    // Strict; throws DecodingError.
    static Chip decode(const JSON& json);

    friend bool operator==(const Chip&, const Chip&) = default;
};

// One key figure of a card.
struct KPI {
    std::string label;
    std::string value;
    std::optional<std::string> delta;
    Severity severity = Severity::info;

    const std::string& id() const { return label; }

    JSON encode() const;
    static KPI decode(const JSON& json);

    friend bool operator==(const KPI&, const KPI&) = default;
};

// One row of a card.
struct WatchItem {
    std::string id;
    Severity severity = Severity::info;
    std::string title;
    std::optional<std::string> subtitle;
    std::vector<std::string> details;
    std::optional<URL> url;
    std::optional<std::string> actor;
    std::optional<std::string> repo;
    std::optional<Date> since;
    std::vector<Chip> chips;
    std::optional<std::string> metric;
    std::optional<std::vector<double>> sparkline;

    // Throws EncodingError when the sparkline holds a value that is not finite.
    JSON encode() const;
    static WatchItem decode(const JSON& json);

    friend bool operator==(const WatchItem&, const WatchItem&) = default;
};

// One watcher's result for one organization at one moment.
struct WatcherSnapshot {
    WatcherKind kind = WatcherKind::myActions;
    std::string org;
    Date generatedAt{};
    std::string headline;
    std::vector<WatchItem> items;
    std::vector<KPI> kpis;
    std::vector<std::string> notes;
    std::optional<std::vector<std::string>> about;
    std::optional<std::string> error;

    WatcherKind id() const { return kind; }
    // The highest item severity; info without items.
    Severity topSeverity() const;
    // Older than the kind's stale limit (strictly).
    bool isStale(Date now) const;
    // A copy without the items whose id is in `ids`; everything else unchanged.
    WatcherSnapshot removingSnoozed(const std::set<std::string>& ids) const;

    // Throws EncodingError when an item cannot be written.
    JSON encode() const;
    // Strict: one bad item, key figure or chip fails the whole snapshot.
    static WatcherSnapshot decode(const JSON& json);
};

}  // namespace ovellin

template <>
struct std::hash<ovellin::Chip> {
    std::size_t operator()(const ovellin::Chip& chip) const noexcept;
};
template <>
struct std::hash<ovellin::KPI> {
    std::size_t operator()(const ovellin::KPI& kpi) const noexcept;
};
template <>
struct std::hash<ovellin::WatchItem> {
    std::size_t operator()(const ovellin::WatchItem& item) const noexcept;
};
