// The first-run window on Qt's offscreen platform: a first start with no
// token opens it, and a new user signs in through GitHub's device flow in
// it against the fake GitHub on the loopback (the code shown and copied, the
// verification page opened, the token polled and saved to the test's own
// keyring item, the organization chosen, the first refresh landed, "Done").
// Also the token field's history after a submission, and renders of every
// step in the light and the dark appearance, written to the build tree.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QLabel>
#include <QLineEdit>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "Ovellin/Model/WatchEngineAdapter.h"
#include "Ovellin/Onboarding/OnboardingWindow.h"
#include "Ovellin/Services/TokenKeychain.h"
#include "Ovellin/Shell/AppDelegate.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/HTTP/CurlTransport.h"
#include "Platform/Runtime/ManualRuntime.h"
#include "Platform/System/Keychain.h"
#include "Platform/System/Pasteboard.h"
#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Style/StyleTable.h"
#include "tests/App/Model/AppModelTestAccess.h"
#include "tests/App/FakeAccount.h"
#include "tests/App/Model/ScriptedEngine.h"
#include "tests/App/OwnAccountKeychain.h"
#include "tests/Core/Engine/EngineTestSupport.h"
#include "tests/support/AccessibleEvents.h"
#include "tests/support/ViewDriver.h"

namespace ovellin {
namespace {

using fakes::FakeResponse;
using nlohmann::json;
using testing::Find;
using testing::ViewDriver;

OrgAccess onboardingAccess(std::string org, OrgAccess::State state, Date at) {
    OrgAccess access;
    access.org = std::move(org);
    access.state = state;
    access.checkedAt = at;
    return access;
}

// Found from the running binary, so the working directory does not matter: a test binary at
// build/tests/app writes to build/artifacts/onboarding. A directory that is already there is kept
// with its content.
std::filesystem::path onboardingArtifacts() {
    const auto dir =
        std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "artifacts" / "onboarding";
    std::filesystem::create_directories(dir);
    return dir;
}

class OnboardingWindowTest : public testing::EngineTest {
protected:
    // The device flow's clock and the access records of the render test take their time from here,
    // not from the system clock.
    ManualRuntime runtime{testing::date("2025-03-15T01:00:00Z")};
    std::shared_ptr<testing::OwnAccountKeychain> keyring;
    Defaults defaults{std::nullopt};
    // Shared with the device flow's environment, so that a test can read afterwards which waits
    // the flow asked for.
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    // The addresses handed to openURL, in order. Recording them here keeps a test from starting a
    // browser.
    std::vector<std::string> pages;
    // Its services hold a pointer to defaults and callbacks into this fixture, so it must be gone
    // before they are. It is declared last and also reset first in TearDown.
    std::unique_ptr<AppDelegate> delegate;

    void SetUp() override {
        EngineTest::SetUp();
        store.save(OvellinSettings());  // a first start: no organization yet
        // The hosts are process-wide and have to point at the fake before the delegate starts,
        // since its first requests may follow at once.
        GitHubHosts::setCurrent(GitHubHosts{testing::url(github.baseURL()), testing::url(github.baseURL())});
        testing::scriptAccount(github);
    }
    void TearDown() override {
        // The delegate goes before everything else here: it still holds the keyring, and the item
        // is deleted and the hosts are switched back only when nothing of it is left to use them.
        delegate.reset();
        // Only a test launched with the keyring has an item to delete; for the others the pointer
        // is null.
        if (keyring) TokenKeychain::deleteItem(*keyring, KeychainPrompt::never);
        GitHubHosts::setCurrent(GitHubHosts::standard());
        // The setting belongs to the whole application. A failed assertion inside the render
        // test's save returns before it restores the light look, so it is restored here for the
        // tests that follow.
        view::setApplicationAppearanceSetting(view::AppearanceSetting::light);
    }

