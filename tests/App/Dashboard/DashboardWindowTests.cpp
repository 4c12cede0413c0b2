// A dashboard window on the offscreen platform: what repaints when (the
// card images and their keys), the columns it shows and the trims settling
// against the cards' real heights, and renders kept for review.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QEventLoop>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTest>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "Ovellin/Dashboard/DashboardCardKey.h"
#include "Ovellin/Dashboard/DashboardWindow.h"
#include "OvellinCore/Model/DemoData.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/Qt/X11DesktopStates.h"
#include "Platform/View/Style/StyleTable.h"
#include "tests/App/Dashboard/DashboardTestSupport.h"
#include "tests/support/AccessibleEvents.h"
#include "tests/support/QtEvents.h"
#include "tests/support/X11Server.h"
#include "tests/support/XSession.h"

namespace ovellin {
namespace {

using std::chrono::seconds;
using testing::rowsSnapshot;

std::filesystem::path dashboardArtifacts() {
    const auto dir = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "artifacts" /
                     "dashboard";
    std::filesystem::create_directories(dir);
    return dir;
}

TEST(DashboardCardKeys, ChangeOnlyWithWhatTheCardShows) {
    const Date at = dateFromSeconds(1740821400);
    WatcherSnapshot base = rowsSnapshot(WatcherKind::myActions, 6, 0, at, Severity::warning);
    base.items[0].since = at - seconds(300);
    const std::string key = DashboardCardKey::contentOf(base, 3, at, 0.82, "loading", false);
    auto content = [&](auto change, int rows = 3, Date now = dateFromSeconds(1740821400), double tint = 0.82) {
        WatcherSnapshot s = base;
        change(s);
        return DashboardCardKey::contentOf(s, rows, now, tint, "loading", false);
    };
    auto same = [](WatcherSnapshot&) {};
    struct Case {
        const char* name;
        std::string other;
        bool repaints;
    };
    const Case cases[] = {
        {"a refresh with the same items", content([&](WatcherSnapshot& s) { s.generatedAt = at + seconds(120); }),
         false},
        {"ten seconds on: the row's age still reads 5m", content(same, 3, at + seconds(10)), false},
        {"a minute on: the row's age reads 6m", content(same, 3, at + seconds(60)), true},
        {"a shown item's title", content([](WatcherSnapshot& s) { s.items[1].title = "Renamed"; }), true},
        {"an item fewer", content([](WatcherSnapshot& s) { s.items.pop_back(); }), true},
        {"a row fewer after a trim", content(same, 2), true},
        {"another card opacity", content(same, 3, at, 0.5), true},
        {"the snapshot went stale", content([&](WatcherSnapshot& s) { s.generatedAt = at - seconds(86400 * 30); }),
         true},
        {"a snooze took the item away", content([](WatcherSnapshot& s) { s.items.erase(s.items.begin()); }), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.other != key, c.repaints);
    }
    EXPECT_NE(DashboardCardKey::contentOf(std::nullopt, 1, at, 0.82, "loading", false),
              DashboardCardKey::contentOf(std::nullopt, 1, at, 0.82, "signed-out", false));
    EXPECT_EQ(DashboardCardKey::contentOf(std::nullopt, 1, at, 0.82, "loading", false),
              DashboardCardKey::contentOf(std::nullopt, 1, at + seconds(3600), 0.82, "loading", false));
    // Sample data never goes stale: an hour on, only the rows' ages move.
    WatcherSnapshot sample = base;
    sample.items[0].since.reset();
    EXPECT_EQ(DashboardCardKey::contentOf(sample, 3, at, 0.82, "loading", true),
              DashboardCardKey::contentOf(sample, 3, at + seconds(3600), 0.82, "loading", true));
    EXPECT_NE(DashboardCardKey::contentOf(sample, 3, at, 0.82, "loading", false),
              DashboardCardKey::contentOf(sample, 3, at + seconds(3600), 0.82, "loading", false));

    const DashboardCardKey painted{key, 380, 240, 2, view::Appearance::light};
    for (const DashboardCardKey& other : {DashboardCardKey{key, 381, 240, 2, view::Appearance::light},
                                          DashboardCardKey{key, 380, 200, 2, view::Appearance::light},
                                          DashboardCardKey{key, 380, 240, 1, view::Appearance::light},
                                          DashboardCardKey{key, 380, 240, 2, view::Appearance::dark}})
        EXPECT_FALSE(other == painted);
}

class DashboardWindowTest : public testing::DashboardFixture {
protected:
    std::unique_ptr<DashboardWindow> window;
    std::shared_ptr<DesktopMargins> margins;

    DashboardWindow& open(QSize size, view::EdgeInsets insets = {25, 0, 0, 0}) {
        margins = std::make_shared<DesktopMargins>(insets);
        DashboardWindow::Options options;
        options.telemetry = telemetry.get();
        window = std::make_unique<DashboardWindow>(*model, margins, options);
        window->resize(size);
        window->relayout();
        return *window;
    }
    ~DashboardWindowTest() override { window.reset(); }

    // A frame as the screen would get it: every part drawn.
    QImage frame() { return window->grab().toImage(); }

