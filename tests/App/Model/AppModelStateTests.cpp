// Start-up: what the launch keeps or discards of the stored session for
// each state of the keychain and the store, the mode it chooses, the
// capture-store option and sample-data mode.
#include <fstream>

#include "tests/App/Model/AppModelTestSupport.h"

namespace ovellin::testing {
namespace {

// Launches the application model against a prepared store, keychain and argument list, then
// compares what the model shows with what a newly opened store reads from disk. The tests stage
// their state first, build the model with make() or signedIn(), and call start() where the launch
// itself matters. Work runs when the manual runtime is told to run, so minutes of waiting pass at
// once. The keychain's counters for reads, prompts and deletes show which accesses took place.
// Tests of a second launch destroy the first model and build another on the same folder.
enum class Key { present, absent, unavailable };
// How the digest saved with the session relates to "tok", the token the keychain holds when it has
// one.
enum class Digest { matches, differs, none };

// One row of the launch table. Rows are filled by position and most fields are bool, so a field
// moved or inserted here shifts the meaning of each row below without a compile error.
struct LaunchCase {
    // Becomes the suffix of the generated test name, so it must be unique in the table and made of
    // letters and digits.
    const char* name;
    bool demoStore;
    Key key;
    Digest digest;
    // True leaves the defaults without a recorded build, which the launch takes for a first one.
    bool freshCopy;
    // expected
    bool discarded;
    // Whether the token is shown before any sign-in has finished. With a token in the keychain but
    // another digest, or none, it stays hidden although startupToken is true.
    bool tokenShown;
    // Whether the launch keeps the token for a sign-in of its own once start() runs.
    bool startupToken;
    // Checked after start(), since sample data on a fresh copy still has its stored session when
    // the model is built and ends by the time start() has run its work.
    bool demoAfterStart;
};

class LaunchTest : public AppModelFixture, public ::testing::WithParamInterface<LaunchCase> {};

// Checks in two stages: first what building the model did to the session, then what start() adds.
// The expected row is split this way because discarding happens in the first stage and the launch
// sign-in in the second.
TEST_P(LaunchTest, KeepsOrDiscardsTheStoredSessionAndChoosesTheMode) {
    const LaunchCase& c = GetParam();
    // The digest is made from the token given here, so storing "other" while the keychain holds
    // "tok" yields a session that belongs to a different token.
    storeSession(c.digest == Digest::differs ? "other" : "tok", "acme");
    if (c.digest == Digest::none) store().clearCredentialDigest();
    if (c.demoStore) store().startDemo(now());
    if (c.key == Key::present) keychain->hold("tok");
    if (c.key == Key::unavailable) keychain->lock();
    // The fixture's build is "100", so a recorded "99" reads as an earlier build of the same
    // installation.
    if (!c.freshCopy) defaults->setString("installBuild", "99");  // an update: never fresh
    // Both values are taken after all staging, since the setup above may change them itself; the
    // launch is measured against this point.
    const std::uint64_t generationBefore = store().watchGeneration();
    const std::size_t snapshotsBefore = store().allSnapshots().size();

    AppModel& m = make();

    // Opened anew on the same folder, so these checks see what reached the disk and not what the
    // model holds in memory.
    SharedStore s = store();
    if (c.discarded) {
        EXPECT_TRUE(s.allSnapshots().empty());
        EXPECT_TRUE(s.activeSnoozeIDs(now()).empty());
        EXPECT_FALSE(s.isSignedIn());
        EXPECT_FALSE(s.credentialDigest());
        EXPECT_EQ(s.settings().org, "");
        EXPECT_TRUE(s.settings().knownOrgs.empty());
        // Exactly one step: a discard that raised the generation twice, or left it alone, fails
        // here.
        EXPECT_EQ(s.watchGeneration(), generationBefore + 1);
        EXPECT_TRUE(m.snapshots->empty());
    } else {
        EXPECT_EQ(s.allSnapshots().size(), snapshotsBefore);
        // The one snooze is "item-1" from storeSession, which lasts 3600 seconds, and the clock
        // has not been advanced.
        EXPECT_EQ(s.activeSnoozeIDs(now()).size(), 1u);
        EXPECT_EQ(s.watchGeneration(), generationBefore);
        EXPECT_EQ(m.settings().org, "acme");
        EXPECT_EQ(m.snapshots->size(), snapshotsBefore);
        EXPECT_EQ(*m.snoozed, std::set<std::string>{"item-1"});
    }
    EXPECT_EQ(m.token->has_value(), c.tokenShown);
    EXPECT_EQ(AppModelTestAccess::attempts(m).launchToken().has_value(), c.startupToken);
    EXPECT_EQ(AppModelTestAccess::attempts(m).mayRestoreLaunchToken(), c.startupToken);
    EXPECT_EQ(*m.keychainUnavailable, c.key == Key::unavailable);
    // False covers three situations: no token, a locked keychain, and sample data, where the
    // keychain was not asked.
    EXPECT_EQ(*m.keychainHeldTokenAtLaunch, std::optional<bool>(c.key == Key::present && !c.demoStore));
    // Sample data runs without an account: its launch removes a token left
    // in the keychain, and reads none.
    EXPECT_EQ(keychain->deletes, c.demoStore ? 1 : 0);
    EXPECT_EQ(keychain->reads, c.demoStore ? 0 : 1);
    EXPECT_EQ(keychain->prompting, c.demoStore ? 0 : 1) << "only the launch's read may ask to unlock";

    m.start();
    runtime.runUntilIdle();
    EXPECT_EQ(*m.isDemo, c.demoAfterStart);
    if (c.startupToken) {
        // Attempts are counted from 1, so this also shows that start() began one sign-in and not
        // two.
        EXPECT_EQ(AppModelTestAccess::attempts(m).current(), 1) << "the launch sign-in runs";
    }
    // Repeated after start() because the discard could also come late; without an answer from the
    // keychain the session has to survive both stages.
    if (c.key == Key::unavailable) {
        EXPECT_EQ(m.settings().org, "acme") << "a locked keychain decides nothing";
        EXPECT_EQ(m.snapshots->size(), snapshotsBefore);
    }
    // Same count as before start(): the second stage removes nothing more from the keychain.
    EXPECT_EQ(keychain->deletes, c.demoStore ? 1 : 0);
}

// The first four rows vary token and digest, and the session survives in just the one where both
// agree. The fifth has no answer from the keychain, and the last two differ in whether sample data
// meets an updated or a fresh copy.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaunchTest,
    ::testing::Values(
        LaunchCase{"TokenMatchingDigest", false, Key::present, Digest::matches, false, false, true, true, false},
        LaunchCase{"TokenOtherDigest", false, Key::present, Digest::differs, false, true, false, true, false},
        LaunchCase{"TokenNoDigest", false, Key::present, Digest::none, false, true, false, true, false},
        LaunchCase{"NoToken", false, Key::absent, Digest::matches, false, true, false, false, false},
        LaunchCase{"KeychainLocked", false, Key::unavailable, Digest::matches, false, false, false, false, false},
        LaunchCase{"SampleDataResumed", true, Key::present, Digest::matches, false, false, false, false, true},
        LaunchCase{"SampleDataOnFreshCopy", true, Key::absent, Digest::matches, true, false, false, false, false}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Only the launch's read may raise the unlock prompt: the reads every
// minute after it never do, however long the keychain stays locked.
TEST_F(AppModelFixture, ALockedKeychainIsReadAgainAfterAMinuteAndThenTheLaunchGoesOn) {
    storeSession("tok", "acme");
    keychain->lock();
    AppModel& m = make();
    m.start();
    runtime.runUntilIdle();
    EXPECT_EQ(keychain->reads, 1);
    EXPECT_EQ(keychain->prompting, 1);

    // One second short of the minute, to pin the interval from below; the next second brings the
    // second read.
    runtime.advance(59);
    runtime.runUntilIdle();
    EXPECT_EQ(keychain->reads, 1);
    runtime.advance(1);
    runtime.runUntilIdle();
    EXPECT_EQ(keychain->reads, 2) << "still locked: read again";
    EXPECT_TRUE(*m.keychainUnavailable);
    runtime.advance(600);
    // Ten more reads in 600 seconds, one a minute: 2 + 10 = 12.
    EXPECT_EQ(keychain->reads, 12);

    // The unlock is not announced to the model; it learns of it at the next minute's read, which
    // is why another 60 seconds pass.
    keychain->hold("tok");
    runtime.advance(60);
    runtime.runUntilIdle();
    EXPECT_FALSE(*m.keychainUnavailable);
    EXPECT_EQ(*m.token, std::optional<std::string>("tok"));
    EXPECT_EQ(AppModelTestAccess::attempts(m).launchToken(), std::optional<std::string>("tok"));
    EXPECT_EQ(AppModelTestAccess::attempts(m).current(), 1) << "the launch sign-in runs once the keychain answers";
    EXPECT_EQ(m.settings().org, "acme");
    // The two snapshots of storeSession, kept through all the locked minutes.
    EXPECT_EQ(m.snapshots->size(), 2u);
    EXPECT_EQ(keychain->prompting, 1) << "no read after the launch's asked to unlock";
}

// The user's own retry is one action, so it may ask once.
TEST_F(AppModelFixture, AnUnlockedKeychainWithoutTheTokenDiscardsTheSessionThen) {
    storeSession("tok", "acme");
    keychain->lock();
    AppModel& m = make();
    m.start();
    keychain->next = TokenRead{};  // not found
    m.retryKeychain();
    runtime.runUntilIdle();
    // One prompt from the launch's read and one from the retry.
    EXPECT_EQ(keychain->prompting, 2);
    EXPECT_EQ(m.settings().org, "");
    EXPECT_TRUE(m.snapshots->empty());
    EXPECT_TRUE(store().allSnapshots().empty());
    EXPECT_FALSE(*m.isDemo);
}

// The discarded organization goes to the file behind a change still
// waiting for its pause, never before it: the older value cannot bring the
// organization back.
TEST_F(AppModelFixture, DiscardingTheSessionIsNeverOvertakenByAChangeWaitingToBeWritten) {
    storeSession("tok", "acme");
    keychain->lock();
    AppModel& m = make();
    m.start();
    runtime.runUntilIdle();
    // An assertion that ends the test: if the organization were gone already, the later checks
    // would pass without proving anything.
    ASSERT_EQ(m.settings().org, "acme");
    // Leaves a settings write pending, holding the old organization, when the discard arrives.
    m.updateSettings([](OvellinSettings& s) { s.rules.ticketPattern = "OPS"; });
    keychain->next = TokenRead{};  // not found
    m.retryKeychain();
    runtime.runUntilIdle();
    // Lets the pause run out and then flushes, so that both the delayed write and the discard have
    // reached the file before it is read.
    runtime.advance(AppModel::settingsWritePause);
    m.flushSettings();
    EXPECT_EQ(m.settings().org, "");
    EXPECT_EQ(store().settings().org, "");
    EXPECT_TRUE(store().settings().knownOrgs.empty());
    EXPECT_EQ(store().settings().rules.ticketPattern, "OPS") << "the change made before stays";
}

TEST_F(AppModelFixture, ASignOutThatCouldNotRemoveTheTokenIsToldAndHoldsAtTheNextLaunch) {
    AppModel& m = signedIn();
    // Makes the keychain refuse removal, so the token outlives the sign-out.
    keychain->deletable = false;
    m.signOut();
    runtime.runUntilIdle();
    EXPECT_TRUE(m.problem->has_value());
    EXPECT_FALSE(m.token->has_value());
    EXPECT_TRUE(std::filesystem::exists(store().root() / AppModel::signedOutMarkFile));

    // Next launch: the token is still there, but no silent sign-in.
    model.reset();
    keychain->deletable = true;
    AppModel& again = make();
    EXPECT_FALSE(AppModelTestAccess::attempts(again).launchToken());
    // The refused attempt at sign-out counts as the first, the launch's successful one as the
    // second.
    EXPECT_EQ(keychain->deletes, 2) << "the token left behind is removed now";
    EXPECT_FALSE(std::filesystem::exists(store().root() / AppModel::signedOutMarkFile));
    again.start();
    runtime.runUntilIdle();
    EXPECT_FALSE(again.token->has_value());
}

TEST_F(AppModelFixture, SampleDataEndsTheAccountAndEmptiesTheSession) {
    AppModel& m = signedIn();
    ScriptedEngine& old = currentEngine();
    // Signing in has already prompted once at launch, so the count is compared with this value and
    // not with zero.
    const int prompting = keychain->prompting;
    m.startSampleData();
    runtime.runUntilIdle();
    EXPECT_TRUE(*m.isDemo);
    EXPECT_EQ(keychain->deletes, 1);
    EXPECT_EQ(keychain->next.value(), std::nullopt);
    EXPECT_EQ(keychain->prompting, prompting) << "choosing sample data never asks to unlock the keychain";
    EXPECT_TRUE(old.invalidated);
    EXPECT_FALSE(m.engine.get());
    EXPECT_FALSE(m.token->has_value());
    EXPECT_TRUE(m.snoozed->empty());
    // Sample data brings one snapshot for each watcher kind, in place of the two that were stored.
    EXPECT_EQ(m.snapshots->size(), WatcherKinds::allCases().size());
    EXPECT_TRUE(store().isDemo());
    EXPECT_FALSE(store().credentialDigest());
    EXPECT_FALSE(std::filesystem::exists(store().root() / AppModel::signedOutMarkFile));

    // Again while on (a manual refresh): the snoozes stay, the keychain is left alone.
    store().snooze("x", 3600, now());
    // The snooze was written behind the model's back, so its observed value is set to agree with
    // the store.
    AppModelTestAccess::set(m.snoozed, {"x"});
    m.startSampleData();
    runtime.runUntilIdle();
    EXPECT_EQ(*m.snoozed, std::set<std::string>{"x"});
    EXPECT_EQ(keychain->deletes, 1);
}

// Leaving sample data shows the user signed out; the next launch must agree,
// also when the keychain refused to remove the token (locked).
TEST_F(AppModelFixture, LeavingSampleDataStaysSignedOutAtTheNextLaunch) {
    for (const bool keychainRefuses : {false, true}) {
        SCOPED_TRACE(keychainRefuses ? "the keychain refuses" : "the token is removed");
        // Both passes share one fixture, so the store of the first is wiped before the second
        // signs in.
        std::filesystem::remove_all(dir / "group");
        keychain->deletable = !keychainRefuses;
        int onboardings = 0;
        AppModel& m = signedIn();
        // Captures a local of this pass by reference; the model is reset below before that local
        // goes out of scope.
        m.showOnboarding = [&] { ++onboardings; };
        m.startSampleData();
        runtime.runUntilIdle();
        m.leaveSampleData();
        runtime.runUntilIdle();
        EXPECT_FALSE(*m.isDemo);
        EXPECT_FALSE(m.token->has_value());
        EXPECT_EQ(onboardings, 1);
        EXPECT_EQ(keychain->next.value().has_value(), keychainRefuses);
        EXPECT_FALSE(m.problem->has_value()) << "sample data is no sign-out to report";

        model.reset();
        keychain->deletable = true;
        // The keychain's counter runs on through both passes, so the launch is judged by the
        // difference.
        const int deletesBefore = keychain->deletes;
        AppModel& again = make();
        again.start();
        runtime.runUntilIdle();
        EXPECT_FALSE(AppModelTestAccess::attempts(again).launchToken()) << "no launch sign-in";
        EXPECT_FALSE(again.token->has_value());
        EXPECT_FALSE(*again.isDemo);
        EXPECT_EQ(keychain->next.value(), std::nullopt);
        EXPECT_EQ(keychain->deletes - deletesBefore, keychainRefuses ? 1 : 0) << "a token left behind goes now";
        EXPECT_FALSE(std::filesystem::exists(store().root() / AppModel::signedOutMarkFile));
        model.reset();
    }
}

TEST_F(AppModelFixture, AFreshCopyIsTheFirstLaunchOrTheSameBuildBornAgain) {
    AppModel& first = make();
    EXPECT_TRUE(first.isFreshCopy());
    model.reset();
    EXPECT_FALSE(make().isFreshCopy()) << "second launch of the same copy";
    model.reset();
    // Keeps the recorded build and shifts only the recorded creation time by five seconds, as if
    // this copy had been made at another moment.
    defaults->setDouble("installCreated", defaults->doubleValue("installCreated").value_or(0) - 5);
    EXPECT_TRUE(make().isFreshCopy()) << "the same build copied again";
    model.reset();
    // Takes effect at the next make(), which reads the build anew.
    build = "101";
    EXPECT_FALSE(make().isFreshCopy()) << "a new build is an update";
}

struct CaptureCase {
    const char* name;
    std::vector<std::string> arguments;  // after the executable; "$" is the temporary folder
    std::optional<std::string> message;  // nothing: screenshot mode at "$/.screenshot-capture.1"
};

class CaptureArgumentTest : public AppModelFixture, public ::testing::WithParamInterface<CaptureCase> {};

// A row with a message expects the constructor to throw; a row without one expects a model on the
// capture folder.
TEST_P(CaptureArgumentTest, StopsBeforeAnythingIsWrittenOrUsesTheCaptureFolder) {
    const CaptureCase& c = GetParam();
    // Copied by value because the row is const and "$" is replaced: "$/capture" becomes the
    // temporary folder followed by "/capture".
    for (std::string argument : c.arguments) {
        if (argument.starts_with("$")) argument = dir.string() + argument.substr(1);
        arguments.push_back(argument);
    }
    keychain->hold("tok");
    if (c.message) {
        try {
            // When this throws, the fixture's model pointer stays empty, since the assignment is
            // not reached.
            make();
            FAIL() << "start-up went on";
        } catch (const StartupError& error) {
            EXPECT_EQ(std::string(error.what()), *c.message);
        }
        // The test has not called store() itself, so a folder found here could only come from the
        // start-up.
        EXPECT_FALSE(std::filesystem::exists(dir / "group")) << "no store opened";
    } else {
        AppModel& m = make();
        ASSERT_TRUE(m.screenshotStoreRoot);
        EXPECT_EQ(*m.screenshotStoreRoot, dir / ".screenshot-capture.1");
        EXPECT_EQ(m.store.root(), dir / ".screenshot-capture.1");
        EXPECT_FALSE(AppModelTestAccess::attempts(m).launchToken());
        EXPECT_EQ(keychain->reads, 0) << "the keychain is not read in screenshot mode";
    }
    EXPECT_EQ(keychain->deletes, 0);
}

// Paths are judged after ".." is resolved: "$/x/../.screenshot-capture.1" is accepted, while
// "$/.screenshot-capture.1/../capture" comes down to "$/capture" and is refused. The option
// without a value fails alone, yet is ignored when it follows a complete one.
INSTANTIATE_TEST_SUITE_P(
    Cases, CaptureArgumentTest,
    ::testing::Values(
        CaptureCase{"Last", {"--ovellin-screenshot-store"}, "--ovellin-screenshot-store requires an absolute path"},
        CaptureCase{"Relative",
                    {"--ovellin-screenshot-store", "tmp/.screenshot-capture.1"},
                    "--ovellin-screenshot-store requires an absolute path"},
        CaptureCase{"NotACaptureFolder",
                    {"--ovellin-screenshot-store", "$/capture"},
                    "Screenshot store must be a temporary capture directory"},
        CaptureCase{"ReachedThroughDotDot",
                    {"--ovellin-screenshot-store", "$/.screenshot-capture.1/../capture"},
                    "Screenshot store must be a temporary capture directory"},
        CaptureCase{"Absolute", {"--ovellin-screenshot-store", "$/x/../.screenshot-capture.1"}, std::nullopt},
        CaptureCase{"OnlyTheFirstCounts",
                    {"--ovellin-screenshot-store", "$/.screenshot-capture.1", "--ovellin-screenshot-store"},
                    std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST_F(AppModelFixture, ScreenshotModeWritesTheReadyFilesAfterTheSampleData) {
    arguments = {"/usr/bin/ovellin", "--ovellin-screenshot-store", (dir / ".screenshot-capture.7").string()};
    AppModel& m = make();
    m.start();
    runtime.runUntilIdle();
    EXPECT_TRUE(*m.isDemo);
    std::ifstream pid(dir / ".screenshot-capture.7" / "capture.pid");
    std::string content((std::istreambuf_iterator<char>(pid)), {});
    // The process number the fixture hands to the model, with nothing after it, not even a line
    // end.
    EXPECT_EQ(content, "4242");
    EXPECT_TRUE(std::filesystem::exists(dir / ".screenshot-capture.7" / "ready"));
    EXPECT_EQ(keychain->reads + keychain->deletes, 0);
}

}  // namespace
}  // namespace ovellin::testing
