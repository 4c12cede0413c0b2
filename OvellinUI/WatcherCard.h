// The standard presentation of one WatcherSnapshot: header, key figures,
// the first items as rows and a line counting the rest, or the one-line
// empty state when the snapshot has no items.
#pragma once
#include <functional>
#include <optional>
#include <vector>

#include "OvellinCore/Model/Snapshot.h"
#include "OvellinUI/ItemRow.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"
#include "Platform/View/View.h"

namespace ovellin::ui {

struct WatcherCard {
    using LinkProvider = std::function<std::optional<URL>(const WatchItem&)>;
    using AccessoryBuilder = std::function<view::View(const WatchItem&)>;
    using RowMenuBuilder = std::function<std::vector<view::MenuItem>(const WatchItem&)>;

    WatcherSnapshot snapshot;
    int maxItems;
    RowStyle style;
    bool showKPIs;
    bool compactKPIs;
    Date now;
    LinkProvider link;            // nothing: the row is inert
    AccessoryBuilder accessory;   // a control right of each row, outside its link
    // The menu a right click on a row opens, or the Menu key or Shift+F10
    // while the row or its accessory has the focus; nothing: none.
    RowMenuBuilder rowMenu;

    WatcherCard(WatcherSnapshot snapshot, int maxItems, RowStyle style, bool showKPIs, bool compactKPIs, Date now,
                LinkProvider link, AccessoryBuilder accessory);
    // Without an accessory.
    WatcherCard(WatcherSnapshot snapshot, int maxItems, RowStyle style, bool showKPIs, bool compactKPIs, Date now,
                LinkProvider link);

    view::View body() const;
};

// The line of the items that did not become rows.
struct MoreButton {
    WatcherKind kind;
    int hidden;  // at least 1

    view::View body(view::ViewContext& context) const;
};

// The one-line status of a snapshot without items: quiet, partly blind or failed.
struct EmptyWatcher {
    WatcherSnapshot snapshot;

    view::View body() const;
};

}  // namespace ovellin::ui
