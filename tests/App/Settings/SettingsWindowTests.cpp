// The settings window on Qt's offscreen platform: its six tabs in order,
// the first tab read from the "SettingsTab" default, the fixed size, one
// window kept across showings, the model's showSettings / closeSettings
// through the application delegate, the hosts following the model, and
// renders of every tab, light and dark, written to the build tree for
// review.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include "Ovellin/Settings/SettingsWindow.h"
#include "Ovellin/Shell/AppDelegate.h"
#include "Ovellin/Tray/DemoBanner.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/Style/StyleTable.h"
#include "tests/App/Settings/SettingsTestSupport.h"
#include "tests/App/Model/AppModelTestAccess.h"
#include "tests/support/AccessibleEvents.h"
#include "tests/support/AtSpiListener.h"

namespace ovellin {
namespace {

void settleSettingsWindow() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST(SettingsTabs, TheStoredDefaultNamesTheFirstTab) {
    const struct {
        std::optional<std::string> stored;
        SettingsTab tab;
    } cases[] = {
        {std::nullopt, SettingsTab::general}, {"rules", SettingsTab::rules},   {"RULES", SettingsTab::rules},
        {"Rules", SettingsTab::rules},        {"Advanced", SettingsTab::general}, {"", SettingsTab::general},
        {"account", SettingsTab::account},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingsTabs::initial(c.stored), c.tab) << c.stored.value_or("(none)");
}

class SettingsWindowTest : public testing::SettingsFixture {
protected:
    std::unique_ptr<SettingsWindow> settings;

    ~SettingsWindowTest() override {
        settings.reset();
        view::setApplicationAppearanceSetting(view::AppearanceSetting::system);
        settleSettingsWindow();
    }

    SettingsWindow& build(std::function<view::View()> watchers = nullptr) {
        SettingsWindow::Options options;
        options.telemetry = telemetry.get();
        options.defaults = defaults.get();
        options.watchersTab = std::move(watchers);
        settings = std::make_unique<SettingsWindow>(*model, std::move(options));
        return *settings;
    }
};

TEST_F(SettingsWindowTest, SixTabsInOrderAndTheStoredFirstOne) {
    makeModel();
    defaults->setString("SettingsTab", "rules");
    SettingsWindow& w = build();
    std::vector<std::string> titles;
    for (int i = 0; i < w.tabBar().count(); ++i) titles.push_back(w.tabBar().tabText(i).toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"General", "Repositories", "Watchers", "Rules", "Desktop", "Account"}));
    EXPECT_EQ(w.selectedTab(), SettingsTab::rules);
    EXPECT_EQ(w.window().windowTitle().toStdString(), "Rules");

    // The default is read once, when the window is built.
    defaults->setString("SettingsTab", "account");
    w.show();
    settleSettingsWindow();
    EXPECT_EQ(w.selectedTab(), SettingsTab::rules);

    // Every tab has the same size; the window cannot be resized.
    for (SettingsTab tab : SettingsTabs::allCases()) EXPECT_EQ(w.host(tab).size(), QSize(600, 540));
    EXPECT_EQ(w.window().minimumSize(), w.window().maximumSize());

    w.tabBar().setCurrentIndex(5);
    EXPECT_EQ(w.selectedTab(), SettingsTab::account);
    EXPECT_EQ(w.window().windowTitle().toStdString(), "Account");
}

// What a screen reader finds in the tab bar: its page tabs (the bar's
// scroll buttons, never shown, are left out).
std::vector<QAccessibleInterface*> pageTabs(QTabBar& bar) {
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&bar);
    std::vector<QAccessibleInterface*> tabs;
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface* child = list->child(i);
        if (child->role() == QAccessible::PageTab) tabs.push_back(child);
        else EXPECT_TRUE(child->state().invisible) << child->text(QAccessible::Name).toStdString();
    }
    return tabs;
}

std::vector<std::string> selectedTabNames(QTabBar& bar) {
    std::vector<std::string> selected;
    for (QAccessibleInterface* tab : pageTabs(bar))
        if (tab->state().selected) selected.push_back(tab->text(QAccessible::Name).toStdString());
    return selected;
}

