// The desktop dashboard's tests: the status item's fixture (a model on a
// temporary store, a usage recorder in memory, the window actions logged)
// plus one place that puts the model into a state, and snapshots built to
// a known estimated height.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Ovellin/Model/AppModel.h"
#include "tests/App/Tray/TrayTestSupport.h"
#include "tests/App/Model/AppModelTestAccess.h"

namespace ovellin::testing {

// What a dashboard test wants the model to show.
struct DashboardState {
    std::optional<std::string> token = std::string("tok");
    std::string org = "acme";
    SnapshotMap snapshots;
    std::vector<OrgChoice> orgs;
    std::map<Tier, Date> lastRefresh;
    std::optional<std::string> authError;
    std::optional<OrgAccess> access;
    // A stored sign-in that may still be restored.
    bool restorable = false;
};

class DashboardFixture : public TrayFixture {
protected:
    // The one place that writes the model's state (with its own operations
    // where they exist).
    AppModel& showing(const DashboardState& state) {
        AppModel& m = model ? *model : makeModel();
        m.updateSettings([&](OvellinSettings& s) { s.org = state.org; });
        if (state.restorable) AppModelTestAccess::holdLaunchToken(m, "stored");
        AppModelTestAccess::set(m.token, state.token);
        AppModelTestAccess::set(m.snapshots, state.snapshots);
        AppModelTestAccess::set(m.orgs, state.orgs);
        AppModelTestAccess::set(m.lastRefresh, state.lastRefresh);
        AppModelTestAccess::set(m.authError, state.authError);
        AppModelTestAccess::set(m.access, state.access);
        return m;
    }

    // Replaces one snapshot, as a refresh of that watcher does.
    void refreshed(const WatcherSnapshot& snapshot) {
        SnapshotMap all = model->snapshots.get();
        all[snapshot.kind] = snapshot;
        AppModelTestAccess::set(model->snapshots, std::move(all));
    }

    // Turns on only `kinds`, in that order, with the layout mode `mode`.
    void enableOnly(const std::vector<WatcherKind>& kinds,
                    DesktopOptions::Layout mode = DesktopOptions::Layout::custom) {
        model->updateSettings([&](OvellinSettings& s) {
            s.watcherOrder = kinds;
            s.disabledWatchers.clear();
            for (WatcherKind kind : WatcherKinds::allCases())
                if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) s.disabledWatchers.insert(kind);
            s.desktop.layout = mode;
        });
    }
};

// A snapshot of `kind` with `plain` items without subtitle or chips (22
// points a row in the estimate) and `tall` items with a subtitle (39).
inline WatcherSnapshot rowsSnapshot(WatcherKind kind, int plain, int tall, Date at,
                                    Severity severity = Severity::info) {
    std::vector<WatchItem> items = itemsOf(std::string(WatcherKinds::rawValue(kind)), plain + tall, severity);
    for (int i = plain; i < plain + tall; ++i) items[static_cast<std::size_t>(i)].subtitle = "repo/name";
    return snapshotWith(kind, std::move(items), at);
}

}  // namespace ovellin::testing
