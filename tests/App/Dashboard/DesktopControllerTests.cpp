// The dashboard's windows against fake screens and a fake window factory:
// when they are built, kept or closed, their layer, the log lines, and the
// inset rule; then the real window's flags on the offscreen platform, and
// where its windows end up on an X server with a window manager.
#include <gtest/gtest.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <tuple>

#include "Ovellin/Dashboard/DashboardWindow.h"
#include "Ovellin/Dashboard/DesktopController.h"
#include "Platform/View/Qt/ScreenWorkArea.h"
#include "Platform/View/Qt/X11DesktopStates.h"
#include "tests/App/Dashboard/DashboardTestSupport.h"
#include "tests/support/X11Server.h"
#include "tests/support/XSession.h"

namespace ovellin {
namespace {

using Layer = DesktopOptions::Layer;

struct FakeDesktopWindow : DesktopWindowHandle {
    DesktopScreen screen;
    std::shared_ptr<DesktopMargins> margins;
    std::vector<Layer> layers;  // every layer applied, in order
    int fronts = 0;
    int forwards = 0;  // brought forward for the keyboard
    bool onScreen = false;
    std::vector<std::string>* journal = nullptr;

    void applyLayer(Layer layer) override { layers.push_back(layer); }
    void orderFront() override {
        ++fronts;
        onScreen = true;
    }
    void bringForward() override { ++forwards; }
    void orderOut() override {
        onScreen = false;
        journal->push_back("out " + DesktopController::frameText(screen.frame));
    }
};

const DesktopScreen kLaptopScreen{QRect(0, 0, 1512, 982), QRect(0, 33, 1512, 949)};
const DesktopScreen kMonitorScreen{QRect(1512, 0, 2560, 1440), QRect(1512, 25, 2560, 1345)};

class DesktopControllerTest : public testing::DashboardFixture {
protected:
    std::vector<DesktopScreen> screens;
    std::vector<std::string> journal;  // log lines, windows made and ordered out
    std::vector<FakeDesktopWindow*> made;
    std::function<void()> screensChanged;

    DesktopController::Platform platform() {
        DesktopController::Platform p;
        p.screens = [this] { return screens; };
        p.makeWindow = [this](const DesktopScreen& screen, std::shared_ptr<DesktopMargins> margins) {
            auto window = std::make_unique<FakeDesktopWindow>();
            window->screen = screen;
            window->margins = std::move(margins);
            window->journal = &journal;
            made.push_back(window.get());
            journal.push_back("make " + DesktopController::frameText(screen.frame));
            return window;
        };
        p.observeScreens = [this](std::function<void()> changed) { screensChanged = std::move(changed); };
        p.log = [this](std::string_view line) { journal.emplace_back(line); };
        return p;
    }

    void options(bool enabled, bool allScreens, Layer layer = Layer::aboveIcons) {
        model->updateSettings([&](OvellinSettings& s) {
            s.desktop.enabled = enabled;
            s.desktop.allScreens = allScreens;
            s.desktop.layer = layer;
        });
    }

