// The Watchers tab of the settings window: the ten watchers in the user's
// order, each with its symbol, title, description and how often it
// refreshes, a switch that turns it on or off, and rows that can be dragged
// into a new order. Every change is one write of the model's settings;
// the tab keeps nothing of its own. The model comes from the view
// environment (AppModelKey).
#pragma once
#include <cstddef>
#include <vector>

#include "OvellinCore/Model/Settings.h"
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/View/View.h"

namespace ovellin {

struct WatcherSettings {
    view::View body(view::ViewContext& context) const;

    // The rows in their order: the stored order without repeats, then every
    // kind it lacks in declaration order. Edits write this whole order, so
    // a kind missing from the stored order can be turned off and moved too.
    static std::vector<WatcherKind> rows(const OvellinSettings& settings);
    // Seconds between two refreshes of `kind`: its tier's interval.
    static double refreshInterval(WatcherKind kind);
    // `settings` with the rows at `source` moved before `destination`
    // (offsets in the rows as shown), keeping their relative order.
    static OvellinSettings moved(OvellinSettings settings, const std::vector<std::size_t>& source,
                                 std::size_t destination);
    // `settings` with `kind` turned on or off.
    static OvellinSettings switched(OvellinSettings settings, WatcherKind kind, bool on);
};

}  // namespace ovellin
