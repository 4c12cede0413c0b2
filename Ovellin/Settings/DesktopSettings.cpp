/*
 * Builds the Desktop settings form and computes changes to the card order. Reordering goes through
 * plain functions on a settings value: the stored order is filled up, switched-off kinds are
 * filtered out to get the rows, and a move swaps two kinds in the filled-up order. The buttons
 * reach these through move, which hands the result to the model in one setSettings call. The
 * toggles, pickers and slider instead use bindings that read the model's settings when asked and
 * write one field through updateSettings. No state is kept here, so the model taken from the
 * environment is the one source of what is shown.
 */
#include "Ovellin/Settings/DesktopSettings.h"

#include <algorithm>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Platform/Foundation/L10n.h"

namespace ovellin {

namespace {

view::View desktopCaption(std::string text) {
    using namespace view;
    return Text(std::move(text)).font(TextStyle::caption).foregroundStyle(Color::secondary());
}

// Position counts from 0 among the rows shown, not in the stored order, so position 0 is labelled
// "1.". The two disabled conditions mark the ends of the list: with a count of 3, up is off at
// position 0 and down at position 2, and a lone row has both off.
view::View desktopOrderRow(AppModel& model, WatcherKind kind, std::size_t position, std::size_t count) {
    using namespace view;
    // The button actions run long after this function has returned, so they hold this pointer and
    // the model must outlive the view. They also hold the kind rather than the position, which
    // lets moved look up the row's place at the time of the click.
    AppModel* m = &model;
    return HStack(VerticalAlignment::center, 8,
                  {Text(L10n::format("%lld.", {}, {static_cast<long long>(position + 1)}))
                       .monospacedDigit()
                       .foregroundStyle(Color::secondary())
                       .frame(FrameSize{22.0, std::nullopt, Alignment::trailing()}),
                   Image(std::string(WatcherKinds::symbol(kind))).foregroundStyle(Color::tint()).frame(FrameSize{18.0}),
                   Text(WatcherKinds::title(kind)), Spacer(),
                   // Each row has a pair: screen readers hear whose they are.
                   Button([m, kind] { DesktopSettings::move(*m, kind, -1); }, Image("chevron.up"))
                       .buttonStyle(ButtonStyle::borderless)
                       .disabled(position == 0)
                       .help(L10n::text("Move up"))
                       .accessibilityLabel(L10n::format("Move %@ up",
                                                        "Name of a card order row's button for screen readers; the "
                                                        "placeholder is the watcher's title",
                                                        {WatcherKinds::title(kind)})),
                   Button([m, kind] { DesktopSettings::move(*m, kind, 1); }, Image("chevron.down"))
                       .buttonStyle(ButtonStyle::borderless)
                       .disabled(position + 1 == count)
                       .help(L10n::text("Move down"))
                       .accessibilityLabel(L10n::format("Move %@ down",
                                                        "Name of a card order row's button for screen readers; the "
                                                        "placeholder is the watcher's title",
                                                        {WatcherKinds::title(kind)}))});
}

}  // namespace

std::vector<WatcherKind> DesktopSettings::completedOrder(const OvellinSettings& settings) {
    using namespace view;
    std::vector<WatcherKind> order;
    // The linear search keeps the first place of a kind and drops later duplicates. It is cheap
    // enough because the list is never longer than the number of distinct kinds.
    auto add = [&](WatcherKind kind) {
        if (std::find(order.begin(), order.end(), kind) == order.end()) order.push_back(kind);
    };
    // The stored order has to go in first, since the second loop adds just what is still lacking.
    // With kinds declared A, B, C and a stored order of C, A, C, the result is C, A, B.
    for (WatcherKind kind : settings.watcherOrder) add(kind);
    for (WatcherKind kind : WatcherKinds::allCases()) add(kind);
    return order;
}

std::vector<WatcherKind> DesktopSettings::orderRows(const OvellinSettings& settings) {
    using namespace view;
    std::vector<WatcherKind> rows = completedOrder(settings);
    // Filtering comes after completing, so a kind that is switched on but absent from the stored
    // order still gets a row.
    std::erase_if(rows, [&](WatcherKind kind) { return settings.disabledWatchers.contains(kind); });
    return rows;
}

// Finds the neighbour among the visible rows but swaps in the completed order, so switched-off
// kinds between the two keep their places. With the order A, B, C, D and B switched off, the rows
// are A, C, D. Moving C by -1 gives target 0, which is A, and the stored order becomes C, B, A, D.
OvellinSettings DesktopSettings::moved(OvellinSettings settings, WatcherKind kind, int offset) {
    using namespace view;
    const std::vector<WatcherKind> rows = orderRows(settings);
    const auto at = std::find(rows.begin(), rows.end(), kind);
    if (at == rows.end()) return settings;
    // Signed arithmetic matters here: moving the first row up gives -1, which the next check
    // rejects, where an unsigned index would wrap to a huge number.
    const long target = static_cast<long>(at - rows.begin()) + offset;
    if (target < 0 || target >= static_cast<long>(rows.size())) return settings;
    const WatcherKind neighbour = rows[static_cast<std::size_t>(target)];
    // The completed order is what gets stored, so a first successful move also writes out kinds
    // that the stored order lacked, including switched-off ones.
    std::vector<WatcherKind> order = completedOrder(settings);
    const auto a = std::find(order.begin(), order.end(), kind);
    const auto b = std::find(order.begin(), order.end(), neighbour);
    if (a == order.end() || b == order.end()) return settings;
    std::iter_swap(a, b);
    settings.watcherOrder = std::move(order);
    return settings;
}

// The current settings are copied into moved by value, so the model's own settings stay untouched
// until setSettings receives the result. A move past either end passes on an unchanged copy.
void DesktopSettings::move(AppModel& model, WatcherKind kind, int offset) {
    using namespace view;
    model.setSettings(moved(model.settings(), kind, offset));
}

view::View DesktopSettings::body(view::ViewContext& context) const {
    using namespace view;
    AppModel* model = context.environment<AppModelKey>();
    if (!model) return View();
    AppModel* m = model;
    const OvellinSettings& settings = model->settings();
    // Makes a two-way binding for a field of DesktopOptions from a member pointer, so one lambda
    // serves booleans, enums and the opacity. The setter's inner lambda holds the value by
    // reference and is therefore valid only during the updateSettings call.
    auto desktopBinding = [m]<class T>(T DesktopOptions::*field) {
        return Binding<T>([m, field] { return m->settings().desktop.*field; },
                          [m, field](T value) { m->updateSettings([&](OvellinSettings& s) { s.desktop.*field = value; }); });
    };

    std::vector<View> order{
        View(Picker<DesktopOptions::Layout>(
                 L10n::text("Order", "Settings label: how cards are ordered on the desktop dashboard"),
                 desktopBinding(&DesktopOptions::layout),
                 {{L10n::text("Automatic: most urgent first"), DesktopOptions::Layout::autoFlow},
                  {L10n::text("My order: column 1, then 2, then 3"), DesktopOptions::Layout::custom}}))
            .pickerStyle(PickerStyle::radioGroup),
    };
    // The rows and their buttons exist only for the custom layout; the automatic one gets a
    // caption in their place. The stored watcher order is not touched by switching the layout.
    if (settings.desktop.layout == DesktopOptions::Layout::custom) {
        order.push_back(desktopCaption(
            L10n::text("Cards fill the first column from the top, then the next column, in this order.")));
        // The rows are computed once, so positions and count agree within one build. Each row's id
        // is the watcher's raw value instead of its index, so its identity follows the watcher
        // when two rows change places.
        const std::vector<WatcherKind> rows = orderRows(settings);
        for (std::size_t i = 0; i < rows.size(); ++i)
            order.push_back(desktopOrderRow(*model, rows[i], i, rows.size()).id(std::string(WatcherKinds::rawValue(rows[i]))));
        order.push_back(desktopCaption(L10n::text("Turned-off watchers aren't listed; switch them on in Watchers.")));
    } else {
        order.push_back(
            desktopCaption(L10n::text("Cards with the most severe items come first and spread across the columns.")));
    }

    return Form({
        Section(
            Text::localized("Dashboard"),
            VStack(HorizontalAlignment::leading, 10,
                   {Toggle(L10n::text("Show the dashboard on the desktop"), desktopBinding(&DesktopOptions::enabled)),
                    Picker<DesktopOptions::Layer>(
                        L10n::text("Layer",
                                   "Settings label: whether the desktop dashboard sits above or below the desktop "
                                   "icons"),
                        desktopBinding(&DesktopOptions::layer),
                        {{L10n::text("Above desktop icons: cards are clickable"), DesktopOptions::Layer::aboveIcons},
                         {L10n::text("Under desktop icons: view only"), DesktopOptions::Layer::belowIcons}}),
                    Toggle(L10n::text("Show on every display"), desktopBinding(&DesktopOptions::allScreens)),
                    LabeledContent(L10n::text("Card background"),
                                   Slider(desktopBinding(&DesktopOptions::cardOpacity), 0.0, 1.0)),
                    desktopCaption(L10n::text("The dashboard sits behind all windows, like a wallpaper. Use "
                                              "your desktop's show-desktop key (often Super+D) to see it."))})),
        Section(Text::localized("Card order"), VStack(HorizontalAlignment::leading, 8, std::move(order))),
    });
}

}  // namespace ovellin
