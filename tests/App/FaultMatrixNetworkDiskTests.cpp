// The fault matrix of the network and the disk, through the whole program:
// the real model and shell over the real watch engine, GitHub client and
// curl transport against the fake GitHub, a temporary store, a keyring item
// of the test's own and a recording notification server. Each row breaks one
// thing while the program watches, checks what the user is shown, what
// stays on disk, what was asked of GitHub and what was posted, then ends the
// fault and checks that the program comes back by itself. Time is the test
// runtime's: the transport's idle limit, the client's holds and the refresh
// loops all run on it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Ovellin/Model/WatchEngineAdapter.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Services/TokenKeychain.h"
#include "Ovellin/Settings/SettingsWindow.h"
#include "Ovellin/Shell/AppDelegate.h"
#include "Ovellin/Tray/MenuBarExtra.h"
#include "OvellinCore/HTTP/CurlTransport.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinUI/WatcherCard.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Unicode.h"
#include "Platform/Runtime/ManualRuntime.h"
#include "Platform/System/Keychain.h"
#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/ViewTree.h"
#include "tests/App/FakeAccount.h"
#include "tests/App/OwnAccountKeychain.h"
#include "tests/App/Model/AppModelTestAccess.h"
#include "tests/Core/Engine/EngineTestSupport.h"
#include "tests/System/PrivateBus.h"
#include "tests/System/RecordingNotificationServer.h"

namespace ovellin {
namespace faultmatrix_tests {

using fakes::FakeRequest;
using fakes::FakeResponse;
using nlohmann::json;

// One of the user's pull requests, failing its checks.
json failingPR(long long number) {
    json pr = testing::prNode("api", number, "2025-03-14T00:00:00Z");
    pr["author"] = {{"login", "octo"}};
    pr["url"] = "https://github.com/acme/api/pull/" + std::to_string(number);
    pr["lastCommit"] = {
        {"nodes",
         json::array({{{"commit",
                        {{"oid", "abc" + std::to_string(number)}, {"statusCheckRollup", {{"state", "FAILURE"}}}}}}})}};
    return pr;
}

// The alerts `host` shows, in reading order.
std::vector<std::string> alertsIn(view::ViewHost& host) {
    std::vector<std::string> found;
    for (const auto& element : host.allAccessibilityElements())
        if (element.role == view::AccessibilityRole::alert) found.push_back(element.label);
    return found;
}

bool contains(const std::optional<std::string>& text, const std::string& part) {
    return text && text->find(part) != std::string::npos;
}

class FaultMatrixTest : public testing::EngineTest {
protected:
    static constexpr const char* token = "ghp_faultmatrix";

    // Made in SetUp and again at every restart, so that its worker threads
    // are born with the state of the thread that makes it.
    std::unique_ptr<ManualRuntime> runtime;
    testing::PrivateBus notificationBus;
    std::unique_ptr<testing::RecordingServer> notificationServer;
    std::shared_ptr<testing::OwnAccountKeychain> keyring = std::make_shared<testing::OwnAccountKeychain>(
        secretServiceKeychain(), "-fault-matrix");
    Defaults defaults{std::nullopt};
    Defaults telemetryDefaults{std::nullopt};
    std::unique_ptr<Telemetry> telemetry;
    // The user's failing pull requests: 7, 8, ... up to 6 + this count.
    std::shared_ptr<std::atomic<int>> failingPRs = std::make_shared<std::atomic<int>>(1);
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    std::shared_ptr<CurlTransport> transport;
    std::unique_ptr<AppDelegate> delegate;
    // Held answers the driver has already waited out, as the fake's count
    // of holds begun (which a release does not set back).
    std::size_t stallsWaitedOut = 0;
    // How often the transport has looked at its clock.
    std::shared_ptr<std::atomic<std::size_t>> transportLooks = std::make_shared<std::atomic<std::size_t>>(0);

    void SetUp() override {
        const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!bus || !*bus) GTEST_SKIP() << "needs a private D-Bus session with a keyring (scripts/with-keyring.sh)";
        EngineTest::SetUp();
        makeRuntime(testing::date("2025-03-15T01:00:00Z"));
        GitHubHosts::setCurrent(GitHubHosts{testing::url(github.baseURL()), testing::url(github.baseURL())});
        ASSERT_TRUE(TokenKeychain::deleteItem(*keyring, KeychainPrompt::never));
        notificationServer = std::make_unique<testing::RecordingServer>(notificationBus.address(),
                                                                        QStringList{"body", "actions"});
        ASSERT_TRUE(notificationServer->registered());
        scriptAccount();
        TelemetryEnvironment environment;
        environment.channel = InstallChannel::local;  // records and sends nothing
        environment.variable = [](const char*) -> std::optional<std::string> { return std::nullopt; };
        telemetry = std::make_unique<Telemetry>(telemetryDefaults, std::make_shared<CurlTransport>(), environment);
    }
    void TearDown() override {
        github.intercept({});
        github.releaseStalled();
        delegate.reset();
        runtime.reset();
        telemetry.reset();
        if (keyring) TokenKeychain::deleteItem(*keyring, KeychainPrompt::never);
        notificationServer.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("fault-matrix"));
        GitHubHosts::setCurrent(GitHubHosts::standard());
    }

    void makeRuntime(Date wallStart) {
        runtime = std::make_unique<ManualRuntime>(wallStart);
        // The transport's idle limit counts on the runtime's clock; its
        // looks are counted (after reading the time, so that a look the
        // driver has seen counted never sees a later jump).
        CurlTransport::Options transportOptions;
        transportOptions.idleTimeout = GitHubClient::sessionIdleTimeout;
        transportOptions.clock = [clock = monotonicClock(), looks = transportLooks] {
            const auto seen = clock();
            ++*looks;
            return seen;
        };
        transport = std::make_shared<CurlTransport>(transportOptions);
    }