    // The height of each column's cards as laid out, gaps between them included.
    std::vector<int> columnHeights() {
        std::vector<int> heights;
        for (const auto& column : window->columns()) {
            int sum = 0;
            for (std::size_t i = 0; i < column.size(); ++i)
                sum += (i ? 16 : 0) + window->card(column[i].kind)->height();
            heights.push_back(sum);
        }
        return heights;
    }
};

TEST_F(DashboardWindowTest, ARefreshThatChangesOneCardPaintsOneCard) {
    makeModel();
    showing(testing::DashboardState{});
    model->startSampleData();
    open(QSize(2560, 1440));
    ASSERT_EQ(window->shownContent(), DashboardView::Content::columns);
    const std::size_t cards = model->settings().enabledWatchers().size();
    ASSERT_EQ(cards, 10u);

    frame();
    EXPECT_EQ(window->imagesPainted(), static_cast<int>(cards) + 1) << "every card and the header, once";
    frame();
    EXPECT_EQ(window->imagesPainted(), static_cast<int>(cards) + 1) << "nothing changed: nothing painted";

    WatcherSnapshot changed = *model->visibleSnapshot(WatcherKind::security);
    ASSERT_FALSE(changed.items.empty());
    changed.items[0].title += " (updated)";
    refreshed(changed);
    window->relayout();
    frame();
    EXPECT_EQ(window->imagesPainted(), static_cast<int>(cards) + 2) << "one card painted again";

    // A tick of the time-line that leaves every text as it was paints nothing.
    const int before = window->imagesPainted();
    window->tick(now());
    frame();
    EXPECT_EQ(window->imagesPainted(), before);
}

// A screen reader tells the elements a user can act on apart by their
// names alone: rows of the same title in one card, rows of the same title
// in two cards (a person active and at work), each card's notes and its
// line of the rows that did not fit.
TEST_F(DashboardWindowTest, EveryElementAUserCanActOnHasANameOfItsOwn) {
    makeModel();
    showing(testing::DashboardState{});
    model->startSampleData();
    // Two rows of the same title in one card, as two failed deploys of one repository give.
    WatcherSnapshot twice = *model->visibleSnapshot(WatcherKind::delivery);
    ASSERT_FALSE(twice.items.empty());
    WatchItem again = twice.items.front();
    again.id += "-again";
    again.subtitle = "Followed by \u201CRevert the cache\u201D";
    twice.items.insert(twice.items.begin() + 1, again);
    // Notes in two cards.
    twice.notes = {"Deploys are read from GitHub's deployments."};
    refreshed(twice);
    WatcherSnapshot noted = *model->visibleSnapshot(WatcherKind::security);
    noted.notes = {"Alerts need the security events permission."};
    refreshed(noted);
    open(QSize(2560, 1440));
    ASSERT_EQ(window->shownContent(), DashboardView::Content::columns);
    std::map<std::string, int> named;
    int notes = 0;
    for (const auto& column : window->columns())
        for (const auto& slot : column)
            for (const view::AccessibilityElement& e : window->card(slot.kind)->allAccessibilityElements())
                if (e.focusable()) {
                    ++named[e.label];
                    if (e.label.rfind("Notes about", 0) == 0) ++notes;
                }
    std::vector<std::string> repeated;
    for (const auto& [name, count] : named)
        if (count > 1) repeated.push_back(name + " (" + std::to_string(count) + " times)");
    EXPECT_GT(notes, 1);
    EXPECT_EQ(repeated, std::vector<std::string>{});
    // A person both at work and active, as the sample data has them.
    for (const WatcherKind kind : {WatcherKind::whoIsWorking, WatcherKind::activeDevs})
        EXPECT_EQ(named.count("More for member-1 in " + WatcherKinds::title(kind)), 1u) << WatcherKinds::title(kind);
}

// A row's own menu is its "More for…" menu: a right click on it, or the
// Menu key or Shift+F10 while it has the focus, opens it.
TEST_F(DashboardWindowTest, ARowsMenuOpensFromTheRowItself) {
    makeModel();
    showing(testing::DashboardState{});
    model->startSampleData();
    open(QSize(2560, 1440));
    ASSERT_EQ(window->shownContent(), DashboardView::Content::columns);
    view::ViewHost* card = window->card(WatcherKind::myActions);
    ASSERT_TRUE(card);
    const auto elements = card->allAccessibilityElements();
    const auto keys = view::ViewHost::accessibilityKeys(elements);
    std::size_t row = elements.size();
    for (std::size_t i = 0; i < elements.size() && row == elements.size(); ++i)
        if (elements[i].role == view::AccessibilityRole::link) row = i;
    ASSERT_LT(row, elements.size());
    const view::Rect frame = elements[row].frame;
    const QPoint inside(static_cast<int>(frame.midX()), static_cast<int>(frame.midY()));
    window->show();
    const std::vector<std::string> entries{"Open on GitHub", "Snooze for a day", "Snooze for a week", "Copy link"};
    // From the keyboard the menu is the focused element's, wherever the pointer is.
    const struct {
        const char* how;
        QContextMenuEvent::Reason reason;
        QPoint at;
    } cases[] = {{"a right click", QContextMenuEvent::Mouse, inside},
                 {"the Menu key or Shift+F10", QContextMenuEvent::Keyboard, QPoint(1, 1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        // The window is the active one again once a menu closed over it (Qt's
        // offscreen platform leaves no window active when a menu closes).
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(card->focusElement(keys[row]));
        ASSERT_EQ(QApplication::focusWidget(), card);
        QContextMenuEvent event(c.reason, c.at, card->mapToGlobal(c.at));
        QApplication::sendEvent(card, &event);
        QMenu* menu = card->openMenu();
        ASSERT_TRUE(menu);
        std::vector<std::string> shown;
        for (QAction* action : menu->actions())
            if (!action->isSeparator()) shown.push_back(action->text().toStdString());
        EXPECT_EQ(shown, entries);
        menu->close();
        QApplication::processEvents();
    }
}

TEST_F(DashboardWindowTest, TheMinuteMovesTheDatesOnWithoutALayoutPass) {
    makeModel();
    showing(testing::DashboardState{});
    model->startSampleData();
    open(QSize(1440, 900));
    ASSERT_EQ(window->shownContent(), DashboardView::Content::columns);
    frame();
    const int passes = window->layoutPasses();
    const auto columns = window->columns();
    const int painted = window->imagesPainted();

    // An hour later every age and the header's "updated" text read differently.
    window->tick(now() + seconds(3600));
    frame();
    EXPECT_EQ(window->layoutPasses(), passes);
    EXPECT_EQ(window->columns(), columns);
    EXPECT_GT(window->imagesPainted(), painted) << "the cards were drawn with the tick's date";
}

// Nothing refreshes sample data: an hour on, no card shows a stale badge,
// where a signed-in session's cards of that age do.
TEST_F(DashboardWindowTest, SampleDataNeverShowsAsStale) {
    for (const bool sample : {false, true}) {
        SCOPED_TRACE(sample ? "sample data" : "signed in");
        makeModel();
        showing(testing::DashboardState{});
        if (sample) model->startSampleData();
        AppModelTestAccess::set(model->snapshots, DemoData::snapshots(now() - seconds(3600)));
        open(QSize(1440, 900));
        ASSERT_EQ(window->shownContent(), DashboardView::Content::columns);
        int stale = 0;
        for (const auto& column : window->columns())
            for (const auto& slot : column)
                if (window->card(slot.kind)->tree().root()->findImage("clock.badge.exclamationmark")) ++stale;
        if (sample) EXPECT_EQ(stale, 0);
        else EXPECT_GT(stale, 0);
        window.reset();
    }
}

TEST_F(DashboardWindowTest, ContentSwitchesWithTheModel) {
    makeModel();
    testing::DashboardState state;
    state.token.reset();
    showing(state);
    open(QSize(1440, 900));
    EXPECT_EQ(window->shownContent(), DashboardView::Content::signedOut);
    ASSERT_TRUE(window->message());
    EXPECT_FALSE(window->card(WatcherKind::myActions));

    showing(testing::DashboardState{});
    QCoreApplication::processEvents();  // the change lays the window out on the next turn
    EXPECT_EQ(window->shownContent(), DashboardView::Content::columns);
    EXPECT_FALSE(window->message());
    ASSERT_TRUE(window->card(WatcherKind::myActions));
    EXPECT_EQ(window->columnCount(), 3);

    // A disabled watcher leaves the dashboard.
    enableOnly({WatcherKind::security, WatcherKind::myActions});
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->card(WatcherKind::flowHealth));
    ASSERT_TRUE(window->card(WatcherKind::security));
    EXPECT_LT(window->card(WatcherKind::security)->y(), window->card(WatcherKind::myActions)->y()) << "custom order";
}

TEST_F(DashboardWindowTest, InsetsMoveTheCardsWithoutANewWindow) {
    makeModel();
    showing(testing::DashboardState{});
    model->startSampleData();
    open(QSize(1512, 982), {33, 0, 0, 0});
    EXPECT_EQ(window->columnCount(), 3);
    EXPECT_DOUBLE_EQ(window->availableHeight(), 857);
    EXPECT_EQ(window->header()->geometry(), QRect(16, 33 + 16, 1512 - 32, 44));
    margins->insets.set(view::EdgeInsets{33, 80, 0, 0});
    QCoreApplication::processEvents();
    EXPECT_EQ(window->header()->x(), 80 + 16);
    EXPECT_EQ(window->columnCount(), 3);
}

// What the window shows without a compositing manager, and where it takes
// clicks, is what its header, message and cards draw: each card's rounded
// rectangle, nothing between the cards, through every change of layout.
class DashboardShapeTest : public DashboardWindowTest {
protected:
    static long area(const QRegion& region) {
        long sum = 0;
        for (const QRect& rect : region) sum += long(rect.width()) * rect.height();
        return sum;
    }
    // The shape holds `card` up to its edges but for its corners, rounded
    // with `radius` (and for the last row, when the card's height ends
    // less than half into it).
    static void expectRounded(const QRegion& shape, const QRect& card, double radius) {
        const QRegion held = shape.intersected(card);
        const QRect drawn = held.boundingRect();
        EXPECT_EQ(drawn.topLeft(), card.topLeft());
        EXPECT_EQ(drawn.right(), card.right());
        EXPECT_GE(drawn.bottom(), card.bottom() - 1);
        EXPECT_TRUE(shape.contains(card.center()));
        for (const QPoint corner : {drawn.topLeft(), drawn.topRight(), drawn.bottomLeft(), drawn.bottomRight()})
            EXPECT_FALSE(shape.contains(corner)) << corner.x() << "," << corner.y();
        // Each corner leaves out part of a radius-sized square: a quarter
        // circle's 21%, more for a corner that rounds continuously.
        const double squares = 4 * radius * radius;
        const long missing = long(drawn.width()) * drawn.height() - area(held);
        EXPECT_GT(missing, 0.15 * squares);
        EXPECT_LT(missing, 0.5 * squares);
    }
    void expectTheCardsShape() {
        const QRegion& shape = window->shape();
        QRegion hosts = window->header()->geometry();
        expectRounded(shape, window->header()->geometry(), DashboardView::headerRadius);
        for (const auto& column : window->columns())
            for (const auto& slot : column) {
                const QRect card = window->card(slot.kind)->geometry();
                SCOPED_TRACE(WatcherKinds::rawValue(slot.kind));
                expectRounded(shape, card, DashboardView::cardRadius);
                hosts += card;
            }
        if (window->columns().size() > 1 && !window->columns()[0].empty() && !window->columns()[1].empty()) {
            const QRect left = window->card(window->columns()[0].front().kind)->geometry();
            const QRect right = window->card(window->columns()[1].front().kind)->geometry();
            EXPECT_FALSE(
                shape.intersects(QRect(left.right() + 1, left.top(), right.left() - left.right() - 1, left.height())))
                << "between the columns";
        }
        if (view::ViewHost* message = window->message()) {
            // The message's card is narrower than the host that carries it.
            const QRect drawn = shape.intersected(message->geometry()).boundingRect();
            EXPECT_EQ(drawn.topLeft(), message->geometry().topLeft());
            EXPECT_LT(drawn.width(), message->width());
            EXPECT_FALSE(shape.contains(drawn.topLeft()));
            EXPECT_TRUE(shape.contains(drawn.center()));
            hosts += message->geometry();
        }
        EXPECT_TRUE(shape.subtracted(hosts).isEmpty()) << "beside the cards: " << area(shape.subtracted(hosts));
    }
};

TEST_F(DashboardShapeTest, TheShapeIsWhatTheCardsDraw) {
    makeModel();
    showing(testing::DashboardState{});
    model->startSampleData();
    open(QSize(1440, 900));
    const struct Step {
        const char* name;
        std::function<void()> change;
        std::size_t cards;
    } steps[] = {
        {"sample data", [] {}, 10},
        {"two watchers",
         [&] {
             enableOnly({WatcherKind::security, WatcherKind::myActions});
         },
         2},
        {"every watcher",
         [&] {
             enableOnly(std::vector<WatcherKind>(WatcherKinds::allCases().begin(), WatcherKinds::allCases().end()),
                        DesktopOptions::Layout::autoFlow);
         },
         10},
        {"a smaller screen", [&] { window->resize(1024, 600); }, 10},
        {"signed out",
         [&] {
             model->leaveSampleData();
             testing::DashboardState state;
             state.token.reset();
             showing(state);
             QCoreApplication::processEvents();
             ASSERT_TRUE(window->message());
         },
         0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        QCoreApplication::processEvents();  // laid out on the next turn
        std::size_t cards = 0;
        for (const auto& column : window->columns()) cards += column.size();
        ASSERT_EQ(cards, step.cards);
        expectTheCardsShape();
    }
}

// A card is laid out once, for its column's width; its host is that height
// rounded up, and painting keeps the layout (the root's last layout pass
// stays the one that measured it) rather than laying the card out again.
TEST_F(DashboardWindowTest, PaintingKeepsEachCardsMeasuredLayout) {
    makeModel();
    showing(testing::DashboardState{});
    model->startSampleData();
    open(QSize(1440, 900));
    std::map<WatcherKind, unsigned> passes;
    bool fractional = false;
    for (const auto& column : window->columns()) {
        for (const DashboardLayout::Slot& slot : column) {
            const view::Node* root = window->card(slot.kind)->tree().root();
            ASSERT_TRUE(root);
            passes[slot.kind] = root->cachePass;
            fractional = fractional || root->frame.height != std::floor(root->frame.height);
            EXPECT_EQ(window->card(slot.kind)->height(), static_cast<int>(std::ceil(root->frame.height)));
        }
    }
    ASSERT_TRUE(fractional) << "no card measured a height between two pixels";
    frame();
    for (const auto& [kind, pass] : passes) {
        SCOPED_TRACE(std::string(WatcherKinds::rawValue(kind)));
        EXPECT_EQ(window->card(kind)->tree().root()->cachePass, pass) << "laid out again to paint";
    }
}

TEST_F(DashboardWindowTest, TrimsSettleUntilTheColumnsFit) {
    struct Case {
        const char* name;
        QSize size;
    };
    const Case cases[] = {{"a short screen", QSize(1440, 700)},
                          {"a very short one", QSize(900, 420)},
                          {"a tall one", QSize(2560, 1440)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        testing::DashboardState state;
        for (WatcherKind kind : WatcherKinds::allCases())
            state.snapshots[kind] = rowsSnapshot(kind, 12, 8, now(), Severity::notice);
        showing(state);
        open(c.size);
        int rows = 0;
        for (const auto& column : window->columns())
            for (const auto& slot : column) rows += slot.maxItems;
        EXPECT_LE(window->lastPasses(), rows + static_cast<int>(window->trims().size()) + 2);
        const std::vector<int> heights = columnHeights();
        for (std::size_t i = 0; i < heights.size(); ++i) {
            const auto& column = window->columns()[i];
            const bool bare = std::all_of(column.begin(), column.end(), [](const auto& s) { return s.maxItems == 1; });
            EXPECT_TRUE(heights[i] <= window->availableHeight() + 0.5 || bare)
                << "column " << i << " is " << heights[i] << " high for " << window->availableHeight();
        }
        // Laid out again with nothing changed, it stays as it is.
        const auto columns = window->columns();
        const auto trims = window->trims();
        window->relayout();
        EXPECT_EQ(window->columns(), columns);
        EXPECT_EQ(window->trims(), trims);
        window.reset();
    }
}

// The window of the test below, shown in a child process on its X server.
TEST_F(DashboardWindowTest, ShownOnAnXServerForTheTestBelow) {
    if (!testing::XSession::inTestCase()) GTEST_SKIP() << "run by UnderAWindowManager...";
    makeModel();
    showing(testing::DashboardState{});
    open(QSize(800, 500)).orderFront();
    QCoreApplication::processEvents();
    std::cout << "window 0x" << std::hex << window->winId() << std::endl;
    // Shown until the test is done with it.
    std::string line;
    std::getline(std::cin, line);
}

TEST_F(DashboardWindowTest, UnderAWindowManagerItStaysOnTheDesktop) {
    testing::XSession x;
    if (const auto why = x.start()) GTEST_SKIP() << *why;
    QProcess child;
    const std::string shown = "0x" +
                              x.showTestCase(child, "DashboardWindowTest.ShownOnAnXServerForTheTestBelow", "window 0x");
    ASSERT_NE(shown, "0x") << "the child showed no window";

    // Under the others by its type (DesktopLevelStacking checks where it lies).
    const std::set<std::string> wanted{"_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"};
    testing::XSession::WindowStates states;
    testing::pollUntil(
        [&] {
            states = x.states(shown);
            return std::includes(states.states.begin(), states.states.end(), wanted.begin(), wanted.end()) &&
                   states.onEveryWorkspace();
        },
        std::chrono::minutes(1));
    for (const std::string& state : wanted) EXPECT_TRUE(states.states.count(state)) << state;
    EXPECT_TRUE(states.onEveryWorkspace());
    EXPECT_TRUE(testing::XSession::endTestCase(child));
}

// The windows of the test below, shown in a child process: the dashboard
// of the right half of the screen, split into two monitors there, and an
// ordinary window of the same program on the left half.
TEST_F(DashboardWindowTest, ShownOnTheRightMonitorForTheTestBelow) {
    if (!testing::XSession::inTestCase()) GTEST_SKIP() << "run by UnderAWindowManager...";
    makeModel();
    showing(testing::DashboardState{});
    const QRect screen = testing::XSession::screen();
    open(QSize(screen.width() / 2, screen.height()));
    window->setGeometry(
        DashboardWindow::windowGeometry(QRect(screen.width() / 2, 0, screen.width() / 2, screen.height()), {}));
    window->orderFront();
    QWidget other;
    other.setWindowTitle(QStringLiteral("Other"));
    other.setGeometry(20, 40, 200, 100);
    other.show();
    QCoreApplication::processEvents();
    std::cout << "windows 0x" << std::hex << window->winId() << " 0x" << other.winId() << std::endl;
    std::string line;
    std::getline(std::cin, line);
}

class DashboardStackingTest : public testing::X11Server {
protected:
    DashboardStackingTest() = default;
    explicit DashboardStackingTest(testing::WindowManager manager) : X11Server(manager) {}

    std::ptrdiff_t place(xcb_window_t window) {
        const std::vector<xcb_window_t> order = atoms(screen->root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
        const auto at = std::find(order.begin(), order.end(), window);
        return at == order.end() ? -1 : at - order.begin();
    }
    // Whether the window manager took `window` as one of the desktop's type.
    bool ofTheDesktopType(xcb_window_t window) {
        const auto types = atoms(window, "_NET_WM_WINDOW_TYPE");
        return !types.empty() && types.front() == atom("_NET_WM_WINDOW_TYPE_DESKTOP");
    }
    // Asks the window manager to give `window` the focus, as a pager would.
    void activate(xcb_window_t window) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = atom("_NET_ACTIVE_WINDOW");
        event.data.data32[0] = 2;
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
        xcb_flush(connection);
    }
    xcb_window_t active() {
        const auto windows = atoms(screen->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return windows.empty() ? 0 : windows.front();
    }
    // The windows DashboardWindowTest.ShownWithAWidgetForTheTestBelow shows
    // in `child`, which then takes the commands of answer(); all 0 when it
    // showed none.
    struct ShownWindows {
        xcb_window_t dashboard = 0;
        xcb_window_t widget = 0;
        xcb_window_t settings = 0;
    };
    ShownWindows showWithAWidget(QProcess& child) {
        const QStringList ids = QString::fromStdString(
                                    session.showTestCase(child, "DashboardWindowTest.ShownWithAWidgetForTheTestBelow",
                                                         "windows "))
                                    .split(' ', Qt::SkipEmptyParts);
        if (ids.size() != 3) return {};
        return {ids[0].toUInt(nullptr, 16), ids[1].toUInt(nullptr, 16), ids[2].toUInt(nullptr, 16)};
    }
    // Reads the child's answer to a command.
    static xcb_window_t answer(QProcess& child, const char* command) {
        child.write(QByteArray(command) + "\n");
        child.waitForBytesWritten(30000);
        QString output;
        while (child.waitForReadyRead(60000)) {
            output += QString::fromUtf8(child.readAll());
            const auto at = output.indexOf("done ");
            if (at >= 0 && output.indexOf('\n', at) >= 0)
                return static_cast<xcb_window_t>(output.mid(at + 5).section('\n', 0, 0).trimmed().toUInt(nullptr, 16));
        }
        return 0;
    }
};

// A frameless window as large as its monitor is an old-style full-screen
// window to openbox, lifted over everything as soon as a window of its
// program on another monitor has the focus: the dashboard stays under the
// dock and under that window.
TEST_F(DashboardStackingTest, OnAMonitorWithoutTheFocusItStaysUnderTheOthers) {
    if (QStandardPaths::findExecutable("xrandr").isEmpty()) GTEST_SKIP() << "xrandr is not installed";
    const QRect whole = testing::XSession::screen();
    ASSERT_TRUE(xrandr(
        {"--setmonitor", "L", QStringLiteral("%1/135x%2/159+0+0").arg(whole.width() / 2).arg(whole.height()), "none"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "R",
                        QStringLiteral("%1/135x%2/159+%1+0").arg(whole.width() / 2).arg(whole.height()), "none"}));
    const xcb_window_t bar = window();
    const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, bar, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                        &dock);
    ASSERT_TRUE(map(bar));

    QProcess child;
    const QString shown = QString::fromStdString(
        session.showTestCase(child, "DashboardWindowTest.ShownOnTheRightMonitorForTheTestBelow", "windows "));
    const QStringList ids = shown.split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(ids.size(), 2) << "the child showed no windows";
    const auto dashboard = static_cast<xcb_window_t>(ids[0].toUInt(nullptr, 16));
    const auto other = static_cast<xcb_window_t>(ids[1].toUInt(nullptr, 16));
    ASSERT_TRUE(waitFor([&] { return place(dashboard) >= 0 && place(other) >= 0 && ofTheDesktopType(dashboard); }));
    // The window manager weighs the layers of the program's windows again
    // as the focus comes to one of them.
    activate(other);
    ASSERT_TRUE(waitFor([&] {
        const auto active = atoms(screen->root, "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return !active.empty() && active.front() == other;
    }));
    EXPECT_LT(place(dashboard), place(bar)) << "over the dock";
    EXPECT_LT(place(dashboard), place(other)) << "over the focused window";
    EXPECT_TRUE(testing::XSession::endTestCase(child));
}

// The windows of the test below, shown in a child process: the dashboard as
// the program keeps it (its controller, following the screens), a window
// of the desktop level as a widget is, and an ordinary window of the
// program ("Settings"). On a line of its standard input the child brings
// the dashboard forward ("forward"), sends it back ("back"), builds its
// window anew ("rebuild") or puts it under the desktop icons ("under
// icons"), and answers "done" and the dashboard's window.
TEST_F(DashboardWindowTest, ShownWithAWidgetForTheTestBelow) {
    if (!testing::XSession::inTestCase()) GTEST_SKIP() << "run by DesktopLevelStacking...";
    makeModel();
    model->startSampleData();
    model->updateSettings([](OvellinSettings& s) { s.desktop.enabled = true; });
    DesktopController controller(*model, DesktopController::qtPlatform(*model, telemetry.get(), nullptr));
    controller.update();
    ASSERT_EQ(controller.windowCount(), 1u);
    const auto dashboard = [&]() -> DashboardWindow& {
        return static_cast<DashboardWindowHandle&>(controller.window(0)).window();
    };
    QWidget widget(nullptr, Qt::FramelessWindowHint | view::desktopWindowFlags(view::DesktopLevel::belowWindows));
    widget.setWindowTitle(QStringLiteral("Widget"));
    widget.setAttribute(Qt::WA_ShowWithoutActivating);
    widget.setGeometry(700, 60, 170, 170);
    view::prepareX11DesktopWindow(widget, view::DesktopLevel::belowWindows);
    widget.show();
    view::applyX11DesktopStates(widget);
    QWidget settings;
    settings.setWindowTitle(QStringLiteral("Settings"));
    settings.setGeometry(300, 200, 300, 200);
    settings.show();
    QCoreApplication::processEvents();
    std::cout << "windows 0x" << std::hex << dashboard().winId() << " 0x" << widget.winId() << " 0x" << settings.winId()
              << std::endl;
    QEventLoop loop;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            loop.quit();
            return;
        }
        if (controller.windowCount() != 1) return;
        if (line == "forward") controller.bringForward();
        else if (line == "back") dashboard().sendBack();
        else if (line == "under icons") {
            model->updateSettings([](OvellinSettings& s) { s.desktop.layer = DesktopOptions::Layer::belowIcons; });
            controller.update();
        } else if (line == "rebuild") {
            // As when the screens change: the windows are made anew.
            model->updateSettings([](OvellinSettings& s) { s.desktop.enabled = false; });
            controller.update();
            model->updateSettings([](OvellinSettings& s) { s.desktop.enabled = true; });
            controller.update();
        }
        QCoreApplication::processEvents();
        std::cout << "done 0x" << std::hex << dashboard().winId() << std::endl;
    });
    loop.exec();
}

class DesktopLevelStacking : public DashboardStackingTest,
                             public ::testing::WithParamInterface<testing::WindowManager> {
protected:
    DesktopLevelStacking() : DashboardStackingTest(GetParam()) {}

    // Whether the window manager stacks `order` from the bottom up (other
    // windows may stand between them).
    bool stacked(const std::vector<xcb_window_t>& order) {
        for (std::size_t i = 0; i < order.size(); ++i)
            if (place(order[i]) < 0 || (i > 0 && place(order[i - 1]) > place(order[i]))) return false;
        return true;
    }
    // The window manager's stacking of `windows`, named, from the bottom up.
    std::string stacking(const std::vector<std::pair<xcb_window_t, const char*>>& windows) {
        std::vector<std::pair<std::ptrdiff_t, std::string>> placed;
        for (const auto& [window, name] : windows) placed.emplace_back(place(window), name);
        std::sort(placed.begin(), placed.end());
        std::string text;
        for (const auto& [at, name] : placed) text += (text.empty() ? "" : ", ") + name;
        return text;
    }
    std::string transientFor(xcb_window_t window) {
        const auto leaders = atoms(window, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW);
        return leaders.empty() ? std::string() : "transient for " + std::to_string(leaders.front());
    }
};

// The dashboard lies under every window, the program's own included, the
// widgets just above it and under every other window; both on every
// workspace, out of the task bar and the pager, never demanding attention.
// Activating another application or one of the program's windows raises
// nothing of the desktop level; "Show Dashboard" brings the dashboard
// forward with the activation, and it goes back under everything. A
// dashboard window built anew lies under the widget again.
// Each window manager starts once and runs every step.
TEST_P(DesktopLevelStacking, TheDashboardLiesUnderEveryWindowAndTheWidgetsJustAboveIt) {
    const xcb_window_t other = window();
    ASSERT_TRUE(map(other));
    QProcess child;
    const ShownWindows shown = showWithAWidget(child);
    ASSERT_NE(shown.dashboard, 0u) << "the child showed no windows";
    xcb_window_t dashboard = shown.dashboard;
    const xcb_window_t widget = shown.widget;
    const xcb_window_t settings = shown.settings;
    const auto names = [&] {
        return stacking({{dashboard, "dashboard"}, {widget, "widget"}, {settings, "Settings"}, {other, "other"}});
    };
    const auto everyWorkspace = [&](xcb_window_t window) {
        const std::vector<xcb_atom_t> desktop = atoms(window, "_NET_WM_DESKTOP", XCB_ATOM_CARDINAL);
        return inState(window, "_NET_WM_STATE_STICKY") || (!desktop.empty() && desktop.front() == 0xFFFFFFFFu);
    };
    const auto desktopLevel = [&](xcb_window_t window, const char* name) {
        SCOPED_TRACE(name);
        // The manager's changes of the window's states wake the wait.
        const std::uint32_t propertyEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &propertyEvents);
        waitFor([&] {
            return everyWorkspace(window) && inState(window, "_NET_WM_STATE_SKIP_TASKBAR") &&
                   inState(window, "_NET_WM_STATE_SKIP_PAGER") && !inState(window, "_NET_WM_STATE_DEMANDS_ATTENTION");
        });
        EXPECT_TRUE(everyWorkspace(window)) << "on one workspace only";
        EXPECT_TRUE(inState(window, "_NET_WM_STATE_SKIP_TASKBAR"));
        EXPECT_TRUE(inState(window, "_NET_WM_STATE_SKIP_PAGER"));
        // A manager may mark the window again as another window takes the
        // focus; the program takes the mark off each time, so it never stays.
        EXPECT_TRUE(waitFor([&] { return !inState(window, "_NET_WM_STATE_DEMANDS_ATTENTION"); }))
            << "demands attention";
        EXPECT_EQ(transientFor(window), "");
    };

    for (const xcb_window_t focus : {other, settings, other}) {
        SCOPED_TRACE(focus == other ? "the other application active" : "Settings active");
        activate(focus);
        ASSERT_TRUE(waitFor([&] { return active() == focus; }));
        waitFor([&] { return stacked({dashboard, widget, settings}) && stacked({widget, other}); });
        EXPECT_TRUE(stacked({dashboard, widget})) << names();
        EXPECT_TRUE(stacked({widget, settings})) << names();
        EXPECT_TRUE(stacked({widget, other})) << names();
        desktopLevel(dashboard, "dashboard");
        desktopLevel(widget, "widget");
    }

    // "Show Dashboard": above every window, active; then back under them all.
    ASSERT_EQ(answer(child, "forward"), dashboard);
    EXPECT_TRUE(waitFor([&] {
        return active() == dashboard && stacked({widget, settings, other, dashboard});
    })) << names();
    ASSERT_EQ(answer(child, "back"), dashboard);
    EXPECT_TRUE(waitFor([&] { return active() == other && stacked({dashboard, widget, settings}); })) << names();
    EXPECT_TRUE(stacked({dashboard, widget})) << names();
    desktopLevel(dashboard, "dashboard sent back");

    // The controller builds the dashboard's window anew (as it does when
    // the screens change).
    dashboard = answer(child, "rebuild");
    ASSERT_NE(dashboard, shown.dashboard);
    EXPECT_TRUE(waitFor([&] { return stacked({dashboard, widget}); })) << "rebuilt: " << names();
    activate(settings);
    ASSERT_TRUE(waitFor([&] { return active() == settings; }));
    waitFor([&] { return stacked({dashboard, widget, other, settings}); });
    EXPECT_TRUE(stacked({dashboard, widget})) << "rebuilt: " << names();
    EXPECT_TRUE(stacked({widget, other, settings})) << "rebuilt: " << names();
    desktopLevel(dashboard, "rebuilt dashboard");
    EXPECT_TRUE(testing::XSession::endTestCase(child));
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, DesktopLevelStacking,
                         ::testing::Values(testing::WindowManager::openbox, testing::WindowManager::xfwm4,
                                           testing::WindowManager::metacity, testing::WindowManager::mutter),
                         [](const ::testing::TestParamInfo<testing::WindowManager>& manager) {
                             return std::string(testing::windowManagerName(manager.param));
                         });

// The dashboard of the test below, shown in a child process as the program
// shows it (sample data, above the icons). It prints its window and, in
// the window's pixels, three points where no card is drawn (between the
// first two columns, between the header and the first card, beside the
// first column) and one on the first card's edge (in its padding), and
// stays until its standard input ends. It prints first whether it found
// a compositing manager.
TEST_F(DashboardWindowTest, ShownOnTheDesktopForTheTestBelow) {
    if (!testing::XSession::inTestCase()) GTEST_SKIP() << "run by DashboardOnTheDesktop...";
    makeModel();
    model->startSampleData();
    model->updateSettings([](OvellinSettings& s) { s.desktop.enabled = true; });
    DesktopController controller(*model, DesktopController::qtPlatform(*model, telemetry.get(), nullptr));
    controller.update();
    ASSERT_EQ(controller.windowCount(), 1u);
    DashboardWindow& dashboard = static_cast<DashboardWindowHandle&>(controller.window(0)).window();
    QCoreApplication::processEvents();
    ASSERT_GE(dashboard.columns().size(), 2u);
    const QRect left = dashboard.card(dashboard.columns()[0].front().kind)->geometry();
    const QRect right = dashboard.card(dashboard.columns()[1].front().kind)->geometry();
    const QRect header = dashboard.header()->geometry();
    const QPoint points[] = {
        {(left.right() + right.left()) / 2, left.center().y()},
        {left.center().x(), (header.bottom() + left.top()) / 2},
        {left.left() / 2, left.center().y()},
        {left.left() + 6, left.center().y()},
    };
    std::cout << "windows 0x" << std::hex << dashboard.winId() << std::dec << " " << dashboard.isComposited();
    for (const QPoint& point : points) std::cout << " " << point.x() << " " << point.y();
    std::cout << std::endl;
    // On a line of its standard input it moves the dashboard under the
    // icons ("below") or above them ("above"), and answers "done".
    QEventLoop loop;
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            loop.quit();
            return;
        }
        model->updateSettings([&](OvellinSettings& s) {
            s.desktop.layer = line == "below" ? DesktopOptions::Layer::belowIcons : DesktopOptions::Layer::aboveIcons;
        });
        controller.update();
        QCoreApplication::processEvents();
        std::cout << "done 0x" << std::hex << dashboard.winId() << std::endl;
    });
    loop.exec();
}