    static FakeDesktopWindow& fake(DesktopController& controller, std::size_t i) {
        return static_cast<FakeDesktopWindow&>(controller.window(i));
    }
};

TEST_F(DesktopControllerTest, ChoosesScreensAndLayerFromTheOptions) {
    struct Case {
        const char* name;
        bool enabled;
        bool allScreens;
        std::vector<DesktopScreen> screens;
        Layer layer;
        std::vector<std::string> journal;
    };
    const Case cases[] = {
        {"off", false, true, {kLaptopScreen, kMonitorScreen}, Layer::aboveIcons, {}},
        {"on, first screen only",
         true,
         false,
         {kLaptopScreen, kMonitorScreen},
         Layer::aboveIcons,
         {"rebuilding desktop windows: 1 screens, frames {{0, 0}, {1512, 982}}", "make {{0, 0}, {1512, 982}}"}},
        {"on, every screen, below the icons",
         true,
         true,
         {kLaptopScreen, kMonitorScreen},
         Layer::belowIcons,
         {"rebuilding desktop windows: 2 screens, frames {{0, 0}, {1512, 982}} {{1512, 0}, {2560, 1440}}",
          "make {{0, 0}, {1512, 982}}", "make {{1512, 0}, {2560, 1440}}"}},
        {"on, no screen at all", true, true, {}, Layer::aboveIcons, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        journal.clear();
        made.clear();
        screens = c.screens;
        options(c.enabled, c.allScreens, c.layer);
        DesktopController controller(*model, platform());
        EXPECT_EQ(controller.windowCount(), 0u) << "the controller makes no window before update()";
        controller.update();
        EXPECT_EQ(journal, c.journal);
        ASSERT_EQ(controller.windowCount(), made.size());
        EXPECT_EQ(controller.layoutFrames().size(), made.size());
        EXPECT_EQ(controller.margins().size(), made.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i]->screen, c.screens[i]);
            EXPECT_EQ(controller.layoutFrames()[i], c.screens[i].frame);
            EXPECT_EQ(made[i]->layers, std::vector<Layer>{c.layer});
            EXPECT_EQ(made[i]->fronts, 1);
        }
    }
}

TEST_F(DesktopControllerTest, RebuildsOnlyWhenTheScreensOrTheirCountChange) {
    makeModel();
    screens = {kLaptopScreen, kMonitorScreen};
    options(true, false);
    DesktopController controller(*model, platform());
    controller.update();
    ASSERT_EQ(made.size(), 1u);

    struct Step {
        const char* name;
        std::function<void()> change;
        bool rebuilds;
        std::size_t windows;
        std::vector<Layer> firstWindowLayers = {};  // checked while the first window stands
    };
    const Step steps[] = {
        {"an unrelated setting", [&] { model->updateSettings([](OvellinSettings& s) { s.maxRepos = 30; }); }, false, 1},
        {"only the layer",
         [&] { options(true, false, Layer::belowIcons); },
         false,
         1,
         {Layer::aboveIcons, Layer::aboveIcons, Layer::belowIcons}},
        {"every screen", [&] { options(true, true, Layer::belowIcons); }, true, 2},
        {"the same frames in another order",
         [&] {
             screens = {kMonitorScreen, kLaptopScreen};
         },
         true, 2},
        {"a resolution change", [&] { screens[0].frame.setWidth(1920); }, true, 2},
        {"a screen removed", [&] { screens.pop_back(); }, true, 1},
        {"nothing", [] {}, false, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        journal.clear();
        const std::size_t before = made.size();
        step.change();
        controller.update();
        EXPECT_EQ(made.size() > before, step.rebuilds);
        EXPECT_EQ(!journal.empty() && journal.front().starts_with("rebuilding desktop windows: "), step.rebuilds);
        EXPECT_EQ(controller.windowCount(), step.windows);
        // Either way every window carries the current layer.
        for (std::size_t i = 0; i < controller.windowCount(); ++i)
            EXPECT_EQ(fake(controller, i).layers.back(), model->settings().desktop.layer);
        if (!step.firstWindowLayers.empty()) {
            EXPECT_EQ(fake(controller, 0).layers, step.firstWindowLayers);
        }
    }
}

TEST_F(DesktopControllerTest, TurningTheDashboardOffOrdersEveryWindowOut) {
    makeModel();
    screens = {kLaptopScreen, kMonitorScreen};
    options(true, true);
    DesktopController controller(*model, platform());
    controller.update();
    ASSERT_EQ(made.size(), 2u);
    options(false, true);
    journal.clear();
    controller.update();
    EXPECT_EQ(journal, (std::vector<std::string>{"out {{0, 0}, {1512, 982}}", "out {{1512, 0}, {2560, 1440}}"}));
    EXPECT_EQ(controller.windowCount(), 0u);
    EXPECT_TRUE(controller.layoutFrames().empty());
    EXPECT_TRUE(controller.margins().empty());
    journal.clear();
    controller.update();
    EXPECT_TRUE(journal.empty());
}

TEST_F(DesktopControllerTest, TheKeyboardBringsThePrimaryScreensWindowForward) {
    makeModel();
    screens = {kLaptopScreen, kMonitorScreen};
    options(false, true);
    DesktopController controller(*model, platform());
    controller.update();
    EXPECT_FALSE(controller.bringForward()) << "no dashboard, nothing to bring forward";
    options(true, true);
    controller.update();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(controller.bringForward());
    EXPECT_EQ(made[0]->forwards, 1);
    EXPECT_EQ(made[1]->forwards, 0) << "every window shows the same cards: one is enough";
}

TEST_F(DesktopControllerTest, ScreenChangesUpdateThroughTheObserver) {
    makeModel();
    screens = {kLaptopScreen};
    options(true, true);
    {
        DesktopController controller(*model, platform());
        ASSERT_TRUE(screensChanged);
        screens.push_back(kMonitorScreen);
        screensChanged();
        EXPECT_EQ(controller.windowCount(), 2u);
    }
    // The controller is gone: a late notification does nothing.
    screensChanged();
}

// The window's frame follows every change of the panels, however small: a
// dock that grows by a pixel would otherwise cover the window's edge.
TEST_F(DesktopControllerTest, InsetsFollowEveryChangeOfAnEdge) {
    struct Case {
        const char* name;
        int dockGrowth;
        const char* logged;  // the new bottom inset as logged; nothing: no change
    };
    const Case cases[] = {
        {"unchanged", 0, nullptr},       {"1 point", 1, "71.000000"},    {"10 points", 10, "80.000000"},
        {"exactly 16", 16, "86.000000"}, {"17 points", 17, "87.000000"}, {"shrunk by 6", -6, "64.000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeModel();
        journal.clear();
        made.clear();
        screens = {kLaptopScreen, kMonitorScreen};
        options(true, true);
        DesktopController controller(*model, platform());
        controller.update();
        ASSERT_EQ(controller.margins().size(), 2u);
        EXPECT_EQ(controller.margins()[0]->insets.get(), (view::EdgeInsets{33, 0, 0, 0}));
        EXPECT_EQ(controller.margins()[1]->insets.get(), (view::EdgeInsets{25, 0, 70, 0}));
        int notified = 0;
        Subscription heard = controller.margins()[1]->insets.subscribe([&](const view::EdgeInsets&) { ++notified; });

        journal.clear();
        screens[1].available.setHeight(screens[1].available.height() - c.dockGrowth);
        controller.update();
        EXPECT_EQ(made.size(), 2u) << "no rebuild";
        const double bottom = 70 + c.dockGrowth;
        EXPECT_EQ(controller.margins()[1]->insets.get().bottom, bottom);
        EXPECT_EQ(notified, c.logged ? 1 : 0);
        EXPECT_EQ(controller.margins()[0]->insets.get(), (view::EdgeInsets{33, 0, 0, 0}));
        EXPECT_EQ(journal, c.logged
                               ? std::vector<std::string>{"desktop margins changed to bottom " + std::string(c.logged) +
                                                          " leading 0.000000 trailing 0.000000"}
                               : std::vector<std::string>{});
    }
}

TEST(DesktopScreenInsets, MeasureEachEdgeOfTheFreeArea) {
    const DesktopScreen left{QRect(0, 0, 1920, 1080), QRect(64, 0, 1856, 1048)};
    EXPECT_EQ(DesktopController::screenInsets(left), (view::EdgeInsets{0, 64, 32, 0}));
    const DesktopScreen second{QRect(1920, -200, 1280, 1024), QRect(1920, -170, 1230, 994)};
    EXPECT_EQ(DesktopController::screenInsets(second), (view::EdgeInsets{30, 0, 0, 50}));
}

class DashboardWindowFlagsTest : public testing::DashboardFixture {};

TEST_F(DashboardWindowFlagsTest, TheRealWindowStaysOnTheDesktopAndSwitchesInputWithItsLayer) {
    makeModel();
    model->updateSettings([](OvellinSettings& s) { s.desktop.enabled = true; });
    DesktopController controller(*model, DesktopController::qtPlatform(*model, telemetry.get(), nullptr));
    controller.update();
    ASSERT_EQ(controller.windowCount(), 1u);
    DashboardWindow& window = static_cast<DashboardWindowHandle&>(controller.window(0)).window();
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Without panels the screen less its last row of pixels: a frameless
    // window the size of its monitor is a full-screen one to window managers.
    EXPECT_EQ(window.geometry(), screen->geometry().adjusted(0, 0, 0, -1));
    EXPECT_TRUE(window.isVisible());
    for (Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::Tool, Qt::WindowStaysOnBottomHint})
        EXPECT_TRUE(window.windowFlags().testFlag(flag)) << flag;
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_FALSE(window.isTransparentForInput());

    struct Case {
        Layer layer;
        bool transparent;
    };
    for (const Case& c :
         {Case{Layer::belowIcons, true}, Case{Layer::aboveIcons, false}, Case{Layer::belowIcons, true}}) {
        model->updateSettings([&](OvellinSettings& s) { s.desktop.layer = c.layer; });
        controller.update();
        ASSERT_EQ(controller.windowCount(), 1u);
        EXPECT_EQ(&static_cast<DashboardWindowHandle&>(controller.window(0)).window(), &window) << "kept";
        EXPECT_EQ(window.isTransparentForInput(), c.transparent);
        EXPECT_TRUE(window.isVisible()) << "a flag change leaves the window on screen";
        EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnBottomHint));
    }
    // The window-manager states are X11's; the offscreen platform has none.
    EXPECT_FALSE(view::applyX11DesktopStates(window));
}

