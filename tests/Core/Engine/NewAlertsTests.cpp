// New alerts: the first snapshot of a kind primes it, later new items alert
// when notifications want them; what is recorded is kept only when it can
// be written, so no alert is lost.
#include <gtest/gtest.h>

#include <functional>

#include "OvellinCore/Engine/NewAlerts.h"
#include "tests/Core/Engine/EngineTestSupport.h"

namespace ovellin {
namespace new_alerts_tests {

using testing::item;
using testing::snapshot;
using K = WatcherKind;

// Turns alerts into "kind/id" strings in their given order, for example "myActions/b", so one
// comparison covers kind, id and order.
std::vector<std::string> ids(const std::vector<std::pair<WatcherKind, WatchItem>>& alerts) {
    std::vector<std::string> out;
    for (const auto& [kind, alertItem] : alerts) out.push_back(std::string(WatcherKinds::rawValue(kind)) + "/" + alertItem.id);
    return out;
}

// Runs two collections over one state per row. The first sets up what is known, and the second
// shows which items count as new under the settings and snoozes of that moment.
TEST(NewAlerts, ChoosesNewItemsOfPrimedKinds) {
    const Date now = testing::date("2025-03-15T01:00:00Z");
    OvellinSettings base = testing::settingsFor("acme");
    // With these settings only two kinds notify, from warning upwards. `item` makes critical items
    // by default, so a row stays silent for the reason in its name and not because of severity.
    base.notifications.enabled = true;
    base.notifications.minimumSeverity = Severity::warning;
    base.notifications.watchers = {K::myActions, K::globalAttention};

    // Has an item and an error: the item must be neither recorded nor taken as the start of the
    // kind. The snapshot after it is then the first good one, so it primes and "b" stays silent.
    WatcherSnapshot failed = snapshot(K::myActions, {item("a")});
    failed.error = "boom";
    // In the first row "a" is recorded by the priming call, so {"a", "b"} later gives only "b".
    // Recorded ids are not kept apart by kind: "x" seen under myActions is silent under
    // globalAttention as well.
    const struct {
        const char* name;
        std::vector<WatcherSnapshot> first;
        std::vector<WatcherSnapshot> second;
        std::function<void(OvellinSettings&)> change;  // before the second call
        std::set<std::string> snoozed;                 // during the second call
        std::vector<std::string> alerts;               // of the second call
    } cases[] = {
        {"first snapshot primes, second alerts the new item", {snapshot(K::myActions, {item("a")})},
         {snapshot(K::myActions, {item("a"), item("b")})}, {}, {}, {"myActions/b"}},
        {"an empty snapshot primes too", {snapshot(K::myActions)}, {snapshot(K::myActions, {item("b")})}, {}, {},
         {"myActions/b"}},
        {"a failed snapshot is ignored and leaves the kind unprimed", {failed},
         {snapshot(K::myActions, {item("b")})}, {}, {}, {}},
        {"another organization in letter case is ignored", {snapshot(K::myActions, {}, "ACME")},
         {snapshot(K::myActions, {item("b")})}, {}, {}, {}},
        {"below the minimum severity", {snapshot(K::myActions)},
         {snapshot(K::myActions, {item("b", Severity::notice)})}, {}, {}, {}},
        {"a kind not notified", {snapshot(K::delivery)}, {snapshot(K::delivery, {item("b")})}, {}, {}, {}},
        {"notifications off", {snapshot(K::myActions)}, {snapshot(K::myActions, {item("b")})},
         [](OvellinSettings& s) { s.notifications.enabled = false; }, {}, {}},
        {"snoozed", {snapshot(K::myActions)}, {snapshot(K::myActions, {item("b")})}, {}, {"b"}, {}},
        {"an id seen under another kind", {snapshot(K::myActions, {item("x")}), snapshot(K::globalAttention)},
         {snapshot(K::globalAttention, {item("x")})}, {}, {}, {}},
        {"the same id twice in one call alerts once", {snapshot(K::myActions)},
         {snapshot(K::myActions, {item("b"), item("b")})}, {}, {}, {"myActions/b"}},
        {"order of snapshots and items", {snapshot(K::myActions), snapshot(K::globalAttention)},
         {snapshot(K::globalAttention, {item("g1"), item("g2")}), snapshot(K::myActions, {item("m1")})}, {}, {},
         {"globalAttention/g1", "globalAttention/g2", "myActions/m1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy for each row, so that `change` does not leak into the next one.
        OvellinSettings settings = base;
        WatcherState state;
        // Silent in all rows, because a first snapshot either primes its kind or is ignored.
        EXPECT_TRUE(NewAlerts::collect(state, c.first, settings, {}, now).empty());
        // Most rows leave `change` empty, and calling an empty std::function throws. It runs after
        // priming, so it affects the second call alone.
        if (c.change) c.change(settings);
        EXPECT_EQ(ids(NewAlerts::collect(state, c.second, settings, c.snoozed, now)), c.alerts);
    }
}

TEST(NewAlerts, AnItemRecordedOnceNeverAlertsLater) {
    const Date now = testing::date("2025-03-15T01:00:00Z");
    OvellinSettings settings = testing::settingsFor("acme");
    WatcherState state;
    NewAlerts::collect(state, {snapshot(K::myActions)}, settings, {}, now);
    // The result is not looked at; what matters is that "b" gets its date in the record at this
    // low severity.
    NewAlerts::collect(state, {snapshot(K::myActions, {item("b", Severity::info)})}, settings, {}, now);
    EXPECT_EQ(state.notifiedItemIDs.at("b"), now);
    // The id decides, not the content: "b" is already recorded, so its rise to critical brings no
    // alert.
    EXPECT_TRUE(NewAlerts::collect(state, {snapshot(K::myActions, {item("b", Severity::critical)})}, settings, {}, now)
                    .empty());
}

// Goes through the engine, where a record has to reach "state.json" as well. The tests read the
// store for what was written and the engine's probe for what it holds in memory.
class TakeNewAlertsTest : public testing::EngineTest {};

TEST_F(TakeNewAlertsTest, FirstRefreshPrimesSecondReportsAndTheRecordIsWritten) {
    const auto engine = makeEngine();
    EXPECT_TRUE(engine->takeNewAlerts({snapshot(K::myActions, {item("a")})}, now).empty());
    // Read from the store and not from the engine, which shows that priming was written to disk.
    EXPECT_TRUE(store.state().primedKinds.contains(K::myActions));

    // A snooze that ends exactly now no longer counts.
    store.snooze("c", 0, now);
    // "a" is known from the priming call, so only "b" and "c" are left as new.
    const auto alerts = engine->takeNewAlerts({snapshot(K::myActions, {item("a"), item("b"), item("c")})}, now);
    EXPECT_EQ(ids(alerts), (std::vector<std::string>{"myActions/b", "myActions/c"}));
    EXPECT_TRUE(store.state().notifiedItemIDs.contains("c"));
}

// The record of a call whose write is refused is taken back, so the items
// alert on the next call that can write instead of being lost.
TEST_F(TakeNewAlertsTest, ItemsOfARefusedRecordAlertLater) {
    const auto engine = makeEngine();
    // Primes the kind first; otherwise "b" would be silent below because of priming, and the test
    // would show nothing about the refused record.
    ASSERT_TRUE(engine->takeNewAlerts({snapshot(K::myActions)}, now).empty());

    // The state file cannot be replaced for a moment.
    const auto stateFile = directory.path() / "state.json";
    std::filesystem::remove(stateFile);
    // A file cannot take the place of a directory that has content, so the engine's write of its
    // record fails.
    std::filesystem::create_directories(stateFile / "x");
    EXPECT_TRUE(engine->takeNewAlerts({snapshot(K::myActions, {item("b")})}, now).empty());
    // The engine's memory has to go back as well. If "b" stayed there, it would count as known and
    // never be reported.
    EXPECT_FALSE(engine->probe().state.notifiedItemIDs.contains("b"));

    std::filesystem::remove_all(stateFile);
    // The file is gone, so that the kind is primed is known only from the engine's memory. "b"
    // alerts, which shows that the failed call took back its own additions and nothing older.
    EXPECT_EQ(ids(engine->takeNewAlerts({snapshot(K::myActions, {item("b")})}, now)),
              std::vector<std::string>{"myActions/b"});
}

TEST_F(TakeNewAlertsTest, AnUnprimedKindStaysUnprimedWhenItsRecordIsRefused) {
    const auto engine = makeEngine();
    auto stored = settings;
    stored.notifications.minimumSeverity = Severity::critical;  // behind the engine's back
    store.save(stored);
    // The alert record is compared with the stored notification settings too, so the changed
    // minimum severity refuses it.
    EXPECT_TRUE(engine->takeNewAlerts({snapshot(K::myActions, {item("a")})}, now).empty());
    const auto probe = engine->probe();
    // If the kind stayed primed without "a" in the record, the next call would report "a" as new,
    // although it was there from the start.
    EXPECT_FALSE(probe.state.primedKinds.contains(K::myActions));
    EXPECT_FALSE(probe.state.notifiedItemIDs.contains("a"));
}

TEST_F(TakeNewAlertsTest, AnInvalidatedEngineRecordsNothing) {
    const auto engine = makeEngine();
    engine->invalidate();
    EXPECT_TRUE(engine->takeNewAlerts({snapshot(K::myActions, {item("a")})}, now).empty());
    // Neither the memory nor the disk may change once the engine is invalidated.
    EXPECT_TRUE(engine->probe().state.notifiedItemIDs.empty());
    EXPECT_FALSE(hasStateFile());
}

// Alerts taken but never posted come back on the next call, also after a
// new engine read the record; an invalidated engine changes nothing.
TEST_F(TakeNewAlertsTest, ReturnedAlertsAreOfferedAgain) {
    const auto engine = makeEngine();
    ASSERT_TRUE(engine->takeNewAlerts({snapshot(K::myActions)}, now).empty());
    const auto taken = engine->takeNewAlerts({snapshot(K::myActions, {item("a"), item("b")})}, now);
    ASSERT_EQ(ids(taken), (std::vector<std::string>{"myActions/a", "myActions/b"}));

    // Gives back one of the two alerts, as if only "b" had failed to post. "a" has to stay
    // recorded, or it would be reported twice.
    engine->returnAlerts({taken[1]});
    EXPECT_FALSE(store.state().notifiedItemIDs.contains("b"));
    EXPECT_TRUE(store.state().notifiedItemIDs.contains("a"));
    EXPECT_EQ(ids(engine->takeNewAlerts({snapshot(K::myActions, {item("a"), item("b")})}, now)),
              std::vector<std::string>{"myActions/b"});

    // The call above recorded "b" again, so it has to be returned once more before a new engine
    // can offer it.
    engine->returnAlerts({taken[1]});
    // This engine knows only what the store holds: the kind is primed and "b" is missing from the
    // record, so "b" alerts at once.
    EXPECT_EQ(ids(makeEngine()->takeNewAlerts({snapshot(K::myActions, {item("b")})}, now)),
              std::vector<std::string>{"myActions/b"});

    const auto stale = makeEngine();
    stale->invalidate();
    // "a" is recorded on disk, and the last check finds it still there: an invalidated engine must
    // not undo what a current one wrote.
    stale->returnAlerts({taken[0]});
    EXPECT_TRUE(store.state().notifiedItemIDs.contains("a"));
}

}  // namespace new_alerts_tests
}  // namespace ovellin
