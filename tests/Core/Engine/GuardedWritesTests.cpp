// Guarded writes and the currency tests around them: a write lands only
// while the store holds the expected generation, is not in sample-data mode
// and (when settings are given) still has the same scope and no access block.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "OvellinCore/Engine/GuardedWrites.h"
#include "tests/Core/Engine/EngineTestSupport.h"

namespace ovellin {
namespace guarded_writes_tests {

using testing::EngineTest;
using K = WatcherKind;

// Adds helpers that write session and access records straight to the store, past the engine, the
// way a change from elsewhere would arrive. Guards read these records when they run, so a test may
// call the helpers after it has made its engine.
class GuardedWritesTest : public EngineTest {
protected:
    // The session is signed in either way, so the sample-data flag is the only difference between
    // the two cases.
    void setDemo(bool demo) const {
        SharedStore::Session session;
        session.signedIn = true;
        session.demo = demo;
        store.write(session, SharedStore::sessionFile);
    }
    void setAccess(const std::string& org, OrgAccess::State state) const {
        OrgAccess access;
        access.org = org;
        access.state = state;
        access.checkedAt = now;
        store.save(access);
    }
};

// Each row arranges the store, then tries one write with the expected generation and, if
// `withSettings` is set, the fixture's settings. With generation 2 on disk and 1 expected, the
// write is refused even though no settings are compared.
TEST_F(GuardedWritesTest, PersistIfCurrentWritesOnlyForTheSameSituation) {
    const auto minimumSeverity = [](Severity severity) {
        return [severity](OvellinSettings& s) { s.notifications.minimumSeverity = severity; };
    };
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::uint64_t expected;
        bool withSettings;
        bool strict;
        bool writes;
    } cases[] = {
        {"missing generation file counts as 0", [] {}, 0, true, false, true},
        {"missing generation file refuses any other", [] {}, 1, true, false, false},
        {"generation moved on", [this] { setGeneration(2); }, 1, false, false, false},
        {"sample-data mode", [this] { setDemo(true); }, 0, false, false, false},
        {"sample-data mode off", [this] { setDemo(false); }, 0, false, false, true},
        {"unreadable session", [this] { store.write(JSON("?"), SharedStore::sessionFile); }, 0, false, false,
         true},
        {"a rule changed in the stored settings",
         [this] {
             // Changes a copy: the fixture's `settings` are what the write is given below, and
             // they have to differ from the stored ones.
             auto s = settings;
             s.rules.stalePRDays = 12;
             store.save(s);
         },
         0, true, false, false},
        {"a rule changed, no settings compared",
         [this] {
             auto s = settings;
             s.rules.stalePRDays = 12;
             store.save(s);
         },
         0, false, false, true},
        {"only the minimum severity changed, not strict",
         [this, minimumSeverity] {
             auto s = settings;
             minimumSeverity(Severity::critical)(s);
             store.save(s);
         },
         0, true, false, true},
        {"only the minimum severity changed, strict",
         [this, minimumSeverity] {
             // The same change as in the row before. Only `strict` makes a notification setting
             // count as a different situation.
             auto s = settings;
             minimumSeverity(Severity::critical)(s);
             store.save(s);
         },
         0, true, true, false},
        {"access blocked for the organization in another letter case",
         [this] { setAccess("ACME", OrgAccess::State::ssoRequired); }, 0, true, false, false},
        {"access blocked, no settings compared", [this] { setAccess("acme", OrgAccess::State::ssoRequired); },
         0, false, false, true},
        {"access blocked for another organization", [this] { setAccess("other", OrgAccess::State::ssoRequired); },
         0, true, false, true},
        {"access state unknown", [this] { setAccess("acme", OrgAccess::State::unknown); }, 0, true, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from an empty directory, or the generation, session or access file of an earlier
        // row would decide this one. The "snapshots" folder has to be made again because the store
        // object is older than the removal.
        std::filesystem::remove_all(directory.path());
        std::filesystem::create_directories(directory.path() / "snapshots");
        // Comes before `arrange`, which may replace these settings with changed ones.
        store.save(settings);
        c.arrange();
        const auto value = testing::snapshot(K::delivery);
        // No settings means no comparison of the scope and no look at the access state; generation
        // and sample-data mode are still checked.
        const std::optional<OvellinSettings> given = c.withSettings ? std::optional(settings) : std::nullopt;
        EXPECT_EQ(persistIfCurrent(store, value, SharedStore::snapshotFile(K::delivery), c.expected, given, c.strict),
                  c.writes);
        // The return value and the disk have to agree: a refused write leaves no snapshot behind.
        EXPECT_EQ(store.snapshot(K::delivery).has_value(), c.writes);
    }
}

TEST_F(GuardedWritesTest, AFailedWriteThrowsAndLeavesTheFile) {
    store.save(testing::snapshot(K::delivery));
    std::filesystem::remove_all(directory.path() / "snapshots");
    // Generation 0 without settings passes the guard, so the exception comes from the write into
    // the removed folder. A failed write throws, whereas a refused one returns false.
    EXPECT_THROW(persistIfCurrent(store, testing::snapshot(K::delivery), "snapshots/delivery.json", 0, std::nullopt,
                                  false),
                 std::exception);
}

// The refresh's tests and writes compare the watch scope, the alert
// record's the alert configuration.
TEST_F(GuardedWritesTest, StoredSettingsChangesReachRefreshesAndAlertsDifferently) {
    // Made before the stored settings change, so the engine goes on with the old ones while the
    // file moves ahead.
    const auto engine = makeEngine();
    auto stored = settings;
    stored.notifications.minimumSeverity = Severity::critical;
    store.save(stored);
    const auto snapshots = engine->refresh(Tier::me, now);
    EXPECT_EQ(snapshots.size(), 2u) << "a notification change does not stop a refresh";
    // The empty list proves little by itself, since a first snapshot only primes its kind. The
    // check of primedKinds in the store shows that the record was refused.
    EXPECT_TRUE(engine->takeNewAlerts(snapshots, now).empty());
    EXPECT_FALSE(store.state().primedKinds.contains(K::myActions)) << "the alert record is not written";

    // A rule belongs to the watch scope, so this change stops the refresh too, which returns no
    // cards at all.
    stored.rules.stalePRDays = 30;
    store.save(stored);
    EXPECT_TRUE(engine->refresh(Tier::me, now).empty());
}

TEST_F(GuardedWritesTest, SampleDataModeStopsRefreshesAndAlerts) {
    const auto engine = makeEngine();
    // Turned on after the engine exists, so the mode has to be looked up at the time of the call.
    setDemo(true);
    EXPECT_TRUE(engine->refresh(Tier::me, now).empty());
    EXPECT_TRUE(snapshotFiles().empty());
    EXPECT_TRUE(engine->takeNewAlerts({testing::snapshot(K::myActions)}, now).empty());
    EXPECT_FALSE(hasStateFile());
}

TEST_F(GuardedWritesTest, AnEngineNotMatchingTheStoredSettingsIgnoresThem) {
    settings.rules.stalePRDays = 5;  // differs from "settings.json"
    const auto engine = makeEngine();
    // A precondition of the test: the engine was made with 5 stale days, the file holds other
    // rules, and so the engine does not check itself against the file.
    ASSERT_FALSE(engine->probe().validatesPersistedSettings);
    // For an engine that follows the stored settings this block would refuse the writes; here both
    // cards still land.
    setAccess("acme", OrgAccess::State::ssoRequired);
    EXPECT_EQ(engine->refresh(Tier::me, now).size(), 2u);
    EXPECT_EQ(snapshotFiles(), (std::set<std::string>{"myActions", "myWaiting"}));
}

}  // namespace guarded_writes_tests
}  // namespace ovellin
