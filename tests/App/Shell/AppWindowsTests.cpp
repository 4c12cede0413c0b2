// The delegate's windows and activation policy against a fake desktop
// (policy, activation, key window, screens; windows are real widgets on the
// offscreen platform) and virtual time: the policy transitions with the
// re-fronts at 0.15 s and 0.6 s, which window a launch and a reopen open,
// the show-all window's size, content and closing, and the links taken.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QTest>
#include <QMenu>
#include <QWidget>
#include <cmath>
#include <map>
#include <set>

#include "Ovellin/Dashboard/DashboardWindow.h"
#include "Ovellin/Shell/AppDelegate.h"
#include "Ovellin/Services/Updater.h"
#include "Ovellin/Shell/EscClosingWindow.h"
#include "OvellinCore/Model/DemoData.h"
#include "Ovellin/Tray/MenuBarExtra.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/Widgets/PlacedWidgets.h"
#include "tests/App/Tray/TrayTestSupport.h"
#include "tests/App/Model/AppModelTestAccess.h"
#include "tests/support/QtEvents.h"

namespace ovellin {
namespace {

using testing::itemsOf;
using testing::snapshotWith;
using Policy = ActivationPolicy;

// The desktop as the shell sees it, with a log of what was asked of it.
class FakeDesktop final : public ShellPlatform {
public:
    Policy policy = Policy::accessory;
    bool active = true;
    QWidget* key = nullptr;
    std::optional<QRect> main = QRect(0, 25, 1440, 875);
    std::set<const QWidget*> minimized;
    std::vector<std::string> log;

    static std::string name(const QWidget& w) { return w.windowTitle().toStdString(); }

    Policy activationPolicy() const override { return policy; }
    void setActivationPolicy(Policy p) override {
        policy = p;
        log.push_back(p == Policy::regular ? "regular" : "accessory");
    }
    void activate() override {
        active = true;
        log.push_back("activate");
    }
    bool isActive() const override { return active; }
    QWidget* keyWindow() const override { return key; }
    void orderFront(QWidget& w) override {
        w.show();
        log.push_back("front " + name(w));
    }
    void makeKeyAndOrderFront(QWidget& w) override {
        w.show();
        key = &w;
        log.push_back("key " + name(w));
    }
    void deminiaturize(QWidget& w) override {
        minimized.erase(&w);
        log.push_back("restore " + name(w));
    }
    bool isMiniaturized(const QWidget& w) const override { return minimized.count(&w) > 0; }
    std::optional<QRect> mainScreenArea() const override { return main; }
    std::map<const QWidget*, QRect> areas;  // the visible area of each window's screen, where known
    std::optional<QRect> screenArea(const QWidget& w) const override {
        const auto at = areas.find(&w);
        return at == areas.end() ? std::nullopt : std::optional<QRect>(at->second);
    }
    void adopt(QWidget&) override {}

    // The user minimizes a window: it leaves the screen.
    void minimize(QWidget& w) {
        minimized.insert(&w);
        w.hide();
        if (key == &w) key = nullptr;
    }
};

class RecordingBrowser final : public URLLauncher {
public:
    std::vector<std::string> launched;
    bool launch(const std::string& address) override {
        launched.push_back(address);
        return true;
    }
};

class AppWindowsTest : public testing::TrayFixture {
protected:
    std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
    std::shared_ptr<RecordingBrowser> browser = std::make_shared<RecordingBrowser>();
    Updater* updater = nullptr;
    std::unique_ptr<AppDelegate> delegate;
    int settingsBuilt = 0;
    int onboardingBuilt = 0;
    std::function<void()> closeOnboarding;

    ~AppWindowsTest() override {
        delegate.reset();
        updater = nullptr;
    }

    bool widgetsPlaced = false;
    bool widgetsInTheirFile = false;  // whether widgetsPlaced reads the placed widgets' file instead
    bool trayShown = true;
    int widgetsShown = 0;

    // The entries the tray icon's menu shows as it opens.
    static std::vector<std::string> trayMenuShows(AppDelegate& d) {
        Q_EMIT d.trayMenu()->aboutToShow();
        std::vector<std::string> titles;
        for (QAction* action : d.trayMenu()->actions())
            if (!action->isSeparator() && action->isVisible()) titles.push_back(action->text().toStdString());
        return titles;
    }

