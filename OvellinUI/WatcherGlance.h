// The whole-card layout of the smallest widget, the placeholder shown
// before a watcher has a snapshot, and an item's link into the application.
#pragma once
#include <optional>
#include <string>

#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"
#include "Platform/View/View.h"

namespace ovellin::ui {

// One watcher's title, its headline in large type and one line of detail.
struct WatcherGlance {
    WatcherSnapshot snapshot;
    Date now;  // decides staleness

    WatcherGlance(WatcherSnapshot snapshotValue, Date nowValue) : snapshot(std::move(snapshotValue)), now(nowValue) {}
    view::View body(view::ViewContext& context) const;
};

// A card's place before any snapshot exists.
struct PlaceholderWatcher {
    WatcherKind kind;
    std::string message;  // shown verbatim; the host localizes it

    PlaceholderWatcher(WatcherKind kindValue, std::string messageValue)
        : kind(kindValue), message(std::move(messageValue)) {}
    view::View body() const;
};

// `WatchItem.deepLink`: "ovellin://open?url=" and the item's address,
// percent-encoded; nothing when the item has no address.
std::optional<URL> deepLink(const WatchItem& item);

}  // namespace ovellin::ui
