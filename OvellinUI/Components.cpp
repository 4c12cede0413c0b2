/*
 * Turns a severity into a colour, a symbol and spoken words, and draws the chips, sparklines and
 * key figures that cards are made of. Chips and key figures both get their colour through color(),
 * so a change there reaches them together. Sparkline keeps its arithmetic in points(), apart from
 * body(), which turns those points into a filled area and a line. KPIStrip builds what is shown
 * and what is read aloud side by side, and the two must leave out the same parts.
 */
#include "OvellinUI/Components.h"

#include <algorithm>

#include "Platform/Foundation/L10n.h"

namespace ovellin::ui {

using namespace view;

Color noticeColor() {
    // A function-local static: built once, even when first used from two threads.
    static const Color notice = Color::dynamic([](Appearance appearance) {
        // A deep amber in the light appearance: dark enough to read as text
        // and on its chip's tint.
        return appearance == Appearance::dark ? Color::yellow() : Color::sRGB(0.478, 0.329, 0.0, 1.0);
    });
    // The one dynamic colour covers both appearances, so callers need not know which is in use.
    return notice;
}

Color color(Severity severity) {
    switch (severity) {
    case Severity::info: return Color::secondary();
    case Severity::good: return Color::green();
    case Severity::notice: return noticeColor();
    case Severity::warning: return Color::orange();
    case Severity::critical: return Color::red();
    }
    // Covers a value outside the cases, which is then drawn like info; symbol() and
    // severityDescription() end the same way.
    return Color::secondary();
}

// The shapes differ as well as the colours, so a severity can be told without seeing colour: an
// outlined circle for info, a filled one for notice.
std::string symbol(Severity severity) {
    switch (severity) {
    case Severity::info: return "circle";
    case Severity::good: return "checkmark.circle.fill";
    case Severity::notice: return "circle.fill";
    case Severity::warning: return "exclamationmark.triangle.fill";
    case Severity::critical: return "exclamationmark.octagon.fill";
    }
    return "circle";
}

// color() would give info the secondary colour, which suits a side remark but would dim an
// ordinary figure.
Color keyFigureColor(Severity severity) {
    return severity == Severity::info ? Color::primary() : color(severity);
}

View ChipView::body() const {
    // One tint serves the text, the symbol and, at 14% opacity, the capsule behind them, so they
    // cannot drift apart.
    const Color tint = color(chip.severity);
    return HStack(VerticalAlignment::center, 3,
                  {
                      chip.symbol ? Image(*chip.symbol).imageScale(ImageScale::small) : View(),
                      Text(chip.text).lineLimit(1),
                  })
        .font(compact ? TextStyle::caption2 : TextStyle::caption)
        .fontWeight(FontWeight::medium)
        .padding(Edges::horizontal, compact ? 5 : 6)
        .padding(Edges::vertical, compact ? 1 : 2)
        .foregroundStyle(tint)
        .background(Capsule(RoundedCornerStyle::continuous).fill(tint.opacity(0.14)));
}

// Spreads the values evenly over the width and scales them so that the largest takes 90% of the
// height, all moved up by 1. For {0, 5, 10} in a box of 56 by 20, top is 10 and step is 28, which
// gives (0, 19), (28, 10) and (56, 1). A larger value has a smaller y, since y grows downwards.
std::vector<Point> Sparkline::points(const std::vector<double>& values, Size size) {
    std::vector<Point> result;
    const std::size_t n = values.size();
    if (n == 0) return result;
    // Starting at 1 keeps the division below defined for a series of zeros, and keeps values under
    // 1 from being blown up to full height: a lone 0.5 in a box 20 high lands at y 10.
    double top = 1.0;
    for (double v : values) top = std::max(top, v);
    // A single value would divide by zero here, so it gets step 0 and sits at the left edge.
    const double step = n == 1 ? 0.0 : size.width / static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        result.push_back(Point{static_cast<double>(i) * step, (1.0 - 0.9 * values[i] / top) * size.height - 1.0});
    }
    return result;
}

