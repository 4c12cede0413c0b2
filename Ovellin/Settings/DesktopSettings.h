// The Desktop tab: the desktop dashboard's options (shown or not, layer,
// displays, card background) and the order of its cards. For "My order" it
// lists the switched-on watchers with buttons that move one a place up or
// down in the one watcher order of the settings (the order the Watchers tab
// drags). Every change is one write of the model's settings.
#pragma once
#include <vector>

#include "OvellinCore/Model/Settings.h"
#include "Platform/View/View.h"

namespace ovellin {

class AppModel;

struct DesktopSettings {
    view::View body(view::ViewContext& context) const;

    // The stored watcher order completed with the kinds it lacks (in
    // declaration order), each kind once, at its first place.
    static std::vector<WatcherKind> completedOrder(const OvellinSettings& settings);
    // The rows of "My order": the completed order without the switched-off kinds.
    static std::vector<WatcherKind> orderRows(const OvellinSettings& settings);
    // `settings` with `kind` swapped with its switched-on neighbour `offset`
    // rows away (-1 up, +1 down) in the completed order; unchanged when
    // there is no such row.
    static OvellinSettings moved(OvellinSettings settings, WatcherKind kind, int offset);
    static void move(AppModel& model, WatcherKind kind, int offset);
};

}  // namespace ovellin
