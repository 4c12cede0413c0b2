// The application delegate on the offscreen platform with a temporary store,
// an in-memory keychain, scripted engines, GitHub behind an offline
// transport, a recording notification centre and usage statistics sent to a
// loopback server: what a launch decides and starts, the settings-snapshot
// source, the window of cards that follows the model, the links taken, and
// an appearance change reaching every window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

#include "Ovellin/Dashboard/DashboardWindow.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Services/Updater.h"
#include "Ovellin/Services/UsageEvents.h"
#include "Ovellin/Shell/AppDelegate.h"
#include "Ovellin/Settings/SettingsWindow.h"
#include "Ovellin/Shell/EscClosingWindow.h"
#include "Ovellin/Tray/MenuBarExtra.h"
#include "Ovellin/Tray/MenuBarView.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/HTTP/CurlTransport.h"
#include "OvellinCore/HTTP/TransportError.h"
#include "OvellinCore/Model/DemoData.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/Style/StyleTable.h"
#include "tests/App/Model/AppModelTestSupport.h"
#include "tests/fakes/RecordingHTTPServer.h"
#include "tests/support/ScreenPixels.h"

namespace ovellin {
namespace {

using nlohmann::json;

// Runs a real AppDelegate whose surroundings are recorders and fakes. The fixture's services()
// hands them over, launch() builds the delegate and finishes its launch, and settle() drains the
// work and the statistics uploads that follow. Tests then act through the model, a link or a Qt
// signal, settle where the effect is not immediate, and read windows, accessibility labels, screen
// pixels or what the recorders collected. Whatever shapes a launch, such as arguments, the stored
// token or the saved settings, must be in place before launch().
class RecordingCenter final : public NotificationCenter {
public:
    std::vector<NotificationRequest> added;
    // Set by the delegate. A test calls it with a recorded request to play the user's click.
    ActivationHandler handler;
    void add(const NotificationRequest& request) override { added.push_back(request); }
    void setActivationHandler(ActivationHandler h) override { handler = std::move(h); }
};

class RecordingLauncher final : public URLLauncher {
public:
    std::vector<std::string> launched;
    // Returning true reports the address as opened, so the caller takes its success path while
    // nothing leaves the test.
    bool launch(const std::string& address) override {
        launched.push_back(address);
        return true;
    }
};

// GitHub as the delegate's model reaches it: no network, every request
// fails as a host that cannot be found, and the hosts asked are noted.
class OfflineGitHub final : public HTTPTransport {
public:
    // The host is noted before the throw, so a failed request still counts as asked. The lock lets
    // requests come from a thread other than the test's.
    HTTPResponse perform(const HTTPRequest& request, std::stop_token) override {
        std::lock_guard lock(mutex_);
        hosts_.push_back(request.url.host());
        throw TransportError(TransportError::Code::cannotFindHost);
    }
    // Returns a copy made under the lock, so a test can walk the list while further requests
    // arrive.
    std::vector<std::string> hosts() const {
        std::lock_guard lock(mutex_);
        return hosts_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> hosts_;
};

// Names used here without a declaration, such as store(), keychain, engines, runtime and dir, come
// from AppModelFixture.
class AppDelegateTest : public testing::AppModelFixture {
protected:
    std::shared_ptr<OfflineGitHub> github = std::make_shared<OfflineGitHub>();
    fakes::RecordingHTTPServer usageServer;
    Defaults telemetryDefaults{std::nullopt};
    std::unique_ptr<Telemetry> telemetry;
    std::shared_ptr<RecordingCenter> center = std::make_shared<RecordingCenter>();
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    // Counts the calls of ensureUpdater. It is not reset by launch(), so a test that launches
    // several times sets it back itself.
    int updaters = 0;
    // The callback the delegate gave to the sleep watcher factory; empty until a launch has asked
    // for a watcher.
    std::function<void()> wake;
    // Declared last because it holds raw pointers and callbacks into the members above it.
    std::unique_ptr<AppDelegate> delegate;

