// A note shown only while the open-at-login item waits for the user's
// approval, with a button that opens where the desktop keeps its autostart
// entries. It reads the model from the view environment and keeps nothing.
#pragma once
#include <functional>

#include "Platform/View/View.h"

namespace ovellin {

// Opens where the user approves the autostart entry; a host installs it
// (the application opens the autostart folder). Nothing: the button does nothing.
struct OpenLoginItemsKey {
    using Value = std::function<void()>;
    static Value defaultValue() { return nullptr; }
};

struct LoginItemApprovalNote {
    view::View body(view::ViewContext& context) const;
};

}  // namespace ovellin