    RequestPacer::MonotonicClock monotonicClock() const {
        ManualRuntime* r = runtime.get();
        return [r] {
            return std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(r->timers().now()));
        };
    }

    void scriptAccount() {
        testing::scriptAccount(github);
        github.graphQL("MyWork", [failing = failingPRs](const FakeRequest&) {
            json authored = json::array();
            for (int i = 0; i < failing->load(); ++i) authored.push_back(failingPR(7 + i));
            return testing::myWorkAnswer(authored);
        });
    }

    AppDelegate::Services services() {
        AppDelegate::Services s;
        s.arguments = {"/usr/bin/ovellin"};
        s.sharedStore = [this] { return store; };
        s.tokenStore = keychainTokenStore(keyring);
        // Retry waits return at once; holds, pacing and the times in
        // errors run on the runtime's clocks.
        s.clientOptions.transport = transport;
        s.clientOptions.sleeper = sleeper;
        s.clientOptions.clock = monotonicClock();
        ManualRuntime* r = runtime.get();
        s.clientOptions.wallClock = [r] { return r->wallNow(); };
        s.engineFactory = watchEngineFactory(options());
        s.defaults = &defaults;
        s.telemetry = telemetry.get();
        s.notifications = std::make_shared<DesktopNotificationCenter>(QDBusConnection::connectToBus(
            QString::fromStdString(notificationBus.address()), QStringLiteral("fault-matrix")));
        s.launcher = std::make_shared<XdgOpenLauncher>("true");
        s.buildNumber = "1";
        return s;
    }

    AppModel& model() { return delegate->model(); }

    // Runs the model's turns and Qt's events (the notification server's
    // answers) until `done`; a broken test fails after 20 s instead of hanging.
    bool runUntil(const std::function<bool()>& done, std::chrono::seconds patience = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            runtime->executor().runUntil(done, std::chrono::milliseconds(20));
            QCoreApplication::processEvents();
        }
        return done();
    }

    // No refresh, access check or settings hand-over in flight. A refresh
    // waits for the last hand-over before it counts as refreshing, and the
    // hand-over runs on a worker thread: moving the clock on before it ends
    // would let virtual minutes pass while the loops wait for it.
    bool settled() {
        const AppModel::TaskHandle& handOver = AppModelTestAccess::handOver(model()).last();
        return model().refreshing.get().empty() && !model().checkingAccess.get() && (!handOver || handOver.isDone());
    }

    // Moves the runtime's time on by `seconds`, `step` seconds at a time (far
    // below the idle limit, so no answer times out for the jump alone),
    // letting the work of each step end: a request sent in a step reaches
    // the fake GitHub before the step's end. An answer the fake holds back is
    // waited out by moving the clock past the idle limit, once the transport
    // has dated what came before the stall: the fake counts a stall when its
    // bytes are in the client's socket, and the transport dates them at its
    // look after reading them, so two looks later they are dated.
    void pass(double seconds, double step = 5) {
        double passed = 0;
        while (passed < seconds) {
            runtime->advance(step);
            passed += step;
            for (;;) {
                ASSERT_TRUE(runUntil([&] { return settled() || github.stallsBegun() > stallsWaitedOut; }))
                    << "the program did not settle";
                if (settled()) break;
                stallsWaitedOut = github.stallsBegun();
                const std::size_t looks = transportLooks->load();
                ASSERT_TRUE(runUntil([&] { return settled() || transportLooks->load() >= looks + 2; }))
                    << "the transport stopped looking at its clock";
                runtime->advance(GitHubClient::sessionIdleTimeout + 1);
                passed += GitHubClient::sessionIdleTimeout + 1;
            }
        }
    }

    std::size_t notificationsPosted() const { return notificationServer->waitForNotifies(0).size(); }
    std::vector<std::string> notificationTitles() const {
        std::vector<std::string> titles;
        for (const auto& posted : notificationServer->waitForNotifies(0))
            titles.push_back(posted.summary.toStdString());
        return titles;
    }

    // Launches the program and waits until it shows its first "me" cards
    // (a launch with a stored session) or the sign-in is asked for.
    void launch() {
        delegate = std::make_unique<AppDelegate>(services());
        delegate->applicationDidFinishLaunching();
        runtime->runUntilIdle();
    }

    // Signs in with a pasted token, chooses "acme" and lets the three tiers
    // run once: the user's one failing pull request is on show (a first
    // snapshot notifies nothing).
    void signInAndWatch(std::string pasted = token) {
        launch();
        AppModel& m = model();
        const int attempt = AppModelTestAccess::newSignInAttempt(m);
        spawn([&m, attempt, pasted]() -> Task<> { co_await m.signIn(pasted, true, attempt); });
        ASSERT_TRUE(runUntil([&] { return m.engine.get() != nullptr; }));
        m.selectOrg("acme");
        ASSERT_TRUE(runUntil([&] { return m.snapshots.get().count(WatcherKind::myActions) > 0 && settled(); }));
        pass(30);  // "org" and "slow" start 2 s and 20 s later
        ASSERT_EQ(myActions().items.size(), 1u);
        ASSERT_FALSE(myActions().error);
        ASSERT_EQ(notificationsPosted(), 0u);
    }

    // Quits the program and starts it again on the same store and keyring,
    // `between` running while no copy runs (a fault the new copy finds).
    void restart(const std::function<void()>& between = {}) {
        const Date wall = runtime->wallNow();
        delegate.reset();
        runtime.reset();
        if (between) between();
        makeRuntime(wall);
        launch();
        const auto ready = [&] { return model().engine.get() != nullptr && settled() && model().access.get(); };
        // A keyring too busy to answer at launch (a loaded machine) is read
        // again a minute later, in the runtime's time.
        for (int retry = 0; !runUntil(ready) && model().keychainUnavailable.get() && retry < 3; ++retry) pass(61);
        ASSERT_TRUE(ready());
    }

    WatcherSnapshot myActions() {
        const auto shown = model().snapshots.get();
        const auto found = shown.find(WatcherKind::myActions);
        return found == shown.end() ? WatcherSnapshot{} : found->second;
    }
    std::optional<WatcherSnapshot> storedMyActions() const { return store.snapshot(WatcherKind::myActions); }

    std::size_t myWorkRequests() const { return github.graphQLRequests("MyWork").size(); }

    // Moves time on until the "me" cards show no error, at most `limit`
    // seconds; the seconds it took, or nothing.
    std::optional<double> secondsUntilRecovered(double limit) {
        const double start = runtime->elapsed();
        while (runtime->elapsed() - start <= limit) {
            if (!myActions().error && myActions().items.size() == 2u) return runtime->elapsed() - start;
            pass(5);
        }
        return std::nullopt;
    }

    // Holds until the notification the recovery posts has arrived.
    void expectOneNotificationFor(const std::string& title) {
        runUntil([&] { return notificationsPosted() >= 1; }, std::chrono::seconds(5));
        QCoreApplication::processEvents();
        const auto titles = notificationTitles();
        ASSERT_EQ(titles.size(), 1u);
        EXPECT_NE(titles.front().find(title), std::string::npos) << titles.front();
    }
};

// MARK: - GitHub: answers that fail, then work again

// A fault of the user's own read (the "me" tier): every attempt of it fails
// the same way until the fault ends.
struct TransientFault {
    const char* name;
    std::function<FakeResponse()> answer;
    // What the card says while it lasts.
    std::string shown;
    // Requests one refresh makes: the client's retries, no more.
    std::size_t attemptsPerRefresh;
};

class GitHubTransientFaults : public FaultMatrixTest, public ::testing::WithParamInterface<TransientFault> {};

TEST_P(GitHubTransientFaults, CardsKeepTheirItemsSayWhyAndRecoverOnTheNextPass) {
    const TransientFault& fault = GetParam();
    ASSERT_NO_FATAL_FAILURE(signInAndWatch());

    // The fault begins; meanwhile a second pull request starts failing,
    // which the program cannot see yet.
    github.intercept([&fault](const FakeRequest& request) -> std::optional<FakeResponse> {
        if (request.graphQLOperation == "MyWork") return fault.answer();
        return std::nullopt;
    });
    failingPRs->store(2);
    const std::size_t before = myWorkRequests();
    ASSERT_NO_FATAL_FAILURE(pass(Tiers::interval(Tier::me)));

    // During: the card keeps its item and names the fault; the file keeps
    // the last good items; one refresh asked no more than its retries; no
    // notification; the sign-in stands.
    const WatcherSnapshot during = myActions();
    EXPECT_EQ(during.items.size(), 1u);
    EXPECT_TRUE(contains(during.error, fault.shown)) << during.error.value_or("(no error)");
    const auto stored = storedMyActions();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->items, during.items);
    EXPECT_EQ(myWorkRequests() - before, fault.attemptsPerRefresh);
    EXPECT_EQ(notificationsPosted(), 0u);
    EXPECT_FALSE(model().authError.get());
    EXPECT_TRUE(model().token.get());

    // The fault ends: the next pass of the tier shows both pull requests
    // without an error and posts one notification, for the new one only.
    github.intercept({});
    github.releaseStalled();
    const auto recovered = secondsUntilRecovered(Tiers::interval(Tier::me) + 10);
    ASSERT_TRUE(recovered) << "still showing " << myActions().error.value_or("(no error)");
    EXPECT_LE(*recovered, Tiers::interval(Tier::me) + 5);
    EXPECT_EQ(storedMyActions()->items.size(), 2u);
    EXPECT_FALSE(storedMyActions()->error);
    ASSERT_NO_FATAL_FAILURE(expectOneNotificationFor("api change 8"));
}

FakeResponse cutShort(FakeResponse answer, std::size_t bytes, bool reset) {
    answer.dropAfterBytes = bytes;
    answer.resetOnDrop = reset;
    return answer;
}

const std::string bigBody =
    json{{"data", {{"viewer", {{"login", "octo"}}}, {"padding", std::string(20000, 'x')}}}}.dump();

INSTANTIATE_TEST_SUITE_P(
    FaultMatrix, GitHubTransientFaults,
    ::testing::Values(
        TransientFault{"ServerErrorStorm",
                       [] {
                           static std::atomic<int> turn{0};
                           const int statuses[] = {502, 503, 504};
                           return FakeResponse::message(statuses[turn++ % 3], "Server Error");
                       },
                       "GitHub took too long to answer", 3},
        TransientFault{"InternalServerError", [] { return FakeResponse::message(500, "Internal Server Error"); },
                       "GitHub returned 500", 1},
        TransientFault{"ConnectionClosedMidBody", [] { return cutShort(FakeResponse::raw(bigBody), 700, false); },
                       "The network connection was lost.", 3},
        TransientFault{"ConnectionResetMidBody", [] { return cutShort(FakeResponse::raw(bigBody), 700, true); },
                       "The network connection was lost.", 3},
        TransientFault{"StallBeforeTheAnswer", [] { return FakeResponse::raw(bigBody).stalled(); },
                       "The request timed out.", 3},
        TransientFault{"StallMidBody",
                       [] { return FakeResponse::raw(bigBody).stalled(FakeResponse::Stall::afterHeaders); },
                       "The request timed out.", 3},
        TransientFault{"ProxyPageInsteadOfJSON",
                       [] { return FakeResponse::raw("<html><body>Bad gateway</body></html>", 200, "text/html"); },
                       "GitHub sent an answer that could not be read.", 2},
        TransientFault{"TruncatedJSON", [] { return FakeResponse::raw(bigBody.substr(0, bigBody.size() / 2)); },
                       "GitHub sent an answer that could not be read.", 2},
        TransientFault{"DataOfTheWrongShape",
                       [] {
                           return FakeResponse::json({{"data", json::array({1, 2})}});
                       },
                       "GitHub sent a response Ovellin could not read.", 1},
        TransientFault{"NeitherDataNorErrors", [] { return FakeResponse::json({{"extensions", json::object()}}); },
                       "GitHub query failed: GitHub sent a response Ovellin could not read.", 1}),
    [](const ::testing::TestParamInfo<TransientFault>& row) { return std::string(row.param.name); });

// MARK: - GitHub: hostile answers in the log

// The program's log goes to a file the test reads, whatever else listens on
// this machine (the journal, syslog).
class FaultMatrixLogTest : public FaultMatrixTest {
protected:
    std::filesystem::path logFile = directory.path() / "log.txt";
    std::optional<std::string> logFileBefore;

