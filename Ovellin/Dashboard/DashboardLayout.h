// How the desktop dashboard fills a window: the column count and the height
// the cards may take, which watcher goes into which column, how many item
// rows each card gets, and the trims that take rows away from columns whose
// rendered cards turned out taller than the space they have. Placement
// works from estimated card heights; only the trims follow measurements.
// Pure functions of their inputs; no toolkit.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/Model/Settings.h"
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/View/Geometry.h"

namespace ovellin {

struct DashboardLayout {
    // One card placed in a column.
    struct Slot {
        WatcherKind kind = WatcherKind::myActions;
        int maxItems = 1;  // item rows the card shows; at least 1 in a finished layout
        friend bool operator==(const Slot&, const Slot&) = default;
    };
    // Columns left to right, each a list of slots top to bottom.
    using Columns = std::vector<std::vector<Slot>>;
    // Rows to take away from a column, by column index.
    using Trims = std::map<int, int>;
    // Rendered height of each column's cards, by column index.
    using ColumnHeights = std::map<int, double>;

    // What the layout reads of the model: the enabled watchers in the user's
    // order, the layout mode and the visible snapshots (snoozed items left out).
    struct Input {
        std::vector<WatcherKind> kinds;
        DesktopOptions::Layout mode = DesktopOptions::Layout::autoFlow;
        std::map<WatcherKind, WatcherSnapshot> visible;
        double gap = 16;

        const WatcherSnapshot* snapshot(WatcherKind kind) const;
    };

    // The header row above the columns.
    static constexpr double headerHeight = 44;
    // At most this many rows per card.
    static constexpr int maxRowsPerCard = 30;

    // Columns of at least `minColumnWidth` that fit the window's width
    // inside the insets, at least 1. A width or column width that is not a
    // finite number, or a quotient too large for an int, gives 1.
    static int columnCount(double width, const view::EdgeInsets& insets, double minColumnWidth, double gap);
    // The height left for the cards: the window less the insets, the outer
    // padding above and below, the gap under the header and the header.
    static double availableHeight(double height, const view::EdgeInsets& insets, double gap);

    static double estimatedHeight(const WatcherSnapshot* snapshot, int rows);
    // Automatic flow: higher top severity first, then the user's order.
    static bool isMoreUrgent(WatcherKind a, WatcherKind b, const Input& input,
                             const std::map<WatcherKind, int>& positions);
    static Columns layoutColumns(const Input& input, int columns, double height);
    static Columns applyTrims(Columns layout, const Trims& trims);
    // Adds one trim to every column measured more than half a point taller
    // than `available`; returns whether `trims` changed.
    static bool recordColumnHeights(Trims& trims, const ColumnHeights& heights, double available);
    // A text whose change starts the trims afresh.
    static std::string layoutSignature(const Input& input, int columns, double height);
};

// The trims of one dashboard and the signature they belong to. `changed`
// runs only when the trims really change, so the measure-and-trim cycle
// settles once every column fits or nothing is left to take away.
class DashboardTrimCycle {
public:
    const DashboardLayout::Trims& trims() const { return trims_; }
    // Empties the trims when `signature` differs from the last one seen;
    // the first signature changes nothing. Returns whether it differed.
    bool follow(const std::string& signature);
    void record(const DashboardLayout::ColumnHeights& heights, double available);

    std::function<void()> changed;

private:
    DashboardLayout::Trims trims_;
    std::optional<std::string> signature_;
};

}  // namespace ovellin
