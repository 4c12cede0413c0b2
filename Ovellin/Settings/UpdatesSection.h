// The "Updates" section of the General settings: the automatic-check
// switch, where updates come from and a "Check Now" button that is enabled
// while the updater can check. The switch starts from `automatic`, read by
// the settings tab when it makes the section, and writes the updater's
// setting only when the user changes it.
#pragma once
#include <string>

#include "Ovellin/Services/Updater.h"
#include "Platform/View/View.h"

namespace ovellin {

struct UpdatesSection {
    bool automatic;
    Updater* updater;

    UpdatesSection(bool automaticValue, Updater& updaterValue) : automatic(automaticValue), updater(&updaterValue) {}
    view::View body(view::ViewContext& context) const;

    // The site named as the source of updates: the feed's host, else "ovellin.app".
    static std::string siteDomain(const Updater& updater);
};

}  // namespace ovellin