TEST_F(SettingsWindowTest, TheTabBarIsAListOfPageTabsAScreenReaderCanPress) {
    makeModel();
    SettingsWindow& w = build();
    w.show();
    settleSettingsWindow();
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&w.tabBar());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    const std::vector<QAccessibleInterface*> tabs = pageTabs(w.tabBar());
    std::vector<std::string> names;
    for (QAccessibleInterface* tab : tabs) names.push_back(tab->text(QAccessible::Name).toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"General", "Repositories", "Watchers", "Rules", "Desktop", "Account"}));
    EXPECT_EQ(selectedTabNames(w.tabBar()), std::vector<std::string>{"General"});

    // The press a screen reader sends switches the page, not only the tab.
    ASSERT_EQ(tabs.size(), 6u);
    QAccessibleInterface* repositories = tabs[1];
    ASSERT_TRUE(repositories->actionInterface());
    ASSERT_TRUE(repositories->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    repositories->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    settleSettingsWindow();
    EXPECT_EQ(w.selectedTab(), SettingsTab::repositories);
    EXPECT_EQ(w.window().findChild<QStackedWidget*>()->currentWidget(), &w.host(SettingsTab::repositories));
    EXPECT_EQ(w.window().windowTitle().toStdString(), "Repositories");
    EXPECT_EQ(selectedTabNames(w.tabBar()), std::vector<std::string>{"Repositories"});

    // Chosen in code (the stored tab, the delegate), the bar follows.
    w.select(SettingsTab::rules);
    EXPECT_EQ(selectedTabNames(w.tabBar()), std::vector<std::string>{"Rules"});
}

TEST_F(SettingsWindowTest, TheKeyboardReachesTheTabsAndStepsThroughThem) {
    makeModel();
    SettingsWindow& w = build();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window()));
    QWidget& window = w.window();
    auto focused = [&] { return QApplication::focusWidget() ? QApplication::focusWidget() : &window; };

    // Tab goes round the window's controls and comes to the tab bar.
    bool reached = false;
    for (int i = 0; i < 400 && !reached; ++i) {
        QTest::keyClick(focused(), Qt::Key_Tab);
        reached = QApplication::focusWidget() == &w.tabBar();
    }
    ASSERT_TRUE(reached) << "Tab never gave the tab bar the focus";
    QTest::keyClick(&w.tabBar(), Qt::Key_Right);
    EXPECT_EQ(w.selectedTab(), SettingsTab::repositories);
    QTest::keyClick(&w.tabBar(), Qt::Key_Right);
    QTest::keyClick(&w.tabBar(), Qt::Key_Left);
    EXPECT_EQ(w.selectedTab(), SettingsTab::repositories);

    // From inside a page, wherever the focus is, the window's keys step
    // through the tabs and round the ends.
    const struct {
        SettingsTab from;
        QKeyCombination keys;
        SettingsTab to;
    } steps[] = {
        {SettingsTab::general, Qt::CTRL | Qt::Key_Tab, SettingsTab::repositories},
        {SettingsTab::account, Qt::CTRL | Qt::Key_Tab, SettingsTab::general},
        {SettingsTab::rules, Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, SettingsTab::watchers},
        {SettingsTab::general, Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab, SettingsTab::account},
        {SettingsTab::desktop, Qt::CTRL | Qt::Key_PageDown, SettingsTab::account},
        {SettingsTab::repositories, Qt::CTRL | Qt::Key_PageUp, SettingsTab::general},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(QKeySequence(s.keys).toString().toStdString() + " from " +
                     std::string(SettingsTabs::identifier(s.from)));
        w.select(s.from);
        w.host(s.from).setFocus();
        QTest::keyClick(&w.host(s.from), s.keys.key(), s.keys.keyboardModifiers());
        EXPECT_EQ(w.selectedTab(), s.to);
    }

    // Escape closes the window; showing it again keeps the tab.
    QTest::keyClick(focused(), Qt::Key_Escape);
    EXPECT_FALSE(window.isVisible());
    w.show();
    EXPECT_EQ(w.selectedTab(), SettingsTab::general);
}

