/*
 * Assembles a card from a snapshot: the header, the key figures if wanted, then either the rows or
 * a message for an empty list. When the rows do not cover all items, a last line gives the number
 * left out and, if the host provides a way, leads to them. Links, accessories, row menus and the
 * way to show all items come from the host as callbacks, and the card still draws when they are
 * not set. The empty message tells a list that is empty because all is well from one that could
 * not be read in full.
 */
#include "OvellinUI/WatcherCard.h"

#include <algorithm>

#include "OvellinUI/Components.h"
#include "OvellinUI/WatcherHeader.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::ui {

using namespace view;

// Raises a negative limit to 0. body() converts the limit to an unsigned type, where -1 would
// become a huge number and show every item.
WatcherCard::WatcherCard(WatcherSnapshot snapshotValue, int maxItemsValue, RowStyle styleValue, bool showKPIsValue,
                         bool compactKPIsValue, Date nowValue, LinkProvider linkValue, AccessoryBuilder accessoryValue)
    : snapshot(std::move(snapshotValue)),
      maxItems(std::max(0, maxItemsValue)),
      style(styleValue),
      showKPIs(showKPIsValue),
      compactKPIs(compactKPIsValue),
      now(nowValue),
      link(std::move(linkValue)),
      accessory(std::move(accessoryValue)) {}

// Delegates with an accessory that is an empty view, so rows made this way have nothing beside
// them.
WatcherCard::WatcherCard(WatcherSnapshot snapshotValue, int maxItemsValue, RowStyle styleValue, bool showKPIsValue,
                         bool compactKPIsValue, Date nowValue, LinkProvider linkValue)
    : WatcherCard(std::move(snapshotValue), maxItemsValue, styleValue, showKPIsValue, compactKPIsValue, nowValue,
                  std::move(linkValue), [](const WatchItem&) { return View(); }) {}

View WatcherCard::body() const {
    const bool compact = style == RowStyle::compact;
    std::vector<View> parts;
    parts.push_back(WatcherHeader(snapshot, now, true));

    if (showKPIs && !snapshot.kpis.empty()) {
        // Keeps the first figures in the snapshot's order: of six, the compact strip shows four
        // and the regular one five.
        const std::size_t shown = std::min<std::size_t>(snapshot.kpis.size(), compactKPIs ? 4 : 5);
        parts.push_back(
            KPIStrip(std::vector<KPI>(snapshot.kpis.begin(), snapshot.kpis.begin() + static_cast<long>(shown)), compactKPIs));
    }

    if (snapshot.items.empty()) {
        parts.push_back(EmptyWatcher{snapshot});
    } else {
        // With ten items and a limit of 3 this gives three rows, and the line below them counts 7.
        // A limit of 0 gives no rows and counts all ten.
        const std::size_t rowCount = std::min(snapshot.items.size(), static_cast<std::size_t>(maxItems));
        const std::vector<WatchItem> rows(snapshot.items.begin(), snapshot.items.begin() + static_cast<long>(rowCount));
        // Local copies for the row closure. Naming the members inside it would capture the card
        // itself, and the closure would then depend on the card still existing.
        const RowStyle rowStyle = style;
        const Date when = now;
        const LinkProvider linkFor = link;
        const AccessoryBuilder accessoryFor = accessory;
        const RowMenuBuilder menuFor = rowMenu;
        // Rows are told apart by the item's id, so ids must be distinct within a snapshot.
        parts.push_back(VStack(HorizontalAlignment::leading, compact ? 4 : 7,
                               {ForEach(
                                   rows, [](const WatchItem& item) { return item.id; },
                                   [=](const WatchItem& item) {
                                       const View row = ItemRow(item, rowStyle, when);
                                       // Without a provider, or when it has no address for this
                                       // item, the row is shown without a link.
                                       const std::optional<URL> address = linkFor ? linkFor(item) : std::nullopt;
                                       // The accessory stands beside the link and not inside it,
                                       // so that using its controls does not open the item.
                                       const View line = HStack(
                                           VerticalAlignment::top, 4,
                                           {
                                               address ? Link(*address, row).buttonStyle(ButtonStyle::plain) : row,
                                               accessoryFor ? accessoryFor(item) : View(),
                                           });
                                       // The menu is attached to the whole line, so it covers the
                                       // accessory as well as the row.
                                       return menuFor ? line.contextMenu(menuFor(item)) : line;
                                   })}));
        // Runs only when something was left out, so the number passed on is at least 1.
        if (snapshot.items.size() > rowCount) {
            parts.push_back(MoreButton{snapshot.kind, static_cast<int>(snapshot.items.size() - rowCount)});
        }
    }
    // One group for screen readers, named by the card's title.
    return VStack(HorizontalAlignment::leading, compact ? 5 : 8, std::move(parts))
        .accessibilityGroup(WatcherKinds::title(snapshot.kind));
}

