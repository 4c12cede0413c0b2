/*
 * Keeps the watcher choices, their raw values and their English texts in one table, from which the
 * functions here read. Lookups by choice index the table directly, while parsing a raw value scans
 * it. The way from a choice to a WatcherKind goes through the raw string. The list of cases and
 * the map of display texts are each built from the table on first call and then shared by
 * reference.
 */
#include "OvellinWidgets/WatcherChoice.h"

#include "Platform/Foundation/L10n.h"

namespace ovellin::widgets::WatcherChoices {

namespace {

struct WatcherChoiceRow {
    WatcherChoice choice;
    std::string_view raw;
    std::string_view title;
    std::string_view subtitle;  // empty: none
};

constexpr std::array<WatcherChoiceRow, 11> kWatcherChoiceRows{{
    {WatcherChoice::automatic, "auto", "Most urgent", "Switches to whatever needs attention"},
    {WatcherChoice::myActions, "myActions", "Needs me", "Reviews, conflicts, failed CI"},
    {WatcherChoice::myWaiting, "myWaiting", "I'm waiting on", "My PRs blocked on CI or reviewers"},
    {WatcherChoice::globalAttention, "globalAttention", "Attention", "Red CI, force pushes, hotfixes"},
    {WatcherChoice::whoIsWorking, "whoIsWorking", "Who's on what", "Branches and PRs per person"},
    {WatcherChoice::activeRepos, "activeRepos", "Active repos", ""},
    {WatcherChoice::activeDevs, "activeDevs", "Active people", ""},
    {WatcherChoice::flowHealth, "flowHealth", "Flow health", "Stale PRs and review bottlenecks"},
    {WatcherChoice::delivery, "delivery", "Delivery (DORA)", ""},
    {WatcherChoice::security, "security", "Security", ""},
    {WatcherChoice::ciHealth, "ciHealth", "CI health", "Flaky, slow and queued runs"},
}};

// The enum value is the row index, with no search or range check, so the rows must stand in the
// enum's declaration order. For example, myWaiting has value 2 and must be the third row.
const WatcherChoiceRow& watcherChoiceRow(WatcherChoice choice) { return kWatcherChoiceRows[static_cast<int>(choice)]; }

}  // namespace

const std::array<WatcherChoice, 11>& allCases() {
    static const std::array<WatcherChoice, 11> cases = [] {
        std::array<WatcherChoice, 11> all{};
        // Copied from the table, so the row order is also the order in which the choices are
        // offered.
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = kWatcherChoiceRows[i].choice;
        return all;
    }();
    return cases;
}

std::string_view rawValue(WatcherChoice choice) { return watcherChoiceRow(choice).raw; }

std::optional<WatcherChoice> fromRaw(std::string_view text) {
    for (const auto& row : kWatcherChoiceRows)
        if (row.raw == text) return row.choice;
    return std::nullopt;
}

// A kind whose raw value is spelled differently from its choice would yield nothing here, and
// callers would then treat that fixed choice as automatic.
std::optional<WatcherKind> kind(WatcherChoice choice) { return WatcherKinds::fromRaw(rawValue(choice)); }

std::string typeDisplayRepresentation() { return L10n::text("Watcher"); }

const std::map<WatcherChoice, DisplayRepresentation>& caseDisplayRepresentations() {
    static const std::map<WatcherChoice, DisplayRepresentation> table = [] {
        std::map<WatcherChoice, DisplayRepresentation> built;
        for (const auto& row : kWatcherChoiceRows) {
            DisplayRepresentation shown{L10n::text(row.title), std::nullopt};
            if (!row.subtitle.empty()) shown.subtitle = L10n::text(row.subtitle);
            built.emplace(row.choice, std::move(shown));
        }
        return built;
    }();
    return table;
}

}  // namespace ovellin::widgets::WatcherChoices
