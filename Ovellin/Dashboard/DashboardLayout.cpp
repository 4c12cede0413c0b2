/*
 * Places watcher cards into columns and decides how many item rows they show, working from
 * estimated heights. layoutColumns first assigns cards to columns, then grows their row counts
 * while the column still fits. After drawing, measured heights go to DashboardTrimCycle::record,
 * which counts a trim for a column that came out too tall, and applyTrims takes that many rows out
 * of a layout. The trims hold as long as layoutSignature gives the same text; follow drops them
 * when it changes.
 */
#include "Ovellin/Dashboard/DashboardLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace ovellin {

namespace {

// More columns than any screen can show; keeps a huge width from asking
// for millions of empty columns.
constexpr double kDashboardColumnCap = 4096;

constexpr double kEstimateEmptyRows = 40;
constexpr double kEstimateTallRow = 39;
constexpr double kEstimateShortRow = 22;
constexpr double kEstimateLeastRows = 30;
constexpr double kEstimateHeaderWithFigures = 104;
constexpr double kEstimateHeaderPlain = 58;
constexpr double kEstimateMoreLine = 20;

int dashboardItemCount(const WatcherSnapshot* snapshot) {
    return snapshot ? static_cast<int>(std::min<std::size_t>(snapshot->items.size(), std::numeric_limits<int>::max()))
                    : 0;
}

// The decimal text of the integer part of `value`; words for what has none.
std::string dashboardWholeText(double value) {
    if (std::isnan(value)) return "nan";
    if (!std::isfinite(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    const double whole = std::trunc(value);
    // Below this bound the value fits a long long, so the cast is well defined. It also turns a
    // negative zero into plain 0: -0.4 gives "0", not "-0".
    if (std::fabs(whole) < 9e18) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<long long>(whole));
        return std::string(buffer, result.ptr);
    }
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, whole, std::chars_format::fixed);
    return std::string(buffer, result.ptr);
}

}  // namespace

const WatcherSnapshot* DashboardLayout::Input::snapshot(WatcherKind kind) const {
    auto it = visible.find(kind);
    return it == visible.end() ? nullptr : &it->second;
}

// N columns need N widths plus N + 1 gaps, as there is a gap at both outer edges; taking one gap
// off the width first leaves N * (width + gap). With a width of 1000, no insets, a column width of
// 300 and a gap of 16, 984 / 316 is 3.11, so 3 columns, which take 964.
int DashboardLayout::columnCount(double width, const view::EdgeInsets& insets, double minColumnWidth, double gap) {
    const double quotient = (width - insets.leading - insets.trailing - gap) / (minColumnWidth + gap);
    // A column width of zero or less (or sizes that are not numbers) give no
    // usable quotient: one column then.
    if (!std::isfinite(quotient) || minColumnWidth + gap <= 0) return 1;
    const double whole = std::trunc(quotient);
    if (whole < 1) return 1;
    // The cap is applied while the value is still a double, so the conversion to int stays in
    // range.
    return static_cast<int>(std::min(whole, kDashboardColumnCap));
}

double DashboardLayout::availableHeight(double height, const view::EdgeInsets& insets, double gap) {
    return height - insets.top - insets.bottom - 3 * gap - headerHeight;
}

// Sums the rows, raises the sum to a least height, then adds the header and, if items are left
// over, the line for them. Three of five short rows without figures give 66 + 58 + 20 = 144; a
// single short row counts as 30, not 22.
double DashboardLayout::estimatedHeight(const WatcherSnapshot* snapshot, int rows) {
    if (!snapshot) return kEstimateEmptyRows + kEstimateHeaderPlain;
    double area = 0;
    const std::size_t shown = std::min<std::size_t>(static_cast<std::size_t>(std::max(rows, 0)),
                                                    snapshot->items.size());
    for (std::size_t i = 0; i < shown; ++i) {
        const WatchItem& item = snapshot->items[i];
        area += (item.subtitle || !item.chips.empty()) ? kEstimateTallRow : kEstimateShortRow;
    }
    const double header = snapshot->kpis.empty() ? kEstimateHeaderPlain : kEstimateHeaderWithFigures;
    const double more = static_cast<std::size_t>(std::max(rows, 0)) < snapshot->items.size() ? kEstimateMoreLine : 0;
    return std::max(kEstimateLeastRows, area) + header + more;
}

// Used as the order for std::sort, so two equal kinds must give false. A watcher without a
// snapshot ranks as info, and a kind missing from `positions` goes behind those listed with the
// same severity.
bool DashboardLayout::isMoreUrgent(WatcherKind a, WatcherKind b, const Input& input,
                                   const std::map<WatcherKind, int>& positions) {
    auto severity = [&](WatcherKind kind) {
        const WatcherSnapshot* s = input.snapshot(kind);
        return Severities::rawValue(s ? s->topSeverity() : Severity::info);
    };
    const int sa = severity(a), sb = severity(b);
    if (sa != sb) return sa > sb;
    auto position = [&](WatcherKind kind) {
        auto it = positions.find(kind);
        return it == positions.end() ? std::numeric_limits<int>::max() : it->second;
    };
    return position(a) < position(b);
}

