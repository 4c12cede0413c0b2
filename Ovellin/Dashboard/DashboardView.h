// What the desktop dashboard draws: the header row (brand, organization or
// sample-data mark, install channel, time since the last update, refresh
// and settings), one of four contents below it chosen from the sign-in and
// access state, the card of each column slot and the menu beside every item
// row. Everything is read from the model each time a part is built; every
// action goes to a model operation or to a window action the shell put
// into the model. The window (DashboardWindow.h) places the parts.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Ovellin/Dashboard/DashboardLayout.h"
#include "Platform/Foundation/Date.h"
#include "Platform/View/View.h"

namespace ovellin {

class AppModel;
class Telemetry;

struct DashboardView {
    // Corner radii of the header and of every other card.
    static constexpr double headerRadius = 22;
    static constexpr double cardRadius = 20;

    // Which content fills the area below the header, by the first rule that holds.
    enum class Content { reconnect, signedOut, accessBlocked, columns };
    static Content content(const AppModel& model);

    // The newest refresh of any tier, else the newest stored snapshot, else nothing.
    static std::optional<Date> lastUpdate(const AppModel& model);
    // The header's "Updated … ago" text, empty without a last update.
    static std::string updatedText(const AppModel& model, Date now);

    static view::View header(AppModel& model, Telemetry* telemetry, Date now);
    static view::View orgMenu(AppModel& model);
    static std::vector<view::MenuItem> orgMenuItems(AppModel& model);

    static view::View reconnectCard(AppModel& model);
    static view::View signedOutCard(AppModel& model);
    static view::View accessBlockedCard(AppModel& model);
    // The message card or the access-blocked card of `content` (nothing for the columns).
    static view::View message(AppModel& model, Content content);

    // The card of one slot: the watcher's visible snapshot, or a placeholder.
    // `sharedTitles`: the titles of rows that more than one card shows.
    static view::View card(AppModel& model, const DashboardLayout::Slot& slot, Date now,
                           const std::set<std::string>& sharedTitles = {});
    // The titles of the rows that more than one of `cards` shows (each the
    // first rows of a snapshot, as many as its slot shows).
    static std::set<std::string> sharedRowTitles(const std::vector<std::pair<const WatcherSnapshot*, int>>& cards);
    // The menu beside a row, named `name`.
    static view::View itemMenu(AppModel& model, const WatchItem& item, std::string name);
    // The names of the menus beside a card's rows, by the rows' ids: "More
    // for" the row's title, and where rows share a title, its subtitle too
    // or else its place among them, and where another card shows a row of
    // the same title (one of `sharedTitles`), the card's title too, so that
    // a screen reader tells them apart.
    static std::map<std::string, std::string> itemMenuNames(const WatcherSnapshot& snapshot,
                                                            const std::set<std::string>& sharedTitles = {});
    static std::vector<view::MenuItem> itemMenuItems(AppModel& model, const WatchItem& item);
};

}  // namespace ovellin
