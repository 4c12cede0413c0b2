// One timeline entry of the watcher widget: which watcher each of its two
// card slots shows and that watcher's snapshot (snoozed items removed),
// the sign-in and blocked-access state, the appearance to force and the
// slot keys that the next-watcher buttons pass on. Built from the shared
// store for one configuration and family; the views draw only this.
#pragma once
#include <map>
#include <optional>
#include <string>

#include "OvellinCore/Model/OrgAccess.h"
#include "OvellinCore/Model/Settings.h"
#include "OvellinCore/Model/Snapshot.h"
#include "OvellinWidgets/WatcherChoice.h"
#include "OvellinWidgets/WidgetFamily.h"
#include "OvellinWidgets/WidgetIntents.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::widgets {

struct WatcherEntry {
    Date date{};
    std::optional<WatcherSnapshot> primary;
    std::optional<WatcherSnapshot> secondary;
    WatcherKind primaryKind = WatcherKind::myActions;
    WatcherKind secondaryKind = WatcherKind::globalAttention;
    // Signed in (or sample data) with an organization chosen.
    bool signedIn = false;
    // Signed in (or sample data) but no organization chosen yet: the
    // placeholders ask for one instead of a sign-in.
    bool needsOrganization = false;
    // The access result of the settings' organization, when it blocks watching.
    std::optional<OrgAccess> blocked;
    Appearance appearance = Appearance::system;
    std::string primaryKey;
    std::string secondaryKey;
    // The slot's watcher is turned off in the settings, so no snapshot
    // will come for it.
    bool primaryTurnedOff = false;
    bool secondaryTurnedOff = false;
    // The snapshots are sample data (the application's sample mode, or the
    // placeholder's cards), which nothing refreshes: never shown as stale.
    bool sampleData = false;

    // The placeholder entry: the two sample cards, signed in, no keys.
    static WatcherEntry sample(Date now);
};

// The slot key of one card slot: the family's description, "|0|" (first
// slot) or "|1|" (second), then the configured choice's raw value.
std::string widgetSlotKey(WidgetFamily family, int slot, WatcherChoice choice);

// The kind a slot shows for its configured choice: a fixed choice is its
// kind (enabled or not); `automatic` is the enabled watcher, other than
// `other`, whose snapshot has the highest top severity (no snapshot counts
// as info; ties go to the earlier one in the user's order), or myActions
// when there is none.
WatcherKind automaticWatcherChoice(WatcherChoice choice, std::optional<WatcherKind> other,
                                   const OvellinSettings& settings,
                                   const std::map<WatcherKind, WatcherSnapshot>& snapshots);

// The widget entry builder: reads the store that `services` opens, never fails.
WatcherEntry makeWatcherEntry(const WatcherConfigIntent& config, WidgetFamily family,
                              const WidgetServices& services);

}  // namespace ovellin::widgets