// The real window stands in the part of its screen the panels leave free,
// where the window manager has no reason to move it, and follows that part
// as the panels change; the dashboard inside then needs no margins.
TEST_F(DashboardWindowFlagsTest, TheRealWindowCoversWhatThePanelsLeaveFreeAndFollowsThem) {
    makeModel();
    DesktopController::Platform platform = DesktopController::qtPlatform(*model, telemetry.get(), nullptr);
    const QRect frame(720, 0, 720, 900);
    const DesktopScreen screen{frame, QRect(720, 28, 720, 832)};
    auto margins = std::make_shared<DesktopMargins>(DesktopController::screenInsets(screen));
    std::unique_ptr<DesktopWindowHandle> handle = platform.makeWindow(screen, margins);
    DashboardWindow& window = static_cast<DashboardWindowHandle&>(*handle).window();
    EXPECT_EQ(window.geometry(), QRect(720, 28, 720, 832));
    const struct {
        const char* name;
        view::EdgeInsets insets;
        QRect expected;
    } cases[] = {
        {"a dock added on the left", {28, 48, 40, 0}, QRect(768, 28, 672, 832)},
        {"every panel gone: the monitor less its last row", {}, QRect(720, 0, 720, 899)},
        {"panels that leave nothing: the monitor less its last row", {500, 0, 500, 0}, QRect(720, 0, 720, 899)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        margins->insets.set(c.insets);
        EXPECT_EQ(window.geometry(), c.expected);
    }
    handle.reset();
    margins->insets.set({28, 0, 40, 0});  // nothing left to follow
}

// The dashboards of the test below, one on each monitor of its X server,
// in a child process; the event loop runs until the input ends.
TEST_F(DashboardWindowFlagsTest, ShownOnEachMonitorForTheTestBelow) {
    if (!testing::XSession::inTestCase()) GTEST_SKIP() << "run by DesktopFramesTest...";
    makeModel();
    model->updateSettings([](OvellinSettings& s) {
        s.desktop.enabled = true;
        s.desktop.allScreens = true;
    });
    DesktopController controller(*model, DesktopController::qtPlatform(*model, telemetry.get(), nullptr));
    controller.update();
    std::cout << "windows";
    for (std::size_t i = 0; i < controller.windowCount(); ++i)
        std::cout << " 0x" << std::hex << static_cast<DashboardWindowHandle&>(controller.window(i)).window().winId();
    std::cout << std::dec << std::endl;
    // A line "shown again": each window is brought forward and sent back,
    // as Show Dashboard and Escape do, and so mapped twice more.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QEventLoop loop;
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            loop.quit();
            return;
        }
        for (std::size_t i = 0; i < controller.windowCount(); ++i) {
            DashboardWindow& window = static_cast<DashboardWindowHandle&>(controller.window(i)).window();
            window.bringForward();
            QCoreApplication::processEvents();
            window.sendBack();
        }
        QCoreApplication::processEvents();
        std::cout << "done" << std::endl;
    });
    loop.exec();
}