// A desktop program's window under the dashboard, in one colour, over the
// whole screen: where no card is, the screen shows it, and a click there
// reaches it, as a click on the desktop's icons or for its menu. Without a
// compositing manager (openbox, xfwm4 with its compositor off) nothing
// blends the dashboard's window with it, and with one (mutter) the
// dashboard is told so.
class DashboardOnTheDesktop : public DashboardStackingTest,
                              public ::testing::WithParamInterface<testing::WindowManager> {
protected:
    DashboardOnTheDesktop() : DashboardStackingTest(GetParam()) {}

    static constexpr std::uint32_t kDesktopColour = 0x3a7d44;

    xcb_window_t desktopWindow() {
        const xcb_window_t id = xcb_generate_id(connection);
        const std::uint32_t values[] = {kDesktopColour, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, screen->width_in_pixels,
                          screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE_DESKTOP");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &type);
        return id;
    }
    // The colour the screen shows at `point` (of the root window).
    std::uint32_t pixel(QPoint point) {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(connection,
                                xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                              static_cast<std::int16_t>(point.x()),
                                              static_cast<std::int16_t>(point.y()), 1, 1, ~0u),
                                nullptr),
            &std::free);
        if (!image || xcb_get_image_data_length(image.get()) < 4) return 0xffffffffu;
        std::uint32_t value = 0;
        std::memcpy(&value, xcb_get_image_data(image.get()), 4);
        return value & 0xffffffu;
    }
    QPoint onTheScreen(xcb_window_t window, QPoint point) {
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
            xcb_translate_coordinates_reply(connection,
                                            xcb_translate_coordinates(connection, window, screen->root,
                                                                      static_cast<std::int16_t>(point.x()),
                                                                      static_cast<std::int16_t>(point.y())),
                                            nullptr),
            &std::free);
        return at ? QPoint(at->dst_x, at->dst_y) : QPoint(-1, -1);
    }
    // The window a click at `point` of the screen goes to: the pointer is
    // moved there as a user moves it (XTEST), and the server says which
    // window it is in, the deepest of those it passes through.
    xcb_window_t windowAt(QPoint point) {
        QProcess run;
        run.setProcessEnvironment(session.environment());
        run.start("xdotool", {"mousemove", QString::number(point.x()), QString::number(point.y())});
        if (!run.waitForFinished(30000) || run.exitCode() != 0) return 0;
        xcb_window_t window = screen->root;
        for (;;) {
            std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
                xcb_query_pointer_reply(connection, xcb_query_pointer(connection, window), nullptr), &std::free);
            if (!pointer || pointer->child == XCB_NONE) return window;
            window = pointer->child;
        }
    }
    // Clicks at `point` of the screen as a user does (XTEST), and waits
    // until `window` hears the click there.
    bool clickReaches(xcb_window_t window, QPoint point) {
        QProcess run;
        QProcessEnvironment environment = session.environment();
        run.setProcessEnvironment(environment);
        run.start("xdotool", {"mousemove", QString::number(point.x()), QString::number(point.y()), "click", "1"});
        if (!run.waitForFinished(30000) || run.exitCode() != 0) return false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                const bool heard = (event->response_type & 0x7f) == XCB_BUTTON_PRESS &&
                                   reinterpret_cast<xcb_button_press_event_t*>(event)->event == window &&
                                   reinterpret_cast<xcb_button_press_event_t*>(event)->root_x == point.x() &&
                                   reinterpret_cast<xcb_button_press_event_t*>(event)->root_y == point.y();
                std::free(event);
                if (heard) return true;
            }
            pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&fd, 1, 100);
        }
        return false;
    }
};

