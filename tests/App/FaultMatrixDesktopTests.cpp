// Desktop faults: the application (the real model, shell, Secret Service
// keychain and notification backend, against the fake GitHub) runs in a
// helper process on a desktop that lacks something: no Secret Service on the
// bus, a locked keyring, no notification server, no session bus at all, no
// tray host. For each, what the program does and what it shows: it keeps
// working, keeps what it stored and tells the user what is true; where the
// fault can end, it recovers by itself.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QWidget>
#include <QTimer>

#include <atomic>

#include "Ovellin/Model/WatchEngineAdapter.h"
#include "Ovellin/Services/CredentialDigest.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Services/TokenKeychain.h"
#include "Ovellin/Shell/AppDelegate.h"
#include "Ovellin/Shell/EscClosingWindow.h"
#include "Ovellin/Tray/MenuBarExtra.h"
#include "OvellinCore/HTTP/CurlTransport.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "Platform/Runtime/ManualRuntime.h"
#include "Platform/System/Keychain.h"
#include "Platform/System/Notifications.h"
#include "tests/App/FakeAccount.h"
#include "tests/App/FaultMatrixSupport.h"
#include "tests/App/Model/AppModelTestAccess.h"
#include "tests/Core/Engine/EngineTestSupport.h"

namespace fault_matrix_desktop_tests {
// A secret as the Secret Service passes it: session, parameters, value, content type.
struct SecretValue {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};
}  // namespace fault_matrix_desktop_tests
Q_DECLARE_METATYPE(fault_matrix_desktop_tests::SecretValue)

namespace fault_matrix_desktop_tests {

QDBusArgument& operator<<(QDBusArgument& argument, const SecretValue& secret) {
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SecretValue& secret) {
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

using namespace ovellin;
using namespace ovellin::fault_matrix;
using nlohmann::json;

const QString secrets = QStringLiteral("org.freedesktop.secrets");
const QString login = QStringLiteral("/org/freedesktop/secrets/collection/login");

// Locks the keyring's login collection, as the desktop does on a timeout.
bool lockKeyring() {
    QDBusMessage call = QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("Lock"));
    call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(login)});
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// Unlocks it with its password (the empty line scripts/with-keyring.sh gives
// the daemon), as the user does at the desktop's prompt.
bool unlockKeyring() {
    qDBusRegisterMetaType<SecretValue>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage open = QDBusMessage::createMethodCall(secrets, QStringLiteral("/org/freedesktop/secrets"),
                                                       QStringLiteral("org.freedesktop.Secret.Service"),
                                                       QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage opened = bus.call(open);
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() != 2) {
        ADD_FAILURE() << opened.errorMessage().toStdString();
        return false;
    }
    const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
    QDBusMessage unlock = QDBusMessage::createMethodCall(
        secrets, QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
        QStringLiteral("UnlockWithMasterPassword"));
    unlock << QVariant::fromValue(QDBusObjectPath(login))
           << QVariant::fromValue(SecretValue{session, {}, QByteArray("\n"), QStringLiteral("text/plain")});
    const QDBusMessage unlocked = bus.call(unlock);
    if (unlocked.type() == QDBusMessage::ReplyMessage) return true;
    ADD_FAILURE() << unlocked.errorName().toStdString() << ": " << unlocked.errorMessage().toStdString();
    return false;
}

// MARK: - The application in a helper process