// Tries three forms in turn: a button if the host set an action, a link if it offers an address
// for this kind of card, else plain text. The handler comes from the view environment, so the
// cards in between need not pass it along.
View MoreButton::body(ViewContext& context) const {
    const ShowAllHandler handler = context.environment<ShowAllWatcherKey>();
    const std::string count =
        L10n::format("+%lld more", "Link under a watcher card to the items that did not fit", {static_cast<long long>(hidden)});
    const View label = HStack(VerticalAlignment::center, 3,
                              {
                                  Text(count),
                                  Image("arrow.up.left.and.arrow.down.right").imageScale(ImageScale::small),
                              })
                           .font(TextStyle::caption2)
                           .fontWeight(FontWeight::medium)
                           .foregroundStyle(Color::tint());
    // Named with its card, apart from the same line in the other cards.
    const std::string name = L10n::format(
        "%@ in %@",
        "Name for screen readers of the line under a card: the line, then the card's title, e.g. +3 more in Needs me",
        {count, WatcherKinds::title(kind)});
    if (handler.action) {
        // The button's closure keeps its own copies, since it runs on a later click, when this
        // view may be gone.
        const auto action = handler.action;
        const WatcherKind k = kind;
        return Button([action, k] { action(k); }, label)
            .buttonStyle(ButtonStyle::plain)
            .help(L10n::format("Show all %@ items", "Tooltip. The placeholder is a watcher name, e.g. Needs me",
                               {WatcherKinds::title(kind)}))
            .accessibilityLabel(name);
    }
    if (handler.url) {
        // The host may have no address for this kind; the code then falls through to the plain
        // text.
        if (std::optional<URL> address = handler.url(kind)) return Link(*address, label).accessibilityLabel(name);
    }
    // Nothing can be opened here, so the text drops the arrow symbol and the tint that would make
    // it look like a control.
    return Text(count).font(TextStyle::caption2).foregroundStyle(Color::tertiary());
}

// The order of the cases matters: an error hides any notes, and only a snapshot with neither gets
// the green check mark. An empty list with notes is thus not presented as all clear.
View EmptyWatcher::body() const {
    std::string symbolName;
    Color tint;
    std::string text;
    if (snapshot.error) {
        symbolName = "exclamationmark.icloud";
        tint = Color::orange();
        text = *snapshot.error;
    } else if (!snapshot.notes.empty()) {
        symbolName = "exclamationmark.icloud";
        tint = Color::orange();
        // The security card replaces its headline with a fixed text here; the other kinds keep
        // theirs and explain themselves in the line below.
        text = snapshot.kind == WatcherKind::security
                   ? L10n::text("Some checks unavailable", "Security card headline when alert sources cannot be read")
                   : snapshot.headline;
    } else {
        symbolName = "checkmark.circle";
        tint = Color::green();
        text = snapshot.headline;
    }

    View noteLine;
    // Left empty after an error, whose text already fills the message, and for security. Otherwise
    // the first note is shown and the tooltip holds all of them, one per line.
    if (!snapshot.error && snapshot.kind != WatcherKind::security && !snapshot.notes.empty()) {
        noteLine = Text(snapshot.notes.front())
                       .font(TextStyle::caption)
                       .foregroundStyle(Color::orange())
                       .lineLimit(2)
                       .help(ovellin::Unicode::joined(snapshot.notes, "\n"));
    }
    return VStack(HorizontalAlignment::leading, 2,
                  {
                      HStack(VerticalAlignment::center, 6,
                             {
                                 Image(symbolName).foregroundStyle(tint),
                                 Text(text).font(TextStyle::callout).foregroundStyle(Color::secondary()).lineLimit(2),
                             }),
                      noteLine,
                  })
        .padding(Edges::vertical, 4);
}

}  // namespace ovellin::ui
