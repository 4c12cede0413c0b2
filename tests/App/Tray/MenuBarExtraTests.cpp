// The status item on Qt's offscreen platform: where the panel opens, the
// tray icon and tooltip that follow the label, the panel built anew at each
// opening and sized to its content, the panel as an ordinary window where
// the desktop has no tray, and renders of the panel and the icons (light
// and dark) written to the build tree for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QMenu>
#include <QTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>
#include <filesystem>

#include "Ovellin/Shell/AppDelegate.h"
#include "Ovellin/Tray/MenuBarExtra.h"
#include "Ovellin/Tray/MenuBarView.h"
#include "Ovellin/Tray/StatusNotifierItem.h"
#include "Platform/View/Node/Node.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/Style/StyleTable.h"
#include "tests/App/Tray/TrayTestSupport.h"
#include "tests/System/PrivateBus.h"

namespace ovellin {
namespace {

using testing::itemsOf;
using testing::snapshotWith;

// Found from the running binary through Linux's /proc, so the working directory does not matter: a
// binary at build/bin/tests writes to build/artifacts/tray. An existing directory is accepted, and
// a failure to create one throws.
std::filesystem::path artifactDirectory() {
    const auto dir = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "artifacts" / "tray";
    std::filesystem::create_directories(dir);
    return dir;
}

// Runs what the event loop has queued, panels closed with deleteLater() included.
void settle() {
    // processEvents() does not deliver a deleteLater() posted outside a running event loop, so
    // DeferredDelete events are sent by hand. The rounds repeat because a handler or a destructor
    // may queue further events.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Pins the placement arithmetic without opening a window. The other tests compare a real panel's
// position with panelPosition(), so they rely on these literal points for its correctness.
TEST(PanelPosition, UnderOrAboveTheIconInsideTheScreenOrTopRightWithoutOne) {
    const QSize panel(400, 300);
    // The expected points keep 8 pixels from the area's edges and 4 from the icon. Centred under
    // an icon at x 900, the panel starts at 900 + 12 - 200 = 712; near the right edge it is held
    // at 1920 - 8 - 400 = 1512. Above an icon whose top is 1056 it starts at 1056 - 4 - 300 = 752.
    // Where the panel does not fit, the left and top margins win, giving (8, 8).
    const struct {
        const char* name;
        // An empty rectangle stands for a tray that gives no icon geometry.
        QRect icon;
        // The screen less its bars, in desktop coordinates, so a second screen's area starts at x
        // 1920 rather than 0.
        QRect area;
        QPoint expected;
    } cases[] = {
        {"no geometry: the top right of the screen", QRect(), QRect(0, 24, 1920, 1056), QPoint(1512, 32)},
        {"an icon in a top bar, near the right edge", QRect(1800, 0, 24, 24), QRect(0, 24, 1920, 1056),
         QPoint(1512, 32)},
        {"an icon in the middle of a top bar", QRect(900, 0, 24, 24), QRect(0, 30, 1920, 1050), QPoint(712, 38)},
        {"an icon at the left of a top bar", QRect(0, 0, 24, 24), QRect(0, 24, 1920, 1056), QPoint(8, 32)},
        {"an icon in a bottom panel: above it", QRect(900, 1040, 24, 24), QRect(0, 0, 1920, 1040), QPoint(712, 732)},
        {"an icon in a bottom panel that hides the screen's bottom edge", QRect(900, 1056, 24, 24),
         QRect(0, 0, 1920, 1080), QPoint(712, 752)},
        {"a second screen to the right", QRect(2500, 0, 22, 22), QRect(1920, 24, 1280, 1000), QPoint(2311, 32)},
        {"an icon at the right of a second screen", QRect(3170, 0, 22, 22), QRect(1920, 24, 1280, 1000),
         QPoint(2792, 32)},
        {"no geometry on a screen too small", QRect(), QRect(0, 0, 300, 200), QPoint(8, 8)},
    };
    for (const auto& c : cases) EXPECT_EQ(MenuBarExtra::panelPosition(c.icon, panel, c.area), c.expected) << c.name;
}

class MenuBarExtraTest : public testing::TrayFixture {
protected:
    // Refers to the fixture's model and telemetry, so it has to go before they do. Tests reset it
    // early when it also depends on their own locals.
    std::unique_ptr<MenuBarExtra> extra;

    // The appearance and the quit-on-last-window flag belong to the whole process and would leak
    // into later tests. The extra goes first, so that settle() can deliver the deletions it leaves
    // behind while the fixture still stands.
    ~MenuBarExtraTest() override {
        extra.reset();
        view::setApplicationAppearanceSetting(view::AppearanceSetting::system);
        QGuiApplication::setQuitOnLastWindowClosed(true);
        settle();
    }

    // Needs a model already made by makeModel() or watching(), since it dereferences the fixture's
    // pointer. The tray's presence is passed in because the offscreen platform has none, and
    // terminate is recorded in calls so that quitting does not end the test run.
    MenuBarExtra& start(bool trayAvailable, std::function<QRect(const QPoint&)> workArea = {},
                        std::optional<QDBusConnection> statusNotifierBus = std::nullopt, QMenu* contextMenu = nullptr) {
        MenuBarExtra::Options options;
        options.workArea = std::move(workArea);
        options.statusNotifierBus = std::move(statusNotifierBus);
        options.contextMenu = contextMenu;
        options.trayAvailable = [trayAvailable] { return trayAvailable; };
        options.telemetry = telemetry.get();
        options.terminate = [this] { calls.push_back("terminate"); };
        // The assignment constructs the new extra before destroying the old one, so a test that
        // starts twice resets extra in between to keep two from living at once.
        extra = std::make_unique<MenuBarExtra>(*model, std::move(options));
        extra->start();
        settle();
        return *extra;
    }

    // Sets up a model with an organization and a token but no snapshots, the quiet state from
    // which tests add items or access problems.
    AppModel& watching() {
        AppModel& m = makeModel();
        m.updateSettings([](OvellinSettings& s) { s.org = "acme"; });
        AppModelTestAccess::set(m.token, std::string("tok"));
        return m;
    }

    // Clicks the drawn view whose symbol is `image` in the open panel.
    void tapImage(const std::string& image) {
        // A failed assertion here returns from this helper alone; the calling test carries on.
        view::ViewHost* host = extra->panelContent();
        ASSERT_TRUE(host);
        // Node frames come from the last layout, so the tree is laid out at the widget's present
        // size before a click point is taken from them. The click goes straight to the tree, not
        // through Qt's mouse events.
        host->tree().layout({double(host->width()), double(host->height())});
        const view::Node* node = host->tree().root()->findImage(image);
        ASSERT_TRUE(node);
        ASSERT_TRUE(host->tree().click({node->frame.midX(), node->frame.midY()}));
    }
};

// Runs the event loop until `done` holds, for a minute at most.
bool waitFor(const std::function<bool()>& done) {
    // The condition is tested before exec(), so one that already holds returns at once. Otherwise
    // it is polled every 5 ms, and the last call tells success from the timeout, as both leave the
    // loop the same way.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    poll.start(5);
    if (!done()) loop.exec();
    return done();
}

// The tray host's side of the StatusNotifier protocol: the watcher items
// register with.
class FakeStatusNotifierWatcher : public QDBusVirtualObject {
public:
    // The service names given at registration, in order of arrival.
    std::vector<QString> items;

    QString introspect(const QString&) const override { return {}; }
    // Returning false tells Qt the message was not handled, and the caller then gets an error.
    // Registration needs an explicit reply, because a virtual object sends none by itself.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("RegisterStatusNotifierItem")) return false;
        items.push_back(message.arguments().value(0).toString());
        connection.send(message.createReply());
        return true;
    }
};

TEST_F(MenuBarExtraTest, OnAStatusNotifierTrayThePanelOpensWhereTheHostWasClicked) {
    // A session bus of the test's own, with a tray host on it.
    const testing::PrivateBus bus;
    const QString address = QString::fromStdString(bus.address());
    // The two sides use separately named connections, so their messages really cross the bus.
    // Asking connectToBus() for the same name twice would give back the same connection.
    QDBusConnection itemBus = QDBusConnection::connectToBus(address, QStringLiteral("status-notifier-item"));
    QDBusConnection hostBus = QDBusConnection::connectToBus(address, QStringLiteral("status-notifier-host"));
    FakeStatusNotifierWatcher watcher;
    // The object is in place before the service name is taken, so a client that reacts to the name
    // finds something to answer it.
    ASSERT_TRUE(hostBus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher));
    ASSERT_TRUE(hostBus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));

