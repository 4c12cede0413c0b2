// The plug-in's one widget as the host offers it: its kind (the name under
// which the host keeps placed widgets across versions), display name,
// description and the families the running host can draw.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "OvellinWidgets/WidgetFamily.h"

namespace ovellin::widgets {

struct WatcherWidget {
    static constexpr std::string_view kind = "app.ovellin.watcher";
    // The first host version that draws the portrait extra large family.
    static constexpr int portraitHostVersion = 27;

    // "Ovellin" and the gallery's description, localized.
    static std::string displayName();
    static std::string description();
    // Small, medium, large and extra large; then portrait extra large from
    // `portraitHostVersion` on. Built anew on every call.
    static std::vector<WidgetFamily> supportedFamilies(int hostVersion);
};

}  // namespace ovellin::widgets
