/*
 * Shows the watchers as a list in which dragging changes their order and a switch turns each one
 * on or off. Both edits take the same path: the model's current settings are copied, a static
 * function changes the copy without touching the model, and the whole copy goes back through
 * setSettings. The rows are the stored order completed with the kinds it lacks, and either edit
 * stores that completed order.
 */
#include "Ovellin/Settings/WatchersTab.h"

#include <algorithm>
#include <set>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "OvellinCore/Model/Format.h"
#include "Platform/Foundation/L10n.h"

namespace ovellin {

namespace {

view::View watcherSettingsRow(AppModel* model, WatcherKind kind) {
    using namespace view;
    // The settings record the watchers that are off, so a kind they do not mention reads as on.
    const Binding<bool> on([model, kind] { return !model->settings().disabledWatchers.count(kind); },
                           [model, kind](bool value) {
                               // Starts from the settings as they are when the switch is used, so
                               // changes made since the row was built are kept.
                               model->setSettings(WatcherSettings::switched(model->settings(), kind, value));
                           });
    return HStack(VerticalAlignment::top, std::nullopt,
                  {
                      Image(std::string(WatcherKinds::symbol(kind)))
                          .foregroundStyle(Color::tint())
                          .frame(FrameSize{20, std::nullopt}),
                      VStack(HorizontalAlignment::leading, 2,
                             {
                                 Text(WatcherKinds::title(kind)).fontWeight(FontWeight::medium),
                                 Text(WatcherKinds::summary(kind))
                                     .font(TextStyle::caption)
                                     .foregroundStyle(Color::secondary()),
                                 Text(L10n::format("Refreshes every %@", "",
                                                   {Format::duration(WatcherSettings::refreshInterval(kind))}))
                                     .font(TextStyle::caption2)
                                     .foregroundStyle(Color::tertiary()),
                             }),
                      Spacer(),
                      // The switch shows no label; screen readers hear the watcher's title.
                      Toggle(WatcherKinds::title(kind), on).labelsHidden(),
                  })
        .padding(Edges::vertical, 2)
        // The list's scroll bar stands over the rows' trailing edge: the switch keeps clear of it.
        .padding(Edges::trailing, 18);
}

}  // namespace

// Keeps the first place of a kind stored twice and puts kinds that were not stored at the end. If
// all kinds are A, B, C and the stored order is C, A, C, the first loop gives C, A and the second
// adds B.
std::vector<WatcherKind> WatcherSettings::rows(const OvellinSettings& settings) {
    using namespace view;
    std::vector<WatcherKind> order;
    std::set<WatcherKind> seen;
    for (WatcherKind kind : settings.watcherOrder)
        if (seen.insert(kind).second) order.push_back(kind);
    for (WatcherKind kind : WatcherKinds::allCases())
        if (seen.insert(kind).second) order.push_back(kind);
    return order;
}

double WatcherSettings::refreshInterval(WatcherKind kind) { return Tiers::interval(WatcherKinds::tier(kind)); }

// Source and destination count rows before the move, and the destination is the gap in front of
// that row. With A, B, C, D, moving row 0 to 3 leaves B, C, D; B and C stood before row 3, so
// insertAt is 2 and the result is B, C, A, D. A destination past the last row moves to the end.
OvellinSettings WatcherSettings::moved(OvellinSettings settings, const std::vector<std::size_t>& source,
                                       std::size_t destination) {
    const std::vector<WatcherKind> order = rows(settings);
    // As a set, the order of the source indexes and any repeats do not matter: the moved rows keep
    // their order among themselves, and an index past the end matches no row.
    const std::set<std::size_t> from(source.begin(), source.end());
    std::vector<WatcherKind> moving;
    std::vector<WatcherKind> staying;
    std::size_t insertAt = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (from.count(i)) {
            moving.push_back(order[i]);
        } else {
            staying.push_back(order[i]);
            if (i < destination) ++insertAt;
        }
    }
    staying.insert(staying.begin() + static_cast<std::ptrdiff_t>(std::min(insertAt, staying.size())), moving.begin(),
                   moving.end());
    settings.watcherOrder = std::move(staying);
    return settings;
}

OvellinSettings WatcherSettings::switched(OvellinSettings settings, WatcherKind kind, bool on) {
    using namespace view;
    settings.watcherOrder = rows(settings);
    if (on) settings.disabledWatchers.erase(kind);
    else settings.disabledWatchers.insert(kind);
    return settings;
}

view::View WatcherSettings::body(view::ViewContext& context) const {
    using namespace view;
    AppModel* model = context.environment<AppModelKey>();
    if (!model) return View();
    const std::vector<WatcherKind> order = rows(model->settings());
    return VStack(HorizontalAlignment::leading, 8,
                  {
                      Text(L10n::text("Drag to reorder; \"My order\" in Settings › Desktop lays cards out in this "
                                      "sequence. Turned-off watchers make no API calls."))
                          .font(TextStyle::caption)
                          .foregroundStyle(Color::secondary()),
                      List(ForEach(
                               order, [](WatcherKind kind) { return WatcherKinds::rawValue(kind); },
                               [model](WatcherKind kind) { return watcherSettingsRow(model, kind); })
                               .onMove([model](const std::vector<std::size_t>& source, std::size_t destination) {
                                   // The rows are worked out again from the current settings, so
                                   // the indexes fit only while the order is still the one the
                                   // list was built from.
                                   model->setSettings(moved(model->settings(), source, destination));
                               })),
                  })
        .padding(16);
}

}  // namespace ovellin
