// The widget host's core: keeps the placed widgets of one plug-in widget,
// asks its provider for each widget's timeline off the main thread, hands
// every new entry to `onEntry`, and asks again at the earliest reload date
// of the timelines or when a reload is requested (by the application over
// the bus, by an intent, or by a change of the placed widgets). Requests
// that come while a reload is waiting or running become one more reload.
// Idle, it waits on one timer set to the next reload date; nothing polls.
// Runs intents on its worker pool. Main thread only, but for
// reloadAllTimelines() and runIntent(), which any thread may call.
#pragma once
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Platform/Widgets/PlacedWidgets.h"
#include "Platform/Widgets/WidgetBundle.h"

namespace ovellin::widgethost {

class WidgetHost {
public:
    WidgetHost(const WidgetDescription& widget, PlacedWidgetStore store);
    ~WidgetHost();
    WidgetHost(const WidgetHost&) = delete;
    WidgetHost& operator=(const WidgetHost&) = delete;

    // A widget's new entry (on the main thread).
    std::function<void(const PlacedWidget& widget, std::shared_ptr<const WidgetEntry> entry)> onEntry;
    // A widget no longer placed.
    std::function<void(const std::string& id)> onRemoved;
    // After every reload: how many widgets it covered.
    std::function<void(int widgets)> onReloaded;

    const WidgetDescription& widget() const { return widget_; }
    const PlacedWidgetStore& store() const { return store_; }
    // The placed widgets as of the last reload.
    const std::vector<PlacedWidget>& placed() const { return placed_; }
    // The next reload date the host waits for, if any.
    std::optional<Date> nextReload() const { return nextReload_; }
    int reloads() const { return reloads_; }

    // Any thread: reread the placed widgets and every timeline, soon.
    void reloadAllTimelines();
    // Any thread: runs `work` on the host's workers.
    void runIntent(std::function<void()> work);
    // Main thread: waits until the workers are done (tests, shutdown).
    void waitForWork();

    // Changes to the placed widgets (stored, then reloaded). Throw the
    // file system's error.
    PlacedWidget place(const std::string& family, const WidgetConfiguration& configuration);
    void remove(const std::string& id);
    void configure(const std::string& id, const WidgetConfiguration& configuration);
    void move(const std::string& id, int x, int y);

private:
    void startReload();
    // Logs the choices of placed widgets that the widget does not offer (shown as its defaults).
    void reportUnofferedChoices(const std::vector<PlacedWidget>& placed);
    void finishReload(std::vector<std::pair<PlacedWidget, WidgetTimeline>> timelines);
    void schedule();

    const WidgetDescription& widget_;
    PlacedWidgetStore store_;
    std::shared_ptr<const WidgetProvider> provider_;
    std::unique_ptr<QObject> context_;
    QTimer timer_;
    QThreadPool workers_;
    std::vector<PlacedWidget> placed_;
    std::map<std::string, Date> reloadDates_;
    std::set<std::string> reported_;  // unoffered choices already in the log
    std::optional<Date> nextReload_;
    bool requested_ = false;  // a reload waits for the next turn
    bool running_ = false;    // a reload's timelines are being made
    bool again_ = false;      // asked for while one was running
    int reloads_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovellin::widgethost
