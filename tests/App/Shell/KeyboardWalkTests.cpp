// Every window worked with the keyboard alone on the offscreen platform, the
// way a screen-reader user does: where the focus starts, that Tab reaches
// every element a user can act on in the order they show, and that Return
// acts on it; what a screen reader reads for a card of the dashboard. On a
// short screen each window keeps to the work area and Tab still reaches its
// last element, scrolled into sight; under a real window manager on a
// 1024x600 X server, their frames stay on the screen. On the screen, the
// focused element shows a ring that stands out.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>

#include "Ovellin/Dashboard/DashboardWindow.h"
#include "Ovellin/Onboarding/OnboardingWindow.h"
#include "Ovellin/Settings/SettingsWindow.h"
#include "Ovellin/Settings/WatchersTab.h"
#include "Ovellin/Shell/EscClosingWindow.h"
#include "Ovellin/Tray/FocusedWatcherView.h"
#include "Ovellin/Tray/MenuBarExtra.h"
#include "OvellinUI/Components.h"
#include "Platform/View/Node/Node.h"
#include "Platform/View/Qt/ViewHost.h"
#include "tests/App/Model/AppModelTestAccess.h"
#include "tests/App/Settings/SettingsTestSupport.h"
#include "tests/support/QtEvents.h"
#include "tests/support/ScreenPixels.h"
#include "tests/support/ViewDriver.h"
#include "tests/support/XSession.h"

namespace ovellin {
namespace {

using testing::ViewDriver;

// Lets the windows catch up with what was just done to them. Three rounds are made because
// handling one event can post another, or ask for a deletion that the next round has to carry out.
// It does not wait for anything: work due later is still pending when it returns.
void settleWindows() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        // processEvents() leaves out objects given to deleteLater() when no event loop is running,
        // as in a test body, so their deletion is asked for by name. Without this, widgets that
        // were let go would live on into the next case.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Searching backwards from position 0 can match only at the very start, so nothing further along
// is scanned. An empty prefix matches every string.
bool startsWith(const std::string& s, std::string_view prefix) { return s.rfind(prefix, 0) == 0; }

// The names of the elements the focus chain holds, in order: a group of
// choice buttons by the one chosen, which takes the focus, and a pop-up
// picker by its choice, which names it.
std::vector<std::string> chain(view::ViewHost& host) {
    // The result is what the tests compare with a walk by Tab, so it has to name each stop as
    // ViewDriver does. Elements that cannot take the focus are left out, which keeps plain text
    // and headings from being expected as stops.
    std::vector<std::string> names;
    for (const view::AccessibilityElement& e : host.allAccessibilityElements()) {
        if (!e.focusable()) continue;
        // For these three roles the value stands in for the label. A picker labelled "Theme" with
        // the value "Dark" would be listed as "Dark"; one without a value falls back to its label.
        const bool choices = e.role == view::AccessibilityRole::segmentedControl ||
                             e.role == view::AccessibilityRole::radioGroup ||
                             e.role == view::AccessibilityRole::popUpButton;
        names.push_back(choices && e.value ? *e.value : e.label);
    }
    return names;
}

// Builds each kind of window on the fixture's model and keeps it alive until the case ends. The
// members are public because the tables of cases hold lambdas that take a KeyboardWalkTest&, and a
// test body, being a member of a subclass, may not reach protected members through that type. A
// case runs in a fixed order: make the model, open the window, check, then closeAll().
class KeyboardWalkTest : public testing::SettingsFixture {
public:
    using testing::SettingsFixture::hostEnvironment;
    using testing::SettingsFixture::makeModel;
    using testing::SettingsFixture::model;
    using testing::SettingsFixture::now;

    std::vector<std::function<void()>> closers;  // the windows' owners, released last first

    // The windows have to go while the model and the stores of the base fixture still exist, so
    // they are released here and not left to member destruction. This also covers a test that an
    // ASSERT ended early. After closeAll() the list is empty and nothing is released twice.
    ~KeyboardWalkTest() override {
        for (auto it = closers.rbegin(); it != closers.rend(); ++it) (*it)();
        settleWindows();
    }

    // Ends one case of a table so that the next starts from nothing. References to a window, a
    // host or the model taken before this call dangle after it, and a new model has to be made
    // before another window is opened.
    void closeAll() {
        for (auto it = closers.rbegin(); it != closers.rend(); ++it) (*it)();
        closers.clear();
        // Deletions the windows put off are carried out here, before the model goes, because the
        // windows were built on a reference to it.
        settleWindows();
        model.reset();
        // Emptied so that a later count of calls covers only what came after, as where
        // ReturnActsOnTheFocusedElement expects exactly one.
        calls.clear();
    }

    // The model is started on sample data and given time to settle before a window is built on it,
    // so the window opens on the finished state. The reference holds until closeAll().
    AppModel& sampleData() {
        AppModel& m = makeModel();
        m.startSampleData();
        settleWindows();
        return m;
    }

    // Takes over the window and hands back a plain reference, which stays good until closeAll() or
    // the end of the test. Windows are released in the reverse order of these calls, so one opened
    // later may depend on one opened earlier.
    template <class W>
    W& keep(std::unique_ptr<W> window) {
        // Taken before the move, since `window` is null afterwards.
        W& shown = *window;
        // A std::function needs a callable that can be copied, which a lambda holding a unique_ptr
        // is not. The shared_ptr around it makes the closer copyable while the window keeps a
        // single owner.
        auto held = std::make_shared<std::unique_ptr<W>>(std::move(window));
        closers.push_back([held] { held->reset(); });
        return shown;
    }

    // A window on a screen with this work area; nothing: Qt's screen.
    OnboardingWindow& firstRun(std::function<QRect(const QPoint&)> workArea = {}) {
        // The model has to be made first, since *model is dereferenced below. Whatever state it is
        // in then decides the step the window opens on.
        OnboardingWindow::Options options;
        options.workArea = std::move(workArea);
        OnboardingWindow& w = keep(std::make_unique<OnboardingWindow>(*model, std::move(options)));
        w.present();
        settleWindows();
        return w;
    }

    // The tray is reported as available, so the panel is opened by an explicit openPanel(). The
    // case without a tray builds its own MenuBarExtra and calls start() alone. Quitting is only
    // noted in `calls`, so the test process goes on.
    MenuBarExtra& panel() {
        MenuBarExtra::Options options;
        options.trayAvailable = [] { return true; };
        options.telemetry = telemetry.get();
        options.terminate = [this] { calls.push_back("terminate"); };
        MenuBarExtra& e = keep(std::make_unique<MenuBarExtra>(*model, std::move(options)));
        e.start();
        e.openPanel();
        settleWindows();
        return e;
    }

    // Only the list's host, with no EscClosingWindow around it, and an empty callback for closing.
    // It is neither sized nor shown here; a test that depends on the size sets it, as the one for
    // the ring does.
    view::ViewHost& showAll(WatcherKind kind) {
        return keep(std::make_unique<view::ViewHost>(FocusedWatcherView(kind, [] {}), hostEnvironment()));
    }

