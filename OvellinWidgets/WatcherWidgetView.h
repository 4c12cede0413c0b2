// The view the widget host draws for every timeline entry: the blocked
// access card, or per card slot of the family a placeholder, the small
// glance or a watcher card with as many rows as fit the height, snooze and
// next-watcher buttons that hand their intents to the host, links into the
// application, and the user's appearance with its background.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "OvellinUI/ItemRow.h"
#include "OvellinWidgets/WatcherEntry.h"
#include "OvellinWidgets/WidgetIntents.h"
#include "Platform/Foundation/URL.h"
#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/Node/Node.h"
#include "Platform/View/View.h"

namespace ovellin::widgets {

// Environment values the host sets: the family being drawn, and what runs
// a button's intent (the host performs it off its main thread, then
// reloads the timelines).
struct WidgetFamilyKey {
    using Value = WidgetFamily;
    static Value defaultValue() { return WidgetFamily::systemSmall; }
};
struct WidgetIntentHandlerKey {
    using Value = std::function<void(const WidgetIntent&)>;
    static Value defaultValue() { return nullptr; }
};

// How a family draws a card slot.
struct SlotLayout {
    int largestCount;         // rows tried first; fewer until the card fits
    ui::RowStyle rowStyle;
    bool compactKPIs;
    bool snoozeButtons;
    friend bool operator==(const SlotLayout&, const SlotLayout&) = default;
};
// Nothing for the small family, which draws a glance.
std::optional<SlotLayout> slotLayout(WidgetFamily family);

// "ovellin://watcher?kind=" and the kind's raw value.
std::optional<URL> watcherURL(WatcherKind kind);
// What a tap outside every link and button opens: "ovellin://access" while
// access is blocked, else the first primary item's link, else nothing.
std::optional<URL> widgetURL(const WatcherEntry& entry);
// What a tap on the second card of the two-card families opens outside its
// rows and buttons: its own first item, else its own watcher's list.
std::optional<URL> secondaryCardURL(const WatcherEntry& entry);

// What the host opens for a tap at `point` (in the laid-out tree `root`)
// that no link or button took: on the second card of the two-card families
// that card's own content, elsewhere the widget URL.
std::optional<URL> tapURL(const WatcherEntry& entry, const view::Node& root, view::Point point);

// The colour scheme a widget is drawn in (nothing: the system's), and its
// background.
std::optional<view::Appearance> forcedColorScheme(Appearance appearance);
view::Color widgetBackground(Appearance appearance);

// The message of a slot without a snapshot.
std::string placeholderMessage(const WatcherEntry& entry, bool turnedOff);

// A card of `count` rows as the widget draws it (inert: its buttons run
// nothing), which fitting measures.
view::View fittingCandidate(const WatcherSnapshot& snapshot, const SlotLayout& layout, int count, Date now);

// The number of rows, from `layout.largestCount` down to 1, of the first
// card whose natural height at `available.width` fits `available.height`
// (1 when none fits).
int fittingItemCount(const WatcherSnapshot& snapshot, const SlotLayout& layout, Date now, view::Size available,
                     const view::TextMeasurer& measurer);

struct WatcherWidgetView {
    // The view id of the second card of the two-card families.
    static constexpr std::string_view secondaryCardID = "secondaryCard";

    WatcherEntry entry;
    // Measures candidate cards when rows are fitted to the height; the host's.
    std::shared_ptr<const view::TextMeasurer> measurer;

    view::View body(view::ViewContext& context) const;
};

}  // namespace ovellin::widgets