// Gives the focus to the element named `name` of a page, as Tab would.
void focusOn(view::ViewHost& host, const std::string& name) {
    const auto elements = host.allAccessibilityElements();
    const auto keys = view::ViewHost::accessibilityKeys(elements);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].label != name || !elements[i].focusable()) continue;
        if (QWidget* widget = host.nativeWidget(elements[i].identity)) widget->setFocus(Qt::TabFocusReason);
        else host.focusElement(keys[i]);
        return;
    }
    ADD_FAILURE() << "no element " << name;
}

TEST_F(SettingsWindowTest, TurningThePageFromAPageFocusesTheNewPagesFirstElementInAPageNamedByItsTab) {
    if (const auto elsewhere = testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    makeModel();
    SettingsWindow& w = build();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window()));
    // Where the focus was on General: its last element.
    w.host(SettingsTab::general).focusFirst(true);
    const struct {
        SettingsTab from;
        std::string element;  // on the page turned from; empty: the tab bar
        QKeyCombination keys;
        SettingsTab to;
        std::string focused;  // what a screen reader is told has the focus now
    } cases[] = {
        {SettingsTab::rules, "Production branches", Qt::CTRL | Qt::Key_Tab, SettingsTab::desktop,
         "Show the dashboard on the desktop"},
        {SettingsTab::account, "Sign in…", Qt::CTRL | Qt::Key_Tab, SettingsTab::general, "System"},
        {SettingsTab::rules, "Production environments", Qt::CTRL | Qt::Key_PageDown, SettingsTab::desktop,
         "Show the dashboard on the desktop"},
        {SettingsTab::desktop, "Show the dashboard on the desktop", Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab,
         SettingsTab::rules, "Production branches"},
        {SettingsTab::general, "Open at login", Qt::CTRL | Qt::Key_PageUp, SettingsTab::account, "Sign in…"},
        // On the bar the focus stays on the tabs: the new one is read.
        {SettingsTab::rules, "", Qt::CTRL | Qt::Key_Tab, SettingsTab::desktop, "Desktop"},
    };
    for (const auto& c : cases) {
        const std::string from(SettingsTabs::title(c.from));
        const std::string to(SettingsTabs::title(c.to));
        SCOPED_TRACE(QKeySequence(c.keys).toString().toStdString() + " from " + from + " › " + c.element);
        w.select(c.from);
        if (c.element.empty()) w.tabBar().setFocus(Qt::TabFocusReason);
        else focusOn(w.host(c.from), c.element);
        settleSettingsWindow();
        testing::AccessibleEvents told;
        QTest::keyClick(QApplication::focusWidget(), c.keys.key(), c.keys.keyboardModifiers());
        settleSettingsWindow();
        EXPECT_EQ(w.selectedTab(), c.to);
        const auto focus = told.focus();
        ASSERT_FALSE(focus.empty()) << "nothing was told of the focus";
        EXPECT_EQ(focus.back().name, c.focused) << ::testing::PrintToString(told.focusNames());
        if (c.element.empty()) {
            EXPECT_EQ(focus.back().role, QAccessible::PageTab);
            EXPECT_EQ(QApplication::focusWidget(), &w.tabBar());
            continue;
        }
        // Nothing on the page left behind takes the focus on the way, and
        // the focus lands inside the new page, which is named by its tab.
        QAccessibleInterface* oldPage = QAccessible::queryAccessibleInterface(&w.host(c.from));
        QAccessibleInterface* newPage = QAccessible::queryAccessibleInterface(&w.host(c.to));
        for (const auto& e : focus)
            EXPECT_TRUE(e.iface != oldPage && std::count(e.parents.begin(), e.parents.end(), oldPage) == 0)
                << e.name << " on the old page, in " << ::testing::PrintToString(told.focusNames());
        EXPECT_EQ(std::count(focus.back().parents.begin(), focus.back().parents.end(), newPage), 1);
        EXPECT_EQ(newPage->text(QAccessible::Name).toStdString(), to);
        QWidget* now = QApplication::focusWidget();
        EXPECT_TRUE(now && w.host(c.to).isAncestorOf(now));
    }
}