    // Set before the program starts and given back once it has ended, while
    // no thread of it can read the environment.
    void SetUp() override {
        if (const char* before = std::getenv("OVELLIN_LOG_FILE")) logFileBefore = before;
        ::setenv("OVELLIN_LOG_FILE", logFile.c_str(), 1);
        FaultMatrixTest::SetUp();
    }
    void TearDown() override {
        FaultMatrixTest::TearDown();
        if (logFileBefore) ::setenv("OVELLIN_LOG_FILE", logFileBefore->c_str(), 1);
        else ::unsetenv("OVELLIN_LOG_FILE");
    }

    // What the program logged since the last call.
    std::string newLines() {
        std::ifstream in(logFile, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(logRead));
        std::string lines{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        logRead += lines.size();
        return lines;
    }

private:
    std::size_t logRead = 0;
};

// Whatever a server sends reaches the log as a short quote of valid UTF-8
// without a character a terminal or a text view acts on, never with the
// user's token in it, and the log says why the answer did not read.
TEST_F(FaultMatrixLogTest, AnAnswerThatDoesNotReadIsQuotedShortInTheLogWithItsReason) {
    // A pasted token in no form of GitHub's own, so nothing but the program
    // knowing it can keep it out of the log.
    const std::string pasted = "fault-matrix.Pasted+Token/0123456789";
    ASSERT_NO_FATAL_FAILURE(signInAndWatch(pasted));
    const struct {
        const char* name;
        std::string body;
    } answers[] = {
        {"a string that never ends", "{\"data\": \"" + std::string(100000, 'x')},
        {"a byte that is not UTF-8", "{\"data\": {\"viewer\": \"\xFF\x1B[2J\"}}"},
        {"arrays that never close", std::string(1 << 20, '[')},
        {"C1 controls and bidirectional overrides", "{\"data\": \"\u009B2J\u0085\u202Ecod.exe\u2066x\u2069"},
        {"bidirectional marks and separators", "{\"data\": \"\u200E\u200F\u061Cx\u2028y\u2029"},
        {"the token echoed, twice", "{\"echo\": \"" + pasted + "\", \"again\": \"" + pasted + "\", "},
        {"the token echoed before the header",
         "{\"token\": \"" + pasted + "\", \"headers\": \"Authorization: token " + pasted + "\"}}}"},
    };
    newLines();
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.name);
        github.intercept([&answer](const FakeRequest& request) -> std::optional<FakeResponse> {
            if (request.graphQLOperation == "MyWork") return FakeResponse::raw(answer.body);
            return std::nullopt;
        });
        ASSERT_NO_FATAL_FAILURE(pass(Tiers::interval(Tier::me)));
        const std::string written = newLines();
        github.intercept({});
        EXPECT_TRUE(contains(myActions().error, "GitHub sent an answer that could not be read."));

        EXPECT_TRUE(Unicode::isValidUTF8(written));
        EXPECT_EQ(written.find(pasted), std::string::npos) << "the token reached the log:\n" << written;
        std::set<unsigned> acting;  // characters a terminal or a text view acts on
        for (const char32_t c : Unicode::codePoints(written)) {
            const bool control = (c < 0x20 && c != '\n' && c != '\t') || (c >= 0x7F && c <= 0x9F);
            const bool bidi = c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
                              (c >= 0x2066 && c <= 0x2069);
            const bool separator = c == 0x2028 || c == 0x2029;
            if (control || bidi || separator) acting.insert(static_cast<unsigned>(c));
        }
        EXPECT_EQ(acting, std::set<unsigned>{}) << "reached the log";
        std::size_t unreadable = 0;
        for (const std::string& line : Unicode::splitLines(written)) {
            EXPECT_LE(line.size(), 1200u) << line.substr(0, 200);
            const std::size_t reason = line.find("could not be read: ");
            if (reason == std::string::npos) continue;
            ++unreadable;
            EXPECT_NE(line.compare(reason + 19, 2, "\"\""), 0) << "no reason: " << line;
            EXPECT_NE(line.find_first_not_of(' ', reason + 19), std::string::npos) << "no reason: " << line;
            EXPECT_NE(line.find("it begins with \""), std::string::npos) << line;
        }
        EXPECT_EQ(unreadable, 1u) << written.substr(0, 2000);
    }
}

// GitHub's own text of a refusal reaches the cards and the stored snapshots
// as the program shows outside text: the user's token, in a form of no
// GitHub's own, gone, and nothing a text view acts on or that takes no
// place. No file of the store ever holds the token, and the log neither.
TEST_F(FaultMatrixLogTest, GitHubsErrorTextIsShownAndStoredWithoutTheTokenOrInvisibleCharacters) {
    const std::string pasted = "fault-matrix.Pasted+Token/0123456789";
    ASSERT_NO_FATAL_FAILURE(signInAndWatch(pasted));
    const std::string message = "Server error near " + pasted +
                                " \x1B[31mred\x1B[0m \u009B2J \u202Egnp.exe\u202C and \u2066iso\u2069 "
                                "\u200Bzw\u200E\u200F \u061C line\u2028sep\u2029end";
    const std::string shown =
        "GitHub returned 500: Server error near <redacted> [31mred[0m 2J gnp.exe and iso zw line sep end";
    github.intercept([&message](const FakeRequest& request) -> std::optional<FakeResponse> {
        if (request.graphQLOperation == "MyWork") return FakeResponse::message(500, message);
        return std::nullopt;
    });
    newLines();
    ASSERT_NO_FATAL_FAILURE(pass(Tiers::interval(Tier::me)));
    github.intercept({});

    EXPECT_EQ(myActions().error, shown);
    for (const WatcherKind kind : {WatcherKind::myActions, WatcherKind::myWaiting}) {
        SCOPED_TRACE(WatcherKinds::rawValue(kind));
        const auto stored = store.snapshot(kind);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->error, shown);
    }
    view::ViewTree card(view::View(ui::WatcherCard(myActions(), 3, ui::RowStyle::regular, false, false,
                                                   runtime->wallNow(), {})),
                        std::make_shared<view::FixedTextMeasurer>());
    card.layout({320.0, std::nullopt});
    // The card keeps its last items; its "Error" badge tells the error.
    const view::Node* badge = card.root()->findText("Error");
    ASSERT_TRUE(badge) << card.root()->dump();
    EXPECT_EQ(card.tooltipAt({badge->frame.midX(), badge->frame.midY()}), shown);

    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory.path())) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(bytes.find(pasted), std::string::npos) << entry.path() << " holds the token";
    }
    const std::string written = newLines();
    EXPECT_EQ(written.find(pasted), std::string::npos) << written;
    EXPECT_TRUE(Unicode::isValidUTF8(written));
}

// MARK: - GitHub: limits

// A limit GitHub sets on the user's own read; it lasts `hold` seconds, and
// until then GitHub refuses that read again.
struct LimitFault {
    const char* name;
    // The refusal, given the second of GitHub's clock at which the limit ends.
    std::function<FakeResponse(long long resetEpoch)> answer;
    double hold;
    // GitHub's clock is this many seconds behind the program's; its answers
    // say what time it is there ("Date") when `dated`.
    double githubBehind = 0;
    bool dated = false;
    // Refusals until the pass loads: a retry that comes before GitHub's
    // own end is refused once more.
    int refusals = 1;
};

// A time as an HTTP "Date" header gives it.
std::string httpDate(Date date) {
    const std::time_t seconds = static_cast<std::time_t>(secondsSince1970(date));
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return text;
}

class GitHubLimits : public FaultMatrixTest, public ::testing::WithParamInterface<LimitFault> {};

