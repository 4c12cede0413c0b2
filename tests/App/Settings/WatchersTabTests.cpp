// The Watchers tab: the rows in the completed order, the refresh texts, the
// switches and moves as writes of the model's settings, and a drag on a host.
#include <gtest/gtest.h>

#include "Ovellin/Settings/WatchersTab.h"
#include <QCheckBox>
#include <QScrollBar>

#include "Platform/View/Qt/ViewHost.h"
#include "tests/App/Tray/TrayTestSupport.h"
#include "tests/support/ViewDriver.h"

namespace ovellin {
namespace {

using view::ControlData;
using view::Node;
using view::ViewHost;
using view::ViewTree;
using K = WatcherKind;

// Exercises the watcher list at three depths: rows and moved as plain functions on a settings
// value, the tab as a laid-out tree whose toggles are read and set directly, and the tab in a
// widget host that gets a mouse drag. The two plain tests need no model. The fixture tests call
// makeModel first, build the view from it, act on the view, and then read the outcome back from
// the model's settings or from a new layout. The expected lists follow the declaration order of
// the kinds, which allKinds copies.
std::vector<K> allKinds() { return {WatcherKinds::allCases().begin(), WatcherKinds::allCases().end()}; }

TEST(WatcherSettingsRows, StoredOrderWithoutRepeatsThenTheMissingKinds) {
    const struct {
        const char* name;
        // May lack kinds or hold one twice; rows has to turn it into a list with each of the ten
        // kinds once.
        std::vector<K> stored;
        std::vector<K> shown;
    } cases[] = {
        {"the default order", allKinds(), allKinds()},
        {"nothing stored", {}, allKinds()},
        {"two stored, the rest in declaration order",
         {K::ciHealth, K::security},
         {K::ciHealth, K::security, K::myActions, K::myWaiting, K::globalAttention, K::whoIsWorking, K::activeRepos,
          K::activeDevs, K::flowHealth, K::delivery}},
        {"repeats keep their first place",
         {K::delivery, K::myActions, K::delivery},
         {K::delivery, K::myActions, K::myWaiting, K::globalAttention, K::whoIsWorking, K::activeRepos, K::activeDevs,
          K::flowHealth, K::security, K::ciHealth}},
    };
    for (const auto& c : cases) {
        // A fresh value for each case, so an order stored by one case cannot leak into the next.
        OvellinSettings s;
        s.watcherOrder = c.stored;
        EXPECT_EQ(WatcherSettings::rows(s), c.shown) << c.name;
    }
}

TEST(WatcherSettingsRows, MovesKeepTheRelativeOrderOfTheMovedRows) {
    const struct {
        const char* name;
        std::vector<std::size_t> source;
        // A gap between rows, counted before the moved rows are taken out. Row 2 dropped at gap 2
        // or gap 3 therefore stays put, and row 0 dropped at gap 3 ends at index 2.
        std::size_t destination;
        // Four are enough to compare, as no case takes a row from, or drops one, beyond the
        // fourth.
        std::vector<K> firstFour;
    } cases[] = {
        {"the third row to the top", {2}, 0, {K::globalAttention, K::myActions, K::myWaiting, K::whoIsWorking}},
        {"a drop in the row's own place", {2}, 2, {K::myActions, K::myWaiting, K::globalAttention, K::whoIsWorking}},
        {"just below itself", {2}, 3, {K::myActions, K::myWaiting, K::globalAttention, K::whoIsWorking}},
        {"the first row below the third", {0}, 3, {K::myWaiting, K::globalAttention, K::myActions, K::whoIsWorking}},
        {"two rows to the top", {1, 3}, 0, {K::myWaiting, K::whoIsWorking, K::myActions, K::globalAttention}},
    };
    for (const auto& c : cases) {
        const OvellinSettings after = WatcherSettings::moved(OvellinSettings(), c.source, c.destination);
        // The settings come back with the full list of ten, not just the moved rows. It also has
        // to be an ASSERT, because the next line reads four elements without a check.
        ASSERT_EQ(after.watcherOrder.size(), 10u) << c.name;
        EXPECT_EQ(std::vector<K>(after.watcherOrder.begin(), after.watcherOrder.begin() + 4), c.firstFour) << c.name;
    }
}

class WatchersTabTest : public testing::TrayFixture {
protected:
    std::unique_ptr<ViewTree> tab() { return laidOut(WatcherSettings(), {600, 540}); }