    // The shell with the test's keychain: the keyring's when asked for, else one in memory.
    AppDelegate& launch(bool withKeyring) {
        AppDelegate::Services s;
        s.arguments = {"/usr/bin/ovellin"};
        s.sharedStore = [this] { return store; };
        if (withKeyring) {
            keyring = std::make_shared<testing::OwnAccountKeychain>(secretServiceKeychain(), "-first-run");
            // A run that was broken off may have left its token in this item. Found at launch, it
            // would make this a start with a token, and the first-run window is expected only
            // without one.
            TokenKeychain::deleteItem(*keyring, KeychainPrompt::never);
            s.tokenStore = keychainTokenStore(keyring);
        } else {
            s.tokenStore = std::make_shared<testing::MemoryTokenStore>();
        }
        s.engineFactory = watchEngineFactory(options());
        s.defaults = &defaults;
        // Names the command that does nothing and succeeds as the opener, so that a link opened
        // through the launcher brings up no browser.
        s.launcher = std::make_shared<XdgOpenLauncher>("true");
        s.buildNumber = "1";
        s.trayAvailable = [] { return false; };
        s.onboarding.signIn.clientID = "Iv1.first-run";
        // Called when a sign-in needs its environment, and builds a new one each time. The
        // transport is the real one, so requests do cross the loopback, while the time and the
        // waits come from the fixture.
        s.onboarding.signIn.deviceFlowEnvironment = [this] {
            DeviceFlow::Environment environment;
            environment.transport = std::make_shared<CurlTransport>();
            environment.webBase = testing::url(github.baseURL());
            environment.clock = [this] { return runtime.wallNow(); };
            environment.sleeper = sleeper;
            return environment;
        };
        s.onboarding.openURL = [this](const URL& url) { pages.push_back(url.string()); };
        delegate = std::make_unique<AppDelegate>(std::move(s));
        delegate->applicationDidFinishLaunching();
        // The window may open on a later turn than the launch itself. If it has not come after 20
        // s, launch returns all the same, which is why each test checks the pointer first.
        runUntil([this] { return delegate->firstRunWindow() != nullptr; });
        return *delegate;
    }

    // Runs the model's turns and Qt's events until `done`; a broken test
    // fails after 20 s instead of hanging.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds patience = std::chrono::seconds(20)) {
        // Real time, not the runtime's: the limit has to pass even when the manual clock stands
        // still.
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            // The model's executor gets a short slice of 20 ms, then Qt gets its turn. Work often
            // passes from one to the other and back, so waiting on either alone could wait for
            // something the other has to deliver. The condition is asked many times over and has
            // to bear that.
            runtime.executor().runUntil(done, std::chrono::milliseconds(20));
            QCoreApplication::processEvents();
        }
        // A last pass, so that widget changes posted by the final turn have landed before the
        // caller looks. The condition is then asked afresh, so a timeout is reported as false
        // without a flag of its own.
        QCoreApplication::processEvents();
        return done();
    }

    // The one place that sets the model's state directly, as sign-in and the
    // access check leave it.
    void setSession(AppModel& model, std::vector<OrgChoice> orgs, bool needsOrgChoice, std::optional<OrgAccess> access) {
        // Token and login are the same for all steps. What the callers vary picks the step:
        // needsOrgChoice asks for an organization, and without it the access record decides
        // between checking, blocked and set up.
        AppModelTestAccess::set(model.token, std::string("tok"));
        AppModelTestAccess::set(model.login, std::string("octo"));
        AppModelTestAccess::set(model.orgs, std::move(orgs));
        AppModelTestAccess::set(model.needsOrgChoice, needsOrgChoice);
        AppModelTestAccess::set(model.access, std::move(access));
        AppModelTestAccess::set(model.checkingAccess, false);
    }

    // What the window shows: its drawn texts and controls, and its
    // selectable texts (the user code), which are labels of their own.
    std::string shown() {
        // Pending updates are delivered first, otherwise the texts could be those of the step
        // before.
        QCoreApplication::processEvents();
        std::string all;
        view::ViewHost& host = delegate->firstRunWindow()->host();
        // Each text ends with a newline, so a search for one phrase cannot match across the end of
        // one label and the start of the next.
        for (const auto& e : host.accessibilityElements()) all += e.label + "\n";
        // Hidden labels are left out: a user code kept in a hidden label counts as no longer
        // shown.
        for (const QLabel* label : host.findChildren<QLabel*>())
            if (label->isVisible()) all += label->text().toStdString() + "\n";
        return all;
    }
    // Finds a part of any text, so a check that something is not shown covers longer texts that
    // contain it too.
    bool shows(std::string_view text) { return shown().find(text) != std::string::npos; }
};

