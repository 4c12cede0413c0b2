/*
 * Checks SharedStore through the real files it keeps: a test points a store at a fresh temporary
 * directory, calls its methods or plants raw text, then compares what the getters return with what
 * the files hold. Time is passed in as kNow, so expiry and stored dates do not depend on the
 * clock. The store's lock is reached through a static call, so a test that takes it must release
 * it before the next one runs. Two tests fork a child process, with a pipe ordering the two sides.
 * The last test uses no store and compares settings in memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Model/DemoData.h"
#include "OvellinCore/Store/SharedStore.h"
#include "Platform/Foundation/Files.h"
#include "tests/Foundation/TestSupport.h"

using namespace ovellin;
namespace fs = std::filesystem;

namespace {

// It has no fraction of a second. Files keep dates to the second, so values built from it compare
// equal after a round trip.
const Date kNow = dateFromSeconds(1'714'564'800);  // 2024-05-01T12:00:00Z

using ovellin::testing::TemporaryDirectory;

// Sets an environment variable for the lifetime of the value.
class ScopedEnv {
public:
    // A null value removes the variable for that lifetime. Just the pointer of the name is kept,
    // so the name must outlive the object; the tests pass literals. The environment belongs to the
    // whole process, so no other thread may use it meanwhile.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied into a string before the change, since setenv may overwrite or move the text
        // getenv points to.
        if (const char* old = std::getenv(name)) old_ = old;
        // The 1 asks setenv to overwrite; with 0 a variable that is already set would keep its old
        // value.
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    // Without an old value the variable was not set at all, which differs from being set to an
    // empty string, so it is removed again. Two of these in one scope are undone in reverse order.
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Gives the text as it is on disk, past the store's own decoding. Without a readable file it
// returns a marker, so a comparison fails with a message that explains itself.
std::string fileText(const fs::path& path) { return Files::readAll(path).value_or("<missing>"); }

// Bypasses the store's encoder, which is how the tests get malformed files into place.
void writeText(const fs::path& path, std::string_view text) { Files::replaceAtomically(path, text); }

// The item count sets the size of the encoded file: with 400 items the titles alone take 400 x 40
// = 16000 characters. The ids run from item:0 upwards, so they stay distinct.
WatcherSnapshot snapshotOf(WatcherKind kind, std::string headline, int itemCount = 1) {
    WatcherSnapshot snapshot;
    snapshot.kind = kind;
    snapshot.org = "acme";
    snapshot.generatedAt = kNow;
    snapshot.headline = std::move(headline);
    for (int i = 0; i < itemCount; ++i) {
        WatchItem item;
        item.id = "item:" + std::to_string(i);
        item.title = std::string(40, 'x');
        item.sparkline = std::vector<double>{1, 2, 3};
        snapshot.items.push_back(item);
    }
    return snapshot;
}

// A child process that runs `body` and exits with its result; never returns.
template <class Body>
pid_t forkChild(Body body) {
    // Both processes return from fork. The child gets 0 and stays in the branch below; the parent
    // gets the child's pid, or -1 on failure, which the callers catch with ASSERT_GT.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The code leaves through _exit, which skips exit handlers, static destructors and the
        // flushing of stdio buffers copied from the parent. With a plain exit, output buffered
        // before the fork could appear twice.
        int code = 2;
        try {
            code = body();
        } catch (...) {
            // An exception must stop here. If it unwound further, the child would leave the
            // parent's test body a second time and destroy its copies of the locals there, the
            // temporary directory among them.
            code = 3;
        }
        ::_exit(code);
    }
    return pid;
}

// Blocks until the child ends. A child killed by a signal, as in a crash, gives -1 and so cannot
// be mistaken for a success with 0.
int waitForExit(pid_t pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(SharedStore, EmptyRootReadsAsDefaults) {
    TemporaryDirectory dir;
    // Two levels that do not exist yet, so the constructor has to create the parents as well as
    // the root itself.
    const fs::path root = dir.path() / "container" / std::string(SharedStore::appGroup);
    const SharedStore store(root);

    struct stat info {};
    ASSERT_EQ(::stat(root.c_str(), &info), 0);
    // The mask strips the file type bits that st_mode also carries. What remains must give access
    // to the owner and to nobody else.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_directory(root / "snapshots"));

    EXPECT_TRUE(store.allSnapshots().empty());
    EXPECT_FALSE(store.snapshot(WatcherKind::delivery));
    EXPECT_FALSE(store.access());
    EXPECT_EQ(store.settings(), OvellinSettings());
    EXPECT_EQ(store.state(), WatcherState());
    EXPECT_FALSE(store.isSignedIn());
    EXPECT_FALSE(store.isDemo());
    EXPECT_FALSE(store.credentialDigest());
    EXPECT_TRUE(store.widgetChoices().empty());
    EXPECT_TRUE(store.snoozes(kNow).empty());
    EXPECT_EQ(store.watchGeneration(), 0u);

    // A missing counter file counts as 0, so the first bump writes 1, as a bare number without a
    // line break.
    EXPECT_TRUE(store.bumpWatchGeneration());
    EXPECT_EQ(fileText(root / "watch-generation.json"), "1");
    EXPECT_EQ(store.watchGeneration(), 1u);
}

TEST(SharedStore, FileFormatsRoundTrip) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());

    WatcherSnapshot snapshot = DemoData::snapshots(kNow).at(WatcherKind::whoIsWorking);
    // Optional fields are filled in so that they take part in the round trip too; left empty, a
    // field lost by the encoder would go unnoticed.
    snapshot.about = std::vector<std::string>{"about"};
    snapshot.error = "GitHub said no";
    store.save(snapshot);

    const OrgAccess access{"acme", OrgAccess::State::ssoRequired, std::string("SAML"), kNow};
    store.save(access);

    OvellinSettings settings;
    settings.org = "acme";
    settings.watcherOrder = {WatcherKind::ciHealth, WatcherKind::myActions};
    settings.disabledWatchers = {WatcherKind::security};
    settings.maxRepos = 250;
    settings.rules.stalePRDays = 9;
    settings.notifications.watchers = {WatcherKind::ciHealth};
    store.save(settings);

    WatcherState state;
    state.notifiedItemIDs = {{"a", kNow}};
    state.knownMembers = std::vector<std::string>{"m"};
    state.ciFailureCache = {{"api:1", CIFailure{CIFailureReason::network, "ECONNRESET", kNow}}};
    state.primedKinds = {WatcherKind::delivery};
    store.save(state);

    // The quotes inside the digest force escaping, which the file comparison further down spells
    // out as \".
    store.saveCredentialDigest("3f2a\"digest\"");
    store.setSignedIn(true);
    store.setWidgetChoice(WatcherKind::flowHealth, "slot-1");
    store.snooze("pr:api#1", 3600, kNow);

    const auto readSnapshot = store.snapshot(WatcherKind::whoIsWorking);
    ASSERT_TRUE(readSnapshot);
    // Compared by encoded form, so a field that encode() left out would not be noticed here.
    EXPECT_EQ(readSnapshot->encode(), snapshot.encode());
    EXPECT_EQ(store.access(), access);
    EXPECT_EQ(store.settings(), settings);
    EXPECT_EQ(store.state(), state);
    EXPECT_EQ(store.credentialDigest(), "3f2a\"digest\"");
    EXPECT_TRUE(store.isSignedIn());
    EXPECT_EQ(store.widgetChoices(), (std::map<std::string, WatcherKind>{{"slot-1", WatcherKind::flowHealth}}));
    EXPECT_EQ(store.snoozes(kNow), (std::map<std::string, Date>{{"pr:api#1", addingSeconds(kNow, 3600)}}));

    // Every file is pretty-printed JSON with sorted keys, dates to the second.
    EXPECT_EQ(fileText(dir.path() / "snoozes.json"), "{\n  \"pr:api#1\": \"2024-05-01T13:00:00Z\"\n}");
    // setSignedIn(true) alone produced this file: the demo flag is written as well, as false.
    EXPECT_EQ(fileText(dir.path() / "session.json"), "{\n  \"demo\": false,\n  \"signedIn\": true\n}");
    EXPECT_EQ(fileText(dir.path() / "widget-choices.json"), "{\n  \"slot-1\": \"flowHealth\"\n}");
    EXPECT_EQ(fileText(dir.path() / "credential-digest.json"), "\"3f2a\\\"digest\\\"\"");
    for (const char* name : {"snapshots/whoIsWorking.json", "access.json", "settings.json", "state.json"}) {
        SCOPED_TRACE(name);
        const std::string text = fileText(dir.path() / name);
        // Parsing and writing again must give back the same text, which holds just when the file
        // already has the writer's key order and spacing. The next check proves that the text
        // really is indented.
        EXPECT_EQ(text, JSON::parse(text).serialized(true));
        EXPECT_NE(text.find("\n  \""), std::string::npos);
    }
    const std::string accessText = fileText(dir.path() / "access.json");
    // checkedAt sorts before detail, so its position in the text must be lower. This pins the key
    // order without spelling out the whole file.
    EXPECT_LT(accessText.find("\"checkedAt\""), accessText.find("\"detail\""));
    EXPECT_NE(accessText.find("\"2024-05-01T12:00:00Z\""), std::string::npos);
}

TEST(SharedStore, DatesReadBackAtWholeSeconds) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());
    // The fraction is cut, not rounded: 12:00:00.75 comes back as 12:00:00, where rounding would
    // give 12:00:01. The half second of the snooze below goes the same way.
    store.save(OrgAccess{"acme", OrgAccess::State::ok, std::nullopt, addingSeconds(kNow, 0.75)});
    EXPECT_EQ(store.access()->checkedAt, kNow);
    store.snooze("x", 0.5, kNow);
    EXPECT_EQ(fileText(dir.path() / "snoozes.json"), "{\n  \"x\": \"2024-05-01T12:00:00Z\"\n}");
}

TEST(SharedStore, BadFilesReadAsDefaults) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());
    // The demo fills the ten snapshot files. One is then cut off in the middle of its JSON and
    // drops out of the result, which leaves nine, and reading the others still works.
    store.startDemo(kNow);
    writeText(dir.path() / "snapshots/delivery.json", "{\"kind\": \"delivery\", ");
    // The key of a snapshot is the kind of its file name.
    store.write(snapshotOf(WatcherKind::security, "moved"), SharedStore::snapshotFile(WatcherKind::ciHealth));

    const auto all = store.allSnapshots();
    EXPECT_EQ(all.size(), 9u);
    EXPECT_EQ(all.count(WatcherKind::delivery), 0u);
    EXPECT_EQ(all.at(WatcherKind::ciHealth).headline, "moved");

    // One value of the wrong type discards the whole file, so the settings are the plain defaults
    // and not a mix of both.
    writeText(dir.path() / "settings.json", R"({"maxRepos": "many"})");
    EXPECT_EQ(store.settings(), OvellinSettings());
    writeText(dir.path() / "state.json", R"({"notifiedItemIDs": {}})");
    EXPECT_EQ(store.state(), WatcherState());
    // The state "pending" is no known case, so the record counts as absent although its other
    // fields are well formed.
    writeText(dir.path() / "access.json", R"({"org": "acme", "state": "pending", "checkedAt": "2024-05-01T12:00:00Z"})");
    EXPECT_FALSE(store.access());
    writeText(dir.path() / "credential-digest.json", "42");
    EXPECT_FALSE(store.credentialDigest());
    // The entry "a" is valid and far in the future, yet it is lost together with "b": one
    // unreadable date empties the whole map.
    writeText(dir.path() / "snoozes.json", R"({"a": "2099-01-01T00:00:00Z", "b": "soon"})");
    EXPECT_TRUE(store.snoozes(kNow).empty());
}

TEST(SharedStore, WatchGenerationIsReadExactlyAndWraps) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());
    const fs::path file = dir.path() / "watch-generation.json";
    struct Case {
        const char* stored;
        std::uint64_t read;
        const char* afterBump;
    };
    // Surrounding white space is accepted and gone after the bump. 9007199254740993 is 2^53 + 1,
    // which a double would round to ...992. The largest 64-bit value wraps to 0, while one more
    // than that does not fit and reads as 0, so its bump gives 1. Signs, fractions, exponents,
    // leading zeros, quoted numbers and empty text read as 0 as well.
    const Case cases[] = {
        {"41", 41, "42"},
        {" 7\n", 7, "8"},
        {"9007199254740993", 9007199254740993ull, "9007199254740994"},  // beyond a double's exact range
        {"18446744073709551614", 18446744073709551614ull, "18446744073709551615"},
        {"9223372036854775807", 9223372036854775807ull, "9223372036854775808"},
        {"18446744073709551615", 18446744073709551615ull, "0"},
        {"18446744073709551616", 0, "1"},
        {"not a number", 0, "1"},
        {"-1", 0, "1"},
        {"1.5", 0, "1"},
        {"1e3", 0, "1"},
        {"012", 0, "1"},
        {"\"3\"", 0, "1"},
        {"", 0, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        writeText(file, c.stored);
        EXPECT_EQ(store.watchGeneration(), c.read);
        // The bump must report success even over unreadable text: it starts again from 0 instead
        // of refusing.
        EXPECT_TRUE(store.bumpWatchGeneration());
        EXPECT_EQ(fileText(file), c.afterBump);
    }
}

// Settings with every 64-bit count at an extreme survive the file: the
// store never falls back to the defaults for them.
TEST(SharedStore, SettingsWithExtremeCountsRoundTripThroughTheFile) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());
    for (const std::int64_t extreme : {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
                                       std::int64_t{9007199254740993}}) {
        SCOPED_TRACE(extreme);
        OvellinSettings settings;
        settings.org = "acme";
        settings.knownOrgs = {"acme"};
        // The smallest value becomes 100 for this field, so a negative limit is not part of the
        // test. The rule counts below take the extreme as it is.
        settings.maxRepos = std::max<std::int64_t>(extreme, 100);
        // Pointers to members let one loop set the five counts. A new 64-bit count in Rules has to
        // be added to this list to be covered.
        for (std::int64_t Rules::*field : {&Rules::stalePRDays, &Rules::draftAgingDays, &Rules::abandonedBranchDays,
                                           &Rules::oversizedPRLines, &Rules::redCIThreshold}) {
            settings.rules.*field = extreme;
        }
        store.save(settings);
        EXPECT_EQ(store.settings(), settings);
    }
}

TEST(SharedStore, EngineReadsGenerationWhileHoldingTheLock) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());
    store.bumpWatchGeneration();
    // The Locked variant is for a caller that already holds this lock, as here. The guard is taken
    // after the bump, so the bump runs without it.
    std::lock_guard guard(SharedStore::lock());
    EXPECT_EQ(store.watchGenerationLocked(), 1u);
    // Settings and access are read without the lock.
    EXPECT_EQ(store.settings(), OvellinSettings());
}

TEST(SharedStore, SessionFlags) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());
    struct Case {
        const char* file;
        bool signedIn;
        bool demo;
    };
    // signedIn decides whether the file counts: if it is missing or of the wrong type, demo is
    // ignored too, even when it is true. A missing or null demo simply means false.
    const Case cases[] = {
        {R"({"signedIn": true})", true, false},
        {R"({"signedIn": false, "demo": true})", false, true},
        {R"({"signedIn": true, "demo": null})", true, false},
        {R"({"demo": true})", false, false},
        {R"({"signedIn": "yes", "demo": true})", false, false},
        {"[]", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeText(dir.path() / "session.json", c.file);
        EXPECT_EQ(store.isSignedIn(), c.signedIn);
        EXPECT_EQ(store.isDemo(), c.demo);
    }

    store.startDemo(kNow);
    EXPECT_EQ(fileText(dir.path() / "session.json"), "{\n  \"demo\": true,\n  \"signedIn\": false\n}");
    EXPECT_TRUE(store.isDemo());
    // Setting signedIn to false ends the demo as well, so the two flags are not independent: the
    // last call decides both.
    store.setSignedIn(false);
    EXPECT_FALSE(store.isDemo());
    EXPECT_FALSE(store.isSignedIn());
}

TEST(SharedStore, StartDemoReplacesSnapshotsWithAllTenSamples) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());
    // Data of an earlier real session, of which nothing may survive the start of the demo: the
    // delivery snapshot is overwritten, state and access are deleted.
    store.save(snapshotOf(WatcherKind::delivery, "real"));
    store.save(WatcherState());
    store.save(OrgAccess{"real-org", OrgAccess::State::ok, std::nullopt, kNow});

    store.startDemo(kNow);
    const auto samples = DemoData::snapshots(kNow);
    const auto stored = store.allSnapshots();
    // The size is asserted first, because at() in the loop would throw for a missing kind.
    ASSERT_EQ(stored.size(), 10u);
    for (const auto& [kind, sample] : samples) {
        SCOPED_TRACE(std::string(WatcherKinds::rawValue(kind)));
        EXPECT_EQ(stored.at(kind).encode(), sample.encode());
    }
    EXPECT_FALSE(fs::exists(dir.path() / "state.json"));
    EXPECT_FALSE(store.access());
    EXPECT_TRUE(store.isDemo());
    EXPECT_FALSE(store.isSignedIn());
}

TEST(SharedStore, ClearSnapshotsLeavesTheOtherFilesAlone) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());
    // Runs on a store without snapshots, state or access, so deleting what is not there must not
    // throw.
    store.clearSnapshots();  // nothing to delete: nothing reported

    store.startDemo(kNow);
    store.save(WatcherState());
    store.save(OrgAccess{"acme", OrgAccess::State::ok, std::nullopt, kNow});
    OvellinSettings settings;
    settings.org = "acme";
    store.save(settings);
    store.saveCredentialDigest("d");
    store.setWidgetChoice(WatcherKind::security, "w");
    store.snooze("s", 60, kNow);
    store.bumpWatchGeneration();

    store.clearSnapshots();
    EXPECT_TRUE(store.allSnapshots().empty());
    EXPECT_FALSE(fs::exists(dir.path() / "state.json"));
    EXPECT_FALSE(store.access());
    EXPECT_EQ(store.settings().org, "acme");
    EXPECT_TRUE(store.isDemo());
    EXPECT_EQ(store.credentialDigest(), "d");
    EXPECT_EQ(store.widgetChoices().size(), 1u);
    EXPECT_EQ(store.activeSnoozeIDs(kNow), std::set<std::string>{"s"});
    // One bump was made, so 1 also shows that neither the saves nor clearSnapshots moved the
    // counter.
    EXPECT_EQ(store.watchGeneration(), 1u);

    store.clearCredentialDigest();
    EXPECT_FALSE(store.credentialDigest());
    store.clearCredentialDigest();  // already gone: ignored
}

TEST(SharedStore, ClearSnapshotsRetainingWritesAccessAndAlwaysReleasesTheLock) {
    TemporaryDirectory dir;
    // A subdirectory, so the root can be removed below while the temporary directory itself stays.
    const fs::path root = dir.path() / "store";
    const SharedStore store(root);
    store.startDemo(kNow);
    const OrgAccess blocked{"acme", OrgAccess::State::notMember, std::nullopt, kNow};

    // The deletion comes first and the given access is written afterwards; in the other order the
    // new record would be deleted with the rest.
    store.clearSnapshots(blocked);
    EXPECT_TRUE(store.allSnapshots().empty());
    EXPECT_EQ(store.access(), blocked);
    // A successful try_lock proves that the call gave the lock back, and it must be paired with
    // unlock or later users would block.
    ASSERT_TRUE(SharedStore::lock().try_lock());
    SharedStore::lock().unlock();

    fs::remove_all(root);  // the write must fail now
    // The exception leaves in the middle of the work, and the lock must be free after that path as
    // well.
    EXPECT_THROW(store.clearSnapshots(blocked), std::system_error);
    ASSERT_TRUE(SharedStore::lock().try_lock());
    SharedStore::lock().unlock();
}

TEST(SharedStore, FailedWriteLeavesTheOldFile) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());
    store.save(snapshotOf(WatcherKind::ciHealth, "old"));
    const std::string before = fileText(dir.path() / "snapshots/ciHealth.json");

    WatcherSnapshot unwritable = snapshotOf(WatcherKind::ciHealth, "new");
    // JSON has no form for NaN, so encoding fails before the file is touched, and the old bytes
    // stay as they were.
    unwritable.items[0].sparkline = std::vector<double>{1, std::numeric_limits<double>::quiet_NaN()};
    EXPECT_THROW(store.save(unwritable), EncodingError);
    EXPECT_EQ(fileText(dir.path() / "snapshots/ciHealth.json"), before);

    // The directory is made when the store is constructed. A later save does not bring it back but
    // throws.
    fs::remove_all(dir.path() / "snapshots");
    EXPECT_THROW(store.save(snapshotOf(WatcherKind::ciHealth, "new")), std::system_error);
}

TEST(SharedStore, NextWatcherFollowsTheEnabledOrder) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());
    // ciHealth is last in the default order, so its successor is the first, myActions.
    EXPECT_EQ(store.nextWatcher(WatcherKind::ciHealth), WatcherKind::myActions);  // default order wraps

    OvellinSettings settings;
    settings.watcherOrder = {WatcherKind::myActions, WatcherKind::delivery, WatcherKind::ciHealth};
    for (const WatcherKind kind : WatcherKinds::allCases()) {
        if (kind != WatcherKind::myActions && kind != WatcherKind::delivery && kind != WatcherKind::ciHealth) {
            settings.disabledWatchers.insert(kind);
        }
    }
    store.save(settings);
    EXPECT_EQ(store.nextWatcher(WatcherKind::myActions), WatcherKind::delivery);
    EXPECT_EQ(store.nextWatcher(WatcherKind::ciHealth), WatcherKind::myActions);
    // security is disabled and has no place in the enabled order, so the search starts at the
    // first enabled watcher.
    EXPECT_EQ(store.nextWatcher(WatcherKind::security), WatcherKind::myActions);

    settings.disabledWatchers.insert(WatcherKinds::allCases().begin(), WatcherKinds::allCases().end());
    store.save(settings);
    // With nothing enabled the given watcher comes back unchanged, so the caller still gets a
    // valid kind.
    EXPECT_EQ(store.nextWatcher(WatcherKind::security), WatcherKind::security);
}

TEST(SharedStore, SnoozesExpireAndReplace) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());
    // Ends at kNow - 60 + 60, exactly kNow, and counts as expired: a snooze is active only while
    // its end lies after the given time. The next one ends at kNow + 30.
    store.snooze("ends-now", 60, addingSeconds(kNow, -60));
    store.snooze("later", 60, addingSeconds(kNow, -30));
    EXPECT_EQ(store.activeSnoozeIDs(kNow), std::set<std::string>{"later"});
    // Still in the file, because entries are dropped when a snooze is written, judged by the time
    // passed to that call. At kNow - 30 this one had 30 seconds left.
    EXPECT_EQ(fileText(dir.path() / "snoozes.json").find("ends-now") != std::string::npos, true);

    store.snooze("later", 86400, kNow);  // replaces; drops the expired entry
    EXPECT_EQ(store.snoozes(kNow), (std::map<std::string, Date>{{"later", addingSeconds(kNow, 86400)}}));
    EXPECT_EQ(fileText(dir.path() / "snoozes.json").find("ends-now"), std::string::npos);

    store.clearSnoozes();
    // Clearing leaves an empty object in the file instead of deleting it.
    EXPECT_EQ(fileText(dir.path() / "snoozes.json"), "{}");
    EXPECT_TRUE(store.snoozes(kNow).empty());
}

TEST(SharedStore, WidgetChoicesFailAsAWhole) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());
    // The kind is matched with its letter case, so "Delivery" is unknown and takes the valid entry
    // "a" down with it.
    writeText(dir.path() / "widget-choices.json", R"({"a": "delivery", "b": "Delivery"})");
    EXPECT_TRUE(store.widgetChoices().empty());
    // Writing over the unreadable map starts from an empty one, so "a" does not return. The second
    // choice for "c" replaces the first.
    store.setWidgetChoice(WatcherKind::security, "c");
    store.setWidgetChoice(WatcherKind::ciHealth, "c");
    store.setWidgetChoice(WatcherKind::myActions, "d");
    EXPECT_EQ(store.widgetChoices(),
              (std::map<std::string, WatcherKind>{{"c", WatcherKind::ciHealth}, {"d", WatcherKind::myActions}}));
}

TEST(SharedStore, ReaderInAnotherProcessNeverSeesATornFile) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());
    // Large enough that a write takes many blocks.
    const WatcherSnapshot first = snapshotOf(WatcherKind::delivery, "first", 400);
    // Headline and item count differ together, so a mix of the two versions would show as a pair
    // that was never saved.
    const WatcherSnapshot second = snapshotOf(WatcherKind::delivery, "second", 700);
    store.save(first);
    const fs::path stop = dir.path() / "stop";

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // The child reads in a loop until the stop file appears. Its exit code tells the failures
    // apart: 10 is no snapshot, 11 a mixed one, 12 no completed read.
    const pid_t child = forkChild([&] {
        ::close(ready[0]);
        bool signalled = false;
        long reads = 0;
        while (!fs::exists(stop)) {
            const auto read = store.snapshot(WatcherKind::delivery);
            if (!read) return 10;
            if (!(read->headline == "first" && read->items.size() == 400) &&
                !(read->headline == "second" && read->items.size() == 700)) {
                return 11;
            }
            ++reads;
            // Sent after the first good read, so that the parent starts writing when the reader is
            // known to be running.
            if (!signalled) {
                signalled = ::write(ready[1], "r", 1) == 1;
                ::close(ready[1]);
            }
        }
        return reads > 0 ? 0 : 12;
    });
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    char byte = 0;
    // Waits for the child's byte. The parent has closed its own write end, so if the child dies
    // early this returns 0 instead of blocking for good.
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    // Even rounds save the second version and odd ones the first, so each save changes the content
    // under the reader.
    for (int i = 0; i < 300; ++i) store.save(i % 2 == 0 ? second : first);
    writeText(stop, "");
    EXPECT_EQ(waitForExit(child), 0);
}

TEST(SharedStore, ConcurrentSnoozesAndChoicesLoseNothing) {
    TemporaryDirectory dir;
    const SharedStore store(dir.path());
    constexpr int perWriter = 150;
    // Each call reads the shared file, adds an entry and writes it back. Two writers that overlap
    // without exclusion would drop each other's entries, and the counts below would come out
    // short.
    const auto work = [&](const std::string& prefix) {
        for (int i = 0; i < perWriter; ++i) {
            store.snooze(prefix + std::to_string(i), 3600, kNow);
            if (i % 5 == 0) store.setWidgetChoice(WatcherKind::delivery, prefix + std::to_string(i));
        }
    };

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    // The fork comes before the thread is started: a child of a process with several threads gets
    // a copy of the calling thread alone, while locks held by the others would stay locked in it.
    // The child then waits on the pipe.
    const pid_t child = forkChild([&] {
        ::close(go[1]);
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1) return 20;
        work("child-");
        return 0;
    });
    ASSERT_GT(child, 0);
    ::close(go[0]);
    std::thread other([&] { work("thread-"); });
    ASSERT_EQ(::write(go[1], "g", 1), 1);
    ::close(go[1]);
    work("parent-");
    other.join();
    ASSERT_EQ(waitForExit(child), 0);

    const auto ids = store.activeSnoozeIDs(kNow);
    // 3 x 150 = 450 snoozes, none of them expired at kNow. Choices are made in every fifth round,
    // 30 per writer, so 90 in total.
    EXPECT_EQ(ids.size(), 3u * perWriter);
    for (const char* prefix : {"child-", "thread-", "parent-"}) {
        for (int i = 0; i < perWriter; ++i) EXPECT_EQ(ids.count(prefix + std::to_string(i)), 1u) << prefix << i;
    }
    EXPECT_EQ(store.widgetChoices().size(), 3u * perWriter / 5);
}

TEST(SharedStore, SharedStoreLivesInTheDataHome) {
    TemporaryDirectory dir;
    {
        // The temporary string may go away after this line, because setenv copies the value.
        const ScopedEnv dataHome("XDG_DATA_HOME", (dir.path() / "data").c_str());
        const SharedStore store = SharedStore::shared();
        EXPECT_EQ(store.root(), dir.path() / "data" / "Z3T9Q7W1KD.app.ovellin");
        struct stat info {};
        ASSERT_EQ(::stat(store.root().c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
    {
        // A relative data home is ignored, and the path is built from HOME instead.
        const ScopedEnv dataHome("XDG_DATA_HOME", "relative/ignored");
        const ScopedEnv home("HOME", dir.path().c_str());
        EXPECT_EQ(SharedStore::shared().root(), dir.path() / ".local/share/Z3T9Q7W1KD.app.ovellin");
    }
    {
        // A container that cannot be created falls back to the group
        // containers folder of the home directory.
        writeText(dir.path() / "file", "");
        // A regular file stands where the directory should be, so creating the container below it
        // fails.
        const ScopedEnv dataHome("XDG_DATA_HOME", (dir.path() / "file").c_str());
        const ScopedEnv home("HOME", dir.path().c_str());
        const SharedStore store = SharedStore::shared();
        EXPECT_EQ(store.root(), dir.path() / "Library/Group Containers/Z3T9Q7W1KD.app.ovellin");
        EXPECT_TRUE(fs::is_directory(store.root() / "snapshots"));
    }
}

TEST(SettingsComparison, WatchScopeAndAlertConfig) {
    OvellinSettings base;
    base.org = "acme";
    struct Case {
        const char* name;
        void (*change)(OvellinSettings&);
        bool sameScope;
        bool sameAlerts;
    };
    // The two flags are the expected results of sameWatchScope and sameAlertConfig. In this table
    // a change of scope also changes the alerts, while the notification rows change the alerts
    // alone. Watcher order and looks change neither, so they need no new scan or alert setup.
    const Case cases[] = {
        {"org letter case", [](OvellinSettings& s) { s.org = "Acme"; }, false, false},
        {"selection mode", [](OvellinSettings& s) { s.repoSelectionMode = RepoSelectionMode::picked; }, false, false},
        {"allow list order", [](OvellinSettings& s) { s.repoAllowList = {"b", "a"}; }, false, false},
        {"deny list", [](OvellinSettings& s) { s.repoDenyList = {"x"}; }, false, false},
        {"max repos", [](OvellinSettings& s) { s.maxRepos = 101; }, false, false},
        {"a rule", [](OvellinSettings& s) { s.rules.durationRegressionRatio = 1.5; }, false, false},
        {"a disabled watcher", [](OvellinSettings& s) { s.disabledWatchers = {WatcherKind::delivery}; }, false, false},
        {"watcher order only",
         [](OvellinSettings& s) { s.watcherOrder = {WatcherKind::ciHealth, WatcherKind::myActions}; }, true, true},
        {"desktop and looks",
         [](OvellinSettings& s) {
             s.desktop.enabled = true;
             s.showInDock = false;
             s.appearance = Appearance::dark;
             s.knownOrgs = {"other"};
         },
         true, true},
        {"notifications off", [](OvellinSettings& s) { s.notifications.enabled = false; }, true, false},
        {"minimum severity", [](OvellinSettings& s) { s.notifications.minimumSeverity = Severity::info; }, true,
         false},
        {"notified watchers", [](OvellinSettings& s) { s.notifications.watchers = {WatcherKind::security}; }, true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OvellinSettings changed = base;
        c.change(changed);
        EXPECT_EQ(sameWatchScope(base, changed), c.sameScope);
        EXPECT_EQ(sameAlertConfig(base, changed), c.sameAlerts);
        // The comparison must not depend on which side is the older one.
        EXPECT_EQ(sameWatchScope(changed, base), c.sameScope);
    }
}
