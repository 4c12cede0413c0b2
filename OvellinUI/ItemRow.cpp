/*
 * Lays out one item as a row: the severity symbol, a text column and, where the style allows, a
 * sparkline. body() picks between the one-line column for the compact style and the stacked column
 * for the others, and both end their title line with the same trailing figure. The layout
 * priorities decide which texts shrink first when the row is narrow. Nothing here reads the clock:
 * ages are measured against the time the row was given.
 */
#include "OvellinUI/ItemRow.h"

#include <algorithm>

#include "OvellinCore/Model/Format.h"
#include "OvellinUI/Components.h"
#include "Platform/Foundation/Number.h"

namespace ovellin::ui {

using namespace view;

namespace {

// A chip's identity is its value.
std::string chipIdentity(const Chip& chip) {
    // Severity and symbol are part of the key so that chips with the same text but a different
    // look stay apart. A chip without a symbol ends in a bare "|".
    return chip.text + "|" + Number::integer(Severities::rawValue(chip.severity)) + "|" + chip.symbol.value_or("");
}

}  // namespace

// The metric wins over the age: an item that has both shows only its metric, and one that has
// neither gets an empty view.
View ItemRow::trailingFigure() const {
    if (item.metric) {
        return Text(*item.metric).font(TextStyle::caption).monospacedDigit().foregroundStyle(Color::secondary());
    }
    if (item.since) {
        return Text(Format::duration(timeInterval(now, *item.since)))
            .font(TextStyle::caption2)
            .monospacedDigit()
            .foregroundStyle(Color::tertiary());
    }
    return View();
}

// Puts everything on one line. The title has the highest priority, then the chip and the trailing
// figure; the subtitle has none, so it is the first to be cut.
View ItemRow::compactColumn() const {
    const bool hasSubtitle = item.subtitle && !item.subtitle->empty();
    // Takes the first warning or critical chip in the item's own order, without ranking the two: a
    // warning listed before a critical chip is the one shown. Other chips do not appear in this
    // style.
    auto alert = std::find_if(item.chips.begin(), item.chips.end(),
                              [](const Chip& c) { return c.severity == Severity::warning || c.severity == Severity::critical; });
    // The chip may be at most 130 wide, so a long one cannot push out the title, while the fixed
    // size keeps the trailing figure from being shortened.
    return HStack(VerticalAlignment::firstTextBaseline, 5,
                  {
                      Text(item.title).font(TextStyle::caption).fontWeight(FontWeight::medium).lineLimit(1).layoutPriority(2),
                      hasSubtitle ? Text(*item.subtitle)
                                        .font(TextStyle::caption2)
                                        .foregroundStyle(Color::secondary())
                                        .lineLimit(1)
                                        .truncationMode(TruncationMode::tail)
                                  : View(),
                      Spacer(2),
                      alert != item.chips.end()
                          ? View(ChipView(*alert, true))
                                .frame(FrameLimits{.maxWidth = 130, .alignment = Alignment::trailing()})
                                .layoutPriority(1)
                          : View(),
                      trailingFigure().fixedSize().layoutPriority(1),
                  });
}

View ItemRow::fullColumn() const {
    // The chips get their full width before the subtitle gets any, but never
    // more than the line has: a chip too long for what is left is cut short,
    // so that the row, and the controls a card puts beside it, stay in the card.
    const std::size_t chipCount = style == RowStyle::expanded ? 4 : 2;
    // The smaller of the two counts keeps the end iterator inside the list. Of three chips, the
    // expanded style shows all and the others the first two.
    const std::vector<Chip> chips(item.chips.begin(), item.chips.begin() + std::min(chipCount, item.chips.size()));
    // Each line is kept with its index, which becomes its identity below, so two detail lines with
    // the same text remain two rows.
    std::vector<std::pair<std::size_t, std::string>> details;
    if (style == RowStyle::expanded) {
        // Shows at most three lines; in the other styles the list stays empty and adds nothing to
        // the column.
        for (std::size_t i = 0; i < std::min<std::size_t>(3, item.details.size()); ++i) details.emplace_back(i, item.details[i]);
    }

    // The second line appears when there is a subtitle or a chip. With chips alone its text is
    // empty, and the spacer still holds the chips at the trailing edge.
    return VStack(
        HorizontalAlignment::leading, 2,
        {
            HStack(VerticalAlignment::firstTextBaseline, 6,
                   {
                       Text(item.title).font(TextStyle::callout).fontWeight(FontWeight::medium).lineLimit(1),
                       Spacer(4),
                       trailingFigure(),
                   }),
            item.subtitle || !item.chips.empty()
                ? HStack(
                      VerticalAlignment::center, 6,
                      {
                          Text(item.subtitle.value_or(""))
                              .font(TextStyle::caption)
                              .foregroundStyle(Color::secondary())
                              .lineLimit(1)
                              .truncationMode(TruncationMode::tail)
                              .layoutPriority(0),
                          Spacer(4),
                          HStack(VerticalAlignment::center, 4,
                                 {ForEach(chips, chipIdentity, [](const Chip& chip) { return ChipView(chip, true); })})
                              .layoutPriority(1),
                      })
                : View(),
            ForEach(
                details, [](const auto& d) { return Number::integer(static_cast<std::int64_t>(d.first)); },
                [](const auto& d) {
                    return Text(d.second).font(TextStyle::caption2).foregroundStyle(Color::secondary()).lineLimit(1);
                }),
        });
}

View ItemRow::body() const {
    const bool compact = style == RowStyle::compact;
    const bool richer = style == RowStyle::rich || style == RowStyle::expanded;
    // Needs at least one value above zero, because an empty or all-zero series would take up room
    // and show nothing but a flat line.
    const bool showsSparkline =
        richer && item.sparkline &&
        std::any_of(item.sparkline->begin(), item.sparkline->end(), [](double v) { return v > 0; });

    // The top padding brings the small symbol level with the first text line. The content shape
    // makes the gaps between the parts react to the pointer too, which matters when a card wraps
    // the row in a link, and combining makes a screen reader read the row as one element.
    return HStack(VerticalAlignment::top, 7,
                  {
                      Image(symbol(item.severity))
                          .font(Font::system(compact ? 7 : 8))
                          .foregroundStyle(color(item.severity))
                          .padding(Edges::top, compact ? 4 : 5)
                          .accessibilityDescription(severityDescription(item.severity)),
                      compact ? VStack(HorizontalAlignment::leading, 2, {compactColumn()}) : fullColumn(),
                      showsSparkline ? View(Sparkline(*item.sparkline, Color::accentColor()))
                                           .frame(FrameSize{56, 20})
                                           .padding(Edges::top, 3)
                                     : View(),
                  })
        .contentShape()
        .accessibilityCombine();
}

}  // namespace ovellin::ui