TEST_F(OnboardingWindowTest, ANewUserSignsInThroughGitHubAndChoosesTheOrganization) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // An unset and an empty address both mean that there is no bus to reach a keyring on, so the
    // test is skipped instead of failing.
    if (!bus || !*bus) GTEST_SKIP() << "needs a private D-Bus session with a keyring (scripts/with-keyring.sh)";
    github.answer("POST", "/login/device/code",
                  FakeResponse::json({{"device_code", "dev-1"},
                                      {"user_code", "WDJB-MJHT"},
                                      {"verification_uri", github.url("/login/device")},
                                      {"expires_in", 900},
                                      {"interval", 5}}));
    // The first answer waits until the user has seen the code.
    github.answerSequence("POST", "/login/oauth/access_token",
                          {FakeResponse::json({{"error", "authorization_pending"}}).stalled(),
                           FakeResponse::json({{"error", "slow_down"}}),
                           FakeResponse::json({{"access_token", "gho_firstrun"}, {"token_type", "bearer"}})});

    // With the keyring, because the test reads the saved token back from it. The answers are
    // scripted before the launch, so no request can overtake them.
    AppDelegate& d = launch(true);
    AppModel& model = d.model();
    OnboardingWindow* window = d.firstRunWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible()) << "a first start with no token opens the first-run window";
    ViewDriver driver(window->host());

    // The choice is found by its whole accessible label, title and explanation joined by a comma.
    // A change to either text in the window has to be made here as well.
    driver.tap(Find::text("Authorize Ovellin app in GitHub, Enter a short code on github.com and approve. An "
                          "organization owner may need to allow Ovellin once."));
    ASSERT_TRUE(runUntil([&] { return shows("WDJB-MJHT"); })) << shown();
    // Emptied first, so that the code found afterwards can only come from this tap.
    Pasteboard::general().clearContents();
    driver.tap(Find::text("Copy code and open GitHub"));
    EXPECT_EQ(Pasteboard::general().string(), std::optional<std::string>("WDJB-MJHT"));
    // The whole list is compared: the page opens once, not once for the copy and once more for the
    // poll.
    EXPECT_EQ(pages, std::vector<std::string>{github.url("/login/device")});
    // The first poll has to be waiting at the server before it is released; until then the code
    // stays on the window and can be tapped.
    ASSERT_TRUE(github.waitForStalled(1));
    github.releaseStalled();

    // Approved on the third poll: the token is saved and the organizations are offered.
    ASSERT_TRUE(runUntil([&] { return shows("2. Choose the organization to watch"); })) << shown();
    EXPECT_EQ(github.requests("/login/oauth/access_token").size(), 3u);
    // Each poll is preceded by a wait. The answer "pending" keeps the interval of 5 s, and
    // "slow_down" adds 5 to it, so the third wait is 10 s.
    EXPECT_EQ(sleeper->waits(), (std::vector<double>{5, 5, 10}));
    // Read from the keyring itself and not from the model, which could hold a token that was never
    // saved.
    EXPECT_EQ(TokenKeychain::read(*keyring, KeychainPrompt::never).value(), std::optional<std::string>("gho_firstrun"));
    EXPECT_EQ(model.login.get(), std::optional<std::string>("octo"));
    EXPECT_FALSE(shows("WDJB-MJHT"));

    driver.tap(Find::text("acme, Acme"));
    // A snapshot in the model shows that the choice was followed by a refresh that landed, not
    // only that the row was tapped.
    ASSERT_TRUE(runUntil([&] { return model.snapshots.get().count(WatcherKind::myActions) > 0; }));
    EXPECT_EQ(model.settings().org, "acme");
    ASSERT_TRUE(runUntil([&] { return shows("Watching acme. The first full refresh takes about a minute."); }))
        << shown();
    driver.tap(Find::text("Done"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->isVisible());
}

