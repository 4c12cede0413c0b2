// The Desktop tab: its controls with the default settings, the "My order"
// rows (the completed order, each kind once, without switched-off ones),
// the moves as a table of cases, and the card-background slider, whose
// every movement is a settings write.
#include <gtest/gtest.h>

#include <set>

#include "Ovellin/Settings/DesktopSettings.h"
#include "Platform/View/Qt/ViewHost.h"
#include "tests/App/Settings/SettingsTestSupport.h"
#include "tests/support/ViewDriver.h"

namespace ovellin {
namespace {

using testing::Find;
using testing::SettingsFixture;
using testing::ViewDriver;
using DesktopKinds = std::vector<WatcherKind>;

// The order is taken as given, so a case can pass one that is short or has duplicates, and every
// other setting keeps its default.
OvellinSettings orderedSettings(DesktopKinds order, std::set<WatcherKind> off = {}) {
    OvellinSettings s;
    s.watcherOrder = std::move(order);
    s.disabledWatchers = std::move(off);
    return s;
}

// This is both the order the default settings lead to and the tail that completes a short order.
// The expected lists below write the ten kinds out by hand, so a kind that is added or moved in
// allCases needs those lists changed too.
const DesktopKinds kDesktopAllKinds(WatcherKinds::allCases().begin(), WatcherKinds::allCases().end());

TEST(DesktopOrder, RowsAreTheCompletedOrderOnceEachWithoutSwitchedOffKinds) {
    using enum WatcherKind;
    EXPECT_EQ(DesktopSettings::orderRows(OvellinSettings()), kDesktopAllKinds);
    // The first ciHealth and the first myActions are kept and their repeats dropped. The kinds not
    // stored follow in the order of allCases, and security is left out because it is off: two
    // stored and seven added make nine rows.
    EXPECT_EQ(DesktopSettings::orderRows(orderedSettings({ciHealth, myActions, ciHealth, myActions}, {security})),
              (DesktopKinds{ciHealth, myActions, myWaiting, globalAttention, whoIsWorking, activeRepos, activeDevs, flowHealth,
                     delivery}));
}

// An offset of 1 moves a kind down and -1 moves it up, counted in rows that are switched on. What
// is stored afterwards is the whole completed order, including kinds that are off. With myWaiting
// off, moving myActions down swaps it with globalAttention, two places further on, and myWaiting
// stays second. The stored pair security, delivery is first completed to ten kinds and then
// swapped, so the result has ten entries.
TEST(DesktopOrder, MovesSwapNeighboursInTheCompletedOrder) {
    using enum WatcherKind;
    const struct {
        const char* name;
        OvellinSettings before;
        WatcherKind kind;
        int offset;
        DesktopKinds after;
    } cases[] = {
        {"down from the top", orderedSettings(kDesktopAllKinds), myActions, 1,
         {myWaiting, myActions, globalAttention, whoIsWorking, activeRepos, activeDevs, flowHealth, delivery, security,
          ciHealth}},
        {"up from the bottom", orderedSettings(kDesktopAllKinds), ciHealth, -1,
         {myActions, myWaiting, globalAttention, whoIsWorking, activeRepos, activeDevs, flowHealth, delivery, ciHealth,
          security}},
        {"over a switched-off kind, which keeps its place", orderedSettings(kDesktopAllKinds, {myWaiting}), myActions, 1,
         {globalAttention, myWaiting, myActions, whoIsWorking, activeRepos, activeDevs, flowHealth, delivery, security,
          ciHealth}},
        {"a short stored order is completed", orderedSettings({security, delivery}), security, 1,
         {delivery, security, myActions, myWaiting, globalAttention, whoIsWorking, activeRepos, activeDevs, flowHealth,
          ciHealth}},
        {"duplicates are dropped", orderedSettings({ciHealth, myActions, ciHealth}), ciHealth, 1,
         {myActions, ciHealth, myWaiting, globalAttention, whoIsWorking, activeRepos, activeDevs, flowHealth, delivery,
          security}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DesktopSettings::moved(c.before, c.kind, c.offset).watcherOrder, c.after);
    }
    // These moves have no row to swap with, or start from a kind that has no row. The last case
    // has nine more kinds in its stored order, but all of them are off, so myActions is first and
    // last row at once.
    const struct {
        const char* name;
        OvellinSettings before;
        WatcherKind kind;
        int offset;
    } unchanged[] = {
        {"up from the first row", orderedSettings(kDesktopAllKinds), myActions, -1},
        {"down from the last row", orderedSettings(kDesktopAllKinds), ciHealth, 1},
        {"a switched-off kind", orderedSettings(kDesktopAllKinds, {delivery}), delivery, 1},
        {"the only switched-on kind", orderedSettings(kDesktopAllKinds, {myWaiting, globalAttention, whoIsWorking, activeRepos,
                                                          activeDevs, flowHealth, delivery, security, ciHealth}),
         myActions, 1},
    };
    // The whole settings are compared here, not just the order, so a move that can't happen must
    // not touch anything else either.
    for (const auto& c : unchanged) EXPECT_EQ(DesktopSettings::moved(c.before, c.kind, c.offset), c.before) << c.name;
}

class DesktopSettingsTest : public SettingsFixture {};

TEST_F(DesktopSettingsTest, TheDefaultsAndMyOrder) {
    using enum WatcherKind;
    AppModel& m = makeModel();
    auto tree = tab(DesktopSettings());
    EXPECT_EQ(control(*tree, "Show the dashboard on the desktop").isOn.get(), false);
    // Pickers are checked by the index of the chosen option, and index 0 is the first one listed.
    EXPECT_EQ(control(*tree, "Layer").as<view::PickerControl>()->selection.get(), 0);
    EXPECT_EQ(control(*tree, "Show on every display").isOn.get(), false);
    EXPECT_EQ(control(*tree, "Order").as<view::PickerControl>()->selection.get(), 0);
    EXPECT_TRUE(shows(*tree, "Cards with the most severe items come first and spread across the columns."));
    // Numbered rows belong to the custom order only, so none may show under the default layout.
    EXPECT_FALSE(shows(*tree, "1."));

    // Setting the selection writes through to the model at once, so the layout can be checked
    // before the tree is laid out again.
    control(*tree, "Order").as<view::PickerControl>()->selection.set(1);
    EXPECT_EQ(m.settings().desktop.layout, DesktopOptions::Layout::custom);
    // The stored order has a duplicate and leaves most kinds out, and one kind is off, so the rows
    // below depend on the dropping, completing and hiding together.
    m.updateSettings([](OvellinSettings& s) {
        s.watcherOrder = {ciHealth, myActions, ciHealth};
        s.disabledWatchers = {security};
    });
    relayout(*tree);
    EXPECT_TRUE(shows(*tree, "Cards fill the first column from the top, then the next column, in this order."));
    EXPECT_TRUE(shows(*tree, "Turned-off watchers aren't listed; switch them on in Watchers."));
    EXPECT_TRUE(shows(*tree, "9.")) << "nine switched-on kinds, each once";
    EXPECT_FALSE(shows(*tree, "10."));
    // Each row's buttons name its watcher, so no two of them read alike.
    std::vector<std::string> moves;
    for (const view::AccessibilityElement& e : tree->accessibilityElements())
        if (e.role == view::AccessibilityRole::button && e.label.rfind("Move ", 0) == 0) moves.push_back(e.label);
    // Nine rows with an up and a down button each make 18. Putting the labels in a set drops equal
    // ones, so a smaller set would mean that two buttons read alike.
    EXPECT_EQ(moves.size(), 18u);
    EXPECT_EQ(std::set<std::string>(moves.begin(), moves.end()).size(), moves.size())
        << ::testing::PrintToString(moves);
    // The stored order puts ciHealth first. Of the completed kinds security would come last, but
    // it is off, so delivery has the last row and can't move down.
    EXPECT_FALSE(element(*tree, "Move " + WatcherKinds::title(ciHealth) + " up").enabled) << "the first row";
    EXPECT_FALSE(element(*tree, "Move " + WatcherKinds::title(delivery) + " down").enabled) << "the last row";

    // The press stores the completed order: the duplicate ciHealth is gone, ciHealth and myActions
    // have swapped, and security keeps its place at the end although it has no row.
    press(*tree, "Move " + WatcherKinds::title(ciHealth) + " down");
    EXPECT_EQ(m.settings().watcherOrder,
              (DesktopKinds{myActions, ciHealth, myWaiting, globalAttention, whoIsWorking, activeRepos, activeDevs, flowHealth,
                     delivery, security}));
}

TEST_F(DesktopSettingsTest, DraggingTheSliderWritesEveryMovement) {
    using enum WatcherKind;
    AppModel& m = makeModel();
    // A real host is needed here because the driver finds the slider by its accessibility role and
    // drags it there, instead of setting a value on the view tree.
    view::ViewHost host(DesktopSettings(), hostEnvironment());
    host.resize(600, 540);
    ViewDriver driver(host);
    const Find slider = Find::role(QAccessible::Slider);
    // Dragging to one end and then to the other checks both limits of the range, and makes sure
    // the second drag really changes the value wherever the default lies.
    driver.slide(slider, 0.0);
    EXPECT_EQ(m.settings().desktop.cardOpacity, 0.0);
    // The model has the new value right after the drag, but the store is only read after pending
    // writes are flushed.
    m.flushSettings();
    EXPECT_EQ(store().settings().desktop.cardOpacity, 0.0);
    driver.slide(slider, 1.0);
    EXPECT_EQ(m.settings().desktop.cardOpacity, 1.0);
    // The number of movements in a drag is up to the driver, so only a lower bound of one write
    // for each of the two drags is checked.
    EXPECT_GE(settingsEvents.size(), 2u) << "each drag wrote the settings";
}

}  // namespace
}  // namespace ovellin