class FaultMatrixDesktopHelper : public ovellin::testing::EngineTest {
protected:
    static constexpr const char* token = "ghp_desktoprow";
    ManualRuntime runtime{ovellin::testing::date("2025-03-15T01:00:00Z")};
    Defaults defaults{std::nullopt};
    Defaults telemetryDefaults{std::nullopt};
    std::unique_ptr<Telemetry> telemetry;
    std::shared_ptr<std::atomic<bool>> failingPR = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<AppDelegate> delegate;

    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        if (!inHelper(std::string(test->test_suite_name()) + "." + test->name()))
            GTEST_SKIP() << "runs as a helper process";
        EngineTest::SetUp();
        GitHubHosts::setCurrent(
            GitHubHosts{ovellin::testing::url(github.baseURL()), ovellin::testing::url(github.baseURL())});
        ovellin::testing::scriptAccount(github);
        github.graphQL("MyWork", [failing = failingPR](const fakes::FakeRequest&) {
            json authored = json::array();
            if (failing->load()) {
                json pr = ovellin::testing::prNode("api", 7, "2025-03-14T00:00:00Z");
                pr["author"] = {{"login", "octo"}};
                pr["url"] = "https://github.com/acme/api/pull/7";
                pr["lastCommit"] = {
                    {"nodes",
                     json::array({{{"commit", {{"oid", "abc7"}, {"statusCheckRollup", {{"state", "FAILURE"}}}}}}})}};
                authored.push_back(pr);
            }
            return ovellin::testing::myWorkAnswer(authored);
        });
        TelemetryEnvironment environment;
        environment.channel = InstallChannel::local;  // records and sends nothing
        environment.variable = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        telemetry = std::make_unique<Telemetry>(telemetryDefaults, std::make_shared<CurlTransport>(), environment);
    }
    void TearDown() override {
        delegate.reset();
        telemetry.reset();
        GitHubHosts::setCurrent(GitHubHosts::standard());
    }

    // What a signed-in session of `token` with "acme" chosen left in the
    // store: its digest and one card with one item.
    void storeSession() {
        store.setSignedIn(true);
        store.saveCredentialDigest(tokenDigest(token));
        store.save(ovellin::testing::snapshot(WatcherKind::myActions, {ovellin::testing::item("kept")}));
    }
    bool sessionKept() const {
        return store.settings().org == "acme" && store.credentialDigest() == tokenDigest(token) &&
               store.snapshot(WatcherKind::myActions).has_value();
    }

    // The real services of this process's desktop: the Secret Service
    // keychain, notifications and the tray's presence on its session bus.
    AppDelegate::Services services() {
        AppDelegate::Services s;
        s.arguments = {"/usr/bin/ovellin"};
        s.sharedStore = [this] { return store; };
        s.tokenStore = keychainTokenStore(secretServiceKeychain());
        s.engineFactory = watchEngineFactory(options());
        s.defaults = &defaults;
        s.telemetry = telemetry.get();
        s.notifications = std::make_shared<DesktopNotificationCenter>();
        s.launcher = std::make_shared<XdgOpenLauncher>("true");
        s.buildNumber = "1";
        return s;
    }

    AppModel& launch() {
        delegate = std::make_unique<AppDelegate>(services());
        delegate->applicationDidFinishLaunching();
        EXPECT_TRUE(runUntil([&] { return delegate->model().keychainHeldTokenAtLaunch.get().has_value(); }));
        return delegate->model();
    }

    // Runs the model's turns and Qt's events until `done`; a broken test
    // fails after 20 s instead of hanging.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds patience = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            runtime.executor().runUntil(done, std::chrono::milliseconds(20));
            QCoreApplication::processEvents();
        }
        return done();
    }
    // Moves virtual time on minute by minute until `done`, at most
    // `minutes`; a refresh that a minute starts ends before the next one.
    bool advanceUntil(const AppModel& model, int minutes, const std::function<bool()>& done) {
        for (int minute = 0; minute < minutes && !done(); ++minute) {
            runtime.advance(60);
            runUntil([&] { return done() || model.refreshing.get().empty(); });
        }
        return runUntil(done);
    }
    bool refreshed(const AppModel& model) const {
        const auto& shown = model.snapshots.get();
        const auto mine = shown.find(WatcherKind::myActions);
        return model.engine.get() && mine != shown.end() && mine->second.items.size() != 1;
    }

    // Without a keychain to read: the stored cards stay on show, the stored
    // session stays for when the keychain is back, nothing is sent to
    // GitHub; a token the user pastes cannot be kept, and the sign-in says so.
    void keychainOutOfReach(std::int32_t status) {
        storeSession();
        AppModel& model = launch();
        EXPECT_TRUE(model.keychainUnavailable.get());
        EXPECT_FALSE(model.token.get());
        ASSERT_TRUE(model.snapshots.get().count(WatcherKind::myActions));
        EXPECT_EQ(model.snapshots.get().at(WatcherKind::myActions).items.size(), 1u);
        EXPECT_TRUE(sessionKept());
        EXPECT_TRUE(github.requests().empty());

        const int attempt = AppModelTestAccess::newSignInAttempt(model);
        spawn([&model, attempt]() -> Task<> { co_await model.signIn(token, true, attempt); });
        ASSERT_TRUE(runUntil([&] { return model.authError.get().has_value(); }));
        EXPECT_EQ(*model.authError.get(), "Could not save the token to the keyring (" + std::to_string(status) + ").");
        EXPECT_FALSE(model.engine.get());
        EXPECT_FALSE(model.token.get());
        EXPECT_TRUE(sessionKept());
    }
};

TEST_F(FaultMatrixDesktopHelper, NoSecretService) { keychainOutOfReach(KeychainStatus::notAvailable); }

