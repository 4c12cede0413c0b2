/*
 * Turns the shared store, the widget's configuration and the family into the one value that the
 * views draw. makeWatcherEntry first filters the stored snapshots, then settles the kind of each
 * slot, and last fills in the entry's state. A kind comes from the user's stored tap if there is
 * one for the slot key, otherwise from automaticWatcherChoice. The first slot is settled before
 * the second, because the second avoids the first one's kind. The sample entry bypasses the store.
 */
#include "OvellinWidgets/WatcherEntry.h"

#include <algorithm>

#include "OvellinWidgets/PlaceholderSamples.h"

namespace ovellin::widgets {

WatcherEntry WatcherEntry::sample(Date now) {
    WatcherEntry entry;
    entry.date = now;
    // The first placeholder dates the samples: its rows show their ages as they stand.
    entry.primary = sampleMyActionsSnapshot(now);
    entry.secondary = sampleAttentionSnapshot(now);
    entry.primaryKind = WatcherKind::myActions;
    entry.secondaryKind = WatcherKind::globalAttention;
    entry.signedIn = true;
    entry.appearance = Appearance::system;
    entry.sampleData = true;
    return entry;
}

// The configured choice is part of the key, so a stored tap applies just to the configuration it
// was made under: setting the slot to another choice looks up another key. A slot number other
// than 0 gives the second slot's key.
std::string widgetSlotKey(WidgetFamily family, int slot, WatcherChoice choice) {
    return std::string(WidgetFamilies::description(family)) + (slot == 0 ? "|0|" : "|1|") +
           std::string(WatcherChoices::rawValue(choice));
}

WatcherKind automaticWatcherChoice(WatcherChoice choice, std::optional<WatcherKind> other,
                                   const OvellinSettings& settings,
                                   const std::map<WatcherKind, WatcherSnapshot>& snapshots) {
    // A fixed choice returns before `other` is looked at, so it can repeat the first slot's kind;
    // makeWatcherEntry handles that case.
    if (const auto fixed = WatcherChoices::kind(choice)) return *fixed;
    std::vector<WatcherKind> candidates = settings.enabledWatchers();
    if (other) std::erase(candidates, *other);
    // This also guards the front() and std::next below, which need at least one candidate. The
    // fallback applies even if myActions is `other` or is turned off.
    if (candidates.empty()) return WatcherKind::myActions;
    const auto severityOf = [&snapshots](WatcherKind kind) {
        const auto found = snapshots.find(kind);
        return found == snapshots.end() ? Severity::info : found->second.topSeverity();
    };
    // The strict comparison lets a later candidate win just by being more severe. With myWaiting
    // at info, security at notice and ciHealth at notice, in that order, security replaces
    // myWaiting and ciHealth does not replace security.
    WatcherKind best = candidates.front();
    for (auto it = std::next(candidates.begin()); it != candidates.end(); ++it)
        if (severityOf(*it) > severityOf(best)) best = *it;  // equal keeps the earlier one
    return best;
}

WatcherEntry makeWatcherEntry(const WatcherConfigIntent& config, WidgetFamily family,
                              const WidgetServices& services) {
    const SharedStore store = services.openStore();
    const OvellinSettings settings = store.settings();
    const bool demo = store.isDemo();
    const auto snoozed = store.activeSnoozeIDs(services.now());

    std::map<WatcherKind, WatcherSnapshot> snapshots;
    for (auto& [kind, snapshot] : store.allSnapshots()) {
        // Snapshots of an organization other than the one in the settings are left out; in demo
        // mode the organization is not compared.
        if (snapshot.org != settings.org && !demo) continue;
        if (settings.disabledWatchers.count(kind)) continue;
        // Snoozed items go before the kinds are chosen, so they do not count towards the severity
        // that decides an automatic slot.
        snapshots.emplace(kind, snapshot.removingSnoozed(snoozed));
    }

    const std::string primaryKey = widgetSlotKey(family, 0, config.watcher);
    const std::string secondaryKey = widgetSlotKey(family, 1, config.secondary);

    const auto enabled = settings.enabledWatchers();
    const auto isEnabled = [&enabled](WatcherKind kind) {
        return std::find(enabled.begin(), enabled.end(), kind) != enabled.end();
    };
    std::map<std::string, WatcherKind> choices = store.widgetChoices();
    // A stored tap on a watcher that has since been turned off is dropped from this local copy,
    // and the slot falls back to its configured choice.
    std::erase_if(choices, [&isEnabled](const auto& choice) { return !isEnabled(choice.second); });

    const auto storedPrimary = choices.find(primaryKey);
    // A stored tap wins even over a fixed configured choice.
    const WatcherKind primaryKind = storedPrimary != choices.end()
                                        ? storedPrimary->second
                                        : automaticWatcherChoice(config.watcher, std::nullopt, settings, snapshots);
    const auto storedSecondary = choices.find(secondaryKey);
    // Passing primaryKind keeps two automatic slots apart. If both slots are fixed to delivery,
    // this call returns delivery again, and the check below then picks the most severe other
    // enabled watcher.
    WatcherKind secondaryKind = storedSecondary != choices.end()
                                    ? storedSecondary->second
                                    : automaticWatcherChoice(config.secondary, primaryKind, settings, snapshots);
    // Two slots configured alike show different watchers, unless the
    // user's own tap put the second slot on the first one's kind.
    if (secondaryKind == primaryKind && storedSecondary == choices.end())
        secondaryKind = automaticWatcherChoice(WatcherChoice::automatic, primaryKind, settings, snapshots);

    WatcherEntry entry;
    entry.appearance = settings.appearance;
    entry.sampleData = demo;
    if (!store.isSignedIn() && !demo) {
        entry.date = services.now();
        return entry;  // signed out: the default kinds, no keys
    }

    // An access result for another organization is ignored, so a block recorded for one does not
    // cover the cards of the one now in the settings.
    if (auto access = store.access(); access && access->org == settings.org && access->isBlocking())
        entry.blocked = std::move(access);
    // A blocked entry carries no snapshots, though its kinds and keys are still set below.
    if (!entry.blocked) {
        if (const auto found = snapshots.find(primaryKind); found != snapshots.end()) entry.primary = found->second;
        if (const auto found = snapshots.find(secondaryKind); found != snapshots.end())
            entry.secondary = found->second;
    }
    entry.primaryKind = primaryKind;
    entry.secondaryKind = secondaryKind;
    entry.signedIn = !settings.org.empty();
    entry.needsOrganization = settings.org.empty();
    entry.primaryKey = primaryKey;
    entry.secondaryKey = secondaryKey;
    // True for a fixed choice whose watcher is disabled, and for the myActions fallback when no
    // watcher is enabled.
    entry.primaryTurnedOff = !isEnabled(primaryKind);
    entry.secondaryTurnedOff = !isEnabled(secondaryKind);
    entry.date = services.now();
    return entry;
}

}  // namespace ovellin::widgets