// Turning the pages tells screen readers which tab is selected, once a
// turn, and a refresh nothing; neither tells them of the lists of the
// pages' pickers, which are closed.
TEST_F(SettingsWindowTest, TurningThePagesTellsTheSelectedTabAndNoClosedList) {
    if (const auto elsewhere = testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    AppModel& m = makeModel();
    m.startSampleData();
    SettingsWindow& w = build();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window()));
    settleSettingsWindow();
    testing::AtSpiListener listener;
    if (const auto why = listener.start()) GTEST_SKIP() << *why;
    for (SettingsTab tab : {SettingsTab::repositories, SettingsTab::watchers, SettingsTab::rules, SettingsTab::desktop,
                            SettingsTab::account, SettingsTab::general}) {
        w.select(tab);
        settleSettingsWindow();
    }
    m.refreshNow();
    settleSettingsWindow();
    // A new title last, heard after everything before it.
    const QString window = testing::AtSpiListener::pathOf(QAccessible::queryAccessibleInterface(&w.window()));
    w.window().setWindowTitle("Settings, turned");
    ASSERT_TRUE(listener.hearUntil([&window](const auto& heard) {
        return std::any_of(heard.begin(), heard.end(), [&window](const testing::AtSpiListener::Signal& s) {
            return s.path == window && s.kind == QLatin1String("accessible-name");
        });
    }));
    std::set<QString> tabs;
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(&w.tabBar());
    for (int i = 0; i < bar->childCount(); ++i) tabs.insert(testing::AtSpiListener::pathOf(bar->child(i)));
    int aboutTabs = 0;
    std::vector<std::string> elsewhere;
    for (const testing::AtSpiListener::Signal& s : listener.heard) {
        if (s.kind != QLatin1String("selected")) continue;
        if (tabs.count(s.path)) aboutTabs += s.detail1;
        else elsewhere.push_back(s.path.toStdString() + " " + std::to_string(s.detail1));
    }
    EXPECT_EQ(aboutTabs, 6);
    EXPECT_EQ(elsewhere.size(), 0u) << ::testing::PrintToString(elsewhere);
}

// Turning to a page tells screen readers of the page and of the focus, not
// of each row's first state (ticked, named, shown) as its controls are made
// on the first visit, nor of each row showing or hiding with its page; and
// leaving a field for another page drops its selection without a word.
TEST_F(SettingsWindowTest, TurningToAPageTellsOfThePageAndTheFocusOnly) {
    if (const auto elsewhere = testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    AppModel& m = makeModel();
    m.startSampleData();
    m.updateSettings([](OvellinSettings& s) { s.rules.ticketPattern = "OPS"; });
    runtime.runUntilIdle();
    SettingsWindow& w = build();
    w.select(SettingsTab::rules);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window()));
    settleSettingsWindow();
    std::vector<QLineEdit*> fields;
    for (QLineEdit* field : w.host(SettingsTab::rules).findChildren<QLineEdit*>())
        if (!field->text().isEmpty()) fields.push_back(field);
    ASSERT_FALSE(fields.empty());
    fields.front()->setFocus(Qt::TabFocusReason);  // as Tab comes to it: its text selected
    settleSettingsWindow();
    ASSERT_TRUE(fields.front()->hasSelectedText());
    testing::AtSpiListener listener;
    if (const auto why = listener.start()) GTEST_SKIP() << *why;

    // The first visit of the Repositories page, which lists the sample
    // repositories once it has loaded them; away and back again.
    for (SettingsTab tab : {SettingsTab::repositories, SettingsTab::general, SettingsTab::repositories}) {
        w.select(tab);
        for (int turn = 0; turn < 3; ++turn) {
            runtime.runUntilIdle();
            settleSettingsWindow();
        }
    }
    view::ViewHost& page = w.host(SettingsTab::repositories);
    const QList<QCheckBox*> rows = page.findChildren<QCheckBox*>();
    ASSERT_GT(rows.size(), 3) << "the sample repositories are listed";
    // A new title last, heard after everything before it.
    const QString window = testing::AtSpiListener::pathOf(QAccessible::queryAccessibleInterface(&w.window()));
    w.window().setWindowTitle("Settings, turned");
    ASSERT_TRUE(listener.hearUntil([&window](const auto& heard) {
        return std::any_of(heard.begin(), heard.end(), [&window](const testing::AtSpiListener::Signal& s) {
            return s.path == window && s.kind == QLatin1String("accessible-name");
        });
    }));

    std::set<QString> rowPaths;
    for (QCheckBox* row : rows)
        if (row != QApplication::focusWidget())
            rowPaths.insert(testing::AtSpiListener::pathOf(QAccessible::queryAccessibleInterface(row)));
    std::vector<std::string> aboutRows, selections;
    for (const testing::AtSpiListener::Signal& s : listener.heard) {
        const std::string said = s.member.toStdString() + " " + s.kind.toStdString() + " " + std::to_string(s.detail1) +
                                 " " + s.text.toStdString();
        if (rowPaths.count(s.path)) aboutRows.push_back(said);
        if (s.member == QLatin1String("TextSelectionChanged")) selections.push_back(said);
    }
    EXPECT_EQ(aboutRows, std::vector<std::string>{}) << listener.heard.size() << " signals in all";
    EXPECT_EQ(selections, std::vector<std::string>{}) << "the field the focus left";
    EXPECT_TRUE(page.isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == &page)
        << "the focus is on the new page";
    // Between the window and the page, nothing a reader names on the way in
    // (Qt's stack of pages reads as a "layered pane").
    for (QAccessibleInterface* up = QAccessible::queryAccessibleInterface(&page)->parent();
         up && up->object() != &w.window(); up = up->parent())
        EXPECT_NE(up->role(), QAccessible::LayeredPane);
}

