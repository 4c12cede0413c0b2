// The application end to end on this machine: the real model and shell over
// the real watch engine and GitHub client against the fake GitHub, a
// temporary store, a keyring item of the test's own on the private bus's
// keyring and a recording notification server. Launch, sign in, choose the
// organization, see the first "me" refresh land, get one notification for a
// new failing check, and sign out.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "Ovellin/Model/WatchEngineAdapter.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Services/TokenKeychain.h"
#include "Ovellin/Shell/AppDelegate.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/HTTP/CurlTransport.h"
#include "Platform/Runtime/ManualRuntime.h"
#include "Platform/System/Keychain.h"
#include "tests/App/FakeAccount.h"
#include "tests/App/OwnAccountKeychain.h"
#include "tests/App/Model/AppModelTestAccess.h"
#include "tests/Core/Engine/EngineTestSupport.h"
#include "tests/System/PrivateBus.h"
#include "tests/System/RecordingNotificationServer.h"

namespace ovellin {
namespace {

using nlohmann::json;

json prNode(long long number, const std::string& checkState) {
    json pr = testing::prNode("api", number, "2025-03-14T00:00:00Z");
    pr["author"] = {{"login", "octo"}};
    pr["url"] = "https://github.com/acme/api/pull/" + std::to_string(number);
    pr["lastCommit"] = {{"nodes", json::array({{{"commit", {{"oid", "abc" + std::to_string(number)},
                                                             {"statusCheckRollup", {{"state", checkState}}}}}}})}};
    return pr;
}

class EndToEndTest : public testing::EngineTest {
protected:
    ManualRuntime runtime{testing::date("2025-03-15T01:00:00Z")};
    testing::PrivateBus notificationBus;
    std::unique_ptr<testing::RecordingServer> notificationServer;
    std::shared_ptr<testing::OwnAccountKeychain> keyring = std::make_shared<testing::OwnAccountKeychain>(
        secretServiceKeychain(), "-end-to-end");
    // What the keyring holds, read here without the model.
    std::optional<std::string> storedToken() { return TokenKeychain::read(*keyring, KeychainPrompt::never).value(); }
    bool removeStoredToken() { return TokenKeychain::deleteItem(*keyring, KeychainPrompt::never); }
    Defaults defaults{std::nullopt};
    Defaults telemetryDefaults{std::nullopt};
    std::unique_ptr<Telemetry> telemetry;
    std::shared_ptr<std::atomic<bool>> failingPR = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<AppDelegate> delegate;

    void SetUp() override {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!bus || !*bus) GTEST_SKIP() << "needs a private D-Bus session with a keyring (scripts/with-keyring.sh)";
        EngineTest::SetUp();
        GitHubHosts::setCurrent(GitHubHosts{testing::url(github.baseURL()), testing::url(github.baseURL())});
        ASSERT_TRUE(removeStoredToken());
        notificationServer = std::make_unique<testing::RecordingServer>(notificationBus.address(),
                                                                        QStringList{"body", "actions"});
        ASSERT_TRUE(notificationServer->registered());
        scriptSignIn();
        TelemetryEnvironment environment;
        environment.channel = InstallChannel::local;  // records and sends nothing
        environment.variable = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        telemetry = std::make_unique<Telemetry>(telemetryDefaults, std::make_shared<CurlTransport>(), environment);
    }
    void TearDown() override {
        delegate.reset();
        telemetry.reset();
        if (keyring) removeStoredToken();
        notificationServer.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("end-to-end"));
        GitHubHosts::setCurrent(GitHubHosts::standard());
    }

    void scriptSignIn() {
        testing::scriptAccount(github);
        // The user's pull requests: none, until a new one fails its checks.
        github.graphQL("MyWork", [failing = failingPR](const fakes::FakeRequest&) {
            json authored = json::array();
            if (failing->load()) authored.push_back(prNode(7, "FAILURE"));
            return testing::myWorkAnswer(authored);
        });
    }

