// Environment values of the settings window's tabs: the software updater
// that the Updates section shows (without one it is left out), and how the
// desktop's autostart entries open (OpenLoginItemsKey, shared with the
// first-run window's login-item note).
#pragma once
#include <functional>

#include "Ovellin/Onboarding/LoginItemApprovalNote.h"

namespace ovellin {

class Updater;

struct UpdaterKey {
    using Value = Updater*;
    static Value defaultValue() { return nullptr; }
};

}  // namespace ovellin