    // Keeps the texts that equal a watcher's title, in the order the tree gives them, and drops
    // the refresh lines and the hint. A row shown twice would appear twice here, so the size is a
    // real check against repeats.
    static std::vector<std::string> titles(const ViewTree& tree) {
        std::vector<std::string> shown;
        for (const std::string& text : tree.root()->texts())
            for (K kind : WatcherKinds::allCases())
                if (text == WatcherKinds::title(kind)) shown.push_back(text);
        return shown;
    }
    // Finds the switch by its label and throws when there is none, which fails the test with the
    // kind's name. The reference points into the tree, so the tests look the switch up again after
    // a new layout.
    static const ControlData& switchOf(const ViewTree& tree, K kind) {
        const Node* found = tree.root()->find([kind](const Node& n) {
            const ControlData* c = n.toggle();
            return c && c->label == WatcherKinds::title(kind);
        });
        if (!found) throw std::runtime_error("no switch for " + std::string(WatcherKinds::rawValue(kind)));
        return *found->toggle();
    }
};

TEST_F(WatchersTabTest, DefaultSettingsListEveryWatcherOnWithItsRefreshInterval) {
    makeModel();
    auto tree = tab();
    std::vector<std::string> expected;
    for (K kind : WatcherKinds::allCases()) expected.push_back(WatcherKinds::title(kind));
    EXPECT_EQ(titles(*tree), expected);
    for (K kind : WatcherKinds::allCases()) EXPECT_TRUE(switchOf(*tree, kind).isOn.get());
    const std::vector<std::string> texts = tree->root()->texts();
    // The three counts add up to 2 + 5 + 3 = 10, one refresh text for each watcher.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Refreshes every 3m"), 2);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Refreshes every 15m"), 5);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Refreshes every 1h"), 3);
    testing::requireNode(*tree, "Drag to reorder; \"My order\" in Settings › Desktop lays cards out in this sequence. "
                                "Turned-off watchers make no API calls.");
}

TEST_F(WatchersTabTest, SwitchesWriteTheSettingsAndTheCompletedOrder) {
    AppModel& m = makeModel();
    // A stored order that lacks most kinds, with a repeat.
    m.updateSettings([](OvellinSettings& s) { s.watcherOrder = {K::security, K::myActions, K::security}; });
    auto tree = tab();
    EXPECT_EQ(titles(*tree).front(), WatcherKinds::title(K::security));
    // Two distinct kinds were stored, and the eight missing ones fill the list up to ten; the
    // second security entry adds no row.
    EXPECT_EQ(titles(*tree).size(), 10u);

    // A kind missing from the stored order can be turned off; the order becomes the completed one.
    switchOf(*tree, K::ciHealth).isOn.set(false);
    EXPECT_EQ(m.settings().disabledWatchers, std::set<K>{K::ciHealth});
    // The two stored kinds first, then the other eight in declaration order. That puts ciHealth
    // last, since security, its neighbour in the declaration, has already been placed.
    const std::vector<K> completed{K::security,    K::myActions,  K::myWaiting,  K::globalAttention, K::whoIsWorking,
                                   K::activeRepos, K::activeDevs, K::flowHealth, K::delivery,        K::ciHealth};
    // One flip of a switch writes both the disabled set and the order the user was looking at, so
    // the repeat is gone from the stored settings too.
    EXPECT_EQ(m.settings().watcherOrder, completed);
    // Lays the tree out again after the write, so the checks below read what the tab shows for the
    // new settings.
    tree->layout({600, 540});
    EXPECT_FALSE(switchOf(*tree, K::ciHealth).isOn.get());
    EXPECT_EQ(titles(*tree).back(), WatcherKinds::title(K::ciHealth)) << "the row stays in its place";
    switchOf(*tree, K::ciHealth).isOn.set(true);
    EXPECT_TRUE(m.settings().disabledWatchers.empty());
}

TEST_F(WatchersTabTest, ADraggedRowMovesTheWatcherOrder) {
    AppModel& m = makeModel();
    ViewHost host(WatcherSettings(), hostEnvironment());
    host.resize(600, 540);
    testing::ViewDriver driver(host);
    // Drags the third row's title onto the first row's, which should give the same result as moved
    // with source 2 and destination 0.
    driver.drag(testing::Find::text(WatcherKinds::title(K::globalAttention)),
                testing::Find::text(WatcherKinds::title(K::myActions)));
    driver.settle();
    const std::vector<K> expected{K::globalAttention, K::myActions, K::myWaiting};
    // Guards the begin() + 3 below; a drag that wrote nothing could leave a shorter list.
    ASSERT_GE(m.settings().watcherOrder.size(), 3u);
    EXPECT_EQ(std::vector<K>(m.settings().watcherOrder.begin(), m.settings().watcherOrder.begin() + 3), expected);
}

// The list scrolls: its scroll bar stands beside the switches, never over them.
TEST_F(WatchersTabTest, TheScrollBarLeavesTheSwitchesClear) {
    makeModel();
    ViewHost host(WatcherSettings(), hostEnvironment());
    host.resize(600, 540);
    testing::ViewDriver driver(host);
    driver.settle();
    QScrollBar* bar = nullptr;
    // The host can own hidden scroll bars as well, so a visible one is picked.
    for (QScrollBar* b : host.findChildren<QScrollBar*>())
        if (b->isVisible()) bar = b;
    ASSERT_TRUE(bar) << "ten rows do not fit: the list scrolls";
    // Both rectangles are mapped into the host's coordinates, because each widget's own position
    // is relative to its parent and could not be compared.
    const QRect barArea(bar->mapTo(&host, QPoint(0, 0)), bar->size());
    int switches = 0;
    for (QCheckBox* box : host.findChildren<QCheckBox*>()) {
        if (!box->isVisible()) continue;
        ++switches;
        const QRect area(box->mapTo(&host, QPoint(0, 0)), box->size());
        EXPECT_FALSE(area.intersects(barArea)) << box->accessibleName().toStdString();
        // QRect::right() is the last column inside the rectangle. With the bar's left at 580, a
        // switch may end at 576 at most, leaving columns 577 to 579 free.
        EXPECT_LE(area.right(), barArea.left() - 4) << "room between the switch and the bar";
    }
    // Without this the test would pass when no switch was visible and the loop checked nothing.
    EXPECT_GT(switches, 0);
}

}  // namespace
}  // namespace ovellin