    AppDelegate::Services services() {
        AppDelegate::Services s;
        s.arguments = arguments;
        s.sharedStore = [this] { return store(); };
        s.tokenStore = keychain;
        s.clientOptions = clientOptions;
        s.engineFactory = engines.factory();
        s.defaults = defaults.get();
        s.telemetry = telemetry.get();
        s.executablePath = dir / "ovellin";
        s.buildNumber = build;
        s.trayAvailable = [this] { return trayShown; };
        s.platform = desktop;
        s.launcher = browser;
        s.updater = [this] { return updater; };
        s.widgetsPlaced = [this] {
            if (!widgetsInTheirFile) return widgetsPlaced;
            return !widgethost::PlacedWidgetStore(store().root()).currentFamilies().empty();
        };
        s.showWidgets = [this] { ++widgetsShown; };
        s.makeSettingsWindow = [this](AppModel&) {
            ++settingsBuilt;
            auto w = std::make_unique<QWidget>();
            w->setWindowTitle("Settings");
            w->resize(600, 540);
            return w;
        };
        s.makeOnboardingWindow = [this](AppModel&, std::function<void()> close) {
            ++onboardingBuilt;
            closeOnboarding = std::move(close);
            auto w = std::make_unique<QWidget>();
            w->setWindowTitle("Welcome");
            w->resize(500, 400);
            return w;
        };
        return s;
    }

    void settle() {
        runtime.runUntilIdle();
        QCoreApplication::processEvents();
        runtime.runUntil([&] { return !telemetry->pingInFlight() && !telemetry->batchInFlight(); });
        runtime.runUntilIdle();
    }

    AppDelegate& launch(std::vector<std::string> extra = {}) {
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        delegate = std::make_unique<AppDelegate>(services());
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        settle();
        desktop->log.clear();
        return *delegate;
    }
    // A launch of a set-up installation: a stored session with a token in the keychain.
    AppDelegate& launchSetUp(std::vector<std::string> extra = {}) {
        storeSession("tok", "acme");
        keychain->hold("tok");
        return launch(std::move(extra));
    }

    // The one place these tests put state into the model.
    void showSnapshots(SnapshotMap shown) {
        AppModelTestAccess::set(delegate->model().snapshots, std::move(shown));
        settle();
    }
    void makeSignInRestorable() {
        AppModelTestAccess::holdLaunchToken(delegate->model(), "tok");
    }