// Two monitors of 720 × 900, docks only over the second (28 pixels at the
// top, 40 at the bottom): each monitor's dashboard ends up on the frame it
// asked for, whatever the window manager made of it as it mapped it
// (openbox moves a frameless window asked for at exactly 0,0 clear of a
// top strut anywhere on the screen).
class DesktopFramesTest : public testing::X11Server {
protected:
    explicit DesktopFramesTest(testing::WindowManager manager = testing::WindowManager::openbox) : X11Server(manager) {}
    void SetUp() override {
        session.setScreenSize(screenSize);
        X11Server::SetUp();
    }
    QSize screenSize{1440, 900};
    // Where `window` stands on the root window.
    QRect placed(xcb_window_t window) {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
            xcb_translate_coordinates_reply(connection,
                                            xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr),
            &std::free);
        if (!geometry || !at) return {};
        return QRect(at->dst_x, at->dst_y, geometry->width, geometry->height);
    }
};

TEST_F(DesktopFramesTest, EachDashboardEndsUpOnTheFrameItAskedFor) {
    if (QStandardPaths::findExecutable("xrandr").isEmpty()) GTEST_SKIP() << "xrandr is not installed";
    ASSERT_TRUE(xrandr({"--setmonitor", "L", "720/190x900/238+0+0", "none"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "R", "720/190x900/238+720+0", "none"}));
    dock(QRect(720, 0, 720, 28), 28, 0);
    dock(QRect(720, 860, 720, 40), 0, 40);

    QProcess child;
    const QStringList ids = QString::fromStdString(
                                session.showTestCase(
                                    child, "DashboardWindowFlagsTest.ShownOnEachMonitorForTheTestBelow", "windows "))
                                .split(' ', Qt::SkipEmptyParts);
    // One for each monitor, and one for the monitor of Xvfb's output, which
    // spans both.
    ASSERT_GE(ids.size(), 2) << "the child showed no windows";
    std::vector<xcb_window_t> windows;
    for (const QString& id : ids) windows.push_back(static_cast<xcb_window_t>(id.toUInt(nullptr, 16)));
    // The first monitor whole but its last row; the second less its docks.
    const std::vector<QRect> frames{QRect(0, 0, 720, 899), QRect(720, 28, 720, 832)};
    const auto where = [&] {
        std::vector<QRect> now;
        for (xcb_window_t w : windows) now.push_back(placed(w));
        return now;
    };
    const auto onEveryFrame = [&] {
        const std::vector<QRect> now = where();
        return std::all_of(frames.begin(), frames.end(),
                           [&](const QRect& f) { return std::find(now.begin(), now.end(), f) != now.end(); });
    };
    const auto text = [](const std::vector<QRect>& rects) {
        std::string out;
        for (const QRect& r : rects) out += " " + DesktopController::frameText(r);
        return out;
    };
    EXPECT_TRUE(waitFor(onEveryFrame)) << "at" << text(where()) << ", asked" << text(frames);
    EXPECT_TRUE(testing::XSession::endTestCase(child));
}