// However the focus comes to the tab bar, the selected tab is the last
// thing a screen reader that follows the focus is told of, never the bar.
TEST_F(SettingsWindowTest, TheSelectedTabIsToldLastWhenTheFocusComesToTheTabBar) {
    if (const auto elsewhere = testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    makeModel();
    SettingsWindow& w = build();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window()));
    QWidget& window = w.window();
    // Another window taken to the front and closed again.
    const auto backFromAnotherWindow = [&] {
        QWidget other;
        other.resize(100, 60);
        other.show();
        other.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
        other.close();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    };
    const struct {
        const char* how;
        SettingsTab tab;
        std::function<void()> act;
    } cases[] = {
        {"Shift+Tab from the page's first element", SettingsTab::general,
         [&] {
             w.host(SettingsTab::general).focusFirst(false);
             settleSettingsWindow();
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
         }},
        {"Tab from the page's last element", SettingsTab::rules,
         [&] {
             w.host(SettingsTab::rules).focusFirst(true);
             settleSettingsWindow();
             QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
         }},
        {"back from another window", SettingsTab::desktop,
         [&] {
             w.tabBar().setFocus(Qt::TabFocusReason);
             settleSettingsWindow();
             backFromAnotherWindow();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        w.select(c.tab);
        settleSettingsWindow();
        testing::AccessibleEvents told;
        c.act();
        settleSettingsWindow();
        ASSERT_EQ(QApplication::focusWidget(), &w.tabBar());
        const auto focus = told.focus();
        ASSERT_FALSE(focus.empty()) << "nothing was told of the focus";
        EXPECT_EQ(focus.back().role, QAccessible::PageTab) << ::testing::PrintToString(told.focusNames());
        EXPECT_EQ(focus.back().name, SettingsTabs::title(c.tab)) << ::testing::PrintToString(told.focusNames());
    }
}

TEST_F(SettingsWindowTest, TheWatchersSlotTakesTheTabMadeElsewhere) {
    makeModel();
    SettingsWindow& w = build([] { return view::View(view::Text("the watcher list")); });
    view::ViewHost& host = w.host(SettingsTab::watchers);
    host.tree().layout({600.0, 540.0});
    EXPECT_TRUE(host.tree().root()->findText("the watcher list"));
}

TEST_F(SettingsWindowTest, TheTabsFollowTheModelAndShowTheBannerInSampleData) {
    AppModel& m = makeModel();
    SettingsWindow& w = build();
    w.show();
    settleSettingsWindow();
    view::ViewHost& general = w.host(SettingsTab::general);
    general.tree().layout({600.0, 540.0});
    EXPECT_TRUE(general.tree().root()->findText("Not signed in"));
    EXPECT_TRUE(general.tree().root()->findComponents<DemoBanner>().empty());

    m.startSampleData();
    settleSettingsWindow();
    general.tree().layout({600.0, 540.0});
    EXPECT_TRUE(general.tree().root()->findText("acme-labs (sample data)"));
    EXPECT_EQ(general.tree().root()->findComponents<DemoBanner>().size(), 1u);
}

// The delegate builds the window on the model's showSettings and closes it on closeSettings.
class SettingsFromTheDelegateTest : public testing::SettingsFixture {
protected:
    std::unique_ptr<AppDelegate> delegate;

    // The delegate launched with sample data, with a tray or without.
    void launch(bool tray) {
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
        s.trayAvailable = [tray] { return tray; };
        s.askOrganization = [](const OrganizationPromptTexts&) { return std::nullopt; };
        delegate = std::make_unique<AppDelegate>(std::move(s));
        delegate->applicationDidFinishLaunching();
        runtime.runUntilIdle();
    }

    ~SettingsFromTheDelegateTest() override {
        delegate.reset();
        QGuiApplication::setQuitOnLastWindowClosed(true);
        settleSettingsWindow();
    }
};

TEST_F(SettingsFromTheDelegateTest, ShowSettingsOpensOneWindowAndCloseSettingsHidesIt) {
    launch(true);
    settleSettingsWindow();
    delegate->model().showSettings();
    settleSettingsWindow();
    SettingsWindow* w = delegate->settingsTabs();
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->window().isVisible());
    w->select(SettingsTab::desktop);

    delegate->model().closeSettings();
    settleSettingsWindow();
    EXPECT_FALSE(w->window().isVisible());

    // Shown again: the same window, on the same tab.
    delegate->model().showSettings();
    settleSettingsWindow();
    EXPECT_EQ(delegate->settingsTabs(), w);
    EXPECT_TRUE(w->window().isVisible());
    EXPECT_EQ(w->selectedTab(), SettingsTab::desktop);
}

