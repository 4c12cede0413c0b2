// The settings window on Qt's offscreen platform: its six tabs in order,
// the first tab read from the "SettingsTab" default, the fixed size, one
// window kept across showings, the model's showSettings / closeSettings
// through the application delegate, the hosts following the model, and
// renders of every tab, light and dark, written to the build tree for
// review.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QToolBar>
#include <QWidget>
#include <filesystem>

#include "Ovellin/Settings/SettingsWindow.h"
#include "Ovellin/Shell/AppDelegate.h"
#include "Ovellin/Tray/DemoBanner.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/Style/StyleTable.h"
#include "tests/App/Settings/SettingsTestSupport.h"
#include "tests/App/Model/AppModelTestAccess.h"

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
    for (QAction* action : w.tabBar().actions()) titles.push_back(action->text().toStdString());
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

    w.tabBar().actions().at(5)->trigger();
    EXPECT_EQ(w.selectedTab(), SettingsTab::account);
    EXPECT_EQ(w.window().windowTitle().toStdString(), "Account");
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
    ~SettingsFromTheDelegateTest() override {
        delegate.reset();
        QGuiApplication::setQuitOnLastWindowClosed(true);
        settleSettingsWindow();
    }
};

TEST_F(SettingsFromTheDelegateTest, ShowSettingsOpensOneWindowAndCloseSettingsHidesIt) {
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
    s.trayAvailable = [] { return true; };
    s.askOrganization = [](const OrganizationPromptTexts&) { return std::nullopt; };
    delegate = std::make_unique<AppDelegate>(std::move(s));
    delegate->applicationDidFinishLaunching();
    runtime.runUntilIdle();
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
