// Environment values of the application's windows: how a window closes
// itself, how the application quits, whether it lives in a tray, and the
// usage-statistics recorder that views count their uses with. Hosts put them in; without a host's value a
// view's close and quit do nothing and nothing is counted.
#pragma once
#include <functional>

namespace ovellin {

class Telemetry;

// Closes the window (or panel) the view is in.
struct DismissKey {
    using Value = std::function<void()>;
    static Value defaultValue() {
        return [] {};
    }
};

// Quits the application the ordinary way.
struct TerminateKey {
    using Value = std::function<void()>;
    static Value defaultValue() {
        return [] {};
    }
};

// Whether the application lives in a tray icon; false where the desktop
// has no tray and the panel is an ordinary window that quits as it closes.
struct InTrayKey {
    using Value = bool;
    static Value defaultValue() { return true; }
};

// The usage-statistics recorder of the views (events and per-day counters).
struct TelemetryKey {
    using Value = Telemetry*;
    static Value defaultValue() { return nullptr; }
};

}  // namespace ovellin