// One wide monitor, a dock over the top of its right half only: openbox
// moves the dashboard asked for at 0,0 below the dock each time it maps it,
// and Show Dashboard and Escape map it twice each time. The frame is kept
// however often.
class DesktopFramesRemappedTest : public DesktopFramesTest {
protected:
    DesktopFramesRemappedTest() { screenSize = QSize(2560, 800); }
};

TEST_F(DesktopFramesRemappedTest, TheFrameIsKeptEveryTimeTheWindowIsShownAgain) {
    if (QStandardPaths::findExecutable("xrandr").isEmpty()) GTEST_SKIP() << "xrandr is not installed";
    ASSERT_TRUE(xrandr({"--setmonitor", "L", "1280/338x800/211+0+0", "none"}));
    ASSERT_TRUE(xrandr({"--setmonitor", "R", "1280/338x800/211+1280+0", "none"}));
    dock(QRect(1280, 0, 1280, 30), 30, 0);
    QProcess child;
    const QStringList ids = QString::fromStdString(
                                session.showTestCase(
                                    child, "DashboardWindowFlagsTest.ShownOnEachMonitorForTheTestBelow", "windows "))
                                .split(' ', Qt::SkipEmptyParts);
    ASSERT_FALSE(ids.empty()) << "the child showed no window";
    // The left monitor's window, asked for at 0,0.
    const auto window = static_cast<xcb_window_t>(ids[0].toUInt(nullptr, 16));
    const QRect frame(0, 0, 1280, 799);
    EXPECT_TRUE(waitFor([&] { return placed(window) == frame; })) << DesktopController::frameText(placed(window));
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("Show Dashboard and Escape, round " + std::to_string(round));
        child.write("shown again\n");
        child.waitForBytesWritten(30000);
        QString output;
        while (!output.contains("done\n") && child.waitForReadyRead(60000))
            output += QString::fromUtf8(child.readAll());
        ASSERT_TRUE(output.contains("done\n"));
        EXPECT_TRUE(waitFor([&] { return placed(window) == frame; })) << DesktopController::frameText(placed(window));
    }
    EXPECT_TRUE(testing::XSession::endTestCase(child));
}