TEST_F(OnboardingWindowTest, ClosingTheWindowEndsTheAttemptAndReopensOnTheChoice) {
    github.answer("POST", "/login/device/code",
                  FakeResponse::json({{"device_code", "dev-1"},
                                      {"user_code", "WDJB-MJHT"},
                                      {"verification_uri", github.url("/login/device")},
                                      {"expires_in", 900},
                                      {"interval", 5}}));
    // A token that would be accepted, held back until the window is closed. It plays the approval
    // that arrives too late.
    github.answer("POST", "/login/oauth/access_token", FakeResponse::json({{"access_token", "gho_late"}}).stalled());
    AppDelegate& d = launch(false);
    OnboardingWindow* window = d.firstRunWindow();
    ASSERT_TRUE(window);
    ViewDriver driver(window->host());
    window->state().chooseGitHub();
    ASSERT_TRUE(runUntil([&] { return shows("WDJB-MJHT"); })) << shown();
    // A handle of its own, taken before closing, since the state may let go of its task while this
    // one still tells how the attempt ended.
    SharedTask<void> attempt = window->state().signInTask;
    // The close has to fall into a request under way, not into the wait before it.
    ASSERT_TRUE(github.waitForStalled(1));

    window->close();
    // Checked with no turn of the event loop in between: closing itself cancels the attempt.
    EXPECT_TRUE(attempt.isCancelled());
    github.releaseStalled();
    // Only when the attempt has ended, with the late answer delivered, does a missing token at the
    // end of the test prove that it was dropped.
    ASSERT_TRUE(runUntil([&] { return attempt.isDone(); }));
    d.model().showOnboarding();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(shows("WDJB-MJHT"));
    EXPECT_TRUE(shows("Choose one way to sign in:")) << shown();
    EXPECT_FALSE(d.model().token.get());
}

// After a submission the token is gone from the field, its history included.
TEST_F(OnboardingWindowTest, ASubmittedTokenLeavesNothingInTheField) {
    // A refusal gives the test a definite end to wait for, the model's authError.
    github.graphQLAnswer("ViewerOrgs", FakeResponse::message(401, "Bad credentials"));
    AppDelegate& d = launch(false);
    OnboardingWindow* window = d.firstRunWindow();
    ASSERT_TRUE(window);
    ViewDriver driver(window->host());
    window->state().chooseToken();
    // The choice only changes the state; the field has to be built before it can be typed into.
    driver.settle();
    const Find field = Find::id("token");
    driver.type(field, "  ghp_pasted_token_0123456789  ");
    driver.submit(field);
    driver.settle();
    auto* edit = driver.widget<QLineEdit>(field);
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->text().toStdString(), "");
    // An empty text is not proof enough: clearing a QLineEdit as an edit can be undone, and one
    // undo would bring the token back. The key is pressed below as well as the state asked.
    EXPECT_FALSE(edit->isUndoAvailable());
    driver.press(QKeySequence::Undo);
    EXPECT_EQ(edit->text().toStdString(), "");
    EXPECT_EQ(shown().find("ghp_pasted"), std::string::npos);
    // The request is sent on a later turn. Waiting for its refusal makes sure that the list read
    // next is not empty.
    ASSERT_TRUE(runUntil([&] { return d.model().authError.get().has_value(); }));
    EXPECT_EQ(github.requests("/graphql").front().header("Authorization"),
              std::optional<std::string>("Bearer ghp_pasted_token_0123456789"))
        << "trimmed before it was used";
}

