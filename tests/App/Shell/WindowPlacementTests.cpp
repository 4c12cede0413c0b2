// The windows the program places itself (the panel as a window without a
// tray, Settings) on a real X server with a window manager, as the screen
// changes size under them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QMargins>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QWidget>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "Ovellin/Settings/SettingsWindow.h"
#include "Ovellin/Tray/MenuBarExtra.h"
#include "Platform/View/Qt/ScreenWorkArea.h"
#include "tests/App/Settings/SettingsTestSupport.h"
#include "tests/support/X11Server.h"
#include "tests/support/XSession.h"

namespace ovellin {
namespace {

class PlacedWindowsTest : public testing::SettingsFixture {};

// The windows of the test below, in a child process on its X server: the
// panel as a window (the desktop has no tray) and Settings. It prints their
// ids and runs until its input ends.
TEST_F(PlacedWindowsTest, ShownForTheTestBelow) {
    if (!testing::XSession::inTestCase()) GTEST_SKIP() << "run by ShrunkScreenTest...";
    makeModel();
    model->startSampleData();
    MenuBarExtra::Options panelOptions;
    panelOptions.trayAvailable = [] { return false; };
    panelOptions.terminate = [] {};
    MenuBarExtra menuBar(*model, std::move(panelOptions));
    menuBar.start();
    SettingsWindow::Options settingsOptions;
    settingsOptions.telemetry = telemetry.get();
    settingsOptions.defaults = defaults.get();
    SettingsWindow settings(*model, std::move(settingsOptions));
    settings.show();
    QCoreApplication::processEvents();
    std::cout << "windows 0x" << std::hex << menuBar.panel()->winId() << " 0x" << settings.window().winId() << std::dec
              << std::endl;
    QEventLoop loop;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) loop.quit();
    });
    loop.exec();
}

// Xorg's dummy driver at 1920 × 1080 under each window manager, docks of 40 pixels at
// the bottom and 48 on the right that follow the screen as a desktop's
// panels do. The screen shrinks to 1440 × 900: each window the program
// placed ends inside the new work area; one the user moved where it still
// fits stays there (where the manager leaves it there).
class ShrunkScreenTest : public testing::X11Server, public ::testing::WithParamInterface<testing::WindowManager> {
protected:
    ShrunkScreenTest() : X11Server(GetParam()) {}
    void SetUp() override {
        session.setResizable({QSize(1920, 1080), QSize(1440, 900)});
        X11Server::SetUp();
    }
    // The docks along the bottom and the right of a screen of `size`.
    void docksFor(const QSize& size) {
        const int w = size.width(), h = size.height();
        view::X11Strut along;
        along.bottom = 40;
        along.bottomEndX = w - 1;
        view::X11Strut side;
        side.right = 48;
        side.rightEndY = h - 1;
        if (!bottomDock_) {
            bottomDock_ = dock(QRect(0, h - 40, w, 40), along);
            sideDock_ = dock(QRect(w - 48, 0, 48, h - 40), side);
            return;
        }
        placeDock(bottomDock_, QRect(0, h - 40, w, 40), along);
        placeDock(sideDock_, QRect(w - 48, 0, 48, h - 40), side);
    }
    // The frame the window manager put around `window`, on the root window.
    QRect frame(xcb_window_t window) {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> at(
            xcb_translate_coordinates_reply(connection,
                                            xcb_translate_coordinates(connection, window, screen->root, 0, 0), nullptr),
            &std::free);
        if (!geometry || !at) return {};
        const std::string id = QStringLiteral("0x%1").arg(window, 0, 16).toStdString();
        return QRect(at->dst_x, at->dst_y, geometry->width, geometry->height)
            .marginsAdded(session.frameExtents(id).value_or(QMargins()));
    }
    // Moves `window` as the user does, through the window manager.
    void move(xcb_window_t window, const QPoint& to) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("_NET_MOVERESIZE_WINDOW");
        // North-west gravity (x and y are the frame's top left), x and y
        // given; from a pager, as a user's move is.
        message.data.data32[0] = 1u | (1u << 8) | (1u << 9) | (2u << 12);
        message.data.data32[1] = static_cast<std::uint32_t>(to.x());
        message.data.data32[2] = static_cast<std::uint32_t>(to.y());
        xcb_send_event(connection, 0, screen->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection);
    }
    static std::string text(const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    }

private:
    xcb_window_t bottomDock_ = 0, sideDock_ = 0;
};

TEST_P(ShrunkScreenTest, TheProgramsWindowsEndInsideTheNewWorkArea) {
    if (QStandardPaths::findExecutable("xrandr").isEmpty()) GTEST_SKIP() << "xrandr is not installed";
    // Every window's move wakes the waits.
    const std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &rootEvents);
    docksFor(QSize(1920, 1080));
    const QRect wide(0, 0, 1872, 1040), narrow(0, 0, 1392, 860);
    QProcess child;
    const QStringList ids = QString::fromStdString(
                                session.showTestCase(child, "PlacedWindowsTest.ShownForTheTestBelow", "windows "))
                                .split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(ids.size(), 2) << "the child showed no windows";
    const xcb_window_t panel = ids[0].toUInt(nullptr, 16), settings = ids[1].toUInt(nullptr, 16);
    for (const xcb_window_t window : {panel, settings}) {
        EXPECT_TRUE(waitFor([&] { return mapped(window) && wide.contains(frame(window)); }))
            << "at start: " << text(frame(window));
    }
    // The panel where the user might have left it, low on the wide screen
    // (the bottom 40 pixels below the narrow work area's bottom); Settings
    // near the top left, where it fits either way.
    const QRect panelAt = frame(panel), settingsAt = frame(settings);
    move(panel, QPoint(900, wide.bottom() + 1 - panelAt.height()));
    const QPoint kept(20, 10);
    move(settings, kept);
    ASSERT_TRUE(waitFor([&] { return frame(settings).topLeft() == kept && frame(panel).y() > panelAt.y(); }))
        << "moved: the panel " << text(frame(panel)) << ", Settings " << text(frame(settings));
    ASSERT_TRUE(narrow.contains(QRect(kept, settingsAt.size()))) << "Settings is too tall for the test";

    ASSERT_TRUE(xrandr({"-s", "1440x900"}));
    docksFor(QSize(1440, 900));
    ASSERT_TRUE(waitFor([&] {
        const auto screens = view::x11Screens(connection);
        return screens && !screens->empty() && screens->front().available == narrow;
    }));
    const struct {
        const char* name;
        xcb_window_t window;
    } windows[] = {{"the panel without a tray", panel}, {"Settings", settings}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.name);
        EXPECT_TRUE(waitFor([&] { return narrow.contains(frame(w.window)); }))
            << text(frame(w.window)) << " outside " << text(narrow);
    }
    // mutter moves every window in proportion to the screen's new size itself.
    if (GetParam() != testing::WindowManager::mutter) {
        EXPECT_EQ(frame(settings).topLeft(), kept) << "the user's place, where the window still fits";
    }
    EXPECT_TRUE(testing::XSession::endTestCase(child));
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, ShrunkScreenTest,
                         ::testing::Values(testing::WindowManager::openbox, testing::WindowManager::xfwm4,
                                           testing::WindowManager::metacity, testing::WindowManager::mutter),
                         [](const ::testing::TestParamInfo<testing::WindowManager>& manager) {
                             return std::string(testing::windowManagerName(manager.param));
                         });

}  // namespace
}  // namespace ovellin