// Monitors set and deleted in quick succession (xrandr --setmonitor and
// --delmonitor, which reach a client as a change of the root window's
// configuration only): a third monitor, one narrowed and widened again,
// one removed and set again. After each change, and after the whole list
// run without a pause, the program's dashboards stand one on each monitor
// the server has, on its work area, as the server says; the windows are
// read from the server, not from the program.
class MonitorBursts : public DesktopFramesTest, public ::testing::WithParamInterface<testing::WindowManager> {
protected:
    MonitorBursts() : DesktopFramesTest(GetParam()) {}

    // The frames of the mapped windows of process `pid` the manager manages.
    std::vector<QRect> shownBy(qint64 pid) {
        std::vector<QRect> frames;
        for (const xcb_window_t client : atoms(screen->root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
            const std::vector<xcb_atom_t> owner = atoms(client, "_NET_WM_PID", XCB_ATOM_CARDINAL);
            if (owner.empty() || owner.front() != pid || !mapped(client)) continue;
            frames.push_back(placed(client));
        }
        return sorted(std::move(frames));
    }
    // A dashboard's frame for each monitor of the server now.
    std::vector<QRect> expected() {
        std::vector<QRect> frames;
        for (const view::ScreenArea& monitor : view::x11Screens(connection).value_or(std::vector<view::ScreenArea>{}))
            frames.push_back(DashboardWindow::windowGeometry(monitor.frame, DesktopController::screenInsets(
                                                                                {monitor.frame, monitor.available})));
        return sorted(std::move(frames));
    }
    // Until the windows of `pid` match the monitors, looked at every 20 ms
    // as well as on the server's events.
    bool matchesSoon(qint64 pid) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            if (waitFor([&] { return shownBy(pid) == expected(); }, std::chrono::milliseconds(20))) return true;
        }
        return shownBy(pid) == expected();
    }
    // Runs xrandr on the server: nothing, or what went wrong.
    std::string xrandrFails(const QStringList& arguments) {
        QProcess run;
        run.start("xrandr", QStringList{"-display", display} + arguments);
        if (run.waitForFinished(30000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0) return {};
        return "xrandr " + arguments.join(' ').toStdString() + ": " + run.readAllStandardError().toStdString();
    }
    static std::vector<QRect> sorted(std::vector<QRect> frames) {
        std::sort(frames.begin(), frames.end(), [](const QRect& a, const QRect& b) {
            return std::tuple(a.x(), a.y(), a.width(), a.height()) < std::tuple(b.x(), b.y(), b.width(), b.height());
        });
        return frames;
    }
    static std::string text(const std::vector<QRect>& frames) {
        std::string out;
        for (const QRect& r : frames) out += " " + DesktopController::frameText(r);
        return out;
    }
};

