// A note shown only while the open-at-login item waits for the user's
// approval, with a button that opens where the desktop keeps its autostart
// entries. It reads the model from the view environment and keeps nothing.
#pragma once
#include <functional>

#include "Platform/View/View.h"

namespace ovellin {

// Opens the folder of the desktop's autostart entries
// ($XDG_CONFIG_HOME/autostart), where the user turns Ovellin's on.
void openAutostartFolder();

// Opens where the user approves the autostart entry: the autostart folder
// unless a host installs another way. Nothing: the button does nothing.
struct OpenLoginItemsKey {
    using Value = std::function<void()>;
    static Value defaultValue() { return &openAutostartFolder; }
};

struct LoginItemApprovalNote {
    view::View body(view::ViewContext& context) const;
};

}  // namespace ovellin
