/*
 * Builds the parts of the dashboard from the current state of the model: header, message cards,
 * watcher cards and row menus. content picks what goes below the header, message draws the cases
 * that are a single card, and card draws one slot of a layout. For the columns, sharedRowTitles is
 * worked out over all the cards first and handed to card, which passes it to itemMenuNames so that
 * menus can be told apart by name. Button actions hold a plain pointer to the model, which
 * therefore has to outlive the views and menus built here.
 */
#include "Ovellin/Dashboard/DashboardView.h"

#include <algorithm>
#include <set>

#include "Ovellin/Dashboard/DesktopMaterial.h"
#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Onboarding/AccessActions.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Tray/BrandMark.h"
#include "Ovellin/Tray/ChannelBadge.h"
#include "OvellinCore/Model/DemoData.h"
#include "OvellinCore/Model/Format.h"
#include "OvellinUI/AccessBlockedCard.h"
#include "OvellinUI/WatcherCard.h"
#include "OvellinUI/WatcherGlance.h"
#include "OvellinUI/WatcherHeader.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Runtime/Runtime.h"
#include "Platform/System/Pasteboard.h"

namespace ovellin {

using view::Color;
using view::View;

namespace {

// Read again for each part built, so header, message cards and watcher cards follow the same
// opacity setting.
double dashboardTint(const AppModel& model) { return model.settings().desktop.cardOpacity; }

View dashboardTitleLabel(std::string title, std::string symbol) {
    return view::Label(std::move(title), std::move(symbol))
        .font(view::Font::system(view::TextStyle::title3))
        .fontWeight(view::FontWeight::semibold);
}

// A message card: a column at most `maxWidth` wide, at the leading edge of the width offered.
View dashboardMessageCard(const AppModel& model, View content, double maxWidth) {
    return desktopCard(content.padding(20), DashboardView::cardRadius, dashboardTint(model))
        .frame(view::FrameLimits{.maxWidth = maxWidth, .alignment = view::Alignment::leading()})
        .frame(view::FrameLimits{.maxWidth = std::numeric_limits<double>::infinity(),
                                 .alignment = view::Alignment::leading()});
}

}  // namespace

DashboardView::Content DashboardView::content(const AppModel& model) {
    const bool signedIn = model.token.get().has_value();
    // Tested before sample data, so a saved session waiting to be restored shows the reconnect
    // card even in demo mode.
    if (model.canRestoreSession() && !signedIn) return Content::reconnect;
    if (signedIn || model.isDemo.get()) {
        // The access value is required too, because accessBlockedCard draws from it and would
        // otherwise leave the area empty.
        if (model.accessBlocksCurrentOrg() && model.access.get()) return Content::accessBlocked;
        return Content::columns;
    }
    return Content::signedOut;
}

std::optional<Date> DashboardView::lastUpdate(const AppModel& model) {
    std::optional<Date> latest;
    for (const auto& [tier, date] : model.lastRefresh.get())
        if (!latest || date > *latest) latest = date;
    // Once a tier has a refresh date the snapshots are not consulted, even if one of them carries
    // a newer date.
    if (latest) return latest;
    for (const auto& [kind, snapshot] : model.snapshots.get())
        if (!latest || snapshot.generatedAt > *latest) latest = snapshot.generatedAt;
    return latest;
}

std::string DashboardView::updatedText(const AppModel& model, Date now) {
    const std::optional<Date> last = lastUpdate(model);
    // The empty text makes the header leave the label out.
    if (!last) return {};
    return L10n::format("Updated %@ ago", "Time since the last refresh as a short duration such as 5m",
                        {Format::duration(timeInterval(now, *last))});
}

std::vector<view::MenuItem> DashboardView::orgMenuItems(AppModel& model) {
    AppModel* m = &model;
    std::vector<view::MenuItem> items;
    const std::string& chosen = model.settings().org;
    for (const OrgChoice& choice : model.orgs.get()) {
        // Copied into the action, which runs when the user picks the entry; by then the model's
        // list of organizations may have been replaced.
        const std::string login = choice.login;
        auto select = [m, login] { m->selectOrg(login); };
        items.push_back(login == chosen ? view::MenuItem::button(login, "checkmark", select)
                                        : view::MenuItem::button(login, select));
    }
    // The separator and the entry for another organization are added even when the list is empty,
    // so the menu offers a way to choose one.
    items.push_back(view::MenuItem::separator());
    items.push_back(view::MenuItem::button(L10n::text("Other organization…"), [m] { m->watchOtherOrganization(); }));
    return items;
}

View DashboardView::orgMenu(AppModel& model) {
    const View label = view::HStack(view::VerticalAlignment::center, 4,
                                    {
                                        view::Text(model.settings().org).font(view::TextStyle::title3),
                                        view::Image("chevron.up.chevron.down").font(view::TextStyle::caption),
                                    })
                           .foregroundStyle(Color::secondary());
    // Named for what it does, with the organization it shows.
    return view::Menu(label, orgMenuItems(model))
        .fixedSize()
        .help(L10n::text("Watch another organization"))
        .accessibilityLabel(L10n::format("Watch another organization, now %@",
                                         "Name for screen readers of the organization menu in the dashboard's "
                                         "header; the placeholder is the organization watched now, e.g. acme",
                                         {model.settings().org}));
}

// The organization part has three forms: in demo mode the sample name with its mark and a sign-in
// button, with a token the menu to switch, and otherwise plain text. Demo mode is tested first, so
// it wins over a token. `telemetry` may be null, in which case a refresh is simply not counted.
View DashboardView::header(AppModel& model, Telemetry* telemetry, Date now) {
    using namespace view;
    AppModel* m = &model;
    View organization;
    if (model.isDemo.get()) {
        organization = HStack(
            VerticalAlignment::center, 10,
            {
                Text(std::string(DemoData::org)).font(TextStyle::title3).foregroundStyle(Color::secondary()),
                Text(L10n::text("Sample data"))
                    .font(TextStyle::caption)
                    .fontWeight(FontWeight::semibold)
                    .foregroundStyle(brandColor())
                    .padding(Edges::horizontal, 8)
                    .padding(Edges::vertical, 3)
                    .background(Capsule(RoundedCornerStyle::continuous).fill(brandWashColor())),
                Button(L10n::text("Sign in to GitHub…"), [m] { m->showOnboarding(); })
                    .buttonStyle(ButtonStyle::borderedProminent)
                    .controlSize(ControlSize::small),
            });
    } else if (model.token.get()) {
        organization = orgMenu(model);
    } else {
        organization = Text(model.settings().org).font(TextStyle::title3).foregroundStyle(Color::secondary());
    }
    const std::string updated = updatedText(model, now);
    View row = HStack(VerticalAlignment::center, 10,
                      {
                          BrandMark(24),
                          Text("Ovellin").font(TextStyle::title2).fontWeight(FontWeight::bold),
                          organization,
                          Spacer(),
                          ChannelBadge(),
                          updated.empty()
                              ? View()
                              : View(Text(updated).font(TextStyle::caption).foregroundStyle(Color::secondary())),
                          Button(
                              [m, telemetry] {
                                  // Counts the press itself, before the refresh starts, whatever
                                  // comes of it.
                                  if (telemetry) telemetry->count("refreshes", Runtime::current().wallNow());
                                  m->refreshNow();
                              },
                              Image("arrow.clockwise"))
                              .buttonStyle(ButtonStyle::borderless)
                              .help(L10n::text("Refresh now"))
                              .accessibilityLabel(L10n::text("Refresh now")),
                          Button([m] { m->showSettings(); }, Image("gearshape"))
                              .buttonStyle(ButtonStyle::borderless)
                              .help(L10n::text("Settings"))
                              .accessibilityLabel(L10n::text("Settings")),
                      })
                   .padding(Edges::horizontal, 16)
                   .padding(Edges::vertical, 8);
    // The height is the constant that DashboardLayout::availableHeight subtracts. Drawing the
    // header at another height without changing the constant would make the columns too tall or
    // too short for the window.
    return desktopCard(row.frame(FrameSize{std::nullopt, DashboardLayout::headerHeight}), headerRadius,
                       dashboardTint(model));
}

// Shown while a saved session exists but no token is there yet. The line in orange appears only if
// the model holds a sign-in error, and the button asks for another attempt with an argument of 0.
View DashboardView::reconnectCard(AppModel& model) {
    using namespace view;
    AppModel* m = &model;
    const std::optional<std::string>& error = model.authError.get();
    return dashboardMessageCard(
        model,
        VStack(HorizontalAlignment::leading, 10,
               {
                   dashboardTitleLabel(L10n::text("Reconnecting to GitHub…"), "arrow.clockwise.icloud"),
                   error ? View(Text(*error).foregroundStyle(Color::orange())) : View(),
                   Button(L10n::text("Try again"), [m] { m->scheduleSavedSessionRetry(0); })
                       .buttonStyle(ButtonStyle::borderedProminent),
               }),
        520);
}

// The last resort of content: no token, no session to restore and no sample data. Its button opens
// the same onboarding as the sign-in button in the demo header.
View DashboardView::signedOutCard(AppModel& model) {
    using namespace view;
    AppModel* m = &model;
    return dashboardMessageCard(
        model,
        VStack(HorizontalAlignment::leading, 10,
               {
                   dashboardTitleLabel(L10n::text("Signed out of GitHub"), "person.crop.circle.badge.xmark"),
                   Text(L10n::text("Ovellin shows nothing until you sign in again. Your settings are kept."))
                       .foregroundStyle(Color::secondary()),
                   Button(L10n::text("Sign in…"), [m] { m->showOnboarding(); })
                       .buttonStyle(ButtonStyle::borderedProminent),
               }),
        520);
}

View DashboardView::accessBlockedCard(AppModel& model) {
    const std::optional<OrgAccess>& access = model.access.get();
    if (!access) return View();
    // A copy, because the closure below builds the actions from it and must not depend on the
    // model's value, which can change or go away.
    const OrgAccess shown = *access;
    return dashboardMessageCard(model,
                                ui::AccessBlockedCard(shown, ui::AccessBlockedCard::Style::full,
                                                      [shown] { return View(AccessActions(shown)); }),
                                620);
}

View DashboardView::message(AppModel& model, Content content) {
    switch (content) {
    case Content::reconnect: return reconnectCard(model);
    case Content::signedOut: return signedOutCard(model);
    case Content::accessBlocked: return accessBlockedCard(model);
    // The columns are no single card; their parts come from card, so this falls through to the
    // empty view. Having no default label lets a compiler warn here when a new Content value is
    // added.
    case Content::columns: break;
    }
    return View();
}

// The actions capture the item, its link or its address by value, so a menu left open still works
// on the row it was opened for after a refresh replaces the snapshot. A row without a link gets
// just the two snooze entries.
std::vector<view::MenuItem> DashboardView::itemMenuItems(AppModel& model, const WatchItem& item) {
    AppModel* m = &model;
    std::vector<view::MenuItem> items;
    if (item.url) {
        const URL url = *item.url;
        items.push_back(view::MenuItem::button(L10n::text("Open on GitHub"), [m, url] { m->handle(url); }));
    }
    // The length is given in hours: 24 for a day and 7 * 24 = 168 for a week.
    items.push_back(view::MenuItem::button(L10n::text("Snooze for a day"), [m, item] { m->snooze(item, 24.0); }));
    items.push_back(view::MenuItem::button(L10n::text("Snooze for a week"), [m, item] { m->snooze(item, 168.0); }));
    if (item.url) {
        const std::string address = item.url->string();
        items.push_back(view::MenuItem::button(L10n::text("Copy link"), [address] {
            Pasteboard& pasteboard = Pasteboard::general();
            pasteboard.clearContents();
            pasteboard.setString(address);
        }));
    }
    return items;
}

std::set<std::string> DashboardView::sharedRowTitles(const std::vector<std::pair<const WatcherSnapshot*, int>>& cards) {
    std::map<std::string, int> cardsShowing;
    for (const auto& [snapshot, rows] : cards) {
        if (!snapshot) continue;
        // A set, so a title that appears twice in one card counts once for that card. If one card
        // shows kim-lee twice and no other shows it, the count is 1 and the title is not shared.
        std::set<std::string> titles;
        // Cut to the rows on display, so a title hidden below the last row does not lengthen a
        // name elsewhere. Negative counts become 0 before the cast to an unsigned type.
        const std::size_t shown = std::min(snapshot->items.size(), static_cast<std::size_t>(std::max(rows, 0)));
        for (std::size_t i = 0; i < shown; ++i) titles.insert(snapshot->items[i].title);
        for (const std::string& title : titles) ++cardsShowing[title];
    }
    std::set<std::string> shared;
    for (const auto& [title, count] : cardsShowing)
        if (count > 1) shared.insert(title);
    return shared;
}

// Counts titles in a first pass and builds names in a second, since a row's name depends on rows
// after it. Three rows titled Fix build with the subtitles api, web and web become "Fix build,
// api", "Fix build, 2 of 3" and "Fix build, 3 of 3". The counts cover all the items of the
// snapshot, including those beyond the rows a card shows.
std::map<std::string, std::string> DashboardView::itemMenuNames(const WatcherSnapshot& snapshot,
                                                                const std::set<std::string>& sharedTitles) {
    std::map<std::string, long long> titled;                       // rows by title
    std::map<std::pair<std::string, std::string>, int> described;  // rows by title and subtitle
    for (const WatchItem& item : snapshot.items) {
        ++titled[item.title];
        // A missing subtitle is counted as an empty one, so a row whose subtitle is empty text
        // does not pass for unique beside a row that has none.
        ++described[{item.title, item.subtitle.value_or("")}];
    }
    std::map<std::string, long long> seen;
    std::map<std::string, std::string> names;
    for (const WatchItem& item : snapshot.items) {
        std::string row = item.title;
        // Advances for rows named by their subtitle as well, so the place matches the row's
        // position among all those of the same title.
        const long long place = ++seen[item.title];
        if (titled[item.title] > 1) {
            // The subtitle helps only if no other row has the same pair of title and subtitle;
            // otherwise the place is used, which differs for each of them.
            if (item.subtitle && described[{item.title, *item.subtitle}] == 1)
                row = L10n::format("%@, %@", "A row told apart from others of the same title: its title, its subtitle",
                                   {item.title, *item.subtitle});
            else
                row = L10n::format("%@, %lld of %lld",
                                   "A row told apart from others of the same title: its title, its place among them",
                                   {item.title, place, titled[item.title]});
        }
        // Applied on top of the name found so far, so a title repeated both here and in another
        // card gets both additions, the card's title last.
        if (sharedTitles.count(item.title))
            row = L10n::format("%@ in %@",
                               "A row told apart from rows of the same title in other cards: the row, then the "
                               "card's title, e.g. kim-lee in Active people",
                               {row, WatcherKinds::title(snapshot.kind)});
        // Stored by item id, the key that card looks up when it builds a row's menu. If two items
        // had the same id, the later name would replace the earlier one.
        names[item.id] = L10n::format("More for %@", "Name of the … menu of a row; the placeholder is the row's title",
                                      {row});
    }
    return names;
}

// The visible label is a bare ellipsis, so `name` is what tells a screen reader which row the menu
// belongs to.
View DashboardView::itemMenu(AppModel& model, const WatchItem& item, std::string name) {
    return view::Menu(view::Image("ellipsis").foregroundStyle(Color::tertiary()), itemMenuItems(model, item))
        .fixedSize()
        .accessibilityLabel(std::move(name));
}

// Draws the watcher's visible snapshot with as many rows as the slot allows, or a placeholder if
// there is none. Both end up in the same padded card with the same radius and tint.
View DashboardView::card(AppModel& model, const DashboardLayout::Slot& slot, Date now,
                         const std::set<std::string>& sharedTitles) {
    View inner;
    if (std::optional<WatcherSnapshot> shown = model.visibleSnapshot(slot.kind)) {
        AppModel* m = &model;
        // The names have to be worked out before the snapshot is moved into the card below;
        // afterwards its items would be gone. The finished map then moves into the closure, which
        // keeps it as long as the card needs it.
        std::map<std::string, std::string> names = itemMenuNames(*shown, sharedTitles);
        ui::WatcherCard watcherCard(
            std::move(*shown), slot.maxItems, ui::RowStyle::rich, true, false, now,
            [](const WatchItem& item) { return item.url; },
            [m, names = std::move(names)](const WatchItem& item) {
                // An id without an entry falls back to the row's plain title, so the menu still
                // has a name.
                const auto name = names.find(item.id);
                return DashboardView::itemMenu(*m, item, name != names.end() ? name->second : item.title);
            });
        // A row's own menu is its "More for…" menu.
        watcherCard.rowMenu = [m](const WatchItem& item) { return DashboardView::itemMenuItems(*m, item); };
        // The sample-data flag goes in through the environment, so the views inside the card can
        // read it without an extra parameter.
        inner = View(std::move(watcherCard)).environment<ui::SampleDataKey>(model.isDemo.get());
    } else {
        // With a token the snapshot may still arrive, so the text speaks of loading; without one
        // the user is pointed to signing in.
        const std::string message = model.token.get() ? L10n::text("Loading…")
                                                      : L10n::text("Sign in from the tray icon.");
        // Fixes the height alone; the width is left to the column.
        inner = View(ui::PlaceholderWatcher(slot.kind, message)).frame(view::FrameSize{std::nullopt, 90});
    }
    return desktopCard(inner.padding(14), cardRadius, dashboardTint(model));
}

}  // namespace ovellin