    // A wide screen with a bottom panel and, to its right, a 1024x600 one with a top bar.
    const QRect wide(0, 0, 1920, 1040), small(1920, 24, 1024, 576);
    // Chooses the screen by the clicked point, with x 1920 as the border between the two.
    const auto workArea = [&](const QPoint& at) { return at.x() >= 1920 ? small : wide; };
    AppModel& m = watching();
    m.startSampleData();
    QMenu menu;
    menu.addAction(QStringLiteral("Settings…"));
    MenuBarExtra& e = start(true, workArea, itemBus, &menu);
    ASSERT_TRUE(e.statusNotifierItem());
    EXPECT_FALSE(e.trayIcon());
    // Read before the wait so that it can be compared with the name the watcher receives, and it
    // is the destination of the calls below.
    const QString item = e.statusNotifierItem()->serviceName();
    ASSERT_TRUE(waitFor([&] { return !watcher.items.empty(); })) << "the item never registered";
    EXPECT_EQ(watcher.items.front(), item);

    // Calls the item as the tray host would. The item answers on this same thread, so a blocking
    // call would wait for a reply that the thread could not produce; the call is asynchronous and
    // waitFor() keeps the event loop turning. If it times out, the reply is not a ReplyMessage and
    // the type checks fail.
    const auto call = [&](const char* member, QVariantList args, const char* interface = nullptr) {
        QDBusMessage message = QDBusMessage::createMethodCall(
            item, QStringLiteral("/StatusNotifierItem"),
            QString::fromLatin1(interface ? interface : "org.kde.StatusNotifierItem"), QString::fromLatin1(member));
        message.setArguments(args);
        QDBusPendingCall pending = hostBus.asyncCall(message);
        waitFor([&] { return pending.isFinished(); });
        return pending.reply();
    };
    // The host reads the icon and the tooltip.
    const QDBusMessage properties = call("GetAll", {QStringLiteral("org.kde.StatusNotifierItem")},
                                         "org.freedesktop.DBus.Properties");
    ASSERT_EQ(properties.type(), QDBusMessage::ReplyMessage) << properties.errorMessage().toStdString();
    // The property map arrives still marshalled as a D-Bus argument and has to be cast before its
    // keys can be looked up.
    const QVariantMap all = qdbus_cast<QVariantMap>(properties.arguments().value(0));
    EXPECT_EQ(all.value(QStringLiteral("Id")).toString(), QStringLiteral("ovellin"));
    EXPECT_EQ(all.value(QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_TRUE(all.contains(QStringLiteral("IconPixmap")));
    EXPECT_TRUE(all.contains(QStringLiteral("ToolTip")));

    const struct {
        const char* name;
        QPoint click;
        QRect area;
        // What the click should count as in panelPosition(): a one-pixel icon at the point, or no
        // icon when the host sends (0, 0).
        QRect anchor;
    } cases[] = {
        {"a click in the small screen's top bar: under it, inside that screen", QPoint(2900, 10), small,
         QRect(2900, 10, 1, 1)},
        {"a click in the wide screen's bottom panel: above it", QPoint(900, 1060), wide, QRect(900, 1060, 1, 1)},
        {"no point from the host: the top right of the primary screen", QPoint(0, 0), wide, QRect()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(call("Activate", {c.click.x(), c.click.y()}).type(), QDBusMessage::ReplyMessage);
        ASSERT_TRUE(waitFor([&] { return e.panel() && e.panel()->isVisible(); })) << "no panel";
        QWidget* panel = e.panel();
        // For the click at (2900, 10), centring a panel 400 wide would put it at x 2700, but the
        // small screen ends at 2944, so it is held at 2944 - 8 - 400 = 2536, with its top at 24 +
        // 8 = 32.
        EXPECT_EQ(panel->pos(), MenuBarExtra::panelPosition(c.anchor, panel->size(), c.area));
        EXPECT_TRUE(c.area.contains(panel->geometry()));
        // The 16 is the 8-pixel margin at the top and at the bottom together.
        EXPECT_LE(panel->height(), c.area.height() - 16);
        // The panel must be gone before the next click, or the next wait would be satisfied by the
        // old one.
        e.closePanel();
        settle();
    }

    // A right click opens the icon's menu.
    ASSERT_EQ(call("ContextMenu", {2900, 10}).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(waitFor([&] { return menu.isVisible(); }));
    menu.hide();
    // The extra belongs to the fixture and would otherwise outlive the menu and the bus connection
    // declared in this test.
    extra.reset();
}

TEST_F(MenuBarExtraTest, TheIconAndTooltipFollowTheLabel) {
    AppModel& m = watching();
    MenuBarExtra& e = start(true);
    ASSERT_TRUE(e.usesTray());
    QSystemTrayIcon& tray = *e.trayIcon();
    EXPECT_TRUE(tray.isVisible());
    EXPECT_FALSE(tray.icon().isNull());
    EXPECT_EQ(tray.toolTip().toStdString(), "Ovellin");
    EXPECT_FALSE(e.panel()) << "the panel waits for a click";
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed()) << "closing a window leaves the tray icon";

    // A newly made icon has a new cache key, so a changed key shows that the icon was replaced,
    // though not what it now looks like.
    const qint64 quiet = tray.icon().cacheKey();
    AppModelTestAccess::set(
        m.snapshots, SnapshotMap{{WatcherKind::myActions,
                                  snapshotWith(WatcherKind::myActions, itemsOf("m", 3, Severity::warning), now())}});
    // Checked without settle(), so the tooltip has to follow a model change synchronously.
    EXPECT_EQ(tray.toolTip().toStdString(), "Ovellin · 3");
    EXPECT_NE(tray.icon().cacheKey(), quiet);

    // A snooze from elsewhere lowers the number at once.
    AppModelTestAccess::set(m.snoozed, {"m-0"});
    // The snapshot still holds three items; the snoozed one is left out of the count, giving 3 - 1
    // = 2.
    EXPECT_EQ(tray.toolTip().toStdString(), "Ovellin · 2");

    AppModelTestAccess::set(m.access, testing::accessOf("acme", OrgAccess::State::ssoRequired, now()));
    // A blocked organization takes precedence over the count: two unsnoozed items remain, yet the
    // tooltip loses its number.
    EXPECT_EQ(e.label().mark, MenuBarLabel::Content::Mark::blocked);
    EXPECT_EQ(tray.toolTip().toStdString(), "Ovellin");
}

TEST_F(MenuBarExtraTest, AClickOpensAPanelBuiltAnewAtTheTopRightWithoutIconGeometry) {
    watching();
    MenuBarExtra& e = start(true);
    // The position checked below is the fallback for an icon without geometry, so this premise is
    // asserted first.
    ASSERT_TRUE(e.trayIcon()->geometry().isEmpty()) << "the offscreen platform has no tray to place the icon";

    e.togglePanel();
    settle();
    QWidget* panel = e.panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(panel->width(), 400);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The height depends on the content, so the expected point is worked out from the panel's
    // actual size.
    EXPECT_EQ(panel->pos(), MenuBarExtra::panelPosition(QRect(), panel->size(), area));
    // The count comes from telemetry, written when the panel's content appears, and the reopening
    // below must raise it to 2.
    EXPECT_EQ(dailyCounts()["menu_opens"], 1);

    e.togglePanel();
    settle();
    EXPECT_FALSE(e.panel());

    e.openPanel();
    settle();
    ASSERT_TRUE(e.panel());
    EXPECT_EQ(dailyCounts()["menu_opens"], 2) << "each opening runs the appear action again";

    // The settings button closes the panel, then opens the settings.
    tapImage("gearshape");
    settle();
    EXPECT_FALSE(e.panel());
    EXPECT_EQ(calls, std::vector<std::string>{"showSettings"});
}

// Escape closes the panel wherever the focus is inside it; without a tray
// the panel window is the application, so Escape puts it in the task bar
// rather than quitting, and opening the panel brings it back.
TEST_F(MenuBarExtraTest, EscapeClosesThePanelAndMinimizesTheWindow) {
    watching();
    for (bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "from the tray" : "without a tray");
        MenuBarExtra& e = start(tray);
        // Without a tray, start() has already opened the window.
        if (tray) e.openPanel();
        settle();
        QWidget* panel = e.panel();
        ASSERT_TRUE(panel);
        panel->activateWindow();
        // Keyboard focus exists only in an active window, and activation is asynchronous, so the
        // key has to wait for it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
        // Falls back to the panel itself when no widget inside it has the focus.
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : panel;
        QTest::keyClick(focus, Qt::Key_Escape);
        settle();
        if (tray) {
            EXPECT_FALSE(e.panel());
        } else {
            // The same pointer shows that the window was kept and minimized, not closed and built
            // anew as it is from the tray.
            ASSERT_EQ(e.panel(), panel);
            EXPECT_TRUE(panel->isMinimized());
            e.openPanel();
            EXPECT_FALSE(panel->isMinimized());
            EXPECT_TRUE(panel->isVisible());
        }
        EXPECT_TRUE(calls.empty()) << "nothing quits";
        extra.reset();
        settle();
    }
}

TEST_F(MenuBarExtraTest, ThePanelGrowsWithItsContent) {
    AppModel& m = watching();
    MenuBarExtra& e = start(true);
    e.openPanel();
    settle();
    ASSERT_TRUE(e.panel());
    const int empty = e.panel()->height();
    AppModelTestAccess::set(
        m.snapshots, SnapshotMap{{WatcherKind::myActions,
                                  snapshotWith(WatcherKind::myActions, itemsOf("m", 4, Severity::warning), now())}});
    // The panel resizes through the event loop, unlike the tooltip, which changes at once.
    settle();
    ASSERT_TRUE(e.panel());
    EXPECT_GT(e.panel()->height(), empty);
    // At the fixed width of 400, the window must match both the height the content asks for and
    // the height the content has been given; a gap between them would cut off or pad the cards.
    EXPECT_EQ(e.panel()->height(), e.panelContent()->heightForWidth(400));
    EXPECT_EQ(e.panelContent()->height(), e.panel()->height());
}

TEST_F(MenuBarExtraTest, OnAShortScreenThePanelKeepsToTheWorkAreaAndItsCardsScroll) {
    const QRect area(0, 24, 1024, 576);  // a 1024×600 screen under a top bar
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "dropped from the icon" : "an ordinary window");
        // The old extra refers to the old model, so it goes before makeModel() replaces that
        // model. The calls are cleared because the end of the round compares the whole list.
        extra.reset();
        calls.clear();
        AppModel& m = makeModel();
        m.startSampleData();
        MenuBarExtra& e = start(tray, [area](const QPoint&) { return area; });
        e.openPanel();
        settle();
        QWidget* panel = e.panel();
        ASSERT_TRUE(panel);
        view::ViewHost& host = *e.panelContent();
        // If the cards fitted, the height limit would not be put to work and the checks below
        // would prove nothing.
        ASSERT_GT(host.heightForWidth(400), area.height()) << "the sample cards are taller than the screen";
        EXPECT_EQ(host.height(), panel->height());
        if (tray) {
            // 576 - 16 = 560: the panel runs from y 32 to 592, leaving 8 pixels free below the bar
            // and above the screen's bottom.
            EXPECT_EQ(panel->height(), area.height() - 16);
            EXPECT_TRUE(area.contains(panel->geometry())) << panel->geometry().y() << "+" << panel->height();
            // The whole screen as the user sees it, for review.
            QImage screen(1024, 600, QImage::Format_ARGB32);
            screen.fill(QColor(70, 90, 120));
            QPainter painter(&screen);
            painter.fillRect(QRect(0, 0, 1024, 24), QColor(30, 30, 30));
            // This screen starts at the desktop's origin, so the panel's position serves as image
            // coordinates unchanged.
            painter.drawImage(panel->pos(), panel->grab().toImage());
            painter.end();
            EXPECT_TRUE(screen.save(QString::fromStdString((artifactDirectory() / "panel-1024x600.png").string())));
        } else {
            // The window's height excludes its frame, so another 40 pixels are held back: at most
            // 576 - 16 - 40 = 520.
            EXPECT_LE(panel->height(), area.height() - 16 - 40) << "room for a title bar";
        }

        // The header and the footer are in sight; the cards scroll between them.
        host.tree().layout({double(host.width()), double(host.height())});
        const view::Node& root = *host.tree().root();
        const view::Node* dashboardSwitch = root.find([](const view::Node& n) { return n.toggle() != nullptr; });
        for (const view::Node* node : {root.findImage("gearshape"), root.findText("Quit"), dashboardSwitch}) {
            ASSERT_TRUE(node);
            EXPECT_GE(node->frame.y, 0);
            EXPECT_LE(node->frame.y + node->frame.height, host.height());
        }
        const view::Node* cards = root.find([](const view::Node& n) { return n.as<view::ScrollData>() != nullptr; });
        ASSERT_TRUE(cards);
        // A maximum offset above zero means the cards are taller than the viewport they were
        // given, so there is something to scroll.
        EXPECT_GT(cards->as<view::ScrollData>()->maximumOffset(cards->frame.height), 0);
        // A point in the middle of the cards must resolve to this scroll view, or wheel events
        // there would miss it.
        EXPECT_EQ(host.tree().scrollViewAt({cards->frame.midX(), cards->frame.midY()}), cards);
        const view::Node* quit = root.findText("Quit");
        ASSERT_TRUE(host.tree().click({quit->frame.midX(), quit->frame.midY()}));
        EXPECT_EQ(calls, std::vector<std::string>{"terminate"});
    }
}

