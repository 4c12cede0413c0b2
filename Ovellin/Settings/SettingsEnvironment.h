// Environment values of the settings window's tabs: the software updater
// that the Updates section shows, and how the system's settings of login
// items open. Without a host's value the Updates section is left out and
// the login-items button does nothing.
#pragma once
#include <functional>

namespace ovellin {

class Updater;

struct UpdaterKey {
    using Value = Updater*;
    static Value defaultValue() { return nullptr; }
};

// Opens where the desktop lists the programs it starts at login.
struct OpenLoginItemsKey {
    using Value = std::function<void()>;
    static Value defaultValue() {
        return [] {};
    }
};

}  // namespace ovellin
