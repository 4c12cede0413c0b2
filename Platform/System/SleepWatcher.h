// Tells when the computer woke from sleep: logind's PrepareForSleep(false)
// on the system bus (org.freedesktop.login1.Manager). Callbacks run on the
// UI thread; a bus that cannot be reached simply reports nothing.
#pragma once
#include <functional>
#include <memory>

class QDBusConnection;

namespace ovellin {

class SleepWatcher {
public:
    static constexpr const char* service = "org.freedesktop.login1";
    static constexpr const char* path = "/org/freedesktop/login1";
    static constexpr const char* interface = "org.freedesktop.login1.Manager";
    static constexpr const char* signal = "PrepareForSleep";

    // On the system bus.
    explicit SleepWatcher(std::function<void()> didWake);
    SleepWatcher(const QDBusConnection& connection, std::function<void()> didWake);
    ~SleepWatcher();
    SleepWatcher(const SleepWatcher&) = delete;
    SleepWatcher& operator=(const SleepWatcher&) = delete;

    // Whether the signal is subscribed on a connected bus.
    bool isWatching() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ovellin