TEST_P(DashboardOnTheDesktop, BetweenTheCardsTheDesktopShowsAndTakesItsClicks) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    const xcb_window_t desktop = desktopWindow();
    ASSERT_TRUE(map(desktop));
    QProcess child;
    const QStringList shown = QString::fromStdString(
                                  session.showTestCase(child, "DashboardWindowTest.ShownOnTheDesktopForTheTestBelow",
                                                       "windows "))
                                  .split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(shown.size(), 10) << "the child showed no dashboard";
    const auto dashboard = static_cast<xcb_window_t>(shown[0].toUInt(nullptr, 16));
    // mutter always composites; the others run without.
    EXPECT_EQ(shown[1] == "1", GetParam() == testing::WindowManager::mutter)
        << "composited: " << shown[1].toStdString();
    std::vector<QPoint> points;
    for (int i = 2; i + 1 < shown.size(); i += 2) points.emplace_back(shown[i].toInt(), shown[i + 1].toInt());
    ASSERT_TRUE(waitFor([&] { return place(desktop) >= 0 && place(dashboard) > place(desktop); }))
        << "the dashboard is not above the desktop's window";
    std::vector<QPoint> free;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) free.push_back(onTheScreen(dashboard, points[i]));
    const QPoint card = onTheScreen(dashboard, points.back());
    // The server announces no change of what the screen shows: it is looked at again and again.
    ASSERT_TRUE(
        testing::pollUntil([&] { return pixel(card) != kDesktopColour && pixel(card) != 0; }, std::chrono::seconds(30)))
        << "no card drawn: " << std::hex << pixel(card);
    testing::pollUntil(
        [&] { return std::all_of(free.begin(), free.end(), [&](QPoint p) { return pixel(p) == kDesktopColour; }); },
        std::chrono::seconds(10));
    const char* names[] = {"between the columns", "between the header and the cards", "beside the cards"};
    for (std::size_t i = 0; i < free.size(); ++i)
        EXPECT_EQ(pixel(free[i]), kDesktopColour) << names[i] << std::hex << ": the screen shows " << pixel(free[i]);

    // Where a click would go, above the icons, under them and above them again.
    const struct Layer {
        const char* name;
        const char* command;
        bool cardTakesClicks;
    } layers[] = {{"above the icons", nullptr, true},
                  {"under the icons", "below", false},
                  {"above again", "above", true}};
    for (const Layer& layer : layers) {
        SCOPED_TRACE(layer.name);
        if (layer.command) {
            ASSERT_EQ(answer(child, layer.command), dashboard);
        }
        for (std::size_t i = 0; i < free.size(); ++i) EXPECT_EQ(windowAt(free[i]), desktop) << names[i];
        EXPECT_EQ(windowAt(card), layer.cardTakesClicks ? dashboard : desktop) << "on a card";
    }
    if (GetParam() != testing::WindowManager::mutter) {
        // A compositing manager starts (this test takes its selection, as
        // one does as it starts) and stops: the dashboard follows. It then
        // leaves its pixels to be blended, which nothing does here: between
        // the cards the server shows them over black, until it stops.
        const xcb_window_t manager = window();
        xcb_set_selection_owner(connection, manager, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
        xcb_flush(connection);
        EXPECT_TRUE(testing::pollUntil([&] { return pixel(free[0]) != kDesktopColour; }, std::chrono::seconds(10)))
            << "a compositing manager started";
        xcb_destroy_window(connection, manager);
        xcb_flush(connection);
        EXPECT_TRUE(testing::pollUntil([&] { return pixel(free[0]) == kDesktopColour; }, std::chrono::seconds(10)))
            << "the compositing manager stopped";
    }
    // And a click there reaches the desktop's window. (The window manager
    // may then raise that window: the last step.)
    for (std::size_t i = 0; i < free.size(); ++i) EXPECT_TRUE(clickReaches(desktop, free[i])) << names[i];
    EXPECT_TRUE(testing::XSession::endTestCase(child));
}