TEST_F(FaultMatrixDesktopHelper, NoSessionBus) {
    keychainOutOfReach(KeychainStatus::notAvailable);
    // Nor a tray: the panel is an ordinary window.
    ASSERT_TRUE(delegate->menuBar() && delegate->menuBar()->panel());
    EXPECT_TRUE(delegate->menuBar()->panel()->isVisible());
}

TEST_F(FaultMatrixDesktopHelper, LockedKeyring) {
    TokenKeychain::save(*secretServiceKeychain(), token);
    ASSERT_TRUE(lockKeyring());
    storeSession();
    AppModel& model = launch();
    // The launch may ask once to unlock; nobody answers on this desktop.
    EXPECT_TRUE(model.keychainUnavailable.get());
    EXPECT_FALSE(model.token.get());
    ASSERT_TRUE(model.snapshots.get().count(WatcherKind::myActions));
    EXPECT_TRUE(sessionKept());
    EXPECT_TRUE(github.requests().empty());

    // Unlocked: within the minute the stored session signs in and refreshes.
    ASSERT_TRUE(unlockKeyring());
    ASSERT_TRUE(advanceUntil(model, 2, [&] { return refreshed(model); }));
    EXPECT_FALSE(model.keychainUnavailable.get());
    EXPECT_EQ(model.token.get(), std::optional<std::string>(token));
    EXPECT_FALSE(model.authError.get());
    EXPECT_TRUE(sessionKept());
}

TEST_F(FaultMatrixDesktopHelper, NoNotificationServer) {
    TokenKeychain::save(*secretServiceKeychain(), token);
    storeSession();
    AppModel& model = launch();
    ASSERT_TRUE(runUntil([&] { return refreshed(model); }));

    // A pull request fails its checks: no notification can be posted, the
    // card shows it all the same, and the refreshes go on.
    failingPR->store(true);
    const auto failing = [&] {
        const auto& shown = model.snapshots.get();
        return shown.count(WatcherKind::myActions) && shown.at(WatcherKind::myActions).items.size() == 1 &&
               shown.at(WatcherKind::myActions).items.front().id != "kept";
    };
    const int twoRefreshes = 2 * static_cast<int>(Tiers::interval(Tier::me) / 60) + 1;
    ASSERT_TRUE(advanceUntil(model, twoRefreshes, failing));
    failingPR->store(false);
    ASSERT_TRUE(advanceUntil(model, twoRefreshes, [&] { return refreshed(model) && !failing(); }));
    EXPECT_FALSE(model.authError.get());
    EXPECT_FALSE(model.problem.get());
}

// A keychain that answers `delay` seconds late, as a keyring waiting to be
// unlocked at login does.
struct LateKeychain : TokenStore {
    std::shared_ptr<TokenStore> keychain;
    double delay;
    LateKeychain(std::shared_ptr<TokenStore> real, double seconds) : keychain(std::move(real)), delay(seconds) {}
    Task<TokenRead> read(KeychainPrompt prompt) override {
        co_await sleepFor(delay);
        co_return co_await keychain->read(prompt);
    }
    Task<> save(std::string value) override { co_await keychain->save(std::move(value)); }
    Task<bool> deleteItem(KeychainPrompt prompt) override { co_return co_await keychain->deleteItem(prompt); }
};

// Counts the requests to quit that reach the application, and keeps them
// from ending the event loop the test runs in.
class QuitRequests : public QObject {
public:
    QuitRequests() { qApp->installEventFilter(this); }
    ~QuitRequests() override { qApp->removeEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (target != qApp || event->type() != QEvent::Quit) return false;
        ++count;
        return true;
    }
};

TEST_F(FaultMatrixDesktopHelper, NoTrayHost) {
    TokenKeychain::save(*secretServiceKeychain(), token);
    storeSession();
    AppModel& model = launch();
    ASSERT_TRUE(runUntil([&] { return refreshed(model); }));
    // Nothing on the bus shows tray icons: the panel opens as an ordinary
    // window, and it is the way into the program.
    ASSERT_TRUE(delegate->menuBar() && delegate->menuBar()->panel());
    EXPECT_TRUE(delegate->menuBar()->panel()->isVisible());
    EXPECT_TRUE(delegate->menuBar()->panel()->isWindow());
}

