/*
 * Draws a WatcherEntry for the family found in the environment and decides which link a tap opens.
 * The body picks a blocked-access card, a glance for the small family, or one or two cards. Each
 * card with a snapshot is first laid out off screen with falling item counts until one fits its
 * slot, then drawn with that count. Buttons send intents to the handler from the environment, and
 * header controls reach the cards through the environment as well. tapURL works on the finished
 * layout and finds the second card by the id that the body gave it.
 */
#include "OvellinWidgets/WatcherWidgetView.h"

#include "OvellinUI/AccessBlockedCard.h"
#include "OvellinUI/WatcherCard.h"
#include "OvellinUI/WatcherGlance.h"
#include "OvellinUI/WatcherHeader.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/View/ViewTree.h"

namespace ovellin::widgets {

namespace {

namespace wview = ovellin::view;
using WidgetIntentHandler = WidgetIntentHandlerKey::Value;

// The unbounded maximum size makes the content take the whole slot, and the alignment keeps a
// short card in the top leading corner instead of the middle.
wview::View widgetFilling(wview::View content) {
    return content.frame(wview::FrameLimits{.maxWidth = wview::infinity, .maxHeight = wview::infinity,
                                        .alignment = wview::Alignment::topLeading()});
}

// The intent carries the slot key and the kind now on show. Without a handler the button looks the
// same and does nothing, which lets the same view serve for measuring.
wview::View nextWatcherButton(const std::string& key, WatcherKind kind, const WidgetIntentHandler& handler) {
    const NextWatcherIntent intent(key, std::string(WatcherKinds::rawValue(kind)));
    const std::string help = L10n::text("Show the next watcher");
    return wview::Button([handler, intent] { if (handler) handler(intent); },
                     wview::Image("arrow.left.arrow.right.circle.fill")
                         .font(wview::TextStyle::body)
                         .foregroundStyle(wview::Color::tint())
                         .contentShape())
        .buttonStyle(wview::ButtonStyle::plain)
        .help(help)
        .accessibilityLabel(help);
}

wview::View snoozeButton(const WatchItem& item, bool allowed, const WidgetIntentHandler& handler) {
    // An item below notice, such as one at info, gets an empty view in place of the button.
    if (!allowed || item.severity < Severity::notice) return wview::View();
    const SnoozeItemIntent intent(item.id);
    return wview::Button(
               [handler, intent] {
                   if (handler) handler(intent);
               },
               wview::Image("bell.slash").font(wview::TextStyle::caption2).foregroundStyle(wview::Color::tertiary()))
        .buttonStyle(wview::ButtonStyle::plain)
        .help(L10n::text("Snooze for a day"))
        // Each row has one: screen readers hear whose it is.
        .accessibilityLabel(L10n::format("Snooze %@ for a day",
                                         "Name of a widget row's snooze button for screen readers; the placeholder "
                                         "is the row's title",
                                         {item.title}));
}

// The kind is not known here: the accessory receives it when it is called and then builds the
// button. Key and handler are captured by value, so the closures do not rely on the caller's
// references staying alive.
wview::View withNextWatcherAccessory(wview::View content, const std::string& key, const WidgetIntentHandler& handler) {
    return content.transformEnvironment([key, handler](wview::EnvironmentValues& environment) {
        ui::setWatcherHeaderAccessory(environment, ui::HeaderAccessory([key, handler](WatcherKind kind) {
                                          return nextWatcherButton(key, kind, handler);
                                      }));
    });
}

// Used both for measuring and for drawing, so that the item count found by fittingItemCount holds
// for the card that appears. A change to just one of the two paths would make that count wrong.
ui::WatcherCard widgetCard(const WatcherSnapshot& snapshot, const SlotLayout& layout, int count, Date now,
                           const WidgetIntentHandler& handler) {
    const bool snooze = layout.snoozeButtons;
    return ui::WatcherCard(
        snapshot, count, layout.rowStyle, true, layout.compactKPIs, now,
        [](const WatchItem& item) { return ui::deepLink(item); },
        [snooze, handler](const WatchItem& item) { return snoozeButton(item, snooze, handler); });
}

// Holds references into an entry, so a slot must not outlive it. The body builds slots from its
// local copy and uses them within the same call.
struct WidgetSlot {
    const std::optional<WatcherSnapshot>& snapshot;
    WatcherKind kind;
    const std::string& key;
    bool turnedOff;
};

}  // namespace

// No layout means that the family shows a glance instead of cards. The leading number is the item
// count at which fitting starts: 4 for medium, 6 for large and extra large, 8 for portrait. A
// value outside the listed families would also get the portrait layout.
std::optional<SlotLayout> slotLayout(WidgetFamily family) {
    switch (family) {
    case WidgetFamily::systemSmall: return std::nullopt;
    case WidgetFamily::systemMedium: return SlotLayout{4, ui::RowStyle::compact, true, false};
    case WidgetFamily::systemLarge:
    case WidgetFamily::systemExtraLarge: return SlotLayout{6, ui::RowStyle::regular, false, true};
    case WidgetFamily::systemExtraLargePortrait: break;
    }
    return SlotLayout{8, ui::RowStyle::regular, false, true};
}

std::optional<URL> watcherURL(WatcherKind kind) {
    return URL::parse("ovellin://watcher?kind=" + std::string(WatcherKinds::rawValue(kind)));
}

// The block is checked first, since a blocked entry has no snapshot and would otherwise give no
// link. With a snapshot, the link is that of its first item; without items there is none.
std::optional<URL> widgetURL(const WatcherEntry& entry) {
    if (entry.blocked) return URL::parse("ovellin://access");
    if (!entry.primary || entry.primary->items.empty()) return std::nullopt;
    return ui::deepLink(entry.primary->items.front());
}

// Falls back to the link of the slot's watcher when there is no snapshot, no item, or no link for
// the first item. Unlike widgetURL, it therefore still has a target to offer for an empty card or
// a placeholder.
std::optional<URL> secondaryCardURL(const WatcherEntry& entry) {
    if (entry.secondary && !entry.secondary->items.empty())
        if (auto link = ui::deepLink(entry.secondary->items.front())) return link;
    return watcherURL(entry.secondaryKind);
}

// Nothing is returned for the system setting, which means that no scheme is forced.
std::optional<view::Appearance> forcedColorScheme(Appearance appearance) {
    switch (appearance) {
    case Appearance::light: return view::Appearance::light;
    case Appearance::dark: return view::Appearance::dark;
    case Appearance::system: break;
    }
    return std::nullopt;
}

// The two forced settings give fixed colours, with 0 to 255 components divided down to the 0 to 1
// range. The system setting gives a colour that is resolved later, from the scheme it is drawn in.
view::Color widgetBackground(Appearance appearance) {
    switch (appearance) {
    case Appearance::light: return view::Color::sRGB(246.0 / 255, 245.0 / 255, 251.0 / 255);
    case Appearance::dark: return view::Color::sRGB(30.0 / 255, 26.0 / 255, 46.0 / 255);
    case Appearance::system: break;
    }
    // The desktop's tertiary fill: a quiet grey of the scheme in force.
    return view::Color::dynamic([](view::Appearance scheme) {
        return scheme == view::Appearance::dark ? view::Color::sRGB(0.17, 0.17, 0.19)
                                                : view::Color::sRGB(0.93, 0.93, 0.95);
    });
}

std::string placeholderMessage(const WatcherEntry& entry, bool turnedOff) {
    // Sign-in comes before the turned-off check because the user must deal with it first. A
    // signed-out entry leaves needsOrganization false and so gets the GitHub message.
    if (!entry.signedIn) {
        if (entry.needsOrganization)
            return L10n::text("Open Ovellin to choose the organization to watch.",
                              "Widget placeholder while signed in without an organization");
        return L10n::text("Open Ovellin to sign in to GitHub.", "Widget placeholder while signed out");
    }
    if (turnedOff)
        return L10n::text("This watcher is turned off in Ovellin's settings.",
                          "Widget placeholder for a watcher the user turned off");
    return L10n::text("Waiting for the first refresh from the Ovellin app.",
                      "Widget placeholder before the app has data");
}

// The empty key and null handlers do not affect the size: the next-watcher and snooze buttons are
// built with the same images either way, and a candidate is measured but never tapped.
view::View fittingCandidate(const WatcherSnapshot& snapshot, const SlotLayout& layout, int count, Date now) {
    // The header control takes room as in the drawn card.
    return withNextWatcherAccessory(widgetCard(snapshot, layout, count, now, nullptr), "", nullptr);
}

// Tries counts from the largest down and returns the first whose card is no taller than the slot.
// With 270 points available and cards of 310 points for 6 items and 265 for 5, it returns 5. Each
// try builds and lays out a whole tree, so a larger starting count costs more work.
int fittingItemCount(const WatcherSnapshot& snapshot, const SlotLayout& layout, Date now, view::Size available,
                     const view::TextMeasurer& measurer) {
    // A measurer that the trees below share without owning it.
    const std::shared_ptr<const view::TextMeasurer> shared(&measurer, [](const view::TextMeasurer*) {});
    // The empty deleter leaves ownership with the caller; the measurer must live until this
    // function returns, and the candidate trees are gone by then.
    for (int count = layout.largestCount; count >= 1; --count) {
        view::ViewTree candidate(fittingCandidate(snapshot, layout, count, now), shared);
        // The width is fixed but the height is left open, so the card reports the height it needs
        // rather than the height it is given.
        const view::Node* root = candidate.layout({available.width, std::nullopt});
        if (!root || root->frame.height <= available.height) return count;
    }
    // Even one item may be too tall. The count stays at 1, and the clipping in the body cuts off
    // what sticks out.
    return 1;
}

view::View WatcherWidgetView::body(view::ViewContext& context) const {
    const WidgetFamily family = context.environment<WidgetFamilyKey>();
    const WidgetIntentHandler handler = context.environment<WidgetIntentHandlerKey>();
    // A copy of the entry, from which the values for later closures are taken. Those closures then
    // do not depend on this view object.
    const WatcherEntry shown = entry;
    const auto textMeasurer = measurer ? measurer : std::make_shared<view::FixedTextMeasurer>();

    // Captures by reference, which is sound because it is called just within this body. The
    // geometry closure inside captures by value instead, so it owns its snapshot, layout, handler
    // and share of the measurer.
    const auto slotCard = [&](const WidgetSlot& slot, const SlotLayout& layout) -> wview::View {
        // A slot without a snapshot returns here, before the next-watcher accessory would be
        // attached.
        if (!slot.snapshot) return ui::PlaceholderWatcher(slot.kind, placeholderMessage(shown, slot.turnedOff));
        const WatcherSnapshot snapshot = *slot.snapshot;
        // The entry's date, not the current time, goes to both measuring and drawing, so both work
        // with the same item ages.
        const Date now = shown.date;
        const wview::View card = wview::GeometryReader([=](const wview::GeometryProxy& proxy) {
                                     const int count = fittingItemCount(snapshot, layout, now, proxy.size,
                                                                        *textMeasurer);
                                     return widgetFilling(widgetCard(snapshot, layout, count, now, handler));
                                 })
                                     // Nothing of a card is drawn beyond the slot it fills.
                                     .clipped();
        return withNextWatcherAccessory(card, slot.key, handler);
    };

    wview::View content;
    // The block replaces the whole widget, whatever the family. No second card is named then, so a
    // tap anywhere resolves through widgetURL to the access link.
    if (shown.blocked) {
        content = widgetFilling(ui::AccessBlockedCard(*shown.blocked, family == WidgetFamily::systemSmall
                                                                          ? ui::AccessBlockedCard::Style::glance
                                                                          : ui::AccessBlockedCard::Style::compact));
    } else if (const auto layout = slotLayout(family); !layout) {
        // The glance is drawn directly, without the item fitting that cards go through.
        content = shown.primary ? withNextWatcherAccessory(ui::WatcherGlance(*shown.primary, shown.date),
                                                           shown.primaryKey, handler)
                                : wview::View(ui::PlaceholderWatcher(shown.primaryKind,
                                                                 placeholderMessage(shown, shown.primaryTurnedOff)));
    } else {
        const wview::View first = slotCard({shown.primary, shown.primaryKind, shown.primaryKey, shown.primaryTurnedOff},
                                       *layout);
        // These families have room for one card, so the entry's second slot is filled in but not
        // drawn.
        if (family == WidgetFamily::systemMedium || family == WidgetFamily::systemLarge) {
            content = first;
        } else {
            // Named, so that a tap on it opens its own content (tapURL).
            const wview::View second =
                slotCard({shown.secondary, shown.secondaryKind, shown.secondaryKey, shown.secondaryTurnedOff},
                         *layout)
                    .id(std::string(secondaryCardID));
            // Landscape extra large sets the cards side by side, 18 apart; portrait stacks them,
            // 14 apart. The second card carries its id in both, even when it is a placeholder.
            content = family == WidgetFamily::systemExtraLarge
                          ? wview::HStack(wview::VerticalAlignment::top, 18,
                                      {first,
                                       // A divider standing upright between the cards.
                                       wview::Rectangle()
                                           .fill(wview::Color(wview::SemanticColor::separator))
                                           .frame(wview::FrameSize{.width = 1.0})
                                           .accessibilityHidden(),
                                       second})
                          : wview::VStack(wview::HorizontalAlignment::leading, 14, {first, wview::Divider(), second});
        }
    }

    // The widget URL is the host's (tapURL), not a link around the content,
    // which would fold every row and button into one element for screen readers.
    return content
        .transformEnvironment([sample = shown.sampleData](wview::EnvironmentValues& environment) {
            // Set around the whole content, so both cards share them. The show-all handler gets no
            // callback, just watcherURL to turn a kind into a link.
            ui::setShowAllWatcher(environment, ui::ShowAllHandler(nullptr, watcherURL));
            environment.set<ui::SampleDataKey>(sample);
        })
        .background(wview::Rectangle().fill(widgetBackground(shown.appearance)));
}

// The root must already be laid out, and the point must be in the same coordinates as the node
// frames. In a family with one card the search finds nothing and the widget's link applies. With
// two cards, a tap on the divider or the gap beside it also counts as the first card's.
std::optional<URL> tapURL(const WatcherEntry& entry, const view::Node& root, view::Point point) {
    const view::Node* second =
        root.find([](const view::Node& node) { return node.viewId == WatcherWidgetView::secondaryCardID; });
    if (second && second->frame.contains(point)) return secondaryCardURL(entry);
    return widgetURL(entry);
}

}  // namespace ovellin::widgets