    // The tab is selected before the window shows, so the focus a test reads first belongs to that
    // tab's page and not to another one. Callers pass the same tab to host() to get the page they
    // drive.
    SettingsWindow& settings(SettingsTab tab, std::function<QRect(const QPoint&)> workArea = {}) {
        SettingsWindow::Options options;
        options.workArea = std::move(workArea);
        options.telemetry = telemetry.get();
        options.defaults = defaults.get();
        options.watchersTab = [] { return view::View(WatcherSettings()); };
        SettingsWindow& w = keep(std::make_unique<SettingsWindow>(*model, std::move(options)));
        w.select(tab);
        w.show();
        settleWindows();
        return w;
    }

    // Links are noted in `calls` as "open:" and the address instead of reaching a browser, which
    // is how a test sees that Return opened a row. The layout is run after the resize so that it
    // works from 1200 by 800. The window is not shown here; a caller that needs it on the screen
    // calls show().
    DashboardWindow& dashboard() {
        DashboardWindow::Options options;
        options.telemetry = telemetry.get();
        options.openURL = [this](const URL& url) { calls.push_back("open:" + url.string()); };
        auto margins = std::make_shared<DesktopMargins>(view::EdgeInsets{25, 0, 0, 0});
        DashboardWindow& w = keep(std::make_unique<DashboardWindow>(*model, margins, options));
        w.resize(1200, 800);
        w.relayout();
        return w;
    }
};

// No key is pressed in this test: the driver is asked for the focus right after the window opens.
// Only the start of the name is compared, because a button's name may go on with its explanation.
TEST_F(KeyboardWalkTest, EachWindowOpensWithTheFocusOnItsFirstElement) {
    struct Case {
        const char* window;
        std::function<void(KeyboardWalkTest&)> prepare;
        // The lambdas for this field spell out their return type, as a lambda without one would
        // deduce a value and try to copy the host.
        std::function<view::ViewHost&(KeyboardWalkTest&)> open;
        std::string first;  // the start of its name
    };
    const auto signedOut = [](KeyboardWalkTest& t) { t.makeModel(); };
    const auto sample = [](KeyboardWalkTest& t) { t.sampleData(); };
    // A token and a login are there while the organization is still open, which puts the first-run
    // window on its organization step. One choice has a display name and one has none; the first
    // is expected to read as "acme, Acme Inc.", the login and then the name.
    const auto choosingOrganization = [](KeyboardWalkTest& t) {
        AppModel& m = t.makeModel();
        AppModelTestAccess::set(m.token, std::optional<std::string>("tok"));
        AppModelTestAccess::set(m.login, std::optional<std::string>("octo"));
        AppModelTestAccess::set(m.needsOrgChoice, true);
        AppModelTestAccess::set(m.orgs, std::vector<OrgChoice>{{"acme", "Acme Inc."}, {"globex", std::nullopt}});
    };
    const std::vector<Case> cases{
        {"first run", signedOut, [](KeyboardWalkTest& t) -> view::ViewHost& { return t.firstRun().host(); },
         "Authorize Ovellin app in GitHub"},
        {"first run, organization step", choosingOrganization,
         [](KeyboardWalkTest& t) -> view::ViewHost& { return t.firstRun().host(); }, "acme, Acme Inc."},
        {"panel", sample, [](KeyboardWalkTest& t) -> view::ViewHost& { return *t.panel().panelContent(); }, "Settings"},
        {"show all", sample, [](KeyboardWalkTest& t) -> view::ViewHost& { return t.showAll(WatcherKind::myActions); },
         "Stripe webhooks: retry with backoff"},
        {"settings, general", sample,
         [](KeyboardWalkTest& t) -> view::ViewHost& {
             return t.settings(SettingsTab::general).host(SettingsTab::general);
         },
         "Sign in to GitHub…"},
        {"settings, rules", signedOut,
         [](KeyboardWalkTest& t) -> view::ViewHost& { return t.settings(SettingsTab::rules).host(SettingsTab::rules); },
         "Production branches"},
        {"dashboard", sample, [](KeyboardWalkTest& t) -> view::ViewHost& { return *t.dashboard().header(); },
         "Sign in to GitHub…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // The order matters: opening dereferences the model that this makes.
        c.prepare(*this);
        view::ViewHost& host = c.open(*this);
        ViewDriver driver(host);
        EXPECT_TRUE(startsWith(driver.focused(), c.first)) << driver.focused();
        closeAll();
    }
}

// Asks Qt's accessibility layer, and not the view tree, because that is what a screen reader talks
// to. Each case opens on sample data, the first-run window included, so the titles do not depend
// on a sign-in.
TEST_F(KeyboardWalkTest, EachWindowReadsAsAFrameNamedByItsTitle) {
    struct Case {
        const char* window;
        std::function<QWidget&(KeyboardWalkTest&)> open;
        std::string title;
    };
    const std::vector<Case> cases{
        {"first run", [](KeyboardWalkTest& t) -> QWidget& { return t.firstRun(); }, "Welcome to Ovellin"},
        {"settings", [](KeyboardWalkTest& t) -> QWidget& { return t.settings(SettingsTab::rules).window(); }, "Rules"},
        {"panel", [](KeyboardWalkTest& t) -> QWidget& { return *t.panel().panel(); }, "Ovellin"},
        {"panel without a tray",
         [](KeyboardWalkTest& t) -> QWidget& {
             // Built by hand because panel() always reports a tray. With none, start() has to
             // bring up the panel by itself, so openPanel() is not called.
             MenuBarExtra::Options options;
             options.trayAvailable = [] { return false; };
             options.terminate = [] {};
             MenuBarExtra& e = t.keep(std::make_unique<MenuBarExtra>(*t.model, std::move(options)));
             e.start();
             settleWindows();
             return *e.panel();
         },
         "Ovellin"},
        {"show all",
         [](KeyboardWalkTest& t) -> QWidget& {
             // The real window is used here and not the bare host of showAll(), because the title
             // under test belongs to the frame.
             EscClosingWindow& w = t.keep(std::make_unique<EscClosingWindow>());
             w.setContent(new view::ViewHost(FocusedWatcherView(WatcherKind::myActions, [] {}), t.hostEnvironment()));
             w.setWindowTitle(QString::fromStdString(WatcherKinds::title(WatcherKind::myActions)));
             w.show();
             settleWindows();
             return w;
         },
         WatcherKinds::title(WatcherKind::myActions)},
        {"dashboard",
         [](KeyboardWalkTest& t) -> QWidget& {
             DashboardWindow& w = t.dashboard();
             w.show();
             settleWindows();
             return w;
         },
         "Ovellin dashboard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        sampleData();
        QWidget& window = c.open(*this);
        // Guards the meaning of the checks below: a widget inside another window would not be a
        // window for a screen reader either.
        ASSERT_TRUE(window.isWindow());
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&window);
        ASSERT_TRUE(iface);
        EXPECT_EQ(iface->role(), QAccessible::Window);
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), c.title);
        // A child of the application, where a screen reader looks for windows.
        QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
        // indexOfChild() gives -1 for an interface that is not among the children, so any index
        // from 0 up passes; the windows have no fixed order there.
        EXPECT_GE(application->indexOfChild(iface), 0);
        closeAll();
    }
}

// The names the walk reached, in order, start at `first` (cyclically).
std::vector<std::string> from(std::vector<std::string> walk, const std::string& first) {
    // With the walk {A, B, C} and `first` = C the result is {C, A, B}. A name that is not in the
    // walk leaves it as it was, and one that occurs twice starts it at the first occurrence.
    const auto at = std::find(walk.begin(), walk.end(), first);
    std::rotate(walk.begin(), at == walk.end() ? walk.begin() : at, walk.end());
    return walk;
}

// Whether `run` shows in `walk` as one stretch, in order.
bool reachedInOrder(const std::vector<std::string>& walk, const std::vector<std::string>& run) {
    // An empty run passes, so callers have to check for themselves that there was something to
    // reach.
    if (run.empty()) return true;
    // Turning the walk to the run's first name makes a stretch that wraps past the end count too.
    // For the walk {C2, D, H, C1} and the run {C1, C2} it becomes {C1, C2, D, H}, which matches.
    // If the first name is missing, the unturned walk starts with another name and the comparison
    // fails.
    const std::vector<std::string> rotated = from(walk, run.front());
    // The sizes are compared first because this form of std::equal reads as many names from the
    // walk as the run has.
    return rotated.size() >= run.size() && std::equal(run.begin(), run.end(), rotated.begin());
}

// Follows one user from a signed-out model through the token step, back again, and into the sample
// data. The steps build on each other: each press counts on the focus that the one before left
// behind.
TEST_F(KeyboardWalkTest, TheFirstRunWindowIsWorkedWithTheKeyboardAlone) {
    AppModel& m = makeModel();
    OnboardingWindow& window = firstRun();
    ViewDriver driver(window.host());
    // The two ways to sign in, then the sample data.
    const std::vector<std::string> methods = from(driver.tabWalk(), driver.focused());
    // Fatal on a mismatch because the three entries are read by index next. The walk was turned to
    // start at the focused element, so index 0 is also where the focus was when the window opened.
    ASSERT_EQ(methods.size(), 3u);
    EXPECT_TRUE(startsWith(methods[0], "Authorize Ovellin app in GitHub"));
    EXPECT_TRUE(startsWith(methods[1], "Use a personal access token"));
    EXPECT_EQ(methods[2], "Try with sample data");

    // The token step: its page, its field, the way back.
    driver.press(QKeySequence(Qt::Key_Tab));
    // This counts on tabWalk() having gone full circle: from the first way to sign in, one Tab
    // lands on the second, the personal access token.
    driver.press(QKeySequence(Qt::Key_Return));
    // The button that was pressed is gone with its page, so the focus has to be moved to the new
    // page's first element or the keyboard user would be lost.
    EXPECT_EQ(driver.focused(), "Open token page");
    // Each step's number reads with its title.
    std::vector<std::string> steps;
    // A step's title is recognised by one digit followed by a comma and a space, so "2, Copy it"
    // gives "2" while "12 items" gives nothing. The cast is needed because isdigit() is undefined
    // for the negative chars that UTF-8 text can hold.
    for (const view::AccessibilityElement& e : window.host().accessibilityElements())
        if (e.label.size() > 3 && std::isdigit(static_cast<unsigned char>(e.label[0])) && e.label.substr(1, 2) == ", ")
            steps.push_back(e.label.substr(0, 1));
    EXPECT_EQ(steps, (std::vector<std::string>{"1", "2", "3", "4"}));
    const std::vector<std::string> token = from(driver.tabWalk(), "Open token page");
    EXPECT_EQ(token, (std::vector<std::string>{"Open token page", "Personal access token", "Back to sign-in options",
                                               "Try with sample data"}));
    while (driver.focused() != "Back to sign-in options") driver.press(QKeySequence(Qt::Key_Tab));
    // Space has to work a button as Return does; both keys are used in this test.
    driver.press(QKeySequence(Qt::Key_Space));
    EXPECT_TRUE(startsWith(driver.focused(), "Authorize Ovellin app in GitHub"));

    // Shift+Tab goes round to the sample data; Return starts it.
    driver.press(QKeySequence(Qt::SHIFT | Qt::Key_Backtab));
    // The focus stood on the first of three elements, so one step back wraps round to the last.
    // Fatal, as Return on any other element would start something else.
    ASSERT_EQ(driver.focused(), "Try with sample data");
    driver.press(QKeySequence(Qt::Key_Return));
    EXPECT_TRUE(m.isDemo.get());
}

// Two independent readings are compared: the names the accessibility elements list, and the names
// the focus really passed when Tab was pressed. An element that is listed as focusable but skipped
// by Tab shows up as a difference.
TEST_F(KeyboardWalkTest, TabReachesEveryActionableElementOfEachWindowInScreenOrder) {
    struct Case {
        const char* window;
        std::function<std::vector<view::ViewHost*>(KeyboardWalkTest&)> open;  // the window's hosts, in screen order
    };
    const std::vector<Case> cases{
        {"panel", [](KeyboardWalkTest& t) { return std::vector<view::ViewHost*>{t.panel().panelContent()}; }},
        {"show all",
         [](KeyboardWalkTest& t) { return std::vector<view::ViewHost*>{&t.showAll(WatcherKind::myActions)}; }},
        {"settings, general",
         [](KeyboardWalkTest& t) {
             return std::vector<view::ViewHost*>{&t.settings(SettingsTab::general).host(SettingsTab::general)};
         }},
        {"settings, watchers",
         [](KeyboardWalkTest& t) {
             return std::vector<view::ViewHost*>{&t.settings(SettingsTab::watchers).host(SettingsTab::watchers)};
         }},
        {"settings, rules",
         [](KeyboardWalkTest& t) {
             return std::vector<view::ViewHost*>{&t.settings(SettingsTab::rules).host(SettingsTab::rules)};
         }},
        {"settings, desktop",
         [](KeyboardWalkTest& t) {
             return std::vector<view::ViewHost*>{&t.settings(SettingsTab::desktop).host(SettingsTab::desktop)};
         }},
        {"settings, account",
         [](KeyboardWalkTest& t) {
             return std::vector<view::ViewHost*>{&t.settings(SettingsTab::account).host(SettingsTab::account)};
         }},
        {"dashboard",
         [](KeyboardWalkTest& t) {
             // The dashboard is several hosts in one window, the header and a host for each card.
             // A watcher without a card gives null and is left out.
             DashboardWindow& w = t.dashboard();
             std::vector<view::ViewHost*> hosts{w.header()};
             for (WatcherKind kind : t.model->settings().watcherOrder)
                 if (view::ViewHost* card = w.card(kind)) hosts.push_back(card);
             return hosts;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        sampleData();
        const std::vector<view::ViewHost*> hosts = c.open(*this);
        ASSERT_FALSE(hosts.empty());
        // One driver on the first host is enough, since Tab moves on from one host to the next in
        // the same window.
        ViewDriver driver(*hosts.front());
        const std::vector<std::string> walk = driver.tabWalk();
        // Counted because a host without focusable elements passes the order check trivially; a
        // window where nothing could be focused must still fail.
        std::size_t reachable = 0;
        for (view::ViewHost* host : hosts) {
            const std::vector<std::string> names = chain(*host);
            reachable += names.size();
            // Every control has a name, an icon button the name of what it does.
            EXPECT_EQ(std::count(names.begin(), names.end(), std::string()), 0) << ::testing::PrintToString(names);
            // Each host is looked up in the walk separately, and its names must follow each other
            // with nothing in between. Leaving a card halfway and coming back to it would
            // therefore fail, even if every element was reached in the end.
            EXPECT_TRUE(reachedInOrder(walk, names)) << ::testing::PrintToString(names) << "\nin\n"
                                                     << ::testing::PrintToString(walk);
        }
        EXPECT_GT(reachable, 0u);
        closeAll();
    }
}

// Where the focused element of `host` stands, in the host's coordinates:
// a native control's widget, else the drawn element's frame.
QRectF focusedFrame(view::ViewHost& host) {
    // The focus has two forms. A native control is a child widget with the focus of its own; a
    // drawn element has no widget, so the host holds the focus and remembers a key for the
    // element.
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus != &host && host.isAncestorOf(focus))
        return QRectF(QRect(focus->mapTo(&host, QPoint(0, 0)), focus->size()));
    const auto elements = host.allAccessibilityElements();
    // The keys come in the order of the elements, one for each, so the same index serves both
    // lists.
    const auto keys = view::ViewHost::accessibilityKeys(elements);
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (keys[i] == host.focusedKey()) {
            const view::Rect& r = elements[i].frame;
            return {r.x, r.y, r.width, r.height};
        }
    // An empty rectangle means that no element has the focus; the caller checks for it, since an
    // empty frame says nothing about being in sight.
    return {};
}

// Each window is opened once on each of three work areas. The tall one shows the natural size,
// which must stay untouched; on the other two the window has to shrink and its content has to
// scroll.
TEST_F(KeyboardWalkTest, OnAShortScreenEachWindowKeepsToTheWorkAreaAndTabReachesItsLastElement) {
    const QRect tallArea(0, 25, 1440, 875);
    // The area starts at y = 24 and is 576 high, so it ends exactly at 600. A window placed from y
    // = 0 would lie under the bar and fail the check on its frame.
    const QRect shortArea(0, 24, 1024, 576);  // a 1024×600 screen under a top bar
    // What panels leave of a small screen: too short for any step or page.
    const QRect tinyArea(0, 24, 1024, 300);
    using WorkArea = std::function<QRect(const QPoint&)>;
    // Plain pointers into a window the fixture keeps, good until the closeAll() at the end of the
    // round.
    struct Shown {
        QWidget* window;
        view::ViewHost* host;
    };
    struct Case {
        const char* window;
        std::function<void(KeyboardWalkTest&)> prepare;
        std::function<Shown(KeyboardWalkTest&, WorkArea)> open;
        // The height of the host's content where the screen leaves room for all of it.
        std::function<int(view::ViewHost&)> natural;
    };
    const auto signedOut = [](KeyboardWalkTest& t) { t.makeModel(); };
    // `access` chooses between two steps. Without a value the organization is still to choose:
    // (12, nullopt) gives org0 to org11 to pick from. With one, "acme" is already set and its
    // check has ended with that state, so ssoRequired gives the blocked step and ok the setup
    // step.
    const auto signedIn = [](KeyboardWalkTest& t, std::size_t organizations, std::optional<OrgAccess::State> access) {
        AppModel& m = t.makeModel();
        std::vector<OrgChoice> orgs;
        for (std::size_t i = 0; i < organizations; ++i) orgs.push_back({"org" + std::to_string(i), std::nullopt});
        if (access) m.updateSettings([](OvellinSettings& s) { s.org = "acme"; });
        AppModelTestAccess::set(m.token, std::optional<std::string>("tok"));
        AppModelTestAccess::set(m.login, std::optional<std::string>("octo"));
        AppModelTestAccess::set(m.orgs, std::move(orgs));
        // Exactly one of the two holds: either the choice is open or an access result exists.
        // Setting both would describe a state the cases here do not mean.
        AppModelTestAccess::set(m.needsOrgChoice, !access);
        AppModelTestAccess::set(m.checkingAccess, false);
        if (access) {
            OrgAccess checked;
            checked.org = "acme";
            checked.state = *access;
            checked.checkedAt = t.now();
            AppModelTestAccess::set(m.access, std::optional<OrgAccess>(checked));
        }
        settleWindows();
    };
    // Makes the function that opens the window, with an optional step to take once it is open.
    // Changing the step on a window already shown means that the window has to fit itself again,
    // not only at its first showing.
    const auto firstRun = [](std::function<void(OnboardingView::State&, Date)> then = {}) {
        return [then](KeyboardWalkTest& t, WorkArea area) {
            OnboardingWindow& w = t.firstRun(std::move(area));
            if (then) {
                then(w.state(), t.now());
                settleWindows();
            }
            return Shown{&w, &w.host()};
        };
    };
    // Measured at the width the host has now, as wrapped text makes the height depend on it.
    const auto firstRunContent = [](view::ViewHost& host) { return host.heightForWidth(host.width()); };
    const auto settings = [](SettingsTab tab) {
        return [tab](KeyboardWalkTest& t, WorkArea area) {
            SettingsWindow& w = t.settings(tab, std::move(area));
            return Shown{&w.window(), &w.host(tab)};
        };
    };
    // Settings pages share one fixed height, whatever their content, so the host is not asked.
    const auto settingsPage = [](view::ViewHost&) { return SettingsWindow::tabHeight; };
    std::vector<Case> cases{
        {"first run, the two ways to sign in", signedOut, firstRun(), firstRunContent},
        {"first run, the token guide", signedOut, firstRun([](OnboardingView::State& s, Date) { s.chooseToken(); }),
         firstRunContent},
        {"first run, the device code", signedOut, firstRun([](OnboardingView::State& s, Date now) {
             s.method = OnboardingView::Method::github;
             // The code runs out 15 minutes after the fixture's own time, not the machine's, so it
             // is still valid however long the test takes.
             s.code = DeviceFlow::Code{"dev", "WDJB-MJHT", URL::parse("https://github.com/login/device").value(),
                                       now + std::chrono::minutes(15), 5};
             // The fields above were written directly, so the state is told of the change here;
             // chooseToken() in the case before needs no such call from the test.
             s.changed();
         }),
         firstRunContent},
        {"first run, a long list of organizations", [&](KeyboardWalkTest& t) { signedIn(t, 12, std::nullopt); },
         firstRun(), firstRunContent},
        {"first run, access blocked", [&](KeyboardWalkTest& t) { signedIn(t, 1, OrgAccess::State::ssoRequired); },
         firstRun(), firstRunContent},
        {"first run, setup", [&](KeyboardWalkTest& t) { signedIn(t, 1, OrgAccess::State::ok); }, firstRun(),
         firstRunContent},
    };
    // One case for each settings tab, so a new tab is covered without touching this test. The Case
    // keeps the bare pointer that identifier() gives, so that text has to outlive the loop below.
    for (SettingsTab tab : SettingsTabs::allCases())
        cases.push_back({SettingsTabs::identifier(tab).data(), [](KeyboardWalkTest& t) { t.sampleData(); },
                         settings(tab), settingsPage});

    for (const Case& c : cases) {
        for (const QRect& area : {tallArea, shortArea, tinyArea}) {
            SCOPED_TRACE(std::string(c.window) + ", work area " + std::to_string(area.width()) + "x" +
                         std::to_string(area.height()));
            c.prepare(*this);
            // The same area is given for whatever point the window asks about, so the screen the
            // test really runs on has no part in the result.
            const Shown shown = c.open(*this, [area](const QPoint&) { return area; });
            QWidget& window = *shown.window;
            view::ViewHost& host = *shown.host;
            if (area == tallArea) {
                // Room enough: the sizes stay as they are.
                EXPECT_EQ(host.height(), c.natural(host));
                EXPECT_TRUE(area.contains(window.frameGeometry()));
                runtime.runUntilIdle();
                closeAll();
                continue;
            }
            // The window may be at most 536 high on the short area and 260 on the tiny one.
            // height() leaves out the frame, so the 40 pixels are what a title bar can take.
            EXPECT_LE(window.height(), area.height() - 40) << "room for a title bar";
            EXPECT_TRUE(area.contains(window.frameGeometry()))
                << window.frameGeometry().y() << "+" << window.frameGeometry().height();

            // The last element a user can act on is reached with Tab and scrolled into sight.
            ViewDriver driver(host);
            const std::vector<std::string> names = chain(host);
            ASSERT_FALSE(names.empty());
            // The first scrolling node found in the tree is taken as the one that holds the page.
            const view::Node* scrolling = host.tree().root()->find(
                [](const view::Node& n) { return n.as<view::ScrollData>() != nullptr; });
            ASSERT_TRUE(scrolling);
            const view::Rect& f = scrolling->frame;
            // What can be seen is the part of the scrolling area that also lies within the host; a
            // scrolling area that ran past the host's edge would be cut off there.
            const QRectF visible = QRectF(f.x, f.y, f.width, f.height) & QRectF(host.rect());
            // Checked on the tiny area alone. On the short one a small page may fit as it is, with
            // nothing to scroll.
            if (area == tinyArea) {
                EXPECT_GT(scrolling->as<view::ScrollData>()->maximumOffset(f.height), 0)
                    << "the content is taller than the room left";
            }
            // The limit of 80 presses turns a focus that gets stuck into a failure instead of an
            // endless loop.
            for (int i = 0; i < 80 && driver.focused() != names.back(); ++i) driver.press(QKeySequence(Qt::Key_Tab));
            ASSERT_EQ(driver.focused(), names.back());
            const QRectF element = focusedFrame(host);
            EXPECT_FALSE(element.isEmpty());
            // The whole element has to be in sight, not just a part of it: scrolling that stopped
            // with its lower edge cut off would fail.
            EXPECT_TRUE(visible.contains(element))
                << element.y() << "+" << element.height() << " outside " << visible.y() << "+" << visible.height()
                << " offset " << *scrolling->as<view::ScrollData>()->offset;
            // What the model started (loading the repositories) ends before it goes.
            runtime.runUntilIdle();
            closeAll();
        }
    }
}

// The first-run window on its tallest step and the settings window, shown
// in a child process on the X server of the test below.
TEST_F(KeyboardWalkTest, ShownOnAnXServerForTheTestBelow) {
    // In an ordinary run of the tests this one has no server and nobody to end it, so it skips.
    // The test below starts it in a child process.
    if (!testing::XSession::inTestCase()) GTEST_SKIP() << "run by UnderAWindowManager...";
    makeModel();
    OnboardingWindow& firstRunWindow = keep(std::make_unique<OnboardingWindow>(*model));
    // The step is chosen before the window is presented, so it is the tall step that the window
    // manager first places.
    firstRunWindow.state().chooseToken();
    settleWindows();
    firstRunWindow.present();
    SettingsWindow& settingsWindow = settings(SettingsTab::general);
    settleWindows();
    // The line is the message to the parent, which waits for "windows " and splits the rest at the
    // spaces into two ids. std::endl also flushes it; left in the buffer, it would keep the parent
    // waiting while this process waits for the parent.
    std::cout << "windows 0x" << std::hex << firstRunWindow.winId() << " 0x" << settingsWindow.window().winId()
              << std::endl;
    // Shown until the test is done with them.
    std::string line;
    // Blocks until the parent sends a line or closes the input, which keeps both windows up while
    // they are measured.
    std::getline(std::cin, line);
}

// The windows live in a child process because this one already runs on the offscreen platform, and
// Qt takes one platform for a process. Their places are then read from the X server, as the window
// manager set them.
TEST_F(KeyboardWalkTest, UnderAWindowManagerEachWindowStaysOnAShortScreen) {
    testing::XSession x;
    // start() gives a reason when the session cannot be had, and that reason is shown with the
    // skip.
    if (const auto why = x.start()) GTEST_SKIP() << *why;
    QProcess child;
    const QStringList windows =
        QString::fromStdString(x.showTestCase(child, "KeyboardWalkTest.ShownOnAnXServerForTheTestBelow", "windows "))
            .split(' ', Qt::SkipEmptyParts);
    ASSERT_EQ(windows.size(), 2) << "the child showed no windows";

    // Each window with the frame the window manager gave it, once it has one.
    const QRect screen = testing::XSession::screen();
    std::vector<QRect> frames(2);
    // Answers whether both windows have a frame yet and, on the way, stores the frames in
    // `frames`. It gives false at the first window without a title bar, so the frames are worth
    // reading only after true.
    const auto framed = [&] {
        for (int i = 0; i < 2; ++i) {
            const std::string id = windows[i].toStdString();
            const std::optional<QMargins> extents = x.frameExtents(id);
            if (!extents || extents->top() <= 0) return false;
            // The margins are added around the window's own area. At (10, 40), 500x400, with
            // margins of 4 at the sides and bottom and 24 at the top, the frame is at (6, 16),
            // 508x428.
            frames[static_cast<std::size_t>(i)] = x.geometry(id).marginsAdded(*extents);
        }
        return true;
    };
    // The window manager frames and moves windows in its own time, so this asks again until both
    // are on the screen or a minute has passed. The result is not used: the checks below repeat
    // the comparison and print the rectangle that failed. A frame that never came stays a null
    // QRect, which contains() refuses.
    testing::pollUntil([&] { return framed() && screen.contains(frames[0]) && screen.contains(frames[1]); },
                       std::chrono::minutes(1));
    for (const QRect& frame : frames)
        EXPECT_TRUE(screen.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_TRUE(testing::XSession::endTestCase(child));
}

TEST_F(KeyboardWalkTest, ReturnActsOnTheFocusedElement) {
    sampleData();
    // The panel's settings button.
    view::ViewHost& panelHost = *panel().panelContent();
    ViewDriver panelDriver(panelHost);
    ASSERT_EQ(panelDriver.focused(), "Settings");
    panelDriver.press(QKeySequence(Qt::Key_Return));
    // The press has to reach the panel's action once and nothing else; the closeAll() that follows
    // empties the list for the second half.
    EXPECT_EQ(calls, std::vector<std::string>{"showSettings"});
    closeAll();
    sampleData();

    // A dashboard row opens its item; its menu is named with it and opens
    // with Space, its first entry chosen.
    DashboardWindow& window = dashboard();
    ViewDriver driver(*window.header());
    std::string row;
    // Tab is pressed until the focus sits on a host other than the header, which is the first row
    // of a card. Ten presses are the limit, and if none gets there `row` stays empty and the next
    // check ends the test.
    for (int i = 0; i < 10 && row.empty(); ++i) {
        driver.press(QKeySequence(Qt::Key_Tab));
        if (auto* card = dynamic_cast<view::ViewHost*>(QApplication::focusWidget()); card && card != window.header())
            row = driver.focused();
    }
    ASSERT_FALSE(row.empty());
    driver.press(QKeySequence(Qt::Key_Return));
    ASSERT_EQ(calls.size(), 1u);
    // Only the scheme is compared, since the address comes from the sample data.
    EXPECT_TRUE(startsWith(calls.back(), "open:https://")) << calls.back();
    driver.press(QKeySequence(Qt::Key_Tab));
    // A row's name goes on with details after a comma, while its menu is named by the title alone:
    // for "Fix login, 2 days" the menu reads "More for Fix login". Without a comma the whole name
    // is used.
    EXPECT_TRUE(startsWith(driver.focused(), "More for " + row.substr(0, row.find(','))));
    auto* card = dynamic_cast<view::ViewHost*>(QApplication::focusWidget());
    ASSERT_TRUE(card);
    driver.press(QKeySequence(Qt::Key_Space));
    ASSERT_TRUE(card->openMenu());
    EXPECT_FALSE(card->openMenu()->actions().isEmpty());
    // With its first entry chosen, which a screen reader reads as it opens.
    EXPECT_EQ(card->openMenu()->activeAction(), card->openMenu()->actions().front());
    // The menu is a pop-up that would otherwise stay open while the window under it is taken down.
    card->openMenu()->close();
}

TEST_F(KeyboardWalkTest, ReturnInTheShowAllSearchOpensTheFirstItemShown) {
    AppModel& m = makeModel();
    m.updateSettings([](OvellinSettings& s) { s.org = "acme"; });
    AppModelTestAccess::set(m.token, std::optional<std::string>("tok"));
    // More items than the list shows without a search field, each with its page.
    std::vector<WatchItem> items = testing::itemsOf("pr", 12, Severity::warning);
    // Each item's page carries its index, so the address that was opened tells which item Return
    // acted on.
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i].url = URL::parse("https://github.com/acme/api/pull/" + std::to_string(i));
    AppModelTestAccess::set(m.snapshots, SnapshotMap{{WatcherKind::myActions,
                                                      testing::snapshotWith(WatcherKind::myActions, items, now())}});
    view::ViewHost& host = showAll(WatcherKind::myActions);
    ViewDriver driver(host);
    ASSERT_EQ(driver.focused(), "Search");
    // Of the twelve items only one matches this text, so it is the first one shown although it is
    // not the first in the list.
    driver.type(testing::Find::text("Search"), "item 7");
    driver.press(QKeySequence(Qt::Key_Return));
    EXPECT_EQ(opened, std::vector<std::string>{"https://github.com/acme/api/pull/7"});
    // With nothing shown, Return opens nothing.
    driver.type(testing::Find::text("Search"), "nothing like this");
    driver.press(QKeySequence(Qt::Key_Return));
    // Still the one address from before: the second Return must neither open an item that is
    // filtered out nor repeat the last one.
    EXPECT_EQ(opened.size(), 1u);
}

// The host of `hosts` that holds the keyboard focus and where its focused
// element stands in the window: a native control's whole widget (a group
// of choices too), else the drawn element's frame grown to whole pixels.
std::optional<std::pair<view::ViewHost*, QRect>> focusedInWindow(const std::vector<view::ViewHost*>& hosts) {
    // Gives nothing when no widget has the focus, when the focus lies outside these hosts, or when
    // a host has it without an element that matches its key. The rectangle is in window
    // coordinates, to match the picture taken of the window.
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return std::nullopt;
    for (view::ViewHost* host : hosts) {
        const QPoint origin = host->mapTo(host->window(), QPoint(0, 0));
        if (focus == host) {
            const auto elements = host->allAccessibilityElements();
            const auto keys = view::ViewHost::accessibilityKeys(elements);
            for (std::size_t i = 0; i < elements.size(); ++i)
                if (keys[i] == host->focusedKey()) {
                    const view::Rect& f = elements[i].frame;
                    // toAlignedRect() grows outwards, so no part of the element is lost: from x =
                    // 10.4 with a width of 20.2 it becomes 10 to 31, a width of 21.
                    return std::pair{host, QRectF(f.x, f.y, f.width, f.height).toAlignedRect().translated(origin)};
                }
            return std::nullopt;
        }
        // The focus may sit on a part inside the control, as on one button of a group, so the
        // control that contains it counts and its outer rectangle is used.
        for (const auto& [identity, widget] : host->controlWidgets())
            if (widget == focus || widget->isAncestorOf(focus))
                return std::pair{host, QRect(widget->mapTo(host->window(), QPoint(0, 0)), widget->size())};
    }
    return std::nullopt;
}

// Tab goes along the chain of `hosts` (in `window`) once round; at each
// stop, on the screen, the focused element shows a ring: on each side (at
// its middle, where its host leaves room) the ring's outer line stands out
// by 3:1 from what shows there without the focus, and the line next to the
// element (its halo, or the ring) from the element's edge.
void expectARingAtEveryStop(QWidget& window, const std::vector<view::ViewHost*>& hosts, ViewDriver& driver) {
    // The number of stops is taken from the chains beforehand, so the loop ends after one round
    // whatever Tab does. An ASSERT in here leaves only this function; the caller still closes its
    // windows.
    std::size_t stops = 0;
    for (view::ViewHost* host : hosts) stops += chain(*host).size();
    ASSERT_GT(stops, 0u);
    std::size_t shown = 0;
    for (std::size_t step = 0; step < stops; ++step) {
        const auto focused = focusedInWindow(hosts);
        ASSERT_TRUE(focused) << "step " << step;
        const auto [host, r] = *focused;
        const std::string name = driver.focused();
        SCOPED_TRACE(name);
        // Two pictures of the same window are compared, one with the focus and one without. The
        // difference at a pixel is then the ring itself and not something that was there anyway.
        const QImage with = testing::onScreen(window);
        // The same screen without the ring: the focus away for a moment.
        QWidget* focus = QApplication::focusWidget();
        // Read before the focus is taken away, as it is needed to put it back. An empty key means
        // a native control, which gets the focus back as a widget; a drawn element gets it through
        // its host.
        const std::string key = host->focusedKey();
        focus->clearFocus();
        settleWindows();
        const QImage without = testing::onScreen(window);
        if (key.empty()) focus->setFocus(Qt::OtherFocusReason);
        else ASSERT_TRUE(host->focusElement(key));
        settleWindows();
        // If the focus came back somewhere else, each later step would measure the wrong element.
        ASSERT_EQ(driver.focused(), name);

        // The ring shows inside its host, on the window; an element beyond
        // the window's edge (a card too tall for the screen) shows nothing.
        const QRect room = QRect(host->mapTo(&window, QPoint(0, 0)), host->size()) & with.rect();
        if (!room.contains(r)) {
            // Even an element that is not measured has to be left with Tab, or the next step would
            // look at it again.
            driver.press(QKeySequence(Qt::Key_Tab));
            continue;
        }
        ++shown;
        struct Probe {
            const char* side;
            // Three pixels in a line from outside to inside: the ring 2 away from the element, the
            // halo 1 away, and the element's own outermost pixel.
            QPoint ring, halo, edge;
        };
        // With an element whose left edge is at 100, the left side reads x = 98, 99 and 100.
        // QRect's right() and bottom() are the last pixels inside, so adding 1 there is already
        // outside.
        const int midX = r.center().x(), midY = r.center().y();
        const Probe probes[] = {
            {"left", {r.left() - 2, midY}, {r.left() - 1, midY}, {r.left(), midY}},
            {"right", {r.right() + 2, midY}, {r.right() + 1, midY}, {r.right(), midY}},
            {"top", {midX, r.top() - 2}, {midX, r.top() - 1}, {midX, r.top()}},
            {"bottom", {midX, r.bottom() + 2}, {midX, r.bottom() + 1}, {midX, r.bottom()}},
        };
        int sides = 0;
        for (const Probe& p : probes) {
            // A side where the host ends too close to the element has no place for the ring and is
            // passed over; of the four, one may be missing.
            if (!room.contains(p.ring)) continue;
            ++sides;
            EXPECT_GE(testing::contrastRatio(with.pixel(p.ring), without.pixel(p.ring)), 3.0)
                << p.side << ": the ring against what shows there without it";
            const QRgb edge = with.pixel(p.edge);
            // Either line may set the ring off from the element: a halo that stands out is enough
            // when the ring has the element's own colour, and the other way round.
            EXPECT_GE(std::max(testing::contrastRatio(with.pixel(p.halo), edge),
                               testing::contrastRatio(with.pixel(p.ring), edge)),
                      3.0)
                << p.side << ": the ring against the element";
        }
        EXPECT_GE(sides, 3) << "the ring shows on most sides";
        driver.press(QKeySequence(Qt::Key_Tab));
    }
    // Keeps the test from passing on a window where nearly everything was out of sight. With 9
    // stops, at least 5 have to be measured.
    EXPECT_GT(shown, stops / 2) << "most elements are on the screen";
}

// On the screen, every focused element of each window shows a ring that
// stands out by 3:1: the dashboard's header and cards (their kept images
// are drawn again only when their content changes), the show-all list with
// its search field and a list that scrolls, the settings and first-run
// windows with their native controls.
TEST_F(KeyboardWalkTest, EveryFocusedElementShowsARingOnTheScreen) {
    struct Case {
        const char* window;
        std::function<void(KeyboardWalkTest&)> prepare;
        std::function<std::vector<view::ViewHost*>(KeyboardWalkTest&)> open;  // the window's hosts, in order
    };
    const auto sample = [](KeyboardWalkTest& t) { t.sampleData(); };
    const std::vector<Case> cases{
        {"dashboard", sample,
         [](KeyboardWalkTest& t) {
             DashboardWindow& w = t.dashboard();
             std::vector<view::ViewHost*> hosts{w.header()};
             // Taken column by column, from the layout itself, and not from the order in the
             // settings.
             for (const auto& column : w.columns())
                 for (const auto& slot : column)
                     if (view::ViewHost* card = w.card(slot.kind)) hosts.push_back(card);
             return hosts;
         }},
        {"show all, a list that scrolls",
         [](KeyboardWalkTest& t) {
             AppModel& m = t.makeModel();
             m.updateSettings([](OvellinSettings& s) { s.org = "acme"; });
             AppModelTestAccess::set(m.token, std::optional<std::string>("tok"));
             // Twenty-four items in a host 600 high make the list scroll, so the ring is also
             // checked on rows that Tab had to bring into sight.
             std::vector<WatchItem> items = testing::itemsOf("pr", 24, Severity::warning);
             for (std::size_t i = 0; i < items.size(); ++i)
                 items[i].url = URL::parse("https://github.com/acme/api/pull/" + std::to_string(i));
             AppModelTestAccess::set(m.snapshots,
                                     SnapshotMap{{WatcherKind::myActions,
                                                  testing::snapshotWith(WatcherKind::myActions, items, t.now())}});
         },
         [](KeyboardWalkTest& t) {
             view::ViewHost& host = t.showAll(WatcherKind::myActions);
             host.resize(760, 600);
             return std::vector<view::ViewHost*>{&host};
         }},
        {"settings, general", sample,
         [](KeyboardWalkTest& t) {
             return std::vector<view::ViewHost*>{&t.settings(SettingsTab::general).host(SettingsTab::general)};
         }},
        {"settings, watchers", sample,
         [](KeyboardWalkTest& t) {
             return std::vector<view::ViewHost*>{&t.settings(SettingsTab::watchers).host(SettingsTab::watchers)};
         }},
        {"first run", [](KeyboardWalkTest& t) { t.makeModel(); },
         [](KeyboardWalkTest& t) { return std::vector<view::ViewHost*>{&t.firstRun().host()}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        c.prepare(*this);
        const std::vector<view::ViewHost*> hosts = c.open(*this);
        ASSERT_FALSE(hosts.empty());
        ViewDriver driver(*hosts.front());
        // The picture is taken of the window around the first host, which holds the other hosts as
        // well.
        expectARingAtEveryStop(*hosts.front()->window(), hosts, driver);
        closeAll();
    }
}

TEST_F(KeyboardWalkTest, AltDownMovesAWatcherInTheWatchersTab) {
    AppModel& m = sampleData();
    // A copy, so it still has the old order after the move.
    const std::vector<WatcherKind> before = m.settings().watcherOrder;
    ASSERT_GE(before.size(), 2u);
    view::ViewHost& host = settings(SettingsTab::watchers).host(SettingsTab::watchers);
    ViewDriver driver(host);
    const std::string first = WatcherKinds::title(before[0]);
    // The row's name begins with the watcher's title and may go on, so only the start is compared.
    // The limit of 30 keeps a missing row from looping forever.
    for (int i = 0; i < 30 && !startsWith(driver.focused(), first); ++i) driver.press(QKeySequence(Qt::Key_Tab));
    ASSERT_TRUE(startsWith(driver.focused(), first)) << ::testing::PrintToString(chain(host));
    driver.press(QKeySequence(Qt::ALT | Qt::Key_Down));
    settleWindows();
    ASSERT_GE(m.settings().watcherOrder.size(), 2u);
    // The two neighbours change places: {A, B, ...} becomes {B, A, ...}.
    EXPECT_EQ(m.settings().watcherOrder[0], before[1]);
    EXPECT_EQ(m.settings().watcherOrder[1], before[0]);
    // A second Alt+Down should go on moving the same watcher, which works only if the focus
    // follows the row to its new place.
    EXPECT_TRUE(startsWith(driver.focused(), first)) << "the focus goes with the row";
}

TEST_F(KeyboardWalkTest, TheAccountTabReadsEachLabelWithItsValue) {
    sampleData();
    view::ViewHost& host = settings(SettingsTab::account).host(SettingsTab::account);
    ViewDriver driver(host);
    std::vector<std::string> labels;
    for (const view::AccessibilityElement& e : host.accessibilityElements()) labels.push_back(e.label);
    // The comma and space at the end are the point of the check: they show that the value follows
    // in the same element. The values themselves are not compared.
    for (const char* pair : {"GraphQL points left, ", "REST requests left, ", "Spent since launch, "})
        EXPECT_TRUE(
            std::any_of(labels.begin(), labels.end(), [&](const std::string& l) { return startsWith(l, pair); }))
            << pair << " in\n"
            << ::testing::PrintToString(labels);
    // An exact match here would be the bare label as an element of its own, read without its
    // number.
    EXPECT_EQ(std::count(labels.begin(), labels.end(), "GraphQL points left"), 0) << "read apart from its value";
}

// The listed titles have to be among the headings; further headings on a tab do not fail the test.
// Each tab gets a fresh model and window.
TEST_F(KeyboardWalkTest, SectionTitlesAndTheSampleDataBannerReadAsHeadings) {
    const struct {
        SettingsTab tab;
        std::vector<std::string> titles;
    } cases[] = {
        {SettingsTab::general, {"Sample data", "Organization", "Appearance", "Notifications"}},
        {SettingsTab::rules, {"Production", "Hotfixes", "Thresholds", "Tickets"}},
        {SettingsTab::desktop, {"Dashboard", "Card order"}},
        {SettingsTab::account, {"GitHub", "API usage"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.tab));
        sampleData();
        view::ViewHost& host = settings(c.tab).host(c.tab);
        std::vector<std::string> headings;
        for (const view::AccessibilityElement& e : host.allAccessibilityElements())
            if (e.role == view::AccessibilityRole::heading) headings.push_back(e.label);
        for (const std::string& title : c.titles)
            EXPECT_NE(std::find(headings.begin(), headings.end(), title), headings.end())
                << title << " among " << ::testing::PrintToString(headings);
        closeAll();
    }
}

// What a screen reader reads for one card of the dashboard, through the host's interface.
std::string readout(QAccessibleInterface* iface, int depth = 0) {
    std::string out = std::string(static_cast<std::size_t>(depth) * 2, ' ') + std::to_string(iface->role()) + " " +
                      iface->text(QAccessible::Name).toStdString();
    const QString description = iface->text(QAccessible::Description);
    if (!description.isEmpty()) out += " (" + description.toStdString() + ")";
    out += "\n";
    for (int i = 0; i < iface->childCount(); ++i) out += readout(iface->child(i), depth + 1);
    return out;
}

// Reads the card through QAccessibleInterface and compares it with the snapshot behind it, so the
// expected text follows the sample data.
TEST_F(KeyboardWalkTest, ADashboardCardReadsAsAGroupWithItsHeadingKeyFiguresAndRows) {
    AppModel& m = sampleData();
    DashboardWindow& window = dashboard();
    const WatcherKind kind = m.settings().watcherOrder.front();
    view::ViewHost* card = window.card(kind);
    ASSERT_TRUE(card);
    // Copied out of the model, so the comparison keeps to one state.
    const WatcherSnapshot snapshot = *m.visibleSnapshot(kind);
    QAccessibleInterface* host = QAccessible::queryAccessibleInterface(card);
    ASSERT_EQ(host->childCount(), 1) << readout(host);
    QAccessibleInterface* group = host->child(0);
    EXPECT_EQ(group->role(), QAccessible::Grouping);
    EXPECT_EQ(group->text(QAccessible::Name).toStdString(), WatcherKinds::title(kind));
    ASSERT_GT(group->childCount(), 1);
    EXPECT_EQ(group->child(0)->role(), QAccessible::Heading);
    EXPECT_EQ(group->child(0)->text(QAccessible::Name).toStdString(), WatcherKinds::title(kind));
    std::vector<std::string> names;
    for (int i = 0; i < group->childCount(); ++i)
        names.push_back(group->child(i)->text(QAccessible::Name).toStdString());
    // The key figures as one element, each figure in it a phrase of its own, label first.
    std::string figures;
    // Builds the expected sentence from at most five figures. {Open, 4, +1} and {Stale, 2, no
    // change} give "Open: 4, +1. Stale: 2."; the full stops make a screen reader pause between
    // figures.
    for (std::size_t i = 0; i < std::min<std::size_t>(snapshot.kpis.size(), 5); ++i) {
        const KPI& kpi = snapshot.kpis[i];
        figures += (i ? " " : "") + kpi.label + ": " + kpi.value + (kpi.delta ? ", " + *kpi.delta : "") + ".";
    }
    // Exactly one element has this text: none would mean that the figures are read in pieces, two
    // that they are read twice.
    EXPECT_EQ(std::count(names.begin(), names.end(), figures), 1) << figures << "\n" << readout(group);
    // A row's severity is read after it.
    const WatchItem& top = snapshot.items.front();
    for (int i = 0; i < group->childCount(); ++i)
        if (startsWith(group->child(i)->text(QAccessible::Name).toStdString(), top.title + ",")) {
            EXPECT_EQ(group->child(i)->text(QAccessible::Description).toStdString(),
                      ui::severityDescription(top.severity));
        }
}

}  // namespace
}  // namespace ovellin
