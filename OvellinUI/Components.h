// The small visual vocabulary of the watcher cards: the colour and symbol
// of a severity, the chip of one `Chip`, the sparkline of an item's series
// and the strip of key figures at the top of a card.
#pragma once
#include <string>
#include <vector>

#include "OvellinCore/Model/Snapshot.h"
#include "Platform/View/View.h"

namespace ovellin::ui {

// `Severity.color`: secondary, green, the notice colour, orange, red.
view::Color color(Severity severity);
// `Severity.symbol`: the symbol image of a severity.
std::string symbol(Severity severity);
// The dynamic notice colour: system yellow in the dark appearance, a deep
// amber (sRGB 0.478/0.329/0.0) in the light one. Made once and shared by
// every view.
view::Color noticeColor();
// The colour of a key figure's value: primary for info, else the severity's colour.
view::Color keyFigureColor(Severity severity);
// A severity in words, which a screen reader reads after a row: what its
// symbol's colour and shape show. Nothing for info.
std::string severityDescription(Severity severity);

// One chip of an item; `compact` inside rows and the glance.
struct ChipView {
    Chip chip;
    bool compact;

    ChipView(Chip chipValue, bool compactValue) : chip(std::move(chipValue)), compact(compactValue) {}
    view::View body() const;
};

// An item's number series as a line over a faded area, in `tint`. Takes
// whatever size it is offered.
struct Sparkline {
    std::vector<double> values;
    view::Color tint;

    Sparkline(std::vector<double> valuesValue, view::Color tintValue)
        : values(std::move(valuesValue)), tint(std::move(tintValue)) {}
    view::View body() const;

    // The points drawn for `values` in a box of `size` (top-left origin).
    static std::vector<view::Point> points(const std::vector<double>& values, view::Size size);
};

// The key figures of a card, in the order given, spread over the width.
struct KPIStrip {
    std::vector<KPI> kpis;
    bool compact;

    KPIStrip(std::vector<KPI> kpisValue, bool compactValue) : kpis(std::move(kpisValue)), compact(compactValue) {}
    view::View body() const;
};

}  // namespace ovellin::ui
