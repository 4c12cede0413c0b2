// The top line of every watcher card: the kind's symbol and title tinted by
// the most severe item, a warning badge (failed or stale) or the headline,
// the notes button, and the host's own control. Also the environment
// values through which hosts adapt the shared cards.
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"
#include "Platform/View/View.h"

namespace ovellin::ui {

// Makes the host's control for a card's header; nothing means no control.
struct HeaderAccessory {
    std::function<view::View(WatcherKind)> make;

    explicit HeaderAccessory(std::function<view::View(WatcherKind)> makeValue = nullptr) : make(std::move(makeValue)) {}
};

// What the line of remaining items (and the notes button) does: run
// `action`, else open `url(kind)`, else nothing.
struct ShowAllHandler {
    std::function<void(WatcherKind)> action;
    std::function<std::optional<URL>(WatcherKind)> url;

    explicit ShowAllHandler(std::function<void(WatcherKind)> actionValue = nullptr,
                            std::function<std::optional<URL>(WatcherKind)> urlValue = nullptr)
        : action(std::move(actionValue)), url(std::move(urlValue)) {}
};

// Environment key `sampleData`: the cards show sample data, which nothing
// refreshes, so they never show a snapshot as stale.
struct SampleDataKey {
    using Value = bool;
    static Value defaultValue() { return false; }
};

// Whether a card shows `snapshot` as stale at `now`: older than its kind's
// limit, unless it is sample data.
bool showsStale(const WatcherSnapshot& snapshot, Date now, bool sampleData);

// Environment keys `watcherHeaderAccessory` and `showAllWatcher`.
struct WatcherHeaderAccessoryKey {
    using Value = HeaderAccessory;
    static Value defaultValue() { return HeaderAccessory(); }
};
struct ShowAllWatcherKey {
    using Value = ShowAllHandler;
    static Value defaultValue() { return ShowAllHandler(); }
};

HeaderAccessory watcherHeaderAccessory(const view::EnvironmentValues& environment);
void setWatcherHeaderAccessory(view::EnvironmentValues& environment, HeaderAccessory accessory);
ShowAllHandler showAllWatcher(const view::EnvironmentValues& environment);
void setShowAllWatcher(view::EnvironmentValues& environment, ShowAllHandler handler);

struct WatcherHeader {
    WatcherSnapshot snapshot;
    Date now;
    bool showHeadline;

    WatcherHeader(WatcherSnapshot snapshotValue, Date nowValue, bool showHeadlineValue)
        : snapshot(std::move(snapshotValue)), now(nowValue), showHeadline(showHeadlineValue) {}
    view::View body(view::ViewContext& context) const;
};

// The notes and explanatory lines of a snapshot: a button with a popover
// (the application), a link (the widget) or an icon with a tooltip.
struct NotesButton {
    WatcherSnapshot snapshot;

    explicit NotesButton(WatcherSnapshot snapshotValue) : snapshot(std::move(snapshotValue)) {}
    view::View body(view::ViewContext& context) const;
    view::View popoverContent() const;
    // Its name for screen readers, which tells it from the other cards' ones.
    std::string notesName() const;
};

// The tint of the kind's symbol in headers and glances: the accent colour
// for info and good, else the severity's colour.
view::Color headerTint(Severity topSeverity);

}  // namespace ovellin::ui