// Every refused attempt, the same refusal again included: the line goes
// while the attempt runs and comes back as a new alert, read out once.
TEST_F(OnboardingWindowTest, ARefusedTokenIsReadOutWithTheFocusBackInTheField) {
    // A value means that the body is not run in this process: a text is the reason to skip, an
    // empty one ends the test here without a skip. Without a value the test goes on below.
    if (const auto elsewhere = testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    github.graphQLAnswer("ViewerOrgs", FakeResponse::message(401, "Bad credentials"));
    AppDelegate& d = launch(false);
    OnboardingWindow* window = d.firstRunWindow();
    ASSERT_TRUE(window);
    ViewDriver driver(window->host());
    window->state().chooseToken();
    driver.settle();
    const std::string refused = "GitHub rejected the token. Sign in again.";
    // Compares the whole label, unlike shows, so the line has to stand as an element of its own.
    const auto lineShown = [&] {
        for (const auto& e : window->host().accessibilityElements())
            if (e.label == refused) return true;
        return false;
    };
    // The second round gets the same refusal. Had the first line merely stayed in place, nothing
    // would be shown anew and a screen reader would stay silent.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        // On the X server the keys may arrive on a later turn of the event loop.
        driver.type(Find::id("token"), "ghp_refused_token_0123456789");
        // The token has 28 characters. In the second round this also shows that the first one was
        // cleared, as both together would make 56.
        ASSERT_TRUE(runUntil([&] { return driver.widget<QLineEdit>(Find::id("token"))->text().size() == 28; }));
        driver.press(QKeySequence(Qt::Key_Tab));
        ASSERT_TRUE(runUntil([&] { return driver.focused() == "Sign in"; })) << driver.focused();
        // Starts listening only now, after Tab has moved the focus, so that the events hold what
        // the submission causes and nothing of the typing before it.
        testing::AccessibleEvents events;
        // The request log runs on through both rounds, so the new request is recognised by the
        // count going up.
        const std::size_t asked = github.requests("/graphql").size();
        bool goneWhileRunning = false;
        driver.press(QKeySequence(Qt::Key_Return));
        // The condition also serves as a probe: it runs on every turn and notes whether the line
        // was away while the attempt ran. Not working is also true before the attempt has begun,
        // so the end needs the new request as well.
        ASSERT_TRUE(runUntil([&] {
            if (window->state().working && !lineShown()) goneWhileRunning = true;
            return github.requests("/graphql").size() > asked && !window->state().working;
        }));
        // These two waits may run out without failing the test; the checks below then report what
        // was heard and where the focus is.
        runUntil([&] { return driver.focused() == "Personal access token"; }, std::chrono::seconds(5));
        runUntil([&] { return !events.heard({QAccessible::ObjectShow}).empty(); }, std::chrono::seconds(5));

        // Read out as it shows, as an alert; the focus is where the token goes
        // again, not at the top of the window.
        EXPECT_TRUE(goneWhileRunning) << "the line of the attempt before stays while this one runs";
        EXPECT_TRUE(lineShown());
        const auto heard = events.heard({QAccessible::ObjectShow});
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "Alert " + refused), 1) << ::testing::PrintToString(heard);
        EXPECT_EQ(driver.focused(), "Personal access token");
        std::vector<std::string> focus;
        for (const std::string& said : events.heard()) focus.push_back(said);
        // Exactly one focus event: the focus goes straight back to the field, without a stop on
        // another control that would be read out too.
        EXPECT_EQ(focus, std::vector<std::string>{"EditableText Personal access token"});
    }
}

TEST_F(OnboardingWindowTest, AtTheFirstStartOnlyTheFirstRunWindowTakesTheFocus) {
    // Under a window manager, which the offscreen platform is not.
    if (const auto elsewhere = testing::runOnTheAccessibilityBridge()) {
        if (!elsewhere->empty()) GTEST_SKIP() << *elsewhere;
        return;
    }
    // Without a tray the panel is a window too; it opens behind.
    std::vector<std::string> activated;
    // The connection ends with this object, when the test body returns. Focus changes during
    // TearDown then no longer reach the list, which is gone by that time.
    QObject watching;
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &watching, [&activated](QWindow* window) {
        // Qt reports a null window when the focus leaves the application; that is no activation.
        if (window) activated.push_back(window->title().toStdString());
    });
    AppDelegate& d = launch(false);
    ASSERT_TRUE(d.firstRunWindow());
    ASSERT_TRUE(runUntil([&] { return d.firstRunWindow()->isActiveWindow(); }));
    // The list holds every window that got the focus since before the launch, so one that had it
    // only for a moment would show up here.
    EXPECT_EQ(activated, std::vector<std::string>{"Welcome to Ovellin"});
}

