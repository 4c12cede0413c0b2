// One WatchItem as a row of a card: severity symbol, title, subtitle,
// chips, a trailing figure (the item's metric or its age) and, in the
// richer styles, a sparkline and detail lines.
#pragma once
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"
#include "Platform/View/View.h"

namespace ovellin::ui {

// How much of an item a row shows; the host picks it for the space it has.
enum class RowStyle { compact, regular, rich, expanded };

struct ItemRow {
    WatchItem item;
    RowStyle style;
    Date now;  // the reference time for the item's age

    ItemRow(WatchItem itemValue, RowStyle styleValue, Date nowValue)
        : item(std::move(itemValue)), style(styleValue), now(nowValue) {}
    view::View body() const;

private:
    view::View trailingFigure() const;
    view::View compactColumn() const;
    view::View fullColumn() const;
};

}  // namespace ovellin::ui
