// What the settings window puts each of its tabs into: in sample-data mode
// the sample-data banner above the tab's own content, and while the settings
// could not be saved that problem (an alert), otherwise the content alone
// with no extra space. The model comes from the view environment.
#pragma once
#include "Platform/View/View.h"

namespace ovellin {

// Built as SettingsTabContainer{content}: a constructor taking a View would
// make the container convertible from itself through View.
struct SettingsTabContainer {
    view::View content;

    view::View body(view::ViewContext& context) const;
};

}  // namespace ovellin