// The General tab's task-bar note learns from the delegate whether the
// application went into a tray or, without one, into its panel window.
TEST_F(SettingsFromTheDelegateTest, TheTaskBarNoteNamesTheTrayIconOnlyWithATray) {
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "tray" : "no tray");
        launch(tray);
        delegate->model().showSettings();
        settleSettingsWindow();
        ASSERT_TRUE(delegate->settingsTabs());
        view::ViewHost& general = delegate->settingsTabs()->host(SettingsTab::general);
        general.tree().layout({600.0, 540.0});
        const view::Node* note = general.tree().root()->find(
            [](const view::Node& n) { return n.text().starts_with("While Settings is open"); });
        ASSERT_TRUE(note);
        EXPECT_EQ(note->text().find("tray icon") != std::string::npos, tray) << note->text();
        delegate.reset();
        settleSettingsWindow();
    }
}

TEST_F(SettingsWindowTest, RendersForReview) {
    const auto artifacts = std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "artifacts" / "settings";
    std::filesystem::create_directories(artifacts);
    AppModel& m = makeModel();
    m.startSampleData();
    spawn(m.loadRepoChoices(false));
    runtime.runUntilIdle();
    m.updateSettings([](OvellinSettings& s) {
        s.desktop.layout = DesktopOptions::Layout::custom;
        s.disabledWatchers = {WatcherKind::activeDevs};
    });
    RateStatus rate;
    rate.graphQLRemaining = 4321;
    rate.restRemaining = 4999;
    rate.restLimit = 5000;
    writeModel([&](AppModel& target) {
        AppModelTestAccess::set(target.rate, rate);
        AppModelTestAccess::set(target.lastRefresh, {{Tier::me, now()}});
    });
    SettingsWindow& w = build();
    w.show();
    settleSettingsWindow();
    for (const auto& [setting, look] :
         {std::pair{view::AppearanceSetting::light, "light"}, std::pair{view::AppearanceSetting::dark, "dark"}}) {
        view::setApplicationAppearanceSetting(setting);
        w.applyAppearance();
        settleSettingsWindow();
        for (SettingsTab tab : SettingsTabs::allCases()) {
            w.select(tab);
            settleSettingsWindow();
            const QImage image = w.window().grab().toImage();
            ASSERT_FALSE(image.isNull());
            const std::string name = "settings-" + std::string(SettingsTabs::identifier(tab)) + "-" + look + ".png";
            EXPECT_TRUE(image.save(QString::fromStdString((artifacts / name).string()), "PNG")) << name;
        }
    }
}

}  // namespace
}  // namespace ovellin