TEST_P(GitHubLimits, NothingIsAskedUntilTheLimitEndsThenThePassRunsAgain) {
    const LimitFault& fault = GetParam();
    ASSERT_NO_FATAL_FAILURE(signInAndWatch());
    const std::filesystem::path file = directory.path() / SharedStore::snapshotFile(WatcherKind::myActions);
    const std::string fileBefore = Files::readAll(file).value_or("");

    // The limit starts with the first refusal and lasts `hold` seconds.
    struct Limit {
        std::mutex mutex;
        std::optional<double> since;
        int refusals = 0;
    };
    auto limit = std::make_shared<Limit>();
    ManualRuntime* r = runtime.get();
    github.intercept([&fault, r, limit](const FakeRequest& request) -> std::optional<FakeResponse> {
        if (request.graphQLOperation != "MyWork") return std::nullopt;
        std::lock_guard lock(limit->mutex);
        if (!limit->since) limit->since = r->elapsed();
        else if (r->elapsed() - *limit->since >= fault.hold) return std::nullopt;
        ++limit->refusals;
        const double left = fault.hold - (r->elapsed() - *limit->since);
        const Date githubNow = addingSeconds(r->wallNow(), -fault.githubBehind);
        FakeResponse refusal = fault.answer(static_cast<long long>(secondsSince1970(githubNow) + left));
        if (fault.dated) refusal.withHeader("Date", httpDate(githubNow));
        return refusal;
    });
    auto refusals = [limit] {
        std::lock_guard lock(limit->mutex);
        return limit->refusals;
    };
    failingPRs->store(2);
    for (int i = 0; i < 60 && refusals() == 0; ++i) ASSERT_NO_FATAL_FAILURE(pass(5));
    ASSERT_EQ(refusals(), 1);
    const double start = runtime->elapsed();
    const std::size_t requestsAtRefusal = github.requests().size();

    // During: the card keeps its item and says when the program tries
    // again; the file stays as it was; nothing at all is asked of GitHub
    // until the limit ends; nothing is posted.
    ASSERT_NO_FATAL_FAILURE(pass(fault.hold - 10));
    const WatcherSnapshot during = myActions();
    EXPECT_EQ(during.items.size(), 1u);
    EXPECT_TRUE(contains(during.error, "GitHub rate limit reached. Ovellin tries again at"))
        << during.error.value_or("(no error)");
    EXPECT_EQ(Files::readAll(file).value_or(""), fileBefore) << "the refused pass wrote its card";
    EXPECT_EQ(refusals(), 1);
    EXPECT_EQ(github.requests().size(), requestsAtRefusal) << "asked GitHub while the limit held";
    EXPECT_EQ(notificationsPosted(), 0u);
    EXPECT_FALSE(model().authError.get());

    // The limit ends: the pass runs again by itself, just after its end.
    // Until it loads, the card names when it is tried again, never an end
    // already past. Time moves a second at a time: a retry reaches GitHub
    // within the second it is sent.
    while (runtime->elapsed() - start <= fault.hold + 60 && (myActions().error || myActions().items.size() != 2u)) {
        EXPECT_TRUE(contains(myActions().error, "GitHub rate limit reached. Ovellin tries again at"))
            << myActions().error.value_or("(no error)");
        ASSERT_NO_FATAL_FAILURE(pass(1, 1));
    }
    ASSERT_FALSE(myActions().error) << "still showing " << *myActions().error;
    EXPECT_GE(runtime->elapsed() - start, fault.hold - 5);
    EXPECT_LE(runtime->elapsed() - start, fault.hold + 10);
    EXPECT_EQ(refusals(), fault.refusals);
    EXPECT_FALSE(storedMyActions()->error);
    ASSERT_NO_FATAL_FAILURE(expectOneNotificationFor("api change 8"));
}

FakeResponse budgetAtZero(long long reset) {
    return FakeResponse::message(403, "API rate limit exceeded for user ID 1.")
        .withRateLimit(0, 5000, reset, "graphql");
}

INSTANTIATE_TEST_SUITE_P(
    FaultMatrix, GitHubLimits,
    ::testing::Values(LimitFault{"SecondaryLimitWithRetryAfter",
                                 [](long long) { return FakeResponse::secondaryRateLimit(120); }, 120},
                      LimitFault{"SecondaryLimit429WithRetryAfter",
                                 [](long long) { return FakeResponse::secondaryRateLimit(90, 429); }, 90},
                      LimitFault{"SecondaryLimitWithoutRetryAfter",
                                 [](long long) { return FakeResponse::secondaryRateLimitWithoutRetryAfter(); }, 60},
                      LimitFault{"PrimaryBudgetAtZero", budgetAtZero, 600},
                      // GitHub refuses a query that costs more than the 2 points left.
                      LimitFault{"QueryCostsMoreThanIsLeft",
                                 [](long long reset) {
                                     return FakeResponse::fixture("graphql/rate-limited.json")
                                         .withRateLimit(2, 5000, reset, "graphql");
                                 },
                                 120},
                      // Its answers' "Date" tells how far GitHub's clock is behind.
                      LimitFault{"PrimaryBudgetGitHubClockBehind", budgetAtZero, 120, 4, true},
                      // Without it the retry comes 3 s early, is refused and is tried again.
                      LimitFault{"PrimaryBudgetGitHubClockBehindUndated", budgetAtZero, 120, 4, false, 2}),
    [](const ::testing::TestParamInfo<LimitFault>& row) { return std::string(row.param.name); });

// The primary budget runs out in the middle of the "org" pass: its first
// refused read ends the pass. The organization's cards keep their items and
// say when the program tries again, their files stay as they were, nothing
// is asked of GitHub until the budget resets, and the pass runs again then.
TEST_F(FaultMatrixTest, PrimaryBudgetSpentMidPassEndsThePassAndKeepsTheCards) {
    const std::string activity = "/repos/acme/api/activity";
    github.answer("GET", activity,
                  FakeResponse::json(json::array({testing::activityItem(1, "2025-03-14T20:00:00Z"),
                                                  testing::activityItem(2, "2025-03-14T22:00:00Z")})));
    ASSERT_NO_FATAL_FAILURE(signInAndWatch());
    const std::vector<WatcherKind> orgKinds = {WatcherKind::globalAttention, WatcherKind::whoIsWorking,
                                               WatcherKind::activeRepos, WatcherKind::activeDevs,
                                               WatcherKind::flowHealth};
    std::map<WatcherKind, std::vector<WatchItem>> itemsBefore;
    std::map<WatcherKind, std::string> filesBefore;
    std::size_t shownBefore = 0;
    for (const WatcherKind kind : orgKinds) {
        ASSERT_TRUE(model().snapshots.get().count(kind)) << WatcherKinds::rawValue(kind);
        itemsBefore[kind] = model().snapshots.get().at(kind).items;
        shownBefore += itemsBefore[kind].size();
        filesBefore[kind] = Files::readAll(directory.path() / SharedStore::snapshotFile(kind)).value_or("");
    }
    ASSERT_GT(shownBefore, 0u) << "the organization's cards show the pushes";

    // From the next "org" pass on, the budget is spent until ten minutes
    // after the first refusal; the repository list still answered.
    struct Budget {
        std::mutex mutex;
        std::optional<double> resetsAt;  // the runtime's elapsed seconds
        long long resetEpoch = 0;
        int refusals = 0;
    };
    auto budget = std::make_shared<Budget>();
    ManualRuntime* r = runtime.get();
    github.intercept([budget, r, activity](const FakeRequest& request) -> std::optional<FakeResponse> {
        std::lock_guard lock(budget->mutex);
        if (!budget->resetsAt) {
            if (request.path != activity) return std::nullopt;
            budget->resetsAt = r->elapsed() + 600;
            budget->resetEpoch = static_cast<long long>(secondsSince1970(r->wallNow())) + 600;
        }
        if (r->elapsed() >= *budget->resetsAt) return std::nullopt;
        ++budget->refusals;
        return FakeResponse::message(403, "API rate limit exceeded for user ID 1.")
            .withRateLimit(0, 5000, budget->resetEpoch);
    });
    auto refusals = [budget] {
        std::lock_guard lock(budget->mutex);
        return budget->refusals;
    };
    for (int i = 0; i < 200 && refusals() == 0; ++i) ASSERT_NO_FATAL_FAILURE(pass(5));
    ASSERT_EQ(refusals(), 1);
    const std::size_t requestsAtRefusal = github.requests().size();

    // During: every card of the pass keeps its items and names the retry;
    // not one of their files changed; nothing more was asked of GitHub.
    ASSERT_NO_FATAL_FAILURE(pass(550));
    for (const WatcherKind kind : orgKinds) {
        SCOPED_TRACE(WatcherKinds::rawValue(kind));
        const WatcherSnapshot shown = model().snapshots.get().at(kind);
        EXPECT_EQ(shown.items, itemsBefore[kind]);
        EXPECT_TRUE(contains(shown.error, "GitHub rate limit reached. Ovellin tries again at"))
            << shown.error.value_or("(no error)");
        EXPECT_EQ(Files::readAll(directory.path() / SharedStore::snapshotFile(kind)).value_or(""), filesBefore[kind]);
    }
    EXPECT_EQ(refusals(), 1);
    EXPECT_EQ(github.requests().size(), requestsAtRefusal) << "asked GitHub with the budget spent";
    EXPECT_FALSE(model().authError.get());

    // The budget resets: the pass runs again just after, and its cards show
    // the organization without an error.
    for (int i = 0; i < 12 && model().snapshots.get().at(WatcherKind::activeRepos).error; ++i)
        ASSERT_NO_FATAL_FAILURE(pass(5));
    for (const WatcherKind kind : orgKinds) {
        SCOPED_TRACE(WatcherKinds::rawValue(kind));
        EXPECT_FALSE(model().snapshots.get().at(kind).error);
        EXPECT_EQ(model().snapshots.get().at(kind).items, itemsBefore[kind]);
    }
    EXPECT_EQ(refusals(), 1);
}

