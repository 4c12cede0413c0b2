// A scratch store for the widget plug-in's tests, the services a host
// hands the plug-in (that store, a clock the test moves, a count of the
// reloads asked for), and small record builders.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "OvellinCore/Store/SharedStore.h"
#include "OvellinWidgets/WidgetServices.h"
#include "tests/Foundation/TestSupport.h"

namespace ovellin::widgets::testing {

// 2025-03-01T09:30:00Z.
inline const Date kWidgetNow = dateFromSeconds(1740821400);

class WidgetStoreFixture : public ::testing::Test {
protected:
    // Declared before the store, so the directory exists when the store is made and outlives it
    // when the fixture is destroyed.
    ovellin::testing::TemporaryDirectory dir;
    SharedStore store{dir.path() / "group"};
    Date now = kWidgetNow;
    int reloads = 0;

    WidgetServices services() {
        WidgetServices s;
        const auto root = store.root();
        // Each call opens another store on the same root, so the intents and the fixture's own
        // store meet only through the files, as two processes would.
        s.openStore = [root] { return SharedStore(root); };
        // The clock and the reload counter are reached through the fixture, so a test can move
        // `now` after taking the services, which must not outlive the fixture.
        s.now = [this] { return now; };
        s.reloadAllTimelines = [this] { ++reloads; };
        return s;
    }

    // Settings record what is disabled, so the list is turned round: a kind missing from `enabled`
    // is switched off, and an empty list switches off all of them.
    void enableOnly(const std::vector<WatcherKind>& enabled, std::vector<WatcherKind> order = {}) {
        OvellinSettings settings = store.settings();
        // An empty order goes back to the default of fresh settings, so an order saved by an
        // earlier call does not linger.
        settings.watcherOrder = order.empty() ? OvellinSettings().watcherOrder : std::move(order);
        settings.disabledWatchers.clear();
        for (WatcherKind kind : WatcherKinds::allCases())
            if (std::find(enabled.begin(), enabled.end(), kind) == enabled.end()) settings.disabledWatchers.insert(kind);
        store.save(settings);
    }
};

inline WatchItem widgetItem(std::string id, Severity severity, std::optional<std::string> address = std::nullopt) {
    WatchItem item;
    item.id = id;
    item.severity = severity;
    item.title = "Item " + id;
    if (address) item.url = URL::parse(*address);
    return item;
}

inline WatcherSnapshot widgetSnapshot(WatcherKind kind, std::vector<WatchItem> items, std::string org = "acme",
                                      Date at = kWidgetNow) {
    WatcherSnapshot snapshot;
    snapshot.kind = kind;
    snapshot.org = std::move(org);
    snapshot.generatedAt = at;
    snapshot.headline = std::string(WatcherKinds::rawValue(kind)) + " headline";
    snapshot.items = std::move(items);
    return snapshot;
}

}  // namespace ovellin::widgets::testing
