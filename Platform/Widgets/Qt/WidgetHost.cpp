/*
 * Keeps the timelines of the placed widgets of one kind up to date. A reload reads the store on
 * the main thread, computes timelines on a worker and returns to the main thread to hand out the
 * entries and set the timer for the next one. At most one reload runs at a time; requests made
 * meanwhile collapse into a single further run. Edits write the store first and, where the
 * timelines can change, ask for a reload, which is how they reach the screen.
 */
#include "Platform/Widgets/Qt/WidgetHost.h"

#include <QMetaObject>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "Platform/Foundation/Log.h"

namespace ovellin::widgethost {

namespace {

const Logger& widgetHostLog() {
    static const Logger logger("app.ovellin.widgets", "Host");
    return logger;
}

}  // namespace

WidgetHost::WidgetHost(const WidgetDescription& widget, PlacedWidgetStore store)
    : widget_(widget), store_(std::move(store)), context_(std::make_unique<QObject>()) {
    // Two workers: one makes timelines while the other runs a button's
    // intent; idle workers end after the pool's expiry. Named apart from
    // Qt's global pool, whose threads the host keeps for painting.
    workers_.setMaxThreadCount(2);
    workers_.setObjectName(QStringLiteral("Widget work"));
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::VeryCoarseTimer);
    // The timer fires once for each schedule(), so it is the end of one reload that arms the next.
    QObject::connect(&timer_, &QTimer::timeout, context_.get(), [this] { reloadAllTimelines(); });
    WidgetHostServices services;
    services.reloadAllTimelines = [this] { reloadAllTimelines(); };
    // The provider may be null; a reload then still runs to its end, with no timelines to hand
    // out.
    provider_ = widget_.makeProvider ? widget_.makeProvider(services) : nullptr;
}

WidgetHost::~WidgetHost() {
    *alive_ = false;
    timer_.stop();
    // Work in the pool uses this object's members, so it has to end before they are destroyed.
    workers_.waitForDone();
}

void WidgetHost::reloadAllTimelines() {
    // From another thread the request comes to the main thread first.
    QMetaObject::invokeMethod(context_.get(), [this] {
        if (running_) {
            again_ = true;
            return;
        }
        if (requested_) return;  // the reload already asked for covers it
        requested_ = true;
        // Queued even on the main thread, so that requests made in one go share a reload: three
        // calls in a row set requested_ once and start one.
        QMetaObject::invokeMethod(
            context_.get(),
            [this] {
                requested_ = false;
                startReload();
            },
            Qt::QueuedConnection);
    });
}

void WidgetHost::runIntent(std::function<void()> work) { workers_.start(std::move(work)); }

void WidgetHost::waitForWork() { workers_.waitForDone(); }

void WidgetHost::startReload() {
    running_ = true;
    // A file that cannot be read just now keeps the widgets on screen: a
    // passing shortage of descriptors must not close every window.
    std::vector<PlacedWidget> placed = store_.loadIfReadable().value_or(placed_);
    // The store holds widgets of every kind; this host shows its own only.
    std::erase_if(placed, [this](const PlacedWidget& widget) { return widget.kind != widget_.kind; });
    std::set<std::string> kept;
    for (const PlacedWidget& widget : placed) kept.insert(widget.id);
    // What was placed at the last reload and is missing now was removed, here or by another
    // process, so its window goes and its date no longer counts for the timer.
    for (const PlacedWidget& widget : placed_)
        if (!kept.count(widget.id)) {
            reloadDates_.erase(widget.id);
            if (onRemoved) onRemoved(widget.id);
        }
    placed_ = placed;
    reportUnofferedChoices(placed);

    QPointer<QObject> context = context_.get();
    std::weak_ptr<bool> alive = alive_;
    // The worker gets its own copy of the list and the provider, because placed_ belongs to the
    // main thread.
    workers_.start([this, placed = std::move(placed), provider = provider_, context, alive]() mutable {
        std::vector<std::pair<PlacedWidget, WidgetTimeline>> timelines;
        for (PlacedWidget& widget : placed) {
            if (!provider) break;
            // One widget's failure is logged and skips that widget alone. It gets no new entry, so
            // onEntry is not called for it.
            try {
                WidgetTimeline timeline = provider->timeline(widget_.resolved(widget.configuration),
                                                             {widget.family, false});
                if (timeline.entry) timelines.emplace_back(std::move(widget), std::move(timeline));
            } catch (const std::exception& error) {
                widgetHostLog().error(std::string("A widget's timeline failed: ") + error.what());
            }
        }
        if (alive.expired() || !context) return;
        // Results return through the event loop; if context_ is destroyed first, Qt drops the
        // call.
        QMetaObject::invokeMethod(
            context.data(), [this, timelines = std::move(timelines)]() mutable { finishReload(std::move(timelines)); },
            Qt::QueuedConnection);
    });
}