    AppDelegateTest() {
        TelemetryEnvironment environment;
        environment.channel = InstallChannel::local;
        const std::string endpoint = usageServer.baseURL() + "/_e/app";
        // Answers two names and reports all others as unset, so the variables of the machine
        // running the tests play no part. The endpoint is captured by value because the lambda
        // outlives this constructor.
        environment.variable = [endpoint](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "OVELLIN_TELEMETRY_FORCE") return "1";
            if (std::string_view(name) == "OVELLIN_TELEMETRY_ENDPOINT") return endpoint;
            return std::nullopt;
        };
        environment.osVersion = "6.1.0";
        // Statistics travel over a real transport, as their server is on the loopback; the GitHub
        // client below gets the offline one.
        telemetry = std::make_unique<Telemetry>(telemetryDefaults, std::make_shared<CurlTransport>(), environment);
        clientOptions.transport = github;
    }
    ~AppDelegateTest() override {
        // The delegate goes first: it was given telemetry as a raw pointer and may still use it
        // while shutting down.
        delegate.reset();
        telemetry.reset();
    }

    // Builds a new set from the fixture's present values, so a change to arguments or keychain
    // counts from the next call on. The lambdas capture the fixture, which must outlive the
    // delegate.
    AppDelegate::Services services() {
        AppDelegate::Services s;
        s.arguments = arguments;
        s.sharedStore = [this] { return store(); };
        s.tokenStore = keychain;
        s.clientOptions = clientOptions;
        s.engineFactory = engines.factory();
        s.defaults = defaults.get();
        s.telemetry = telemetry.get();
        s.notifications = center;
        s.launcher = launcher;
        s.executablePath = dir / "ovellin";
        s.buildNumber = build;
        s.ensureUpdater = [this] { ++updaters; };
        // Keeps the wake callback and returns null instead of a watcher, so the delegate has to
        // cope with having none.
        s.sleepWatcher = [this](std::function<void()> didWake) -> std::unique_ptr<SleepWatcher> {
            wake = std::move(didWake);
            return nullptr;
        };
        s.askOrganization = [this](const OrganizationPromptTexts&) { return typedOrganization; };
        return s;
    }

    // The assignment builds the new delegate before it destroys an old one. A test that launches
    // repeatedly resets the delegate first, so that two never share the store and the telemetry.
    AppDelegate& launch() {
        delegate = std::make_unique<AppDelegate>(services());
        delegate->applicationDidFinishLaunching();
        settle();
        return *delegate;
    }

    // The order matters: the runtime's work can post Qt events, and both can start a ping or a
    // batch, which is waited for. The last drain takes up what those answers caused. It does not
    // wait out the delay that collects setting changes.
    void settle() {
        runtime.runUntilIdle();
        QCoreApplication::processEvents();
        runtime.runUntil([&] { return !telemetry->pingInFlight() && !telemetry->batchInFlight(); });
        runtime.runUntilIdle();
    }

    // The texts the panel shows (a window of its own without a tray), joined.
    std::string panelText() {
        std::string all;
        for (const auto& element : panel().accessibilityElements()) all += element.label + "\n";
        return all;
    }
    // Throws instead of handing out a null reference, so a missing panel fails the test with a
    // clear message.
    view::ViewHost& panel() {
        if (!delegate->menuBar() || !delegate->menuBar()->panelContent()) throw std::runtime_error("no panel");
        return *delegate->menuBar()->panelContent();
    }
    // The alerts `host` shows, in reading order.
    static std::vector<std::string> alerts(view::ViewHost& host) {
        // Starts from allAccessibilityElements, while panelText() uses accessibilityElements, and
        // keeps the labels of the alert role.
        std::vector<std::string> found;
        for (const auto& element : host.allAccessibilityElements())
            if (element.role == view::AccessibilityRole::alert) found.push_back(element.label);
        return found;
    }