    void setShowInDock(bool on) {
        delegate->model().updateSettings([on](OvellinSettings& s) { s.showInDock = on; });
        settle();
    }
    static std::string title(const QWidget* w) { return w ? w->windowTitle().toStdString() : "none"; }
    std::string shownWindow() {
        std::vector<std::string> shown;
        for (QWidget* w : {delegate->settingsWindow(), delegate->onboardingWindow()})
            if (w && w->isVisible()) shown.push_back(title(w));
        return shown.empty() ? "none" : shown.front();
    }
    void closeWindow(QWidget* w) {
        ASSERT_TRUE(w);
        w->close();
        settle();
    }
};

TEST_F(AppWindowsTest, TheLaunchOpensTheFirstRunWindowOrNothingAtLoginOrTheSettings) {
    const struct {
        const char* name;
        bool token;
        bool org;
        bool sampleData;
        bool atLogin;
        const char* window;
    } cases[] = {
        {"new user", false, false, false, false, "Welcome"},
        {"new user, started at login: the setup test comes first", false, false, false, true, "Welcome"},
        {"set up", true, true, false, false, "Settings"},
        {"set up, started at login", true, true, false, true, "none"},
        {"a token while the organization is still to choose", true, false, false, false, "Settings"},
        {"sample data", false, false, true, false, "Settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.reset();
        model.reset();
        std::filesystem::remove_all(dir / "group");
        desktop = std::make_shared<FakeDesktop>();
        keychain = std::make_shared<testing::MemoryTokenStore>();
        arguments = {"/usr/bin/ovellin"};
        if (c.org) {
            OvellinSettings s;
            s.org = "acme";
            store().save(s);
        }
        if (c.token) keychain->hold("tok");
        std::vector<std::string> extra;
        if (c.sampleData) extra.push_back("--sample-data");
        if (c.atLogin) extra.push_back("--launched-at-login");
        launch(extra);
        EXPECT_EQ(delegate->launchedAtLogin(), c.atLogin);
        EXPECT_EQ(shownWindow(), c.window);
        // At login the policy is applied: no window, so no task-bar entry.
        EXPECT_EQ(desktop->policy, std::string(c.window) == "none" ? Policy::accessory : Policy::regular);
    }
}

TEST_F(AppWindowsTest, AReopenShowsTheFirstRunWindowOnlyWhenNothingCanSignIn) {
    const struct {
        const char* name;
        std::function<void(AppModel&)> setUp;
        const char* window;
    } cases[] = {
        {"signed out", [](AppModel&) {}, "Welcome"},
        {"sample data", [](AppModel& m) { m.startSampleData(); }, "Settings"},
        {"a saved sign-in can still be restored", [this](AppModel&) { makeSignInRestorable(); }, "Settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.reset();
        model.reset();
        std::filesystem::remove_all(dir / "group");
        desktop = std::make_shared<FakeDesktop>();
        launch();
        for (QWidget* w : {delegate->settingsWindow(), delegate->onboardingWindow()})
            if (w) w->hide();
        c.setUp(delegate->model());
        settle();
        EXPECT_TRUE(delegate->applicationShouldHandleReopen());
        EXPECT_EQ(shownWindow(), c.window);
    }
}

TEST_F(AppWindowsTest, ThePolicyIsRegularOnlyWhileShowInDockIsOnAndAWindowIsOpen) {
    AppDelegate& d = launchSetUp({"--launched-at-login"});
    ASSERT_EQ(desktop->policy, Policy::accessory);

    // Opening: the task-bar entry comes before the window shows.
    d.openSettings();
    EXPECT_EQ(desktop->log, (std::vector<std::string>{"regular", "activate", "key Settings"}));
    QWidget* settings = d.settingsWindow();
    // Minimized, it still counts.
    desktop->minimize(*settings);
    d.applyDockPolicy();
    EXPECT_EQ(desktop->policy, Policy::regular);
    // Closing the first-run window while the settings window is minimized keeps it.
    d.openOnboarding();
    closeWindow(d.onboardingWindow());
    EXPECT_EQ(desktop->policy, Policy::regular);
    // Asked for again, the minimized window is restored first; a second
    // "Settings…" only fronts the same window, without moving it.
    desktop->log.clear();
    d.openSettings();
    EXPECT_EQ(desktop->log, (std::vector<std::string>{"restore Settings", "activate", "key Settings"}));
    settings->move(3, 4);
    d.openSettings();
    EXPECT_EQ(settings->pos(), QPoint(3, 4));
    EXPECT_EQ(settingsBuilt, 1);
    // Closing the last one: accessory at once.
    closeWindow(settings);
    EXPECT_EQ(desktop->policy, Policy::accessory);

    // Show in Dock off: never regular; closing leaves it accessory.
    setShowInDock(false);
    desktop->log.clear();
    d.openSettings();
    d.openOnboarding();
    closeWindow(d.settingsWindow());
    closeWindow(d.onboardingWindow());
    for (const std::string& step : desktop->log) EXPECT_NE(step, "regular");
    EXPECT_EQ(desktop->policy, Policy::accessory);
}

TEST_F(AppWindowsTest, TurningShowInDockOnBringsTheOpenWindowsBackAfterTheSwitch) {
    const struct {
        const char* name;
        bool activeAtSecond;
        bool keyAtSecond;
        int fronts;  // times the windows come forward
    } cases[] = {
        {"active with a key window at 0.6 s", true, true, 1},
        {"inactive at 0.6 s", false, true, 2},
        {"no key window at 0.6 s", true, false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate.reset();
        model.reset();
        std::filesystem::remove_all(dir / "group");
        desktop = std::make_shared<FakeDesktop>();
        AppDelegate& d = launchSetUp({"--launched-at-login"});
        setShowInDock(false);
        d.openOnboarding();
        d.openSettings();  // key
        desktop->log.clear();
        desktop->key = d.onboardingWindow();  // the user clicked the first-run window

        setShowInDock(true);
        EXPECT_EQ(desktop->log, std::vector<std::string>{"regular"});
        runtime.advance(0.14);
        EXPECT_EQ(desktop->log.size(), 1u) << "nothing before 0.15 s";
        runtime.advance(0.02);
        const std::vector<std::string> front{"activate", "front Settings", "front Welcome", "key Welcome"};
        std::vector<std::string> expected{"regular"};
        expected.insert(expected.end(), front.begin(), front.end());
        EXPECT_EQ(desktop->log, expected);
        desktop->active = c.activeAtSecond;
        if (!c.keyAtSecond) desktop->key = nullptr;
        runtime.advance(0.43);
        EXPECT_EQ(desktop->log, expected) << "nothing more before 0.6 s";
        runtime.advance(0.02);
        if (c.fronts == 2) expected.insert(expected.end(), front.begin(), front.end());
        EXPECT_EQ(desktop->log, expected);

        // Already regular: nothing, not even a re-front.
        desktop->log.clear();
        d.applyDockPolicy();
        runtime.advance(1);
        EXPECT_TRUE(desktop->log.empty());
    }
}

// A settings change is written once the changes pause, and at once when
// the settings window closes or the program quits.
TEST_F(AppWindowsTest, ClosingTheSettingsWindowOrQuittingWritesTheLastChangeAtOnce) {
    AppDelegate& d = launchSetUp();
    d.openSettings();
    d.model().updateSettings([](OvellinSettings& s) { s.rules.ticketPattern = "OPS"; });
    closeWindow(d.settingsWindow());
    EXPECT_TRUE(runtime.runUntil([&] { return store().settings().rules.ticketPattern == "OPS"; }))
        << "the pause never passed: only the closing wrote it";

    d.model().updateSettings([](OvellinSettings& s) { s.rules.ticketPattern = "QA"; });
    d.applicationWillTerminate();
    EXPECT_EQ(store().settings().rules.ticketPattern, "QA");
}

TEST_F(AppWindowsTest, TheShowAllWindowIsSizedCentredAndReplacedPerKind) {
    AppDelegate& d = launchSetUp({"--launched-at-login"});
    d.model().startSampleData();
    settle();
    const struct {
        QRect area;
        QSize size;
    } screens[] = {
        {QRect(0, 25, 1440, 875), QSize(760, 700)},
        {QRect(0, 0, 1000, 700), QSize(700, 560)},
        {QRect(0, 0, 600, 400), QSize(520, 360)},  // never below the content's minimum
    };
    for (const auto& s : screens) EXPECT_EQ(AppDelegate::focusWindowSize(s.area), s.size);

    d.model().handle(*URL::parse("ovellin://watcher?kind=delivery"));
    settle();
    EscClosingWindow* window = d.focusWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle().toStdString(), WatcherKinds::title(WatcherKind::delivery));
    EXPECT_EQ(window->size(), QSize(760, 700));
    EXPECT_GE(window->minimumWidth(), 520);
    EXPECT_GE(window->minimumHeight(), 360);
    // Centred in the visible area (0, 25, 1440 × 875), frame included.
    const QPoint centred(static_cast<int>(std::floor(720 - 0.5 * window->frameGeometry().width())),
                         static_cast<int>(std::floor(462.5 - 0.5 * window->frameGeometry().height())));
    EXPECT_EQ(window->frameGeometry().topLeft(), centred);
    EXPECT_EQ(desktop->policy, Policy::accessory) << "the show-all window never counts";

    // Another kind: same window, new content and title, size and place reset.
    auto* before = d.focusWindow()->content();
    window->resize(900, 900);
    window->move(0, 0);
    d.model().showAll(WatcherKind::security);
    settle();
    EXPECT_EQ(d.focusWindow(), window);
    EXPECT_NE(window->content(), before);
    EXPECT_EQ(window->windowTitle().toStdString(), WatcherKinds::title(WatcherKind::security));
    EXPECT_EQ(window->size(), QSize(760, 700));
    EXPECT_EQ(window->frameGeometry().topLeft(), centred);
    EXPECT_EQ(dailyCounts()["watcher_lists"], 2);

    // Escape closes it, and closing it never changes the policy.
    desktop->log.clear();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &escape);
    settle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(desktop->log.empty());
}

// Opened from a window on another monitor (the panel, a dashboard), the
// show-all window comes on that monitor, sized for it; opened with no
// window of the program in front, on the main one.
TEST_F(AppWindowsTest, TheShowAllWindowOpensOnTheScreenOfTheWindowItCameFrom) {
    AppDelegate& d = launchSetUp({"--launched-at-login"});
    d.model().startSampleData();
    settle();
    const QRect main(0, 25, 1440, 875), second(1440, 0, 1000, 700);
    QWidget panel, elsewhere;
    panel.setWindowTitle(QStringLiteral("Panel"));
    desktop->areas[&panel] = second;
    const struct {
        const char* name;
        QWidget* key;  // the window with the keyboard as the request comes
        QRect area;
    } cases[] = {
        {"from the panel on the second monitor", &panel, second},
        {"with no window of the program in front", nullptr, main},
        {"from a window whose screen is unknown", &elsewhere, main},
        {"from the panel again", &panel, second},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->key = c.key;
        d.model().showAll(WatcherKind::delivery);
        settle();
        EscClosingWindow* window = d.focusWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->size(), AppDelegate::focusWindowSize(c.area));
        const QRect frame = window->frameGeometry();
        const QPoint centred(static_cast<int>(std::floor(c.area.x() + c.area.width() / 2.0 - 0.5 * frame.width())),
                             static_cast<int>(std::floor(c.area.y() + c.area.height() / 2.0 - 0.5 * frame.height())));
        EXPECT_EQ(frame.topLeft(), centred);
    }
}

TEST_F(AppWindowsTest, AWindowIsCentredInTheVisibleAreaWithItsTitleBarKeptInside) {
    const struct {
        const char* name;
        QRect area;
        QSize size;
        QPoint topLeft;
    } cases[] = {
        {"it fits", QRect(0, 25, 1440, 875), QSize(600, 594), QPoint(420, 165)},
        // Not framed yet: room for the title bar the window manager adds above it.
        {"taller than the area", QRect(0, 24, 1024, 576), QSize(520, 640), QPoint(252, 64)},
        {"wider than the area", QRect(100, 0, 400, 600), QSize(520, 300), QPoint(100, 150)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop->main = c.area;
        QWidget window;
        window.resize(c.size);
        AppDelegate::centerOnMainScreen(window, *desktop);
        EXPECT_EQ(window.frameGeometry().topLeft(), c.topLeft);
    }
}

TEST_F(AppWindowsTest, TheShowAllAgeMovesOnOnceAMinute) {
    AppDelegate& d = launchSetUp({"--launched-at-login"});
    showSnapshots(SnapshotMap{
        {WatcherKind::myWaiting, snapshotWith(WatcherKind::myWaiting, itemsOf("pr", 2, Severity::info), now())}});
    d.showAll(WatcherKind::myWaiting);
    settle();
    auto* host = dynamic_cast<view::ViewHost*>(d.focusWindow()->content());
    ASSERT_TRUE(host);
    auto shows = [&](const std::string& text) {
        for (const auto& e : host->accessibilityElements())
            if (e.label.find(text) != std::string::npos) return true;
        return false;
    };
    EXPECT_TRUE(shows("updated 0s ago"));
    runtime.advance(59);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows("updated 0s ago"));
    runtime.advance(1);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows("updated 1m ago"));
    runtime.advance(60);
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows("updated 2m ago"));
}