void WidgetHost::reportUnofferedChoices(const std::vector<PlacedWidget>& placed) {
    for (const PlacedWidget& widget : placed) {
        const WidgetConfiguration shown = widget_.resolved(widget.configuration);
        for (const auto& [name, value] : widget.configuration) {
            const auto found = shown.find(name);
            // A choice that resolving left unchanged is offered and needs no word.
            if (found != shown.end() && found->second == value) continue;
            // Once per widget and value, not at every reload.
            if (!reported_.insert(widget.id + "|" + name + "=" + value).second) continue;
            widgetHostLog().warning("The placed widget " + widget.id + " chose " + name + "=" + value +
                                    ", which the widget does not offer; it shows " +
                                    (found != shown.end() ? name + "=" + found->second : "without it") + ".");
        }
    }
}

void WidgetHost::finishReload(std::vector<std::pair<PlacedWidget, WidgetTimeline>> timelines) {
    running_ = false;
    ++reloads_;
    for (auto& [widget, timeline] : timelines) {
        reloadDates_[widget.id] = timeline.reloadAfter;
        if (onEntry) onEntry(widget, timeline.entry);
    }
    schedule();
    if (onReloaded) onReloaded(static_cast<int>(placed_.size()));
    // A request that came during the run may follow a change the run did not read, so one more
    // reload is asked for, however many requests there were.
    if (again_) {
        again_ = false;
        reloadAllTimelines();
    }
}

// Sets the timer for the earliest date among the placed widgets, or stops it when none has one.
void WidgetHost::schedule() {
    nextReload_.reset();
    for (const PlacedWidget& widget : placed_)
        if (const auto found = reloadDates_.find(widget.id); found != reloadDates_.end())
            if (!nextReload_ || found->second < *nextReload_) nextReload_ = found->second;
    if (!nextReload_) {
        timer_.stop();
        return;
    }
    // A date already past gives 0 and an immediate reload. Otherwise 1.2345 s rounds up to 1235
    // ms. The cap is the largest int, about 24.8 days: a date 30 days off is reached by way of an
    // earlier reload.
    const double seconds = std::max(0.0, timeInterval(*nextReload_, systemNow()));
    const double milliseconds = std::min(std::ceil(seconds * 1000), double(std::numeric_limits<int>::max()));
    timer_.start(static_cast<int>(milliseconds));
}

// Stores the resolved configuration, not the one given. If the store throws, no reload is asked
// for and the error goes to the caller.
PlacedWidget WidgetHost::place(const std::string& family, const WidgetConfiguration& configuration) {
    const PlacedWidget widget{newPlacedWidgetID(), widget_.kind, family, widget_.resolved(configuration), std::nullopt};
    store_.update([&widget](std::vector<PlacedWidget>& widgets) { widgets.push_back(widget); });
    reloadAllTimelines();
    return widget;
}

void WidgetHost::remove(const std::string& id) {
    store_.update([&id](std::vector<PlacedWidget>& widgets) {
        std::erase_if(widgets, [&id](const PlacedWidget& widget) { return widget.id == id; });
    });
    reloadAllTimelines();
}

// An id that is not in the store changes no widget, yet the list is still written and reloaded.
void WidgetHost::configure(const std::string& id, const WidgetConfiguration& configuration) {
    store_.update([&](std::vector<PlacedWidget>& widgets) {
        for (PlacedWidget& widget : widgets)
            if (widget.id == id) widget.configuration = widget_.resolved(configuration);
    });
    reloadAllTimelines();
}

// No reload here: the position plays no part in a timeline. placed_ keeps the old position until
// the next reload reads the store.
void WidgetHost::move(const std::string& id, int x, int y) {
    store_.update([&](std::vector<PlacedWidget>& widgets) {
        for (PlacedWidget& widget : widgets)
            if (widget.id == id) widget.position = std::pair{x, y};
    });
}

}  // namespace ovellin::widgethost