    // The events of the pings since the first `from` requests.
    std::vector<std::string> pingEvents(std::size_t from) {
        // Takes the request count from before the action, so earlier pings are left out. Requests
        // to other paths, such as the event batches at /_e/app/events, are skipped; a ping without
        // an event name would show as an empty string.
        std::vector<std::string> pinged;
        const auto requests = usageServer.requests();
        for (std::size_t i = from; i < requests.size(); ++i)
            if (requests[i].path == "/_e/app") pinged.push_back(json::parse(requests[i].body).value("event", ""));
        return pinged;
    }
};

TEST_F(AppDelegateTest, TheSampleDataOptionShowsTheSampleCardsWithoutAnAccount) {
    // Set before launch(), because services() copies the arguments at that moment.
    arguments = {"ovellin", "--sample-data"};
    AppDelegate& d = launch();
    EXPECT_TRUE(d.model().isDemo.get());
    EXPECT_EQ(d.model().snapshots->size(), WatcherKinds::allCases().size());
    EXPECT_NE(panelText().find(WatcherKinds::title(WatcherKind::myActions)), std::string::npos) << panelText();
    // The sign-in prompt must be absent as well: cards alone would not prove that the panel left
    // its signed-out state.
    EXPECT_EQ(panelText().find("Sign in to GitHub to start watching your org."), std::string::npos) << panelText();
}

TEST_F(AppDelegateTest, ExistingUserIsDecidedByTheStoredTokenOrOrganization) {
    const struct {
        const char* name;
        bool token;
        bool org;
        bool existing;
    } cases[] = {
        {"nothing stored", false, false, false},
        {"a token", true, false, true},
        {"an organization", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends the previous case's delegate before its stored files are removed beneath it.
        delegate.reset();
        std::filesystem::remove_all(dir / "group");
        // These three keys outlive a delegate in the shared defaults. Left in place, the marks of
        // one case's ping could change what the next case sends.
        telemetryDefaults.remove("Telemetry.FirstLaunchSent");
        telemetryDefaults.remove("Telemetry.InstallID");
        telemetryDefaults.remove("Telemetry.LastActiveDay");
        // Both recorders run through all cases, so each case compares against the counts taken
        // here.
        const std::size_t before = usageServer.requests().size();
        const std::size_t asked = github->hosts().size();
        keychain->next = TokenRead{};
        if (c.token) keychain->hold("tok");
        if (c.org) {
            // Saved to disk before the launch, as the delegate decides about an existing user from
            // what it finds stored.
            OvellinSettings s;
            s.org = "acme";
            store().save(s);
        }
        launch();
        EXPECT_EQ(delegate->existingUser(), c.existing);
        // A new user's first ping says so; an existing user's does not.
        EXPECT_EQ(pingEvents(before), std::vector<std::string>{c.existing ? "app_active" : "first_launch"});
        // Exactly one call per launch, for new and existing users alike.
        EXPECT_EQ(updaters, 1);
        updaters = 0;
        // A stored token starts the launch sign-in, through the test's own transport only.
        const std::vector<std::string> hosts = github->hosts();
        // An organization alone makes an existing user but causes no request; GitHub is asked just
        // in the case with a token.
        EXPECT_EQ(hosts.size() > asked, c.token);
        for (std::size_t i = asked; i < hosts.size(); ++i) EXPECT_EQ(hosts[i], GitHubHosts::current().api.host());
    }
}

TEST_F(AppDelegateTest, ANewUserGetsTheFirstRunWindowAndTheModelStartsSignedOut) {
    AppDelegate& d = launch();
    // An ASSERT, as the lines below dereference the window.
    ASSERT_TRUE(d.firstRunWindow());
    EXPECT_TRUE(d.firstRunWindow()->isVisible());
    EXPECT_EQ(d.firstRunWindow()->windowTitle().toStdString(), "Welcome to Ovellin");
    EXPECT_FALSE(d.model().token.get());
    EXPECT_FALSE(d.model().isDemo.get());
    std::string shown;
    for (const auto& element : d.firstRunWindow()->host().accessibilityElements()) shown += element.label + "\n";
    EXPECT_NE(shown.find("1. Sign in to GitHub"), std::string::npos) << shown;
    ASSERT_TRUE(wake) << "the delegate watches for wake";
}

TEST_F(AppDelegateTest, SettingsSnapshotOnlyForAWatchedSignedInSession) {
    AppDelegate& d = launch();
    AppModel& m = d.model();
    EXPECT_EQ(d.settingsSnapshot(), json::object()) << "signed out";

    // Puts the token into the model directly, so no sign-in runs and the organization is the one
    // thing still missing.
    AppModelTestAccess::set(m.token, std::string("tok"));
    EXPECT_EQ(d.settingsSnapshot(), json::object()) << "no organization";

    m.updateSettings([](OvellinSettings& s) { s.org = "acme"; });
    const struct {
        // A login item waiting for approval counts as open at login: the user has asked for it,
        // though the system has not yet agreed.
        LoginItemStatus status;
        bool openAtLogin;
    } statuses[] = {
        {LoginItemStatus::enabled, true},
        {LoginItemStatus::requiresApproval, true},
        {LoginItemStatus::notRegistered, false},
        {LoginItemStatus::notFound, false},
    };
    for (const auto& c : statuses) {
        AppModelTestAccess::set(m.loginItemStatus, c.status);
        // Asked through telemetry this time, which shows that the delegate has registered itself
        // as the source and not just that its own method works.
        const json snapshot = telemetry->settingsSnapshot();
        // Has to stop the test here, because reading a missing key of a const json object is
        // undefined.
        ASSERT_TRUE(snapshot.contains("open_at_login"));
        EXPECT_EQ(snapshot["open_at_login"], c.openAtLogin);
    }

    // The organization was set above, so the empty result comes from the sample session and not
    // from missing settings.
    m.startSampleData();
    EXPECT_EQ(telemetry->settingsSnapshot(), json::object()) << "sample data";
}

TEST_F(AppDelegateTest, ThePanelFollowsTheModelsCards) {
    AppDelegate& d = launch();
    d.model().startSampleData();
    settle();
    const std::string text = panelText();
    // Goes through the panel's own list of kinds, not through all watchers.
    for (WatcherKind kind : MenuBarView::kinds)
        EXPECT_NE(text.find(WatcherKinds::title(kind)), std::string::npos) << WatcherKinds::title(kind);

    // A disabled watcher's card leaves the panel.
    d.model().updateSettings([](OvellinSettings& s) { s.disabledWatchers.insert(WatcherKind::myWaiting); });
    settle();
    EXPECT_EQ(panelText().find(WatcherKinds::title(WatcherKind::myWaiting)), std::string::npos) << panelText();
}

TEST_F(AppDelegateTest, ActionsDoNothingOnceTheDelegateIsGone) {
    launch();
    AppModel* kept = nullptr;
    // The model lives with the delegate; its actions are the delegate's own.
    kept = &delegate->model();
    // Copies of the callbacks, since the model that holds them is destroyed with the delegate.
    // After the reset, kept dangles and is not used again.
    auto showAll = kept->showAll;
    auto showOnboarding = kept->showOnboarding;
    delegate.reset();
    // The copies must notice that their delegate is gone and return. If they held a bare pointer,
    // this would touch freed memory.
    showAll(WatcherKind::delivery);
    showOnboarding();
    SUCCEED();
}

TEST_F(AppDelegateTest, HandedOverLinksReachTheModel) {
    AppDelegate& d = launch();
    d.model().startSampleData();
    settle();
    // A watcher link opens the same window as the model's show-all action, here for delivery.
    d.open("ovellin://watcher?kind=delivery");
    settle();
    ASSERT_TRUE(d.focusWindow());
    EXPECT_TRUE(d.focusWindow()->isVisible());
    EXPECT_EQ(d.focusWindow()->windowTitle().toStdString(), WatcherKinds::title(WatcherKind::delivery));

    d.open("ovellin://open?url=https%3A%2F%2Fgithub.com%2Facme%2Fapi%2Fpull%2F7");
    d.open("ovellin://open?url=file%3A%2F%2F%2Fetc%2Fpasswd");
    d.open("not an address");
    settle();
    // One exact entry: the file address and the text that is no address were both dropped without
    // reaching the launcher.
    EXPECT_EQ(launcher->launched, std::vector<std::string>{"https://github.com/acme/api/pull/7"});
}

TEST_F(AppDelegateTest, TheAppearanceSettingReachesTheDrawing) {
    AppDelegate& d = launch();
    const struct {
        Appearance setting;
        view::AppearanceSetting drawn;
    } cases[] = {
        {Appearance::dark, view::AppearanceSetting::dark},
        {Appearance::light, view::AppearanceSetting::light},
        {Appearance::system, view::AppearanceSetting::system},
    };
    for (const auto& c : cases) {
        d.model().updateSettings([&](OvellinSettings& s) { s.appearance = c.setting; });
        // Checked without settle(), so the setting has to reach the drawing within the
        // updateSettings call itself.
        EXPECT_EQ(view::applicationAppearanceSetting(), c.drawn);
    }
}

// The middle lightness (0-255) of the drawn pixels in `area` of `image`,
// on a grid: a card's or a window's background, not its texts.
int backgroundLightness(const QImage& image, const QRect& area) {
    std::vector<int> seen;
    // Starts 4 pixels inside the edges to keep borders out, then samples each fifth pixel. A 100
    // by 50 area gives 19 columns and 9 rows, 171 samples.
    for (int y = area.top() + 4; y < area.bottom() - 4; y += 5)
        for (int x = area.left() + 4; x < area.right() - 4; x += 5) {
            const QColor c = image.pixelColor(x, y);
            // Pixels that are mostly transparent are left out; their colour says little about what
            // was drawn.
            if (c.alpha() > 128) seen.push_back(c.lightness());
        }
    // Nothing sampled, because the area is too small or transparent. The caller's test treats a
    // negative value as a failure.
    if (seen.empty()) return -1;
    // The median ignores a minority of text pixels where a mean would be pulled along. An even
    // count takes the upper middle: 30, 30, 35, 240 gives index 2, so 35.
    std::nth_element(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(seen.size() / 2), seen.end());
    return seen[seen.size() / 2];
}

// Settings › Appearance: every window turns at once, on the screen: each
// card of the dashboard and its header, the show-all list with its search
// field, the settings window.
TEST_F(AppDelegateTest, AnAppearanceChangeReachesEveryWindowAtOnce) {
    arguments = {"ovellin", "--sample-data"};
    AppDelegate& d = launch();
    // Starts from light, so that the loop's first step to dark is a real change.
    d.model().updateSettings([](OvellinSettings& s) {
        s.appearance = Appearance::light;
        s.desktop.enabled = true;
    });
    settle();
    ASSERT_EQ(d.desktop().windowCount(), 1u);
    auto* handle = dynamic_cast<DashboardWindowHandle*>(&d.desktop().window(0));
    ASSERT_TRUE(handle);
    DashboardWindow& dashboard = handle->window();
    dashboard.resize(1440, 900);
    // Enough items for the list's search field.
    SnapshotMap shown = d.model().snapshots.get();
    WatcherSnapshot& mine = shown.at(WatcherKind::myActions);
    // Needs at least one item to copy, which the sample data provides.
    while (mine.items.size() < 12) {
        mine.items.push_back(mine.items.front());
        // The suffix is the size after the push, so with five items the first copy ends in -6 and
        // each later one differs. The ids stay unique.
        mine.items.back().id += "-" + std::to_string(mine.items.size());
    }
    // The map was edited as a copy; setting it back is what makes the views see the longer list.
    AppModelTestAccess::set(d.model().snapshots, shown);
    d.model().showAll(WatcherKind::myActions);
    d.openSettings();
    settle();
    ASSERT_TRUE(d.focusWindow() && d.settingsWindow());
    auto* list = dynamic_cast<view::ViewHost*>(d.focusWindow()->content());
    ASSERT_TRUE(list);
    QLineEdit* search = nullptr;
    for (const auto& [identity, control] : list->controlWidgets())
        if (auto* field = qobject_cast<QLineEdit*>(control)) search = field;
    ASSERT_TRUE(search) << "the list of every item to act on has a search field";

    for (const Appearance appearance : {Appearance::dark, Appearance::light}) {
        const bool dark = appearance == Appearance::dark;
        SCOPED_TRACE(dark ? "to dark" : "to light");
        d.model().updateSettings([&](OvellinSettings& s) { s.appearance = appearance; });
        settle();
        // Lightness from 100 to 160 passes for neither appearance, so a half-changed window fails.
        // The check against zero matters for dark, where -1 would otherwise pass as less than 100.
        auto looks = [&](int lightness) { return lightness >= 0 && (dark ? lightness < 100 : lightness > 160); };
        // One picture of the whole window; the header and the cards are then measured by their
        // geometry within it.
        const QImage desktop = testing::onScreen(dashboard);
        std::vector<view::ViewHost*> parts{dashboard.header()};
        // A watcher can be enabled and still have no card on the dashboard, so a null card is
        // skipped.
        for (WatcherKind kind : d.model().settings().enabledWatchers())
            if (view::ViewHost* card = dashboard.card(kind)) parts.push_back(card);
        // Demands the header and at least two cards, so the loop below cannot pass on the header
        // alone.
        ASSERT_GT(parts.size(), 2u);
        for (view::ViewHost* part : parts) {
            const int lightness = backgroundLightness(desktop, part->geometry());
            EXPECT_TRUE(looks(lightness))
                << "a dashboard part at " << part->x() << "," << part->y() << ": " << lightness;
        }
        for (QWidget* window : {static_cast<QWidget*>(d.focusWindow()), d.settingsWindow()}) {
            const int lightness = backgroundLightness(testing::onScreen(*window), window->rect());
            EXPECT_TRUE(looks(lightness)) << window->objectName().toStdString() << ": " << lightness;
        }
        // The search field's text stands out from the window it lies on.
        EXPECT_EQ(search->palette().color(QPalette::Text).lightness() > 128, dark);
    }
}

TEST_F(AppDelegateTest, LeavingTheActiveStateUploadsTheQueuedEvents) {
    launch();
    telemetry->record("test_event", json::object(), runtime.wallNow(), false);
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    ASSERT_NE(application, nullptr);
    const std::size_t before = usageServer.requests().size();
    // Emitted by hand, as the test never activates the application itself. Active comes first so
    // that the second signal is a true departure from the active state.
    Q_EMIT application->applicationStateChanged(Qt::ApplicationActive);
    Q_EMIT application->applicationStateChanged(Qt::ApplicationInactive);
    settle();
    // Looks for the batch path exactly; a ping to /_e/app does not count as an upload of the
    // queue.
    bool uploaded = false;
    const auto requests = usageServer.requests();
    for (std::size_t i = before; i < requests.size(); ++i) uploaded |= requests[i].path == "/_e/app/events";
    EXPECT_TRUE(uploaded);
}

TEST_F(AppDelegateTest, QuittingRecordsTheSettingsChangesStillBeingCollected) {
    cancelPendingSettingChanges();  // none left over from another test
    AppDelegate& d = launch();
    d.model().updateSettings([](OvellinSettings& s) { s.appearance = Appearance::dark; });
    settle();
    // Reduces a queue to the properties of its setting_changed events, so that other queued events
    // do not disturb the comparison.
    auto settingEvents = [](const std::vector<json>& queue) {
        std::vector<json> found;
        for (const json& event : queue)
            if (event.value("event", "") == "setting_changed") found.push_back(event["props"]);
        return found;
    };
    ASSERT_TRUE(settingEvents(telemetry->queue()).empty()) << "still collecting the burst";

    // Quitting has to record the pending change at once, without waiting for the end of the burst.
    d.applicationWillTerminate();
    // The json library reads a braced list of pairs that start with strings as an object, so this
    // is a vector holding one object with two members.
    const std::vector<json> expected{{{"setting", "appearance"}, {"value", "dark"}}};
    EXPECT_EQ(settingEvents(telemetry->queue()), expected);
    // Saved: the next launch's recorder finds it queued.
    Telemetry next(telemetryDefaults, std::make_shared<CurlTransport>());
    EXPECT_EQ(settingEvents(next.queue()), expected);
    // The burst's own end comes to nothing now.
    runtime.advance(5);
    // Still the one event: once quitting has recorded the change, the delayed recording must not
    // add it again.
    EXPECT_EQ(settingEvents(telemetry->queue()), expected);
}

// Each problem shows where the user looks: in the panel (a window of its own
// without a tray) whatever its main section, and the settings' own also on
// every page of the settings window; each as an alert, and gone once it is.
TEST_F(AppDelegateTest, EachProblemShowsInThePanelAndTheSettingsProblemInTheSettingsWindow) {
    AppDelegate& d = launch();
    // The settings window must be open before its tabs can be asked for their alerts.
    d.openSettings();
    settle();
    SettingsWindow* settings = d.settingsTabs();
    ASSERT_TRUE(settings);
    const std::string notSaved = "Could not save the settings. Your changes apply until Ovellin quits.";
    const struct {
        const char* name;
        ProblemKind kind;
        std::string text;
        // Whether the problem belongs to the settings and so has to appear on each tab too; the
        // other two must leave every tab without an alert.
        bool inSettings;
    } cases[] = {
        {"settings not saved", ProblemKind::settingsNotSaved, notSaved, true},
        {"token kept at sign-out", ProblemKind::tokenNotRemoved,
         "Signed out, but the token could not be removed from the keyring. Unlock the keyring to remove it.", false},
        {"token refused at launch", ProblemKind::tokenRefusedAtLaunch, AppModel::tokenRefusedAtLaunchText(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppModelTestAccess::showProblem(d.model(), c.kind, c.text);
        settle();
        // The full list is compared, so a leftover alert or the same alert shown twice fails as
        // well.
        EXPECT_EQ(alerts(panel()), std::vector<std::string>{c.text});
        for (SettingsTab tab : SettingsTabs::allCases())
            EXPECT_EQ(alerts(settings->host(tab)),
                      c.inSettings ? std::vector<std::string>{c.text} : std::vector<std::string>{})
                << SettingsTabs::title(tab);
        // Clearing the model's problem is all it takes for the alerts to go, and it gives the next
        // case a clean start.
        AppModelTestAccess::set(d.model().problem, std::nullopt);
        settle();
        EXPECT_EQ(alerts(panel()), std::vector<std::string>{});
        EXPECT_EQ(alerts(settings->host(SettingsTab::general)), std::vector<std::string>{});
    }
}

// An update found by the daily check becomes a notification; its page opens
// only when the user clicks it.
TEST_F(AppDelegateTest, AnOfferedUpdateOpensItsPageOnlyOnTheClick) {
    Updater updater(Updater::Configuration{"", "https://updates.example.org/feed.json", "0.1.0", nullptr,
                                           &telemetryDefaults, nullptr, nullptr, nullptr});
    // launch() has no place for an updater, so its steps are repeated here with the services
    // extended by one.
    AppDelegate::Services s = services();
    s.updater = [&] { return &updater; };
    delegate = std::make_unique<AppDelegate>(std::move(s));
    delegate->applicationDidFinishLaunching();
    settle();
    // Sets the observable value directly in place of a daily check, so no feed is fetched.
    updater.availableUpdate().set(UpdateItem{"0.2.0", "7", "https://ovellin.app/download/0.2.0"});
    settle();
    ASSERT_EQ(center->added.size(), 1u);
    // A copy, as the handler is called with it later and could add to the list this element lives
    // in.
    const NotificationRequest offer = center->added[0];
    EXPECT_EQ(offer.identifier, "update-available");
    EXPECT_EQ(offer.url, "https://ovellin.app/download/0.2.0");
    EXPECT_TRUE(launcher->launched.empty()) << "nothing opens unasked";
    ASSERT_TRUE(center->handler);
    // Plays the click with the request exactly as it was posted; the address to open comes from
    // that request.
    center->handler(offer);
    EXPECT_EQ(launcher->launched, std::vector<std::string>{"https://ovellin.app/download/0.2.0"});
}

}  // namespace
}  // namespace ovellin