TEST_F(AppWindowsTest, OnlyLinksOfTheOwnSchemeAreTaken) {
    AppDelegate& d = launchSetUp({"--launched-at-login"});
    d.open(std::vector<std::string>{"https://github.com/acme", "file:///etc/passwd", "OVELLIN://access",
                                    "ovellin://open?url=https%3A%2F%2Fgithub.com%2Facme%2Fapi%2Fpull%2F7",
                                    "ovellin://access"});
    settle();
    EXPECT_EQ(browser->launched, std::vector<std::string>{"https://github.com/acme/api/pull/7"});
    EXPECT_EQ(shownWindow(), "Welcome") << "the access link shows the first-run window";
    EXPECT_EQ(dailyCounts()["widget_opens"], 2);
}

TEST_F(AppWindowsTest, TheTrayMenuOffersSettingsWithCtrlCommaTheUpdateCheckAndQuit) {
    Updater updates(Updater::Configuration{"", "https://updates.example.org/feed.json", "0.1.0", nullptr,
                                           &telemetryDefaults, nullptr, nullptr, nullptr});
    updater = &updates;
    AppDelegate& d = launchSetUp({"--launched-at-login"});
    ASSERT_TRUE(d.trayMenu());
    EXPECT_EQ(trayMenuShows(d), (std::vector<std::string>{"Settings\u2026", "Check for Updates\u2026", "Quit"}));
    // A build without an update signing key cannot check.
    EXPECT_FALSE(d.trayMenu()->actions()[1]->isEnabled());
    EXPECT_EQ(d.trayMenu()->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    d.trayMenu()->actions()[0]->trigger();
    EXPECT_EQ(shownWindow(), "Settings");

    // Ctrl+, in any window of the application opens the settings.
    closeWindow(d.settingsWindow());
    QWidget other;
    other.show();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Comma, Qt::ControlModifier, ",");
    QCoreApplication::sendEvent(&other, &press);
    settle();
    EXPECT_EQ(shownWindow(), "Settings");
    EXPECT_EQ(settingsBuilt, 1);
    delegate.reset();  // before the updater its menu command watches
}

