/*
 * Defines the fixed facts about tiers, severities and watcher kinds, and the JSON form and hashes
 * of the snapshot records. What is known about a kind comes from one table indexed by the
 * enumeration value; the stale limit goes on from there to the kind's tier and that tier's
 * interval. Encoding and decoding nest: a snapshot handles its items and key figures, an item its
 * chips, and one pair of helpers handles severity for them. Decoding returns a whole record or
 * throws.
 */
#include "OvellinCore/Model/Snapshot.h"

#include <algorithm>
#include <string>
#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Model/Durations.h"
#include "Platform/Foundation/L10n.h"

namespace ovellin {

// MARK: - Tier

namespace Tiers {

// Built on the first call instead of at program start, so static objects in other source files can
// call it during their own initialization.
const std::array<Tier, 3>& allCases() {
    static const std::array<Tier, 3> cases{Tier::me, Tier::org, Tier::slow};
    return cases;
}

std::string_view rawValue(Tier tier) {
    switch (tier) {
    case Tier::me: return "me";
    case Tier::org: return "org";
    case Tier::slow: return "slow";
    }
    // Reached only by a value outside the enumeration, such as a bad cast. The switch has no
    // default label, so a compiler can warn when a new tier lacks a case.
    return "me";
}

std::optional<Tier> fromRaw(std::string_view text) {
    for (Tier tier : allCases()) {
        if (rawValue(tier) == text) return tier;
    }
    return std::nullopt;
}

double interval(Tier tier) {
    switch (tier) {
    case Tier::me: return Durations::minutes(3);
    case Tier::org: return Durations::minutes(15);
    case Tier::slow: return Durations::hour;
    }
    return Durations::minutes(3);
}

}  // namespace Tiers

// MARK: - Severity

namespace Severities {

const std::array<Severity, 5>& allCases() {
    static const std::array<Severity, 5> cases{Severity::info, Severity::good, Severity::notice, Severity::warning,
                                               Severity::critical};
    return cases;
}

std::optional<Severity> fromRaw(std::int64_t value) {
    // The range is checked on the 64-bit value before the cast: 4294967297 is refused here, while
    // narrowing it to int first would turn it into 1, a valid severity. A new severity needs the
    // upper bound raised too.
    if (value < 0 || value > 4) return std::nullopt;
    return static_cast<Severity>(value);
}

}  // namespace Severities

// MARK: - WatcherKind

namespace WatcherKinds {

namespace {

// One row per watcher kind. The views do not own their text, so they have to point at string
// literals or other storage that lives as long as the program.
struct KindInfo {
    WatcherKind kind;
    std::string_view raw;
    Tier tier;
    std::string_view symbol;
    std::string_view title;
    std::string_view titleComment;
    std::string_view summary;
};

constexpr std::string_view summaryComment = "Card description in Settings and the dashboard";

// Rows must stand in the declaration order of WatcherKind, because info() uses the enumeration
// value as the index. A new kind needs an enumerator, a row in the same place and the 10 raised in
// the array types; with too few rows the rest would be filled with empty ones without a compile
// error. The raw names are also the stored form, so after changing one, decode() rejects snapshots
// saved under the old name.
const std::array<KindInfo, 10>& table() {
    static const std::array<KindInfo, 10> rows{{
        {WatcherKind::myActions, "myActions", Tier::me, "hand.raised.fill", "Needs me",
         "Card title: things only the user can unblock (reviews requested, own PRs with problems)",
         "Reviews requested from you, your PRs with conflicts, failed CI or requested changes"},
        {WatcherKind::myWaiting, "myWaiting", Tier::me, "hourglass", "I'm waiting on",
         "Card title: the user's own PRs blocked on CI or reviewers",
         "Your PRs waiting on CI, on reviewers, or still in draft"},
        {WatcherKind::globalAttention, "globalAttention", Tier::org, "exclamationmark.triangle.fill", "Attention",
         "Card title: org-wide problems that need attention",
         "Default-branch CI failing, force pushes, direct pushes, unapproved merges, hotfixes"},
        {WatcherKind::whoIsWorking, "whoIsWorking", Tier::org, "person.3.fill", "Who's on what",
         "Card title: which branches and PRs each person is working on",
         "Branches people pushed to this week, their open PRs and what they just shipped"},
        {WatcherKind::activeRepos, "activeRepos", Tier::org, "folder.fill", "Active repos",
         "Card title: repositories ranked by recent activity",
         "Repos ranked by commits, merged PRs and contributors over 7 days"},
        {WatcherKind::activeDevs, "activeDevs", Tier::org, "figure.run", "Active people",
         "Card title: people ranked by recent activity",
         "People ranked by commits, merged PRs and reviews over 7 days"},
        {WatcherKind::flowHealth, "flowHealth", Tier::org, "arrow.triangle.branch", "Flow health",
         "Card title: how smoothly pull requests move through review",
         "Stale PRs, review bottlenecks, oversized PRs, aging drafts, abandoned branches"},
        {WatcherKind::delivery, "delivery", Tier::slow, "shippingbox.fill", "Delivery (DORA)",
         "Card title: DORA delivery metrics (keep DORA as is)",
         "Deploy frequency, lead time, change failure rate and time to restore"},
        {WatcherKind::security, "security", Tier::slow, "lock.shield.fill", "Security",
         "Card title: security alerts and branch protection",
         "Dependabot, code and secret scanning alerts, branch protection, new collaborators"},
        {WatcherKind::ciHealth, "ciHealth", Tier::slow, "gearshape.2.fill", "CI health",
         "Card title: continuous integration reliability and speed",
         "Flaky runs, slower workflows, queue wait, offline runners, CI time"},
    }};
    return rows;
}

const KindInfo& info(WatcherKind kind) {
    // WatcherKind::security is the ninth enumerator, so it reads row 8. A value outside the
    // enumeration, negative ones included since the cast makes them huge, falls back to row 0
    // instead of reading past the table.
    const auto index = static_cast<std::size_t>(kind);
    return table()[index < table().size() ? index : 0];
}

}  // namespace

const std::array<WatcherKind, 10>& allCases() {
    static const std::array<WatcherKind, 10> cases = [] {
        std::array<WatcherKind, 10> kinds{};
        for (std::size_t i = 0; i < kinds.size(); ++i) kinds[i] = table()[i].kind;
        return kinds;
    }();
    return cases;
}

std::string_view rawValue(WatcherKind kind) { return info(kind).raw; }

// Returns nothing for an unknown name, unlike info(), which falls back to the first row; the
// decoders depend on that to reject bad input.
std::optional<WatcherKind> fromRaw(std::string_view text) {
    for (const KindInfo& row : table()) {
        if (row.raw == text) return row.kind;
    }
    return std::nullopt;
}

Tier tier(WatcherKind kind) { return info(kind).tier; }

std::string title(WatcherKind kind) { return L10n::text(info(kind).title, info(kind).titleComment); }

std::string summary(WatcherKind kind) { return L10n::text(info(kind).summary, summaryComment); }

std::string_view symbol(WatcherKind kind) { return info(kind).symbol; }

// Leaves room for one missed refresh. A Tier::me card refreshed at 0 s and skipped at 180 s is due
// again at 360 s, still inside 2 * 180 + 60 = 420 s.
double staleLimit(WatcherKind kind) { return 2 * Tiers::interval(tier(kind)) + 60; }

}  // namespace WatcherKinds

// MARK: - Coding

namespace {

JSON severityJSON(Severity severity) { return JSON(Severities::rawValue(severity)); }

// Takes the enclosing object, not the number, since Chip, KPI and WatchItem all store it under the
// same key. A number such as 5 throws instead of being clamped.
Severity decodeSeverity(const JSON& object) {
    const auto severity = Severities::fromRaw(coding::requiredInt(object, "severity"));
    if (!severity) throw DecodingError("\"severity\" is not one of 0-4");
    return *severity;
}

}  // namespace

JSON Chip::encode() const {
    coding::Fields fields(3);
    coding::put(fields, "text", text);
    coding::put(fields, "severity", severityJSON(severity));
    coding::put(fields, "symbol", symbol);
    return std::move(fields).finish();
}

Chip Chip::decode(const JSON& json) {
    coding::requireObject(json, "Chip");
    Chip chip;
    chip.text = coding::requiredString(json, "text");
    chip.severity = decodeSeverity(json);
    chip.symbol = coding::optionalString(json, "symbol");
    return chip;
}

JSON KPI::encode() const {
    coding::Fields fields(4);
    coding::put(fields, "label", label);
    coding::put(fields, "value", value);
    coding::put(fields, "delta", delta);
    coding::put(fields, "severity", severityJSON(severity));
    return std::move(fields).finish();
}

KPI KPI::decode(const JSON& json) {
    coding::requireObject(json, "KPI");
    KPI kpi;
    kpi.label = coding::requiredString(json, "label");
    kpi.value = coding::requiredString(json, "value");
    kpi.delta = coding::optionalString(json, "delta");
    kpi.severity = decodeSeverity(json);
    return kpi;
}

JSON WatchItem::encode() const {
    // A new field has to be added here and in decode() alike, or it is lost on the way through the
    // store.
    coding::Fields fields(12);
    coding::put(fields, "id", id);
    coding::put(fields, "severity", severityJSON(severity));
    coding::put(fields, "title", title);
    coding::put(fields, "subtitle", subtitle);
    coding::put(fields, "details", details);
    coding::put(fields, "url", url);
    coding::put(fields, "actor", actor);
    coding::put(fields, "repo", repo);
    coding::put(fields, "since", since);
    coding::put(fields, "chips", coding::list(chips));
    coding::put(fields, "metric", metric);
    // JSON has no NaN or infinity, so the numbers go through finiteNumbers, and one that is not
    // finite makes the whole encode() throw.
    if (sparkline) coding::put(fields, "sparkline", coding::finiteNumbers(*sparkline, "sparkline"));
    return std::move(fields).finish();
}

WatchItem WatchItem::decode(const JSON& json) {
    coding::requireObject(json, "WatchItem");
    WatchItem item;
    item.id = coding::requiredString(json, "id");
    item.severity = decodeSeverity(json);
    item.title = coding::requiredString(json, "title");
    item.subtitle = coding::optionalString(json, "subtitle");
    item.details = coding::requiredStrings(json, "details");
    item.url = coding::optionalURL(json, "url");
    item.actor = coding::optionalString(json, "actor");
    item.repo = coding::optionalString(json, "repo");
    item.since = coding::optionalDate(json, "since");
    item.chips = coding::requiredList<Chip>(json, "chips");
    item.metric = coding::optionalString(json, "metric");
    item.sparkline = coding::optionalDoubles(json, "sparkline");
    return item;
}

// MARK: - WatcherSnapshot

Severity WatcherSnapshot::topSeverity() const {
    // Starting from info covers the empty list. std::max works because the enumerators rise with
    // urgency: good, critical, notice gives critical. Severities of chips and key figures do not
    // count.
    Severity top = Severity::info;
    for (const WatchItem& item : items) top = std::max(top, item.severity);
    return top;
}

bool WatcherSnapshot::isStale(Date now) const {
    // A snapshot exactly as old as the limit is still fresh: for myActions 420 s is not stale, 421
    // s is.
    return timeInterval(now, generatedAt) > WatcherKinds::staleLimit(kind);
}

WatcherSnapshot WatcherSnapshot::removingSnoozed(const std::set<std::string>& ids) const {
    // Works on a copy, so this snapshot keeps the snoozed items and can show them again when the
    // snooze ends. The headline and key figures are not recomputed and may still count a removed
    // item.
    WatcherSnapshot copy = *this;
    if (ids.empty()) return copy;
    std::erase_if(copy.items, [&](const WatchItem& item) { return ids.count(item.id) > 0; });
    return copy;
}

JSON WatcherSnapshot::encode() const {
    coding::Fields fields(9);
    coding::put(fields, "kind", JSON(WatcherKinds::rawValue(kind)));
    coding::put(fields, "org", org);
    coding::put(fields, "generatedAt", generatedAt);
    coding::put(fields, "headline", headline);
    coding::put(fields, "items", coding::list(items));
    coding::put(fields, "kpis", coding::list(kpis));
    coding::put(fields, "notes", notes);
    if (about) coding::put(fields, "about", *about);
    coding::put(fields, "error", error);
    return std::move(fields).finish();
}

WatcherSnapshot WatcherSnapshot::decode(const JSON& json) {
    coding::requireObject(json, "WatcherSnapshot");
    WatcherSnapshot snapshot;
    const std::string rawKind = coding::requiredString(json, "kind");
    const auto kind = WatcherKinds::fromRaw(rawKind);
    // The name is checked before it is used, so a snapshot of an unknown kind fails instead of
    // being filed under the first kind.
    if (!kind) throw DecodingError("\"kind\" is not a watcher kind: " + rawKind);
    snapshot.kind = *kind;
    snapshot.org = coding::requiredString(json, "org");
    snapshot.generatedAt = coding::requiredDate(json, "generatedAt");
    snapshot.headline = coding::requiredString(json, "headline");
    snapshot.items = coding::requiredList<WatchItem>(json, "items");
    snapshot.kpis = coding::requiredList<KPI>(json, "kpis");
    snapshot.notes = coding::requiredStrings(json, "notes");
    snapshot.about = coding::optionalStrings(json, "about");
    snapshot.error = coding::optionalString(json, "error");
    return snapshot;
}

}  // namespace ovellin

// MARK: - Hashing

std::size_t std::hash<ovellin::Chip>::operator()(const ovellin::Chip& chip) const noexcept {
    // Covers the same fields that operator== compares, so equal chips get equal hashes, as the
    // unordered containers require.
    return ovellin::coding::Hasher().add(chip.text).add(chip.severity).add(chip.symbol).value();
}

std::size_t std::hash<ovellin::KPI>::operator()(const ovellin::KPI& kpi) const noexcept {
    return ovellin::coding::Hasher().add(kpi.label).add(kpi.value).add(kpi.delta).add(kpi.severity).value();
}

std::size_t std::hash<ovellin::WatchItem>::operator()(const ovellin::WatchItem& item) const noexcept {
    // A field added to WatchItem should join this chain; leaving it out stays correct, but items
    // that differ only there would collide.
    return ovellin::coding::Hasher()
        .add(item.id)
        .add(item.severity)
        .add(item.title)
        .add(item.subtitle)
        .add(item.details)
        .add(item.url)
        .add(item.actor)
        .add(item.repo)
        .add(item.since)
        .add(item.chips)
        .add(item.metric)
        .add(item.sparkline)
        .value();
}