// GitHub answers every read with a secondary limit that asks for no wait
// ("Retry-After: 0"), for two and a half minutes, from the user's refresh
// of all three tiers on. The program tries again a few seconds later, then
// a minute later, then later still, one request at a time: a handful of
// refusals in all. Once GitHub takes reads again, the cards load by
// themselves at the next try.
TEST_F(FaultMatrixTest, SecondaryLimitsThatAskNoWaitAreTriedAgainLessAndLessOften) {
    ASSERT_NO_FATAL_FAILURE(signInAndWatch());
    struct Limit {
        std::mutex mutex;
        bool on = true;
        std::vector<double> refusedAt;  // the runtime's elapsed seconds
    };
    auto limit = std::make_shared<Limit>();
    ManualRuntime* r = runtime.get();
    github.intercept([limit, r](const FakeRequest& request) -> std::optional<FakeResponse> {
        if (request.path != "/graphql") return std::nullopt;
        std::lock_guard lock(limit->mutex);
        if (!limit->on) return std::nullopt;
        limit->refusedAt.push_back(r->elapsed());
        return FakeResponse::secondaryRateLimit(0);
    });
    const auto refusedAt = [limit] {
        std::lock_guard lock(limit->mutex);
        return limit->refusedAt;
    };
    const double start = runtime->elapsed();
    model().refreshNow(KeychainPrompt::never);
    ASSERT_NO_FATAL_FAILURE(pass(150, 1));

    const std::vector<double> refusals = refusedAt();
    std::string times;
    for (double at : refusals) times += " " + Number::fixed(at - start, 0);
    ASSERT_FALSE(refusals.empty());
    EXPECT_LE(refusals.size(), 4u) << "refused at" << times;
    for (std::size_t i = 1; i < refusals.size(); ++i) {
        EXPECT_GE(refusals[i] - refusals[i - 1], GitHubClient::minimumLimitWait) << "refused at" << times;
        if (i >= 2) {
            EXPECT_GE(refusals[i] - refusals[i - 1], 60) << "refused at" << times;
        }
    }
    EXPECT_TRUE(contains(myActions().error, "GitHub rate limit reached. Ovellin tries again at"))
        << myActions().error.value_or("(no error)");
    EXPECT_FALSE(model().authError.get());

    {
        std::lock_guard lock(limit->mutex);
        limit->on = false;
    }
    for (int i = 0; i < 40 && myActions().error; ++i) ASSERT_NO_FATAL_FAILURE(pass(5));
    EXPECT_FALSE(myActions().error) << *myActions().error;
    EXPECT_EQ(refusedAt().size(), refusals.size());
}

// GitHub refuses one REST route only, every repository's activity read,
// with a secondary limit that asks for no wait, for two and a half minutes,
// while GraphQL and the other routes answer. The limit holds the route:
// the reads of a pass that went out together (as many as go at once) and
// were refused together count once, the other routes' answers do not end
// its run, and the program tries it again less and less often, one read at
// a time: twice more in those minutes, however many reads each pass sends
// at once. The cards that read no pushes load meanwhile, the slow ones
// with their own reads; once the route answers again, the others load by
// themselves.
TEST_F(FaultMatrixTest, SecondaryLimitsOfOneRESTRouteAreTriedAgainLessAndLessOften) {
    std::vector<json> repos;
    for (int i = 1; i <= 30; ++i) {
        const std::string name = "r" + std::to_string(i);
        json repo = testing::repoNode(name, "2025-03-14T00:00:00Z");
        repo["defaultBranchRef"] = {{"name", "main"}};
        repos.push_back(repo);
        github.answer("GET", "/repos/acme/" + name + "/activity",
                      FakeResponse::json(json::array({testing::activityItem(i * 10 + 1, "2025-03-14T20:00:00Z")})));
        github.answer("GET", "/repos/acme/" + name + "/actions/runs",
                      FakeResponse::json({{"total_count", 0}, {"workflow_runs", json::array()}}));
    }
    github.graphQL("OrgRepos", testing::orgRepos(repos));
    ASSERT_NO_FATAL_FAILURE(signInAndWatch());
    ASSERT_FALSE(model().snapshots.get().at(WatcherKind::activeRepos).error);

    struct Limit {
        std::mutex mutex;
        bool on = true;
        std::vector<double> refusedAt;  // the runtime's elapsed seconds
    };
    auto limit = std::make_shared<Limit>();
    ManualRuntime* r = runtime.get();
    github.intercept([limit, r](const FakeRequest& request) -> std::optional<FakeResponse> {
        if (!request.path.ends_with("/activity")) return std::nullopt;
        std::lock_guard lock(limit->mutex);
        if (!limit->on) return std::nullopt;
        limit->refusedAt.push_back(r->elapsed());
        return FakeResponse::secondaryRateLimit(0);
    });
    const auto refusedAt = [limit] {
        std::lock_guard lock(limit->mutex);
        return limit->refusedAt;
    };
    const std::size_t graphQLBefore = github.requests("/graphql").size();
    const std::size_t slowReadsBefore = github.requests("/orgs/acme/actions/runners").size();
    model().refreshNow(KeychainPrompt::never);
    for (int i = 0; i < 120 && refusedAt().empty(); ++i) ASSERT_NO_FATAL_FAILURE(pass(1, 1));
    ASSERT_FALSE(refusedAt().empty());
    const double first = refusedAt().front();
    ASSERT_NO_FATAL_FAILURE(pass(150 - (runtime->elapsed() - first), 1));

    const std::vector<double> refusals = refusedAt();
    std::string times;
    for (double at : refusals) times += " " + Number::fixed(at - first, 0);
    // The reads that were out when the first refusal came, then the tries
    // after 5 s and after 60 s more.
    const auto together = static_cast<std::size_t>(std::count_if(refusals.begin(), refusals.end(), [first](double at) {
        return at - first < GitHubClient::minimumLimitWait;
    }));
    EXPECT_LE(together, 8u) << "refused at" << times;
    EXPECT_LE(refusals.size() - together, 2u) << "refused at" << times;
    for (std::size_t i = together + 1; i < refusals.size(); ++i)
        EXPECT_GE(refusals[i] - refusals[i - 1], 60) << "refused at" << times;
    EXPECT_GT(github.requests("/graphql").size(), graphQLBefore) << "GraphQL was asked meanwhile";
    EXPECT_TRUE(contains(model().snapshots.get().at(WatcherKind::activeRepos).error,
                         "GitHub rate limit reached. Ovellin tries again at"))
        << model().snapshots.get().at(WatcherKind::activeRepos).error.value_or("(no error)");
    EXPECT_EQ(model().snapshots.get().at(WatcherKind::activeRepos).items.size(), 30u) << "kept its items";
    // (The delivery card has no answer scripted for these repositories.)
    for (const WatcherKind kind : {WatcherKind::flowHealth, WatcherKind::security, WatcherKind::ciHealth}) {
        EXPECT_FALSE(model().snapshots.get().at(kind).error)
            << WatcherKinds::rawValue(kind) << ": " << *model().snapshots.get().at(kind).error;
    }
    EXPECT_GT(github.requests("/orgs/acme/actions/runners").size(), slowReadsBefore) << "the slow tier read nothing";
    EXPECT_FALSE(model().authError.get());

    {
        std::lock_guard lock(limit->mutex);
        limit->on = false;
    }
    for (int i = 0; i < 80 && model().snapshots.get().at(WatcherKind::activeRepos).error; ++i)
        ASSERT_NO_FATAL_FAILURE(pass(5));
    EXPECT_FALSE(model().snapshots.get().at(WatcherKind::activeRepos).error)
        << *model().snapshots.get().at(WatcherKind::activeRepos).error;
    EXPECT_EQ(model().snapshots.get().at(WatcherKind::activeRepos).items.size(), 30u);
}

