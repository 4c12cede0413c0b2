// The General tab: the watched organization, the appearance, notifications,
// open at login and the Dock icon, the snoozed items with a way to bring
// them back, the version and where this copy came from, and the Updates
// and Privacy sections. Options that live in the settings are written to
// the model's settings; the tab stores nothing. The updater and the
// usage-statistics recorder come from the environment (UpdaterKey,
// TelemetryKey); a section whose service is missing is left out.
#pragma once
#include <string>
#include <vector>

#include "OvellinCore/Model/Settings.h"
#include "Platform/View/View.h"

namespace ovellin {

class AppModel;
struct OrgChoice;

struct GeneralSettings {
    view::View body(view::ViewContext& context) const;

    // The options of the "Watching" picker: "None" (the empty value) while
    // no organization is chosen, the visible organizations' logins, and the
    // chosen one when it is not among them (exact comparison).
    static std::vector<view::PickerOption<std::string>> organizationOptions(const std::string& chosen,
                                                                            const std::vector<OrgChoice>& orgs);
    // The watchers that can notify, in the order shown.
    static const std::vector<WatcherKind>& notifyingWatchers();
};

}  // namespace ovellin