INSTANTIATE_TEST_SUITE_P(Desktops, DashboardOnTheDesktop,
                         ::testing::Values(testing::WindowManager::openbox, testing::WindowManager::xfwm4,
                                           testing::WindowManager::metacity, testing::WindowManager::mutter),
                         [](const ::testing::TestParamInfo<testing::WindowManager>& manager) {
                             return std::string(testing::windowManagerName(manager.param));
                         });

struct DesktopProgramCase {
    testing::WindowManager manager;
    const char* program;
};

void PrintTo(const DesktopProgramCase& c, std::ostream* out) {
    *out << testing::windowManagerName(c.manager) << " with " << c.program;
}

class DesktopProgramStacking : public DashboardStackingTest, public ::testing::WithParamInterface<DesktopProgramCase> {
protected:
    DesktopProgramStacking() : DashboardStackingTest(GetParam().manager), program(GetParam().program) {}

    testing::DesktopProgram program;

    // The desktop program's window of the desktop's type; 0 while it has none.
    xcb_window_t desktopWindow() {
        const auto pid = static_cast<std::uint32_t>(program.processId());
        for (const xcb_window_t client : atoms(screen->root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
            const auto pids = atoms(client, "_NET_WM_PID", XCB_ATOM_CARDINAL);
            if (pid && !pids.empty() && pids.front() == pid && ofTheDesktopType(client)) return client;
        }
        return 0;
    }
    // Does `act` and waits for the window manager to restack after it (when
    // it does not, the stacking stays as it was).
    void restackedBy(const std::function<void()>& act) {
        const auto before = atoms(screen->root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
        act();
        waitFor([&] { return atoms(screen->root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW) != before; },
                std::chrono::seconds(5));
    }
    // A click of the first button at `x`, `y` on the display, as a user's.
    bool click(int x, int y) {
        QProcess run;
        QProcessEnvironment environment = session.environment();
        run.setProcessEnvironment(environment);
        run.start("xdotool", {"mousemove", QString::number(x), QString::number(y), "click", "1"});
        return run.waitForFinished(30000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    }
};

// With a desktop program drawing the wallpaper and the icons in a window
// of the desktop's type, the dashboard stands directly above that window,
// under the widget and every other window, in either layer: whichever of
// the two maps first, after a click reaches the desktop program (which
// raises its window), after the desktop program restarts, after "Show
// Dashboard" and Escape.
TEST_P(DesktopProgramStacking, TheDashboardStandsDirectlyAboveTheDesktopProgramsWindow) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    if (const auto why = program.start(session)) GTEST_SKIP() << *why;
    ASSERT_TRUE(waitFor([&] { return desktopWindow() != 0; }, std::chrono::seconds(60)))
        << program.name().toStdString() << " showed no desktop window";
    const xcb_window_t other = window();
    ASSERT_TRUE(map(other));
    QProcess child;
    const ShownWindows shown = showWithAWidget(child);
    ASSERT_NE(shown.dashboard, 0u) << "the child showed no windows";
    xcb_window_t dashboard = shown.dashboard;
    const xcb_window_t widget = shown.widget;
    const xcb_window_t settings = shown.settings;
    const QRect screenArea = testing::XSession::screen();

    const auto names = [&] {
        std::string text;
        for (const xcb_window_t window : atoms(screen->root, "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW)) {
            const char* name = window == dashboard         ? "dashboard"
                               : window == desktopWindow() ? "desktop program"
                               : window == widget          ? "widget"
                               : window == settings        ? "Settings"
                               : window == other           ? "other"
                                                           : "?";
            text += (text.empty() ? "" : ", ") + std::string(name);
        }
        // A window the manager let go of while the program shows it.
        if (place(dashboard) < 0) text += "; the dashboard is managed by no one";
        return text;
    };
    const auto aboveTheDesktop = [&](const std::string& step) {
        SCOPED_TRACE(step);
        const auto standing = [&] {
            const xcb_window_t desktop = desktopWindow();
            return desktop && place(desktop) >= 0 && place(dashboard) == place(desktop) + 1 &&
                   ofTheDesktopType(dashboard) && place(dashboard) < place(widget) && place(widget) < place(settings) &&
                   place(widget) < place(other);
        };
        EXPECT_TRUE(waitFor(standing)) << names();
    };

    activate(other);
    ASSERT_TRUE(waitFor([&] { return active() == other; }));
    aboveTheDesktop("the program started after the desktop program");
    for (const bool underIcons : {false, true}) {
        const std::string layer = underIcons ? "under the icons: " : "above the icons: ";
        if (underIcons) {
            dashboard = answer(child, "under icons");
            ASSERT_NE(dashboard, 0u);
            aboveTheDesktop(layer + "the layer changed");
        }
        // Over the dashboard's free last row, or through it under the icons.
        restackedBy([&] {
            ASSERT_TRUE(click(screenArea.width() - 40, underIcons ? screenArea.height() / 2 : screenArea.height() - 1));
        });
        aboveTheDesktop(layer + "a click on the desktop program's window");
        restackedBy([&] {
            program.stop();
            ASSERT_TRUE(waitFor([&] { return desktopWindow() == 0; }));
            ASSERT_EQ(program.start(session), std::nullopt);
            ASSERT_TRUE(waitFor([&] { return desktopWindow() != 0; }, std::chrono::seconds(60)));
        });
        aboveTheDesktop(layer + "the desktop program restarted");
        ASSERT_EQ(answer(child, "forward"), dashboard);
        EXPECT_TRUE(waitFor([&] { return active() == dashboard && place(dashboard) > place(other); }))
            << layer << "not brought forward; active "
            << (active() == dashboard ? "dashboard"
                : active() == other   ? "other"
                                      : std::to_string(active()))
            << "; " << names();
        ASSERT_EQ(answer(child, "back"), dashboard);
        aboveTheDesktop(layer + "Show Dashboard and Escape");
    }
    EXPECT_TRUE(testing::XSession::endTestCase(child));
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, DesktopProgramStacking,
                         ::testing::Values(DesktopProgramCase{testing::WindowManager::openbox, "xfdesktop"},
                                           DesktopProgramCase{testing::WindowManager::openbox, "pcmanfm"},
                                           DesktopProgramCase{testing::WindowManager::xfwm4, "xfdesktop"},
                                           DesktopProgramCase{testing::WindowManager::xfwm4, "pcmanfm"},
                                           DesktopProgramCase{testing::WindowManager::metacity, "xfdesktop"},
                                           DesktopProgramCase{testing::WindowManager::metacity, "pcmanfm"},
                                           DesktopProgramCase{testing::WindowManager::mutter, "xfdesktop"},
                                           DesktopProgramCase{testing::WindowManager::mutter, "pcmanfm"}),
                         [](const ::testing::TestParamInfo<DesktopProgramCase>& param) {
                             return std::string(testing::windowManagerName(param.param.manager)) + "_" +
                                    param.param.program;
                         });

// Whether `window` on this process's X display is of the desktop's type,
// which window managers keep under every other window.
bool ofTheDesktopType(const QWidget& window) {
    QProcess run;
    run.start("xprop", {"-id", QString::number(window.winId()), "_NET_WM_WINDOW_TYPE"});
    run.waitForFinished(30000);
    return run.readAllStandardOutput().contains("= _NET_WM_WINDOW_TYPE_DESKTOP");
}

// Keys typed on the X server, as a user types them: they go to the window
// with the X input focus.
bool typeOnTheDisplay(const char* key) {
    QProcess run;
    run.start("xdotool", {"key", key});
    return run.waitForFinished(30000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

// A keyboard user brings the dashboard forward (from the tray or the
// panel), in either layer. Under a window manager it comes above the window
// that was active and takes the activation and the focus, which a screen
// reader hears on the element it lands on; Tab typed on the display moves
// the focus on through the cards; Escape sends it back below the others and
// the activation back; another window taking the activation sends it back
// too.
TEST_F(DashboardWindowTest, TheKeyboardBringsItForwardAndEscapeSendsItBack) {
    if (const auto elsewhere = testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    makeModel();
    showing(testing::DashboardState{});
    model->startSampleData();
    DashboardWindow& dashboard = open(QSize(1024, 600));
    dashboard.orderFront();
    QWidget other;
    other.setWindowTitle("Editor");
    other.resize(300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    const auto below = [&] { return ofTheDesktopType(dashboard); };
    ASSERT_TRUE(testing::pollUntil(below, std::chrono::minutes(1)));
    const auto focusedHost = [] { return dynamic_cast<view::ViewHost*>(QApplication::focusWidget()); };

    for (const DesktopOptions::Layer layer : {DesktopOptions::Layer::aboveIcons, DesktopOptions::Layer::belowIcons})
        for (const bool byEscape : {true, false}) {
            SCOPED_TRACE(layer == DesktopOptions::Layer::aboveIcons ? "above the icons" : "under the icons");
            SCOPED_TRACE(byEscape ? "Escape" : "another window");
            dashboard.applyLayer(layer);
            ASSERT_TRUE(testing::pollUntil(below, std::chrono::minutes(1)));
            testing::AccessibleEvents heard;
            dashboard.bringForward();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&dashboard)) << "the window manager did not activate it";
            EXPECT_TRUE(testing::pollUntil([&] { return !below(); }, std::chrono::minutes(1)));
            // The focus is on the first element of the dashboard, and that is what is heard last.
            view::ViewHost* host = focusedHost();
            ASSERT_TRUE(host && dashboard.isAncestorOf(host));
            ASSERT_FALSE(host->focusedKey().empty());
            std::string focused;
            const auto elements = host->allAccessibilityElements();
            const auto keys = view::ViewHost::accessibilityKeys(elements);
            for (std::size_t i = 0; i < elements.size(); ++i)
                if (keys[i] == host->focusedKey()) focused = elements[i].label;
            testing::pollUntil([&] { return !heard.focusNames().empty() && heard.focusNames().back() == focused; },
                               std::chrono::seconds(30));
            ASSERT_FALSE(heard.focusNames().empty());
            EXPECT_EQ(heard.focusNames().back(), focused);

            // Tab from the keyboard: the focus moves on, still in the dashboard.
            const std::string first = host->focusedKey();
            ASSERT_TRUE(typeOnTheDisplay("Tab"));
            EXPECT_TRUE(testing::pollUntil(
                [&] {
                    view::ViewHost* now = focusedHost();
                    return now && dashboard.isAncestorOf(now) && (now != host || now->focusedKey() != first);
                },
                std::chrono::seconds(30)))
                << "Tab did not move the focus";

            if (byEscape) ASSERT_TRUE(typeOnTheDisplay("Escape"));
            else other.activateWindow();
            // Below again, in its layer, the other window active again.
            EXPECT_TRUE(testing::pollUntil(below, std::chrono::minutes(1)));
            EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
            EXPECT_FALSE(dashboard.isForward());
            EXPECT_EQ(dashboard.isTransparentForInput(), layer == DesktopOptions::Layer::belowIcons);
        }
}

TEST_F(DashboardWindowTest, RendersForReview) {
    const auto artifacts = dashboardArtifacts();
    makeModel();
    showing(testing::DashboardState{});
    model->startSampleData();
    struct Shot {
        QSize size;
        view::EdgeInsets insets;
        view::AppearanceSetting appearance;
        const char* name;
    };
    const Shot shots[] = {
        {QSize(1440, 900), {25, 0, 0, 0}, view::AppearanceSetting::light, "dashboard-1440x900-light.png"},
        {QSize(1440, 900), {25, 0, 0, 0}, view::AppearanceSetting::dark, "dashboard-1440x900-dark.png"},
        {QSize(2560, 1440), {32, 0, 48, 0}, view::AppearanceSetting::dark, "dashboard-2560x1440-dark.png"},
        {QSize(2560, 1440), {32, 0, 48, 0}, view::AppearanceSetting::light, "dashboard-2560x1440-light.png"},
    };
    for (const Shot& shot : shots) {
        SCOPED_TRACE(shot.name);
        view::setApplicationAppearanceSetting(shot.appearance);
        open(shot.size, shot.insets);
        // A desktop picture behind the transparent window.
        QImage picture(shot.size, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&picture);
        QLinearGradient gradient(0, 0, shot.size.width(), shot.size.height());
        gradient.setColorAt(0, QColor(38, 84, 124));
        gradient.setColorAt(1, QColor(170, 110, 150));
        painter.fillRect(picture.rect(), gradient);
        painter.drawImage(0, 0, frame());
        painter.end();
        EXPECT_TRUE(picture.save(QString::fromStdString((artifacts / shot.name).string()), "PNG"));
    }
    view::setApplicationAppearanceSetting(view::AppearanceSetting::light);
}

}  // namespace
}  // namespace ovellin