View Sparkline::body() const {
    // Copies for the closure, which then does not depend on this Sparkline still existing when it
    // runs.
    const std::vector<double> series = values;
    const Color color = tint;
    return GeometryReader([series, color](const GeometryProxy& geometry) {
               // The size is known only in here. Both paths below copy these same points, so the
               // line runs exactly along the edge of the area.
               const std::vector<Point> pts = points(series, geometry.size);
               const double h = geometry.size.height;
               // Starts on the bottom edge under the first point, follows the points, drops to the
               // bottom edge under the last one and closes. The points are relative to the box, so
               // the rectangle's origin is added to each.
               auto area = [pts, h](Rect r) {
                   PathData p;
                   // Must come before front() and back(), which are undefined on an empty vector.
                   if (pts.empty()) return p;
                   p.move({r.x + pts.front().x, r.y + h});
                   for (const Point& pt : pts) p.addLine({r.x + pt.x, r.y + pt.y});
                   p.addLine({r.x + pts.back().x, r.y + h});
                   p.closeSubpath();
                   return p;
               };
               // The same course without the bottom edge, and left open so that the stroke does
               // not frame the area. The first point is the start, so the loop begins at 1; a
               // single value gives a start with no segment.
               auto line = [pts](Rect r) {
                   PathData p;
                   if (pts.empty()) return p;
                   p.move({r.x + pts.front().x, r.y + pts.front().y});
                   for (std::size_t i = 1; i < pts.size(); ++i) p.addLine({r.x + pts[i].x, r.y + pts[i].y});
                   return p;
               };
               StrokeStyle stroke;
               stroke.lineWidth = 1.4;
               stroke.lineCap = LineCap::round;
               stroke.lineJoin = LineJoin::round;
               stroke.miterLimit = 10;
               // The area comes first so that the line is drawn over it.
               return ZStack(Alignment::center(),
                             {
                                 Path(area).fill(LinearGradient::colors({color.opacity(0.28), color.opacity(0.02)},
                                                                        UnitPoint::top(), UnitPoint::bottom())),
                                 Path(line).stroke(color, stroke),
                             });
           })
        .accessibilityHidden();
}

namespace {

// What a screen reader reads for a key figure: one phrase, label first,
// that ends where the figure ends ("Reviews: 1."), so that a reader's pause
// falls between two figures and never between a label and its value; then
// its change when it shows one ("Commits: 40, +12%.").
std::string keyFigureReading(const KPI& kpi, bool withDelta) {
    // An empty change counts as none, or the phrase would end in a stray comma, as in "Commits:
    // 40, .".
    if (withDelta && kpi.delta && !kpi.delta->empty())
        return L10n::format("%@: %@, %@.",
                            "Read by screen readers for a key figure: its label, its value, its change since the "
                            "last period",
                            {kpi.label, kpi.value, *kpi.delta});
    return L10n::format("%@: %@.", "Read by screen readers for a key figure: its label, then its value",
                        {kpi.label, kpi.value});
}

}  // namespace

// The second argument of each text tells translators where the word is heard.
std::string severityDescription(Severity severity) {
    switch (severity) {
    case Severity::info: return {};
    case Severity::good: return L10n::text("good", "Read by screen readers after a row whose symbol is green");
    case Severity::notice:
        return L10n::text("notice", "Read by screen readers after a row whose symbol shows a notice");
    case Severity::warning:
        return L10n::text("warning", "Read by screen readers after a row whose symbol shows a warning");
    case Severity::critical:
        return L10n::text("critical", "Read by screen readers after a row whose symbol shows a critical problem");
    }
    return {};
}

View KPIStrip::body() const {
    const bool small = compact;
    // The strip reads as one text of the figures' phrases, in the order they
    // show: a reader reads a card's texts of fewer than three words as the
    // labels of its controls and leaves them out as the focus comes into the
    // card (Orca: "Reviews: 1." was never heard, "CI failing: 10." was).
    std::string reading;
    // A space goes before every phrase but the first, as in "Reviews: 1. Commits: 40, +12%.". The
    // compact strip does not show the change, so it is not read either.
    for (const KPI& kpi : kpis) reading += (reading.empty() ? "" : " ") + keyFigureReading(kpi, !small);
    // A figure's label is its identity in the list, so labels should be distinct within one strip.
    const View strip = HStack(
        VerticalAlignment::top, small ? 6 : 10,
        {ForEach(
            kpis, [](const KPI& kpi) { return kpi.label; },
            [small](const KPI& kpi) {
                // The unlimited width lets each figure's column grow, which spreads the figures
                // over the strip.
                return VStack(HorizontalAlignment::leading, 1,
                              {
                                  HStack(VerticalAlignment::firstTextBaseline, 3,
                                         {
                                             Text(kpi.value)
                                                 .font(small ? TextStyle::callout : TextStyle::title3)
                                                 .fontWeight(FontWeight::semibold)
                                                 .monospacedDigit()
                                                 .foregroundStyle(keyFigureColor(kpi.severity)),
                                             !small && kpi.delta ? Text(*kpi.delta)
                                                                       .font(TextStyle::caption2)
                                                                       .foregroundStyle(Color::secondary())
                                                                 : View(),
                                         }),
                                  Text(kpi.label)
                                      .font(TextStyle::caption2)
                                      .foregroundStyle(Color::secondary())
                                      .lineLimit(1),
                              })
                    .frame(FrameLimits{.maxWidth = infinity, .alignment = Alignment::leading()});
            })});
    // Without figures the reading is empty, so the strip is returned before it would get an empty
    // label.
    if (kpis.empty()) return strip;
    // Merges the figures into one element, whose label is the reading built above.
    return strip.accessibilityCombine().accessibilityLabel(reading);
}

}  // namespace ovellin::ui
