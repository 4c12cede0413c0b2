// The panel that drops from the status item: a header (brand mark,
// organization, busy indicator, refresh and settings), the sample-data
// banner, the model's problem while there is one (an alert), exactly one
// main section (reconnecting, a sign-in or organization prompt, the access
// guidance, or the cards of the user's own work and of organization-wide
// problems) and a footer (desktop dashboard switch,
// install channel, version, GraphQL points left, Quit). It keeps no state:
// everything is read from the model in the view environment each time it is
// built. The host supplies DismissKey (closes the panel), TerminateKey and
// TelemetryKey (WindowEnvironment.h). Given less height than it takes, the
// main section scrolls between the header and the footer.
#pragma once
#include <array>

#include "OvellinCore/Model/Snapshot.h"
#include "Platform/View/View.h"

namespace ovellin {

class AppModel;

struct MenuBarView {
    // The panel's width, padding included.
    static constexpr double width = 400;
    // The cards the panel shows, in this order, unless the user turned them off.
    static constexpr std::array<WatcherKind, 3> kinds = {WatcherKind::myActions, WatcherKind::myWaiting,
                                                         WatcherKind::globalAttention};
    // Rows per card.
    static int maxItems(WatcherKind kind) { return kind == WatcherKind::myActions ? 5 : 3; }

    // Which of the main sections shows, by the first rule that holds.
    enum class MainSection { reconnect, setupPrompt, accessGuidance, watchers };
    static MainSection mainSection(const AppModel& model);

    view::View body(view::ViewContext& context) const;
};

}  // namespace ovellin