// Twenty launches without a tray, each in Qt's running event loop (where
// alone Qt quits by itself): the keychain answers 11 s late, then the panel
// window and the settings open, and the first-run and show-all windows come
// and go. Thirty seconds on the program still runs with its panel; closing
// the panel window is what ends it, whatever else is open.
TEST_F(FaultMatrixDesktopHelper, NoTrayHostLaunches) {
    TokenKeychain::save(*secretServiceKeychain(), token);
    storeSession();
    QuitRequests quits;
    const auto launch = [&] {
        AppDelegate::Services s = services();
        s.tokenStore = std::make_shared<LateKeychain>(s.tokenStore, 11);
        delegate = std::make_unique<AppDelegate>(std::move(s));
        delegate->applicationWillFinishLaunching();
        delegate->applicationDidFinishLaunching();
        AppModel& model = delegate->model();
        runtime.advance(11);
        ASSERT_TRUE(runUntil([&] { return model.keychainHeldTokenAtLaunch.get().has_value(); }));
        ASSERT_TRUE(runUntil([&] { return refreshed(model); }));
        ASSERT_TRUE(delegate->menuBar() && delegate->menuBar()->panel());
        ASSERT_TRUE(delegate->settingsWindow() && delegate->settingsWindow()->isVisible());

        // Beside the panel and the settings, the other windows come and go.
        delegate->openOnboarding();
        delegate->onboardingWindow()->close();
        delegate->showAll(WatcherKind::myActions);
        delegate->focusWindow()->close();
        for (int second = 0; second < 30; ++second) {
            runtime.advance(1);
            runUntil([] { return false; }, std::chrono::seconds(0));
        }
        EXPECT_EQ(quits.count, 0) << "the program quit by itself";
        EXPECT_TRUE(delegate->menuBar()->panel()->isVisible());

        // Closing the panel window quits, also while the settings are open.
        delegate->menuBar()->panel()->close();
        runUntil([&] { return quits.count > 0; }, std::chrono::seconds(5));
        EXPECT_EQ(quits.count, 1) << "closing the panel window quits";
        // The next launch begins once this one's passes are done.
        EXPECT_TRUE(runUntil([&] { return model.refreshing.get().empty(); }));
    };
    QTimer::singleShot(0, [&] {
        for (int n = 0; n < 20 && !::testing::Test::HasFailure(); ++n) {
            SCOPED_TRACE("launch " + std::to_string(n));
            quits.count = 0;
            launch();
            delegate.reset();
        }
        QCoreApplication::exit(0);
    });
    QCoreApplication::exec();
}

// MARK: - The rows, each in a helper on a desktop of its own

enum class Desktop {
    bareBus,             // a session bus with nothing on it
    bareBusWithKeyring,  // ... and an unlocked keyring daemon, as scripts/with-keyring.sh starts it
    noBus,               // no session bus at all
};

struct DesktopRow {
    const char* name;
    Desktop desktop;
    friend void PrintTo(const DesktopRow& row, std::ostream* out) { *out << row.name; }
};

class FaultMatrixDesktop : public ::testing::TestWithParam<DesktopRow> {};

TEST_P(FaultMatrixDesktop, TheProgramKeepsWorkingAndTellsTheTruth) {
    const DesktopRow row = GetParam();
    const std::string helper = std::string("FaultMatrixDesktopHelper.") + row.name;
    ProgramHome home(std::string("desktop-") + row.name);
    ovellin::testing::writeBareBusConfig(home.root / "bus.conf", home.runtime());
    std::vector<std::string> arguments;
    if (row.desktop != Desktop::noBus)
        arguments = {"dbus-run-session", "--config-file=" + (home.root / "bus.conf").string(), "--"};
    if (row.desktop == Desktop::bareBusWithKeyring)
        arguments.insert(arguments.end(), {"bash", std::string(OVELLIN_SOURCE_DIR) + "/scripts/with-keyring.sh"});
    for (const std::string& argument : helperArguments(helper)) arguments.push_back(argument);
    Child child(arguments, home.environment(home.noBus(), {"OVELLIN_FAULT_CHILD=" + helper}), home.root / "output.txt");
    ASSERT_TRUE(child.started());
    const std::optional<int> status = child.waitForExit();
    const std::string output = child.output();
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << describe(status) << "\n" << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Rows, FaultMatrixDesktop,
                         ::testing::Values(DesktopRow{"NoSecretService", Desktop::bareBus},
                                           DesktopRow{"LockedKeyring", Desktop::bareBusWithKeyring},
                                           DesktopRow{"NoNotificationServer", Desktop::bareBusWithKeyring},
                                           DesktopRow{"NoSessionBus", Desktop::noBus},
                                           DesktopRow{"NoTrayHost", Desktop::bareBusWithKeyring},
                                           DesktopRow{"NoTrayHostLaunches", Desktop::bareBusWithKeyring}),
                         [](const ::testing::TestParamInfo<DesktopRow>& row) { return row.param.name; });

}  // namespace fault_matrix_desktop_tests