// A secondary limit in the middle of the "org" pass of the user's refresh,
// on the 31st of 40 repositories' activity reads: the cards that read the
// pushes keep their items and say when the program tries again, and none
// of them is written from what the pass left out; the flow card, which
// reads no pushes, loads. The slow tier, next in the refresh, starts no
// read while the wait GitHub asked for lasts; once it ends, both passes
// run again by themselves.
TEST_F(FaultMatrixTest, SecondaryLimitMidPassHoldsItsCardsAndEveryTierUntilItEnds) {
    std::vector<json> repos;
    for (int i = 1; i <= 40; ++i) {
        const std::string name = "r" + std::to_string(i);
        json repo = testing::repoNode(name, "2025-03-14T00:00:00Z");
        repo["defaultBranchRef"] = {{"name", "main"}};
        repos.push_back(repo);
        github.answer("GET", "/repos/acme/" + name + "/activity",
                      FakeResponse::json(json::array({testing::activityItem(i * 10 + 1, "2025-03-14T20:00:00Z"),
                                                      testing::activityItem(i * 10 + 2, "2025-03-14T22:00:00Z")})));
        github.answer("GET", "/repos/acme/" + name + "/actions/runs",
                      FakeResponse::json({{"total_count", 0}, {"workflow_runs", json::array()}}));
    }
    github.graphQL("OrgRepos", testing::orgRepos(repos));
    ASSERT_NO_FATAL_FAILURE(signInAndWatch());
    const std::vector<WatcherKind> orgKinds = {WatcherKind::globalAttention, WatcherKind::whoIsWorking,
                                               WatcherKind::activeRepos, WatcherKind::activeDevs,
                                               WatcherKind::flowHealth};
    const std::vector<WatcherKind> slowKinds = {WatcherKind::delivery, WatcherKind::security, WatcherKind::ciHealth};
    std::map<WatcherKind, WatcherSnapshot> shownBefore;
    std::map<WatcherKind, std::string> filesBefore;
    for (const std::vector<WatcherKind>* kinds : {&orgKinds, &slowKinds}) {
        for (const WatcherKind kind : *kinds) {
            ASSERT_TRUE(model().snapshots.get().count(kind)) << WatcherKinds::rawValue(kind);
            shownBefore[kind] = model().snapshots.get().at(kind);
            filesBefore[kind] = Files::readAll(directory.path() / SharedStore::snapshotFile(kind)).value_or("");
        }
    }
    ASSERT_EQ(shownBefore[WatcherKind::activeRepos].items.size(), 40u) << "every repository's pushes are shown";

    // GitHub asks for 20 s once, at the 31st activity read.
    struct Limit {
        std::mutex mutex;
        int activityReads = 0;
        int refusals = 0;
    };
    auto limit = std::make_shared<Limit>();
    github.intercept([limit](const FakeRequest& request) -> std::optional<FakeResponse> {
        if (!request.path.ends_with("/activity")) return std::nullopt;
        std::lock_guard lock(limit->mutex);
        if (++limit->activityReads != 31) return std::nullopt;
        ++limit->refusals;
        return FakeResponse::secondaryRateLimit(20);
    });
    auto refusals = [limit] {
        std::lock_guard lock(limit->mutex);
        return limit->refusals;
    };
    const auto slowReads = [this] { return github.requests("/orgs/acme/actions/runners").size(); };
    const std::size_t slowReadsBefore = slowReads();
    model().refreshNow(KeychainPrompt::never);
    ASSERT_TRUE(runUntil([&] { return refusals() == 1 && settled(); }));
    const std::size_t requestsAtRefusal = github.requests().size();

    // During: the organization's cards keep their items and name the retry;
    // the slow tier's are as they were; no file changed; nothing was asked.
    ASSERT_NO_FATAL_FAILURE(pass(10));
    for (const WatcherKind kind : orgKinds) {
        SCOPED_TRACE(WatcherKinds::rawValue(kind));
        const WatcherSnapshot shown = model().snapshots.get().at(kind);
        EXPECT_EQ(shown.items, shownBefore[kind].items);
        EXPECT_EQ(shown.notes, shownBefore[kind].notes);
        if (kind == WatcherKind::flowHealth) {
            EXPECT_FALSE(shown.error) << *shown.error;
            continue;
        }
        EXPECT_TRUE(contains(shown.error, "GitHub rate limit reached. Ovellin tries again at"))
            << shown.error.value_or("(no error)");
    }
    for (const WatcherKind kind : slowKinds) {
        SCOPED_TRACE(WatcherKinds::rawValue(kind));
        EXPECT_EQ(model().snapshots.get().at(kind).encode(), shownBefore[kind].encode());
    }
    for (const auto& [kind, bytes] : filesBefore) {
        if (kind == WatcherKind::flowHealth) continue;
        EXPECT_EQ(Files::readAll(directory.path() / SharedStore::snapshotFile(kind)).value_or(""), bytes)
            << WatcherKinds::rawValue(kind);
    }
    EXPECT_EQ(github.requests().size(), requestsAtRefusal) << "asked GitHub while the limit held";
    EXPECT_EQ(slowReads(), slowReadsBefore);

    // The limit ends: the organization's pass runs again and shows every
    // repository, without an error; the slow tier's pass runs once.
    ASSERT_NO_FATAL_FAILURE(pass(15));
    for (const WatcherKind kind : orgKinds) {
        SCOPED_TRACE(WatcherKinds::rawValue(kind));
        const WatcherSnapshot shown = model().snapshots.get().at(kind);
        EXPECT_FALSE(shown.error) << *shown.error;
        EXPECT_EQ(shown.items, shownBefore[kind].items);
    }
    for (const WatcherKind kind : slowKinds)
        EXPECT_EQ(model().snapshots.get().at(kind).error, shownBefore[kind].error) << WatcherKinds::rawValue(kind);
    EXPECT_EQ(slowReads(), slowReadsBefore + 1);
    EXPECT_EQ(refusals(), 1);
    EXPECT_FALSE(model().authError.get());
}

// A job log is served from another host, which refuses with a 429 that
// names no wait: only log reads wait for its minute. The API's own limit a
// moment later asks for 5 s, and the pass runs again 6 s later and loads.
TEST_F(FaultMatrixTest, TheLogHostsLimitHoldsOnlyLogReads) {
    ASSERT_NO_FATAL_FAILURE(signInAndWatch());
    // A second pull request fails a check whose job's log the "me" pass reads.
    github.graphQL("MyWork", [](const FakeRequest&) {
        json failing = failingPR(8);
        failing["checks"] = {{"nodes", json::array({{{"commit",
                                                      {{"statusCheckRollup",
                                                        {{"contexts",
                                                          {{"nodes", json::array({{{"__typename", "CheckRun"},
                                                                                   {"name", "test"},
                                                                                   {"status", "COMPLETED"},
                                                                                   {"conclusion", "FAILURE"},
                                                                                   {"databaseId", 80}}})}}}}}}}}})}};
        return testing::myWorkAnswer(json::array({failingPR(7), failing}));
    });
    github.answer("GET", "/repos/acme/api/actions/jobs/80",
                  FakeResponse::json({{"steps", json::array({{{"name", "Test"}, {"conclusion", "failure"}}})}}));
    github.answer("GET", "/repos/acme/api/actions/jobs/80/logs",
                  FakeResponse::redirect(github.localhostBaseURL() + "/blob/80"));
    github.answer("GET", "/blob/80", FakeResponse::text("Too many requests", 429));
    ASSERT_NO_FATAL_FAILURE(pass(Tiers::interval(Tier::me)));
    ASSERT_EQ(github.requests("/blob/80").size(), 1u);
    EXPECT_EQ(myActions().items.size(), 2u);
    EXPECT_FALSE(myActions().error) << "the log is read on a best-effort basis";
    ASSERT_NO_FATAL_FAILURE(expectOneNotificationFor("api change 8"));

    // The user refreshes at once; GitHub asks for 5 s.
    auto refused = std::make_shared<std::atomic<int>>(0);
    github.intercept([refused](const FakeRequest& request) -> std::optional<FakeResponse> {
        if (request.graphQLOperation != "MyWork" || refused->fetch_add(1) > 0) return std::nullopt;
        return FakeResponse::secondaryRateLimit(5, 429);
    });
    const std::size_t before = myWorkRequests();
    model().refreshNow(KeychainPrompt::never);
    ASSERT_TRUE(runUntil([&] { return (refused->load() > 0 || myActions().error) && settled(); }));
    EXPECT_TRUE(contains(myActions().error, "GitHub rate limit reached. Ovellin tries again at"))
        << myActions().error.value_or("(no error)");

    // 6 s later the pass runs again, reaches GitHub and loads.
    ASSERT_NO_FATAL_FAILURE(pass(10));
    EXPECT_EQ(myWorkRequests() - before, 2u) << "the refused read and the one 6 s later";
    EXPECT_FALSE(myActions().error) << *myActions().error;
    EXPECT_EQ(myActions().items.size(), 2u);
    EXPECT_EQ(github.requests("/blob/80").size(), 1u);
}

// MARK: - GitHub: the organization refuses

struct OrganizationRefusal {
    const char* name;
    std::string message;
    OrgAccess::State state;
};

class GitHubOrganizationRefusals : public FaultMatrixTest, public ::testing::WithParamInterface<OrganizationRefusal> {};

TEST_P(GitHubOrganizationRefusals, WatchingStopsTheGuidanceShowsAndAccessIsCheckedUntilItReturns) {
    const OrganizationRefusal& fault = GetParam();
    ASSERT_NO_FATAL_FAILURE(signInAndWatch());

    // Every read of the organization is refused, as GitHub does: REST with
    // 403 and the message, GraphQL with a FORBIDDEN error. The user's own
    // read spans organizations and still answers.
    github.intercept([&fault](const FakeRequest& request) -> std::optional<FakeResponse> {
        if (request.graphQLOperation == "MyWork") return std::nullopt;
        if (!request.graphQLOperation.empty()) return FakeResponse::graphQLError("FORBIDDEN", fault.message);
        if (request.path.find("/acme/") != std::string::npos || request.path.ends_with("/acme"))
            return FakeResponse::message(403, fault.message);
        return std::nullopt;
    });
    // The "org" pass meets the refusal.
    for (int i = 0; i < 200 && !model().access.get()->isBlocking(); ++i) ASSERT_NO_FATAL_FAILURE(pass(5));

    // During: the guidance state, no cards of the organization on show or
    // on disk, the state kept in "access.json"; only the access check is
    // asked, every two minutes; nothing posted.
    ASSERT_TRUE(model().access.get());
    EXPECT_EQ(model().access.get()->state, fault.state);
    EXPECT_TRUE(model().snapshots.get().empty());
    EXPECT_TRUE(snapshotFiles().empty());
    ASSERT_TRUE(store.access());
    EXPECT_EQ(store.access()->state, fault.state);
    github.clearLog();
    ASSERT_NO_FATAL_FAILURE(pass(600));
    std::size_t checks = 0;
    for (const FakeRequest& request : github.requests()) {
        if (request.graphQLOperation == "Access") ++checks;
        else ADD_FAILURE() << "asked " << request.path << " " << request.graphQLOperation << " while refused";
    }
    EXPECT_GE(checks, 4u);
    EXPECT_LE(checks, 6u);
    EXPECT_EQ(notificationsPosted(), 0u);
    EXPECT_TRUE(model().token.get());

    // The organization lets the program in again: the next check finds it,
    // watching starts again and the user hears that access is back.
    github.intercept({});
    const double lifted = runtime->elapsed();
    for (int i = 0; i < 40 && !(model().snapshots.get().count(WatcherKind::myActions) && settled()); ++i)
        ASSERT_NO_FATAL_FAILURE(pass(5));
    EXPECT_LE(runtime->elapsed() - lifted, 125);
    ASSERT_TRUE(model().access.get());
    EXPECT_EQ(model().access.get()->state, OrgAccess::State::ok);
    EXPECT_EQ(myActions().items.size(), 1u);
    EXPECT_FALSE(myActions().error);
    EXPECT_TRUE(storedMyActions());
    runUntil([&] { return notificationsPosted() >= 1; }, std::chrono::seconds(5));
    EXPECT_EQ(notificationsPosted(), 1u) << "the access notice, and no alert for the items seen before";
}