// The keyboard's way to the desktop-level windows from the tray icon's
// menu: an entry for the dashboard while it shows, one for the widgets
// while any is placed; the dashboard's brings it forward with the focus.
TEST_F(AppWindowsTest, TheTrayMenuBringsTheDashboardAndTheWidgetsForwardWhileTheyShow) {
    AppDelegate& d = launchSetUp({"--launched-at-login"});
    EXPECT_EQ(trayMenuShows(d), (std::vector<std::string>{"Settings\u2026", "Quit"}));
    d.model().updateSettings([](OvellinSettings& s) { s.desktop.enabled = true; });
    widgetsPlaced = true;
    settle();
    ASSERT_GT(d.desktop().windowCount(), 0u);
    EXPECT_EQ(trayMenuShows(d), (std::vector<std::string>{"Settings\u2026", "Show Dashboard", "Show Widgets", "Quit"}));
    const auto entry = [&](const char* title) {
        for (QAction* action : d.trayMenu()->actions())
            if (action->text() == QString::fromUtf8(title)) return action;
        return static_cast<QAction*>(nullptr);
    };
    entry("Show Widgets")->trigger();
    EXPECT_EQ(widgetsShown, 1);
    auto& dashboard = static_cast<DashboardWindowHandle&>(d.desktop().window(0)).window();
    entry("Show Dashboard")->trigger();
    EXPECT_TRUE(dashboard.isForward());
    EXPECT_TRUE(QTest::qWaitForWindowActive(&dashboard));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(dashboard.isForward());
    d.model().updateSettings([](OvellinSettings& s) { s.desktop.enabled = false; });
    widgetsPlaced = false;
    settle();
    EXPECT_EQ(trayMenuShows(d), (std::vector<std::string>{"Settings\u2026", "Quit"}));
}