TEST_F(OnboardingWindowTest, RendersEveryStepForReview) {
    github.answer("POST", "/login/device/code",
                  FakeResponse::json({{"device_code", "dev-1"},
                                      {"user_code", "WDJB-MJHT"},
                                      {"verification_uri", github.url("/login/device")},
                                      {"expires_in", 900},
                                      {"interval", 5}}));
    // Held back, so that the step with the code stays in place while its pictures are taken.
    github.answer("POST", "/login/oauth/access_token", FakeResponse::json({{"error", "authorization_pending"}}).stalled());
    AppDelegate& d = launch(false);
    AppModel& model = d.model();
    OnboardingWindow* window = d.firstRunWindow();
    ASSERT_TRUE(window);
    const auto dir = onboardingArtifacts();
    // Takes the current step in both looks. An assertion in here leaves only this lambda, so the
    // remaining steps are still rendered.
    auto save = [&](const std::string& name) {
        for (const auto& [setting, look] : {std::pair{view::AppearanceSetting::light, "light"},
                                            std::pair{view::AppearanceSetting::dark, "dark"}}) {
            view::setApplicationAppearanceSetting(setting);
            // The new look is applied to the window and its events are run before the picture is
            // taken, otherwise the picture could still show the look before.
            window->applyAppearance();
            QCoreApplication::processEvents();
            const QImage image = window->grab().toImage();
            ASSERT_FALSE(image.isNull()) << name;
            EXPECT_TRUE(image.save(QString::fromStdString((dir / (name + "-" + look + ".png")).string()), "PNG"))
                << name;
        }
        view::setApplicationAppearanceSetting(view::AppearanceSetting::light);
    };
    OnboardingView::State& state = window->state();

    save("1-sign-in");
    state.chooseToken();
    save("1-token-guide");
    state.backToMethods();
    state.chooseGitHub();
    ASSERT_TRUE(runUntil([&] { return state.code.has_value(); }));
    save("1-device-code");
    SharedTask<void> attempt = state.signInTask;
    // The attempt is cancelled, released and waited for before the model is set by hand, so that
    // no late turn of it changes a step while it is rendered.
    state.cancelDeviceFlow();
    github.releaseStalled();
    ASSERT_TRUE(runUntil([&] { return attempt.isDone(); }));

    // The later steps follow the model as sign-in and the access check leave
    // it, with "acme" chosen in an earlier run.
    model.updateSettings([](OvellinSettings& s) { s.org = "acme"; });
    // One organization has no display name, so the list is also rendered with a row that has only
    // the login.
    const std::vector<OrgChoice> orgs{{"acme", std::string("Acme Inc")}, {"beta", std::nullopt}, {"gamma", std::string("Gamma")}};
    setSession(model, orgs, true, std::nullopt);
    save("2-choose-org");
    setSession(model, {}, true, std::nullopt);
    save("2-no-orgs");
    setSession(model, orgs, false, std::nullopt);
    save("3-checking");
    setSession(model, orgs, false, onboardingAccess("acme", OrgAccess::State::ssoRequired, runtime.wallNow()));
    save("3-blocked");
    setSession(model, orgs, false, onboardingAccess("acme", OrgAccess::State::ok, runtime.wallNow()));
    save("3-setup");
    OrgAccess unknown = onboardingAccess("acme", OrgAccess::State::unknown, runtime.wallNow());
    // The reason that goes with an unknown access, so that the picture includes a detail text.
    unknown.detail = "The network is offline.";
    setSession(model, orgs, false, unknown);
    save("3-setup-unknown-access");
    for (const char* name : {"1-sign-in", "1-token-guide", "1-device-code", "2-choose-org", "2-no-orgs",
                             "3-checking", "3-blocked", "3-setup", "3-setup-unknown-access"}) {
        EXPECT_TRUE(std::filesystem::exists(dir / (std::string(name) + "-dark.png"))) << name;
    }
}

}  // namespace
}  // namespace ovellin