INSTANTIATE_TEST_SUITE_P(
    FaultMatrix, GitHubOrganizationRefusals,
    ::testing::Values(
        OrganizationRefusal{"SingleSignOn",
                            "Resource protected by organization SAML enforcement. You must grant your OAuth token "
                            "access to this organization.",
                            OrgAccess::State::ssoRequired},
        OrganizationRefusal{"IPAllowList",
                            "Although you appear to have the correct authorization credentials, the `acme` "
                            "organization has an IP allow list enabled, and your IP address is not permitted to "
                            "access this resource.",
                            OrgAccess::State::ipBlocked}),
    [](const ::testing::TestParamInfo<OrganizationRefusal>& row) { return std::string(row.param.name); });

// MARK: - GitHub: the token is refused mid-refresh

TEST_F(FaultMatrixTest, UnauthorizedMidRefreshEndsThePassWritesNothingAndStopsAsking) {
    ASSERT_NO_FATAL_FAILURE(signInAndWatch());
    std::map<std::string, std::string> storedBefore;
    for (const std::string& kind : snapshotFiles())
        storedBefore[kind] = Files::readAll(directory.path() / "snapshots" / (kind + ".json")).value_or("");
    const auto storedSnapshots = model().snapshots.get();

    // The "org" pass: the repository list answers, an activity read hangs,
    // and then GitHub refuses the token.
    github.intercept([](const FakeRequest& request) -> std::optional<FakeResponse> {
        if (request.graphQLOperation == "OrgRepos") return std::nullopt;
        if (request.path.ends_with("/activity")) return FakeResponse::json(json::array()).stalled();
        return FakeResponse::message(401, "Bad credentials");
    });
    failingPRs->store(2);
    for (int i = 0; i < 200 && !model().authError.get(); ++i) ASSERT_NO_FATAL_FAILURE(pass(5));

    // During: the user is asked to sign in again; the cards on show keep
    // their items; not one file changed; no further request in ten minutes;
    // nothing posted; the token stays in the keyring for the user's retry.
    EXPECT_EQ(model().authError.get(), std::optional<std::string>("GitHub rejected the token. Sign in again."));
    EXPECT_EQ(myActions().items.size(), 1u);
    for (const auto& [kind, snapshot] : model().snapshots.get()) {
        const auto before = storedSnapshots.find(kind);
        ASSERT_NE(before, storedSnapshots.end());
        EXPECT_EQ(snapshot.items, before->second.items) << WatcherKinds::rawValue(kind);
    }
    github.releaseStalled();
    github.clearLog();
    ASSERT_NO_FATAL_FAILURE(pass(600));
    EXPECT_TRUE(github.requests().empty()) << github.requests().size() << " requests with a refused token";
    for (const auto& [kind, bytes] : storedBefore)
        EXPECT_EQ(Files::readAll(directory.path() / "snapshots" / (kind + ".json")).value_or(""), bytes) << kind;
    EXPECT_EQ(notificationsPosted(), 0u);
    EXPECT_EQ(TokenKeychain::read(*keyring, KeychainPrompt::never).value(), std::optional<std::string>(token));

    // GitHub takes the token again: the next wake (or the user's refresh)
    // runs every tier, the message goes and the loops run again.
    github.intercept({});
    model().systemDidWake();
    for (int i = 0; i < 10 && model().authError.get(); ++i) ASSERT_NO_FATAL_FAILURE(pass(5));
    EXPECT_FALSE(model().authError.get());
    EXPECT_EQ(myActions().items.size(), 2u);
    EXPECT_FALSE(myActions().error);
    ASSERT_NO_FATAL_FAILURE(expectOneNotificationFor("api change 8"));
    github.clearLog();
    ASSERT_NO_FATAL_FAILURE(pass(Tiers::interval(Tier::me) + 10));
    EXPECT_FALSE(github.graphQLRequests("MyWork").empty()) << "the loops run again";
}

// MARK: - Disk: writes that fail

// Every file under `root`, by path relative to it, with its bytes.
std::map<std::string, std::string> filesUnder(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file())
            files[std::filesystem::relative(entry.path(), root).string()] = Files::readAll(entry.path()).value_or("?");
    }
    return files;
}