TEST_F(MenuBarExtraTest, WithoutATrayThePanelIsAnOrdinaryWindowThatStays) {
    watching();
    MenuBarExtra& e = start(false);
    EXPECT_FALSE(e.usesTray());
    // No openPanel() precedes this: without a tray, start() opens the window by itself.
    QWidget* window = e.panel();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    EXPECT_FALSE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window->windowTitle().toStdString(), "Ovellin");
    EXPECT_EQ(window->width(), 400);
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed()) << "no other window's closing quits";

    // Nothing closes it but the user: the settings button leaves it open.
    tapImage("gearshape");
    settle();
    EXPECT_EQ(e.panel(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(calls, std::vector<std::string>{"showSettings"});

    ASSERT_TRUE(e.panelContent());
    view::ViewHost& host = *e.panelContent();
    host.tree().layout({double(host.width()), double(host.height())});
    const view::Node* quit = host.tree().root()->findText("Quit");
    ASSERT_TRUE(quit);
    // The terminate callback merely records the call, so the window survives Quit and can be
    // closed separately below.
    ASSERT_TRUE(host.tree().click({quit->frame.midX(), quit->frame.midY()}));
    EXPECT_EQ(calls, (std::vector<std::string>{"showSettings", "terminate"}));

    // Closing the window quits too, once; the program's own end does not ask.
    window->close();
    EXPECT_EQ(calls, (std::vector<std::string>{"showSettings", "terminate", "terminate"}));
    // Reopened so that the extra is destroyed while its window is showing; the unchanged list
    // proves that this is not taken for the user closing it.
    e.openPanel();
    extra.reset();
    EXPECT_EQ(calls, (std::vector<std::string>{"showSettings", "terminate", "terminate"}));
}

// The launch on the offscreen platform, which has no tray: the program
// opens the panel as a window instead of an icon nobody can see.
class NoTrayLaunchTest : public testing::TrayFixture {
protected:
    // Holds references into the fixture through its services, so the destructor below drops it
    // before the fixture's own members go.
    std::unique_ptr<AppDelegate> delegate;

    ~NoTrayLaunchTest() override {
        delegate.reset();
        QGuiApplication::setQuitOnLastWindowClosed(true);
        settle();
    }
};

TEST_F(NoTrayLaunchTest, TheProgramOpensThePanelAsAWindow) {
    // Here the platform itself is asked about the tray, with no override as in start(), so the
    // test makes sense only in a session without one.
    if (QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "this session has a tray";
    AppDelegate::Services s;
    s.arguments = {"ovellin", "--sample-data"};
    s.sharedStore = [this] { return store(); };
    s.tokenStore = keychain;
    s.engineFactory = engines.factory();
    s.defaults = defaults.get();
    s.telemetry = telemetry.get();
    s.executablePath = dir / "ovellin";
    s.buildNumber = build;
    s.ensureUpdater = [] {};
    // Answers the organization prompt with no value, so the launch cannot stop at a dialog.
    s.askOrganization = [](const OrganizationPromptTexts&) { return std::nullopt; };
    delegate = std::make_unique<AppDelegate>(std::move(s));
    delegate->applicationDidFinishLaunching();
    // Work queued in the fixture's runtime is finished first, then the Qt events it may have
    // posted.
    runtime.runUntilIdle();
    settle();

    MenuBarExtra* extra = delegate->menuBar();
    ASSERT_TRUE(extra);
    EXPECT_FALSE(extra->usesTray());
    ASSERT_TRUE(extra->panel());
    EXPECT_TRUE(extra->panel()->isVisible());
    EXPECT_FALSE(extra->panel()->windowFlags() & Qt::FramelessWindowHint);
    // It shows the panel's content: the sample cards under the banner.
    std::string shown;
    // The labels are joined into one text, which the failure messages below can print whole.
    for (const auto& element : extra->panelContent()->accessibilityElements()) shown += element.label + "\n";
    EXPECT_NE(shown.find("Sample data"), std::string::npos) << shown;
    EXPECT_NE(shown.find(WatcherKinds::title(WatcherKind::myActions)), std::string::npos) << shown;
}

TEST_F(MenuBarExtraTest, RendersForReview) {
    const auto artifacts = artifactDirectory();
    auto save = [&](const QImage& image, const std::string& name) {
        ASSERT_FALSE(image.isNull()) << name;
        EXPECT_TRUE(image.save(QString::fromStdString((artifacts / name).string()), "PNG")) << name;
    };
    // The panel as it opens, in each appearance and main section.
    auto panelImage = [&] {
        // Opened afresh for each image, so the panel is built under the appearance and model state
        // just set.
        extra->openPanel();
        settle();
        QWidget* panel = extra->panel();
        EXPECT_TRUE(panel);
        // An ASSERT cannot be used in a lambda that returns a value, so a null panel is reported
        // and then left by hand; save() fails on the null image.
        if (!panel) return QImage();
        const QImage image = panel->grab().toImage();
        extra->closePanel();
        settle();
        return image;
    };

    AppModel& m = makeModel();
    m.startSampleData();
    RateStatus rate;
    rate.graphQLRemaining = 4321;
    AppModelTestAccess::set(m.rate, rate);
    // Must come before the first panelImage(), which uses extra.
    start(true);
    for (const auto& [setting, look] :
         {std::pair{view::AppearanceSetting::light, "light"}, std::pair{view::AppearanceSetting::dark, "dark"}}) {
        view::setApplicationAppearanceSetting(setting);
        save(panelImage(), std::string("panel-sample-") + look + ".png");
    }
    view::setApplicationAppearanceSetting(view::AppearanceSetting::light);
    // Leaves a model with neither organization nor token; the lines after the next image add both,
    // then an access state that needs single sign-on.
    m.leaveSampleData();
    save(panelImage(), "panel-signed-out-light.png");
    m.updateSettings([](OvellinSettings& s) { s.org = "acme"; });
    AppModelTestAccess::set(m.token, std::string("tok"));
    AppModelTestAccess::set(m.access, testing::accessOf("acme", OrgAccess::State::ssoRequired, now()));
    save(panelImage(), "panel-access-light.png");

    // Every label the icon can carry, at each size, on a light and a dark bar.
    using Content = MenuBarLabel::Content;
    const Content labels[] = {{Content::Mark::brandMark, std::nullopt}, {Content::Mark::brandMark, "3"},
                              {Content::Mark::critical, "12"},          {Content::Mark::critical, std::nullopt},
                              {Content::Mark::blocked, std::nullopt},   {Content::Mark::brandMark, "1,234"}};
    const int sizes[] = {16, 22, 24, 32, 48, 64};
    // A grid of 72-pixel cells, 64 for the largest icon and 8 for the gap: 6 sizes across, and 6
    // labels down for each of the two bars, making 440 by 872 pixels.
    QImage sheet(8 + 72 * 6, 8 + 72 * 12, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    // The dark bar covers the lower half, from y 8 + 72 * 6 = 440 to the bottom edge at 872.
    painter.fillRect(QRect(0, 8 + 72 * 6, sheet.width(), 72 * 6), QColor(30, 30, 30));
    for (int row = 0; row < 6; ++row) {
        const QIcon icon = MenuBarExtra::icon(labels[row]);
        EXPECT_FALSE(icon.isNull());
        for (int column = 0; column < 6; ++column) {
            const QPixmap pixmap = icon.pixmap(QSize(sizes[column], sizes[column]));
            // QIcon may return a pixmap smaller than requested, so this requires the icon to
            // supply every listed size exactly.
            EXPECT_EQ(pixmap.size(), QSize(sizes[column], sizes[column]));
            // The same pixmap is drawn on both bars, six rows apart: row 2, column 3 lands at
            // (224, 152) on the light one and (224, 584) on the dark one.
            for (int bar = 0; bar < 2; ++bar) painter.drawPixmap(8 + 72 * column, 8 + 72 * (row + 6 * bar), pixmap);
        }
    }
    // Painting is ended before the sheet is saved, so that the file holds everything drawn.
    painter.end();
    save(sheet, "tray-icons.png");
}

}  // namespace
}  // namespace ovellin