    AppDelegate::Services services() {
        AppDelegate::Services s;
        s.arguments = {"/usr/bin/ovellin"};
        s.sharedStore = [this] { return store; };
        // The application's own store: every keyring call off the main thread.
        s.tokenStore = keychainTokenStore(keyring);
        WatchEngine::Options engineOptions = options();
        engineOptions.hosts = GitHubHosts::current();
        s.engineFactory = watchEngineFactory(std::move(engineOptions));
        s.defaults = &defaults;
        s.telemetry = telemetry.get();
        s.notifications = std::make_shared<DesktopNotificationCenter>(QDBusConnection::connectToBus(
            QString::fromStdString(notificationBus.address()), QStringLiteral("end-to-end")));
        s.launcher = std::make_shared<XdgOpenLauncher>("true");
        s.buildNumber = "1";
        return s;
    }

    // Runs the model's turns and Qt's events (the notification server's
    // answers) until `done`; a broken test fails after 20 s instead of hanging.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds patience = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            runtime.executor().runUntil(done, std::chrono::milliseconds(20));
            QCoreApplication::processEvents();
        }
        return done();
    }
    std::size_t notificationsPosted() const { return notificationServer->waitForNotifies(0).size(); }
};

TEST_F(EndToEndTest, SignInWatchNotifyAndSignOut) {
    // Launch: nobody is signed in.
    delegate = std::make_unique<AppDelegate>(services());
    AppModel& model = delegate->model();
    delegate->applicationDidFinishLaunching();
    runtime.runUntilIdle();
    EXPECT_FALSE(model.token.get());

    // Sign in with a pasted token: the token goes to the keyring, the
    // organizations are listed and the user is asked to choose one.
    const int attempt = AppModelTestAccess::newSignInAttempt(model);
    spawn([&model, attempt]() -> Task<> { co_await model.signIn("ghp_endtoend", true, attempt); });
    ASSERT_TRUE(runUntil([&] { return model.engine.get() != nullptr; }));
    EXPECT_EQ(storedToken(), std::optional<std::string>("ghp_endtoend"));
    EXPECT_TRUE(model.needsOrgChoice.get());
    ASSERT_FALSE(model.orgs.get().empty());
    EXPECT_EQ(model.orgs.get().front().login, "acme");

    // Choose it: access is checked and the first "me" refresh writes its snapshots.
    model.selectOrg("acme");
    ASSERT_TRUE(runUntil([&] { return model.snapshots.get().count(WatcherKind::myActions) > 0; }));
    ASSERT_TRUE(model.access.get());
    EXPECT_EQ(model.access.get()->state, OrgAccess::State::ok);
    EXPECT_TRUE(std::filesystem::exists(directory.path() / "snapshots" / "myActions.json"));
    EXPECT_TRUE(model.snapshots.get().at(WatcherKind::myActions).items.empty());

    // A new pull request fails its checks: the next "me" refresh posts one notification.
    failingPR->store(true);
    // Minute by minute, so the loop's wait has begun whenever its refresh ended.
    for (double waited = 0; waited <= 2 * Tiers::interval(Tier::me) && notificationsPosted() == 0; waited += 60) {
        runtime.advance(60);
        runUntil([&] { return notificationsPosted() >= 1; }, std::chrono::seconds(2));
    }
    ASSERT_EQ(notificationsPosted(), 1u);
    EXPECT_EQ(model.snapshots.get().at(WatcherKind::myActions).items.size(), 1u);
    const auto posted = notificationServer->waitForNotifies(0);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_NE(posted.front().summary.toStdString().find("api change 7"), std::string::npos)
        << posted.front().summary.toStdString();

    // Sign out: the token and everything shown are gone.
    model.signOut();
    // The keyring answers on a worker; the sign-out's mark goes once the token is gone.
    ASSERT_TRUE(runUntil([&] { return !std::filesystem::exists(directory.path() / AppModel::signedOutMarkFile); }));
    EXPECT_EQ(storedToken(), std::nullopt);
    EXPECT_FALSE(model.token.get());
    EXPECT_TRUE(model.snapshots.get().empty());
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "snapshots" / "myActions.json"));
    QCoreApplication::processEvents();
    EXPECT_EQ(notificationsPosted(), 1u) << "nothing more was posted";
}

}  // namespace
}  // namespace ovellin