// Lowers, for this thread and the threads it starts from now on, the
// effective capabilities that let root write past a file's mode bits, so a
// read-only directory is read-only to a test run as root too. Unprivileged:
// only the effective set changes, and it is raised again at the end.
class WithoutFileOverrides {
public:
    WithoutFileOverrides() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2];
        std::memcpy(lowered, saved_, sizeof saved_);
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
        lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~WithoutFileOverrides() {
        if (lowered_) syscall(SYS_capset, &header_, saved_);
    }
    WithoutFileOverrides(const WithoutFileOverrides&) = delete;
    WithoutFileOverrides& operator=(const WithoutFileOverrides&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

// The store directory and its "snapshots" made read-only.
class ReadOnlyStore {
public:
    explicit ReadOnlyStore(std::filesystem::path root) : root_(std::move(root)) {
        ::chmod((root_ / "snapshots").c_str(), 0555);
        ::chmod(root_.c_str(), 0555);
    }
    ~ReadOnlyStore() {
        ::chmod(root_.c_str(), 0700);
        ::chmod((root_ / "snapshots").c_str(), 0700);
    }

private:
    std::filesystem::path root_;
    WithoutFileOverrides overrides_;
};

// A full disk without a file system of its own: no file of this process
// may grow past 0 bytes (RLIMIT_FSIZE, which needs no privilege), so every
// write fails as it does on a full disk, after the file was created.
class FullDisk {
public:
    FullDisk() {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit full = saved_;
        full.rlim_cur = 0;
        ::setrlimit(RLIMIT_FSIZE, &full);
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

struct DiskWriteFault {
    const char* name;
    // Why the row does not run yet, when it finds a fault still open.
    const char* open = nullptr;
    // The fault lasts while the returned object lives.
    std::function<std::shared_ptr<void>(const std::filesystem::path& root)> begin;
};

class DiskWriteFaults : public FaultMatrixTest, public ::testing::WithParamInterface<DiskWriteFault> {};

TEST_P(DiskWriteFaults, StartsWithWhatIsStoredTearsNothingAndCatchesUpOnceWritesWork) {
    if (GetParam().open) GTEST_SKIP() << GetParam().open;
    ASSERT_NO_FATAL_FAILURE(signInAndWatch());
    const auto filesBefore = filesUnder(directory.path());

    // The program starts on a store it can read but not write.
    std::shared_ptr<void> fault;
    ASSERT_NO_FATAL_FAILURE(restart([&] { fault = GetParam().begin(directory.path()); }));
    // Check that the fault holds here, for the test's own thread.
    EXPECT_THROW(store.write(JSON(1), "probe.json"), std::exception);

    // During: the session comes back from the keyring and the stored cards
    // show; a refresh whose results cannot be stored publishes nothing, so
    // the card turns stale instead of showing what no file holds; a
    // settings change applies and the user is told it was not saved; no
    // file changed, none is torn, no temporary file is left; nothing posted.
    EXPECT_TRUE(model().token.get());
    EXPECT_FALSE(model().authError.get());
    EXPECT_EQ(myActions().items.size(), 1u);
    failingPRs->store(2);
    model().updateSettings([](OvellinSettings& s) { s.showInDock = false; });
    model().flushSettings();
    EXPECT_EQ(model().problemKind(), std::optional<ProblemKind>(ProblemKind::settingsNotSaved));
    EXPECT_FALSE(model().settings().showInDock);
    // Told where the user looks, as an alert: the panel, and the settings window's page.
    ASSERT_TRUE(model().problem.get());
    const std::vector<std::string> told{*model().problem.get()};
    delegate->openSettings();
    QCoreApplication::processEvents();
    ASSERT_TRUE(delegate->menuBar() && delegate->menuBar()->panelContent() && delegate->settingsTabs());
    EXPECT_EQ(alertsIn(*delegate->menuBar()->panelContent()), told);
    EXPECT_EQ(alertsIn(delegate->settingsTabs()->host(SettingsTab::general)), told);
    const std::size_t before = myWorkRequests();
    ASSERT_NO_FATAL_FAILURE(pass(WatcherKinds::staleLimit(WatcherKind::myActions) + 10));
    EXPECT_GE(myWorkRequests() - before, 2u) << "the program goes on refreshing";
    EXPECT_EQ(myActions().items.size(), 1u);
    EXPECT_TRUE(myActions().isStale(runtime->wallNow()));
    EXPECT_EQ(notificationsPosted(), 0u);
    model().flushSettings();  // the settings each pass tries again are written once the changes pause
    EXPECT_EQ(filesUnder(directory.path()), filesBefore);

    // Writes work again: the next pass stores and shows both pull requests
    // and posts the new one; the settings change reaches the file.
    fault.reset();
    const auto recovered = secondsUntilRecovered(Tiers::interval(Tier::me) + 10);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(storedMyActions()->items.size(), 2u);
    ASSERT_NO_FATAL_FAILURE(expectOneNotificationFor("api change 8"));
    model().flushSettings();
    EXPECT_FALSE(store.settings().showInDock) << "the change made during the fault was never saved";
    EXPECT_FALSE(model().problem.get());
}

INSTANTIATE_TEST_SUITE_P(
    FaultMatrix, DiskWriteFaults,
    ::testing::Values(DiskWriteFault{"ReadOnlyStore", nullptr,
                                     [](const std::filesystem::path& root) -> std::shared_ptr<void> {
                                         return std::make_shared<ReadOnlyStore>(root);
                                     }},
                      DiskWriteFault{"FullDisk", nullptr,
                                     [](const std::filesystem::path&) -> std::shared_ptr<void> {
                                         return std::make_shared<FullDisk>();
                                     }}),
    [](const ::testing::TestParamInfo<DiskWriteFault>& row) { return std::string(row.param.name); });

// MARK: - Keyring: a sign-out the keyring refuses

// The keyring locked while the program is signed in, so that the sign-out
// cannot remove the token: the sign-out goes through, and the panel says
// the token stayed, as an alert. On a session bus and keyring daemon of the
// case's own, in a child process: locking the shared keyring would reach
// the cases running beside it.
TEST_F(FaultMatrixTest, ASignOutTheKeyringRefusesToCompleteIsToldInThePanel) {
    if (!qEnvironmentVariableIsSet("OVELLIN_OWN_KEYRING")) {
        const std::filesystem::path busDirectory = directory.path() / "own-bus";
        std::filesystem::create_directories(busDirectory);
        testing::writeBareBusConfig(busDirectory / "bus.conf", busDirectory);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        environment.remove("GTEST_TOTAL_SHARDS");
        environment.remove("GTEST_SHARD_INDEX");
        environment.insert("OVELLIN_OWN_KEYRING", "1");
        const ::testing::TestInfo& test = *::testing::UnitTest::GetInstance()->current_test_info();
        QProcess child;
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start("dbus-run-session",
                    {QString::fromStdString("--config-file=" + (busDirectory / "bus.conf").string()), "--", "bash",
                     QStringLiteral(OVELLIN_SOURCE_DIR "/scripts/with-keyring.sh"),
                     QString::fromStdString(std::filesystem::canonical("/proc/self/exe").string()),
                     QStringLiteral("--gtest_filter=%1.%2").arg(test.test_suite_name(), test.name())});
        const bool ended = child.waitForFinished(120000);
        const std::string output = child.readAll().toStdString();
        EXPECT_TRUE(ended && child.exitCode() == 0 && output.find("[  PASSED  ] 1 test") != std::string::npos)
            << output;
        return;
    }
    ASSERT_NO_FATAL_FAILURE(signInAndWatch());
    QProcess lock;
    lock.start("gdbus",
               {"call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                "--method", "org.freedesktop.Secret.Service.Lock", "['/org/freedesktop/secrets/collection/login']"});
    ASSERT_TRUE(lock.waitForFinished(30000) && lock.exitCode() == 0) << lock.readAllStandardError().toStdString();

    model().signOut();
    ASSERT_TRUE(runUntil([&] { return model().problem.get().has_value(); }));
    EXPECT_EQ(model().problemKind(), std::optional<ProblemKind>(ProblemKind::tokenNotRemoved));
    EXPECT_FALSE(model().token.get());
    QCoreApplication::processEvents();
    ASSERT_TRUE(delegate->menuBar() && delegate->menuBar()->panelContent());
    EXPECT_EQ(alertsIn(*delegate->menuBar()->panelContent()),
              std::vector<std::string>{"Signed out, but the token could not be removed from the keyring. Unlock the "
                                       "keyring to remove it."});
    EXPECT_EQ(
        keyring->copyData(KeychainQuery{TokenKeychain::service, TokenKeychain::account}, KeychainPrompt::never).status,
        KeychainStatus::interactionNotAllowed)
        << "the token is still there, locked";
}

// MARK: - Disk: a snapshot file torn before start-up

struct TornSnapshot {
    const char* name;
    std::function<std::string(const std::string& whole)> contents;
};

class TornSnapshots : public FaultMatrixTest, public ::testing::WithParamInterface<TornSnapshot> {};

TEST_P(TornSnapshots, TheProgramStartsRewritesTheFileAndNotifiesOnlyWhatIsNew) {
    ASSERT_NO_FATAL_FAILURE(signInAndWatch());
    const std::filesystem::path file = directory.path() / "snapshots" / "myActions.json";
    const auto others = store.allSnapshots().size();
    failingPRs->store(2);
    ASSERT_NO_FATAL_FAILURE(restart([&] {
        const std::string whole = Files::readAll(file).value_or("");
        std::ofstream(file, std::ios::binary | std::ios::trunc) << GetParam().contents(whole);
    }));

    // The launch's first pass wrote the file whole again; the other cards
    // were shown from their files; the pull request seen before the
    // restart is not announced again, the new one is.
    const auto stored = storedMyActions();
    ASSERT_TRUE(stored) << "the file was not rewritten";
    EXPECT_EQ(stored->items.size(), 2u);
    EXPECT_EQ(myActions().items, stored->items);
    EXPECT_FALSE(myActions().error);
    EXPECT_EQ(store.allSnapshots().size(), others);
    ASSERT_NO_FATAL_FAILURE(expectOneNotificationFor("api change 8"));
}

INSTANTIATE_TEST_SUITE_P(
    FaultMatrix, TornSnapshots,
    ::testing::Values(
        TornSnapshot{"Empty", [](const std::string&) { return std::string(); }},
        TornSnapshot{"CutInHalf", [](const std::string& whole) { return whole.substr(0, whole.size() / 2); }},
        TornSnapshot{"ZeroFilled", [](const std::string& whole) { return std::string(whole.size(), '\0'); }},
        TornSnapshot{"AnotherRecord", [](const std::string&) { return std::string(R"({"signedIn": true})"); }}),
    [](const ::testing::TestParamInfo<TornSnapshot>& row) { return std::string(row.param.name); });

// MARK: - Disk: settings written by a newer version

TEST_F(FaultMatrixTest, SettingsOfANewerVersionKeepTheirUnknownKeysWhenRewritten) {
    ASSERT_NO_FATAL_FAILURE(signInAndWatch());
    const std::filesystem::path file = directory.path() / "settings.json";
    const json newer = {{"cardGlow", 3},
                        {"focusMode", {{"enabled", true}, {"until", "2025-03-16T00:00:00Z"}}},
                        {"rules", {{"incidentLabels", json::array({"p0"})}}},
                        {"desktop", {{"wallpaperTint", "blue"}}},
                        {"notifications", {{"quietHours", {{"from", 22}, {"to", 7}}}}}};
    ASSERT_NO_FATAL_FAILURE(restart([&] {
        json written = json::parse(Files::readAll(file).value());
        written.merge_patch(newer);
        std::ofstream(file, std::ios::trunc) << written.dump(2);
    }));
    // The newer file reads: the organization is watched as before.
    EXPECT_EQ(model().settings().org, "acme");
    EXPECT_EQ(myActions().items.size(), 1u);

    // The user changes a setting: the change is written and the keys this
    // version does not know are still there, beside its own.
    model().updateSettings([](OvellinSettings& s) {
        s.showInDock = false;
        s.rules.stalePRDays = 9;
    });
    model().flushSettings();
    EXPECT_FALSE(model().problem.get());
    json rewritten = json::parse(Files::readAll(file).value());
    EXPECT_EQ(rewritten["showInDock"], false);
    EXPECT_EQ(rewritten["rules"]["stalePRDays"], 9);
    EXPECT_EQ(rewritten["cardGlow"], newer["cardGlow"]);
    EXPECT_EQ(rewritten["focusMode"], newer["focusMode"]);
    EXPECT_EQ(rewritten["rules"]["incidentLabels"], newer["rules"]["incidentLabels"]);
    EXPECT_EQ(rewritten["desktop"]["wallpaperTint"], "blue");
    EXPECT_EQ(rewritten["notifications"]["quietHours"], newer["notifications"]["quietHours"]);
    EXPECT_EQ(OvellinSettings::decode(JSON::parse(rewritten.dump())), model().settings());
}

}  // namespace faultmatrix_tests
}  // namespace ovellin
