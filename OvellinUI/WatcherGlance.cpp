/*
 * Draws one snapshot as a compact card: a title row, a large headline and then the first detail
 * available, from the items, else the notes, else the key figures. The glance takes the header
 * accessory and the sample data flag from the environment, and it uses the same showsStale and
 * headerTint as the full header, so both agree on staleness and tint. The placeholder needs only a
 * kind and a message, and deepLink works on a single item without any view.
 */
#include "OvellinUI/WatcherGlance.h"

#include <algorithm>

#include "OvellinUI/Components.h"
#include "OvellinUI/WatcherHeader.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::ui {

using namespace view;

View WatcherGlance::body(ViewContext& context) const {
    const HeaderAccessory accessory = context.environment<WatcherHeaderAccessoryKey>();
    const Severity top = snapshot.topSeverity();
    const bool hasNotes = !snapshot.notes.empty();

    // Stays an empty view when there is nothing to warn about, so it can sit in the row below
    // without a condition.
    View alertMark;
    const bool stale = showsStale(snapshot, now, context.environment<SampleDataKey>());
    if (stale || snapshot.error || hasNotes) {
        // Notes without an error get the triangle. An error takes the clock symbol even if there
        // are notes too, and so does a snapshot that is merely stale.
        alertMark = Image(hasNotes && !snapshot.error ? "exclamationmark.triangle.fill" : "clock.badge.exclamationmark")
                        .font(TextStyle::caption2)
                        .foregroundStyle(Color::orange())
                        .help(ovellin::Unicode::joined(snapshot.notes, "\n"));
    }

    // With notes and no items, an empty security list does not show that there are no alerts, so
    // the snapshot's own headline is replaced. A single item is enough to keep it.
    const std::string headline =
        snapshot.kind == WatcherKind::security && hasNotes && snapshot.items.empty()
            ? L10n::text("Some checks unavailable", "Security card headline when alert sources cannot be read")
            : snapshot.headline;

    // The flexible spacers place the parts: the one in the row pushes the marks to its far end,
    // and the one after the row pushes the headline and detail to the bottom. The vector is kept
    // open because the branches below append to it.
    std::vector<View> parts{
        HStack(VerticalAlignment::center, 5,
               {
                   Image(std::string(WatcherKinds::symbol(snapshot.kind))).foregroundStyle(headerTint(top)),
                   Text(WatcherKinds::title(snapshot.kind))
                       .font(TextStyle::caption)
                       .fontWeight(FontWeight::semibold)
                       .lineLimit(1)
                       .accessibilityHeading(),
                   Spacer(0),
                   alertMark,
                   accessory.make ? accessory.make(snapshot.kind) : View(),
               }),
        Spacer(0),
        Text(headline)
            .font(TextStyle::title2)
            .fontWeight(FontWeight::bold)
            .lineLimit(2)
            .minimumScaleFactor(0.6)
            .foregroundStyle(top >= Severity::warning ? color(top) : Color::primary()),
    };

    // Exactly one source supplies the detail. A snapshot with no items, notes or key figures ends
    // with its headline.
    if (!snapshot.items.empty()) {
        const WatchItem& first = snapshot.items.front();
        Text detail = Text(first.title).bold().foregroundColor(Color::primary());
        if (first.subtitle && !first.subtitle->empty()) detail = detail + Text("  " + *first.subtitle);
        parts.push_back(View(detail).font(TextStyle::caption).foregroundStyle(Color::secondary()).lineLimit(2));
        // Takes the first chip ranked above notice in list order, which need not be the most
        // severe one. If none ranks that high, no chip is drawn.
        auto chip = std::find_if(first.chips.begin(), first.chips.end(),
                                 [](const Chip& c) { return c.severity > Severity::notice; });
        if (chip != first.chips.end()) parts.push_back(ChipView(*chip, true));
    } else if (hasNotes) {
        parts.push_back(Text(snapshot.notes.front()).font(TextStyle::caption).foregroundStyle(Color::orange()).lineLimit(2));
    } else if (!snapshot.kpis.empty()) {
        const KPI& kpi = snapshot.kpis.front();
        parts.push_back(Text(L10n::format("%@: %@", "A KPI in the small widget: label, then value, e.g. Open PRs: 12",
                                          {kpi.label, kpi.value}))
                            .font(TextStyle::caption)
                            .foregroundStyle(Color::secondary()));
    }

    return VStack(HorizontalAlignment::leading, 4, std::move(parts))
        .frame(FrameLimits{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .accessibilityGroup(WatcherKinds::title(snapshot.kind));
}

View PlaceholderWatcher::body() const {
    return VStack(HorizontalAlignment::leading, 6,
                  {
                      Label(Text(WatcherKinds::title(kind)), Image(std::string(WatcherKinds::symbol(kind))))
                          .font(TextStyle::headline)
                          .accessibilityHeading(),
                      Text(message).font(TextStyle::caption).foregroundStyle(Color::secondary()),
                      Spacer(0),
                  })
        .frame(FrameLimits{.maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::topLeading()})
        .accessibilityGroup(WatcherKinds::title(kind));
}

// The item's address travels as a query value, so its own query and separators have to be encoded
// to stay part of that value.
std::optional<URL> deepLink(const WatchItem& item) {
    if (!item.url) return std::nullopt;
    const std::optional<URL> base = URL::parse("ovellin://open");
    if (!base) return std::nullopt;
    return base->withQueryItems({{"url", item.url->string()}});
}

}  // namespace ovellin::ui