// Without a tray the panel stays open: its "Show Widgets" comes as a
// widget is placed and goes as the last one is removed, as the placed
// widgets' file beside the shared store changes (`ovellin-widgets --add`
// and the widget host write it), not at the next refresh.
TEST_F(AppWindowsTest, WithoutATrayThePanelShowsWidgetsAsTheyArePlacedAndRemoved) {
    trayShown = false;
    widgetsInTheirFile = true;
    AppDelegate& d = launchSetUp({"--launched-at-login"});
    ASSERT_TRUE(d.menuBar() && !d.menuBar()->usesTray());
    view::ViewHost* panel = d.menuBar()->panelContent();
    ASSERT_TRUE(panel);
    const auto offersWidgets = [panel] {
        for (const view::AccessibilityElement& e : panel->allAccessibilityElements())
            if (e.label == "Show Widgets") return true;
        return false;
    };
    EXPECT_FALSE(offersWidgets());
    const widgethost::PlacedWidgetStore placed(store().root());
    placed.update([](std::vector<widgethost::PlacedWidget>& widgets) {
        widgets.push_back({widgethost::newPlacedWidgetID(), "watcher", "small", {}, std::nullopt});
    });
    EXPECT_TRUE(testing::runEventsUntil(offersWidgets, std::chrono::seconds(30)));
    placed.update([](std::vector<widgethost::PlacedWidget>& widgets) { widgets.clear(); });
    EXPECT_TRUE(testing::runEventsUntil([&] { return !offersWidgets(); }, std::chrono::seconds(30)));
}

}  // namespace
}  // namespace ovellin