DashboardLayout::Columns DashboardLayout::layoutColumns(const Input& input, int columns, double height) {
    columns = std::max(columns, 1);
    std::vector<WatcherKind> kinds = input.kinds;
    if (input.mode == DesktopOptions::Layout::autoFlow) {
        std::map<WatcherKind, int> positions;
        for (std::size_t i = 0; i < kinds.size(); ++i) positions.emplace(kinds[i], static_cast<int>(i));
        std::sort(kinds.begin(), kinds.end(),
                  [&](WatcherKind a, WatcherKind b) { return isMoreUrgent(a, b, input, positions); });
    }

    Columns layout(static_cast<std::size_t>(columns));
    std::vector<double> running(layout.size(), 0);
    const double gap = input.gap;
    std::size_t current = 0;
    for (WatcherKind kind : kinds) {
        const WatcherSnapshot* snapshot = input.snapshot(kind);
        // A watcher with no items still takes up a card, so it is placed as if it had one row.
        const int n = std::max(dashboardItemCount(snapshot), 1);
        std::size_t target = 0;
        if (input.mode == DesktopOptions::Layout::custom) {
            const double e = estimatedHeight(snapshot, std::min(n, 3)) + gap;
            const bool last = current + 1 == layout.size();
            // Custom mode keeps the user's order and moves right once the next card would
            // overflow. With a height of 400 and cards of 160, the third would reach 480 and opens
            // the next column. An empty column accepts a card of whatever height, and the last
            // column takes all that remain.
            if (!last && !layout[current].empty() && running[current] + e > height) ++current;
            target = current;
            running[target] += e;
        } else {
            // On a tie min_element returns the leftmost column, so with the kinds sorted by
            // urgency the first ones land at the top of the columns from left to right.
            target = static_cast<std::size_t>(std::min_element(running.begin(), running.end()) - running.begin());
            running[target] += estimatedHeight(snapshot, std::min(n, 5)) + gap;
        }
        layout[target].push_back(Slot{kind, 1});
    }

    // The fill pass: one more row per card and round while the column still fits.
    for (auto& column : layout) {
        std::vector<int> limits;
        for (Slot& slot : column) {
            const int limit = std::min(dashboardItemCount(input.snapshot(slot.kind)), maxRowsPerCard);
            limits.push_back(limit);
            // Without items this is 0, the same as the limit, so the loop below leaves such a card
            // alone; the last step raises it to 1.
            slot.maxItems = std::min(limit, 1);
        }
        auto columnHeight = [&] {
            double sum = 0;
            for (const Slot& slot : column) sum += estimatedHeight(input.snapshot(slot.kind), slot.maxItems) + gap;
            return sum;
        };
        bool kept = true;
        while (kept) {
            kept = false;
            for (std::size_t i = 0; i < column.size(); ++i) {
                if (column[i].maxItems >= limits[i]) continue;
                ++column[i].maxItems;
                // A row is added first and taken back if the column no longer fits, because the
                // estimate depends on the new count: showing the last item also drops the line for
                // the rest. Rounds end when no card could keep a row, and the limits bound how
                // many there can be.
                if (height >= columnHeight()) kept = true;
                else --column[i].maxItems;
            }
        }
        for (Slot& slot : column) slot.maxItems = std::max(slot.maxItems, 1);
    }
    return layout;
}

// Takes rows one at a time from the card that shows the most, the upper one on a tie, and leaves
// at least one row. Three trims on cards of 5 and 3 rows give 4 and 3, then 3 and 3, then 2 and 3.
// Indexes outside the layout are skipped, since trims may come from a time with more columns.
DashboardLayout::Columns DashboardLayout::applyTrims(Columns layout, const Trims& trims) {
    for (const auto& [index, count] : trims) {
        if (index < 0 || static_cast<std::size_t>(index) >= layout.size()) continue;
        auto& column = layout[static_cast<std::size_t>(index)];
        for (int t = 0; t < count; ++t) {
            Slot* fullest = nullptr;
            for (Slot& slot : column)
                if (slot.maxItems >= 2 && (!fullest || slot.maxItems > fullest->maxItems)) fullest = &slot;
            if (!fullest) break;
            --fullest->maxItems;
        }
    }
    return layout;
}

bool DashboardLayout::recordColumnHeights(Trims& trims, const ColumnHeights& heights, double available) {
    bool changed = false;
    for (const auto& [index, measured] : heights) {
        // The half point absorbs rounding in measured heights: with 808 available, 808.4 passes
        // and 808.6 adds a trim. However large the excess, one call adds one trim per column, and
        // the next measurement decides about another.
        if (measured > available + 0.5) {
            ++trims[index];
            changed = true;
        }
    }
    return changed;
}

std::string DashboardLayout::layoutSignature(const Input& input, int columns, double height) {
    // The height enters as a whole number, so a change of a fraction of a point within it does not
    // discard the trims.
    std::string text = std::to_string(columns) + "|" + dashboardWholeText(height) + "|" +
                       std::string(DesktopLayouts::rawValue(input.mode)) + "|";
    bool first = true;
    for (WatcherKind kind : input.kinds) {
        if (!first) text += ",";
        first = false;
        text += WatcherKinds::rawValue(kind);
        const WatcherSnapshot* snapshot = input.snapshot(kind);
        text += std::to_string(snapshot ? static_cast<long long>(snapshot->items.size()) : -1LL);
        char buffer[64];
        const double seconds = snapshot ? secondsSince1970(snapshot->generatedAt) : 0.0;
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, seconds);
        text.append(buffer, result.ptr);
    }
    return text;
}

bool DashboardTrimCycle::follow(const std::string& signature) {
    const bool first = !signature_;
    if (!first && *signature_ == signature) return false;
    // Stored before `changed` runs, so a callback that calls follow again with the same signature
    // returns at once instead of looping.
    signature_ = signature;
    if (first || trims_.empty()) return !first;
    trims_.clear();
    if (changed) changed();
    return true;
}

void DashboardTrimCycle::record(const DashboardLayout::ColumnHeights& heights, double available) {
    // The trims are recorded first, so they are kept even when no callback is set.
    if (DashboardLayout::recordColumnHeights(trims_, heights, available) && changed) changed();
}

}  // namespace ovellin
