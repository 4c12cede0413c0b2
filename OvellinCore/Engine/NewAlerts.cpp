#include "OvellinCore/Engine/NewAlerts.h"

#include "OvellinCore/Engine/FailureSnapshots.h"
#include "OvellinCore/Engine/GuardedWrites.h"
#include "OvellinCore/Engine/WatchEngine.h"
#include "Platform/Foundation/Log.h"

namespace ovellin {

namespace {

// Called inside a catch block: the alert record could not be written.
void logStateNotWritten() {
    static const Logger log("app.ovellin.mac", "engine");
    log.error("Could not record the alerted items: " + errorDescription(std::current_exception()));
}

}  // namespace

namespace NewAlerts {

std::vector<std::pair<WatcherKind, WatchItem>> collect(WatcherState& state, const std::vector<WatcherSnapshot>& snapshots,
                                                       const OvellinSettings& settings,
                                                       const std::set<std::string>& snoozedIDs, Date now) {
    const NotificationOptions& options = settings.notifications;
    std::vector<std::pair<WatcherKind, WatchItem>> alerts;
    for (const WatcherSnapshot& snapshot : snapshots) {
        if (snapshot.org != settings.org || snapshot.error) continue;
        const bool primed = state.primedKinds.contains(snapshot.kind);
        for (const WatchItem& item : snapshot.items) {
            if (state.notifiedItemIDs.contains(item.id)) continue;
            state.notifiedItemIDs[item.id] = now;
            if (primed && options.enabled && options.watchers.contains(snapshot.kind) &&
                item.severity >= options.minimumSeverity && !snoozedIDs.contains(item.id)) {
                alerts.emplace_back(snapshot.kind, item);
            }
        }
        state.primedKinds.insert(snapshot.kind);
    }
    return alerts;
}

}  // namespace NewAlerts

std::vector<WatchEngine::Alert> WatchEngine::takeNewAlerts(const std::vector<WatcherSnapshot>& snapshots, Date now) {
    std::lock_guard lock(mutex_);
    if (!alertsAreCurrent()) return {};
    // What was recorded is taken back when it cannot be kept, so that the
    // items alert on a later call instead of being lost.
    const auto notifiedBefore = state_.notifiedItemIDs;
    const auto primedBefore = state_.primedKinds;
    const auto restore = [&] {
        state_.notifiedItemIDs = notifiedBefore;
        state_.primedKinds = primedBefore;
    };

    auto alerts = NewAlerts::collect(state_, snapshots, settings_, store_.activeSnoozeIDs(now), now);

    if (!alertsAreCurrent()) {
        restore();
        return {};
    }
    try {
        const std::optional<OvellinSettings> expected =
            validatesPersistedSettings_ ? std::optional<OvellinSettings>(settings_) : std::nullopt;
        if (!persistIfCurrent(store_, state_, SharedStore::stateFile, watchGeneration_, expected, true)) {
            restore();
            return {};
        }
    } catch (...) {
        // Alerts that cannot be recorded are not handed out; the next take offers them again.
        logStateNotWritten();
        restore();
        return {};
    }
    return alerts;
}

void WatchEngine::returnAlerts(const std::vector<Alert>& alerts) {
    std::lock_guard lock(mutex_);
    if (alerts.empty() || !alertsAreCurrent()) return;
    for (const Alert& alert : alerts) state_.notifiedItemIDs.erase(alert.second.id);
    // A record that cannot be written now is written by the next take,
    // which offers these items again either way.
    try {
        const std::optional<OvellinSettings> expected =
            validatesPersistedSettings_ ? std::optional<OvellinSettings>(settings_) : std::nullopt;
        persistIfCurrent(store_, state_, SharedStore::stateFile, watchGeneration_, expected, true);
    } catch (...) {
        logStateNotWritten();
    }
}

}  // namespace ovellin