TEST_P(MonitorBursts, EachMonitorHasItsDashboardAfterEveryChange) {
    if (QStandardPaths::findExecutable("xrandr").isEmpty()) GTEST_SKIP() << "xrandr is not installed";
    // Every change of the root window's configuration wakes the waits.
    const std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &rootEvents);
    dock(QRect(0, 0, 1440, 28), 28, 0);
    dock(QRect(720, 860, 720, 40), 0, 40);
    // A monitor changes as it is deleted and set anew: the server refuses a
    // second monitor of the same name.
    const QStringList left{"--setmonitor", "L", "720/190x900/238+0+0", "none"};
    const QStringList right{"--setmonitor", "R", "720/190x900/238+720+0", "none"};
    const QStringList narrowRight{"--setmonitor", "R", "240/63x900/238+720+0", "none"};
    const QStringList third{"--setmonitor", "T", "480/127x900/238+960+0", "none"};
    const QStringList noLeft{"--delmonitor", "L"}, noRight{"--delmonitor", "R"}, noThird{"--delmonitor", "T"};
    ASSERT_EQ(xrandrFails(left), "");
    ASSERT_EQ(xrandrFails(right), "");
    QProcess child;
    ASSERT_FALSE(
        session.showTestCase(child, "DashboardWindowFlagsTest.ShownOnEachMonitorForTheTestBelow", "windows ").empty())
        << "the child showed no windows";
    const qint64 pid = child.processId();
    ASSERT_TRUE(matchesSoon(pid)) << "at start: shown" << text(shownBy(pid)) << ", monitors" << text(expected());

    const struct {
        const char* name;
        std::vector<QStringList> runs;
    } steps[] = {
        {"the second removed", {noRight}},
        {"the second back", {right}},
        {"the second narrowed", {noRight, narrowRight}},
        {"a third beside it", {third}},
        {"the third removed", {noThird}},
        {"the second restored", {noRight, right}},
        {"the second removed once more", {noRight}},
        {"the second back again", {right}},
        {"the first removed", {noLeft}},
        {"the first back", {left}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        for (const QStringList& run : step.runs) ASSERT_EQ(xrandrFails(run), "");
        EXPECT_TRUE(matchesSoon(pid)) << "shown" << text(shownBy(pid)) << ", monitors" << text(expected());
    }
    // The whole list again without a pause: only the end counts.
    for (const auto& step : steps)
        for (const QStringList& run : step.runs) ASSERT_EQ(xrandrFails(run), "") << step.name;
    EXPECT_TRUE(matchesSoon(pid)) << "after a burst: shown" << text(shownBy(pid)) << ", monitors" << text(expected());
    EXPECT_TRUE(testing::XSession::endTestCase(child));
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, MonitorBursts,
                         ::testing::Values(testing::WindowManager::openbox, testing::WindowManager::xfwm4,
                                           testing::WindowManager::metacity, testing::WindowManager::mutter),
                         [](const ::testing::TestParamInfo<testing::WindowManager>& manager) {
                             return std::string(testing::windowManagerName(manager.param));
                         });
}  // namespace
}  // namespace ovellin
