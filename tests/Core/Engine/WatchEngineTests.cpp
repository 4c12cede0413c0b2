// The engine itself: what it reads at creation, how a settings update
// decides between keeping, dropping and forgetting, and invalidation.
#include <gtest/gtest.h>

#include <functional>

#include "tests/Core/Engine/EngineTestSupport.h"

namespace ovellin {
namespace {

using testing::EngineTest;

// Adds nothing to EngineTest; the subclass only gives these tests their own suite name. The store,
// settings, clock value and fake GitHub they use come from the base fixture.
class WatchEngineTest : public EngineTest {};

TEST_F(WatchEngineTest, CreationReadsStateSettingsAndGeneration) {
    // State and generation must be in the store before makeEngine runs, since the probe below is
    // expected to show what the engine picked up at creation.
    WatcherState stored;
    stored.notifiedItemIDs["pr:web#1"] = now;
    store.save(stored);
    setGeneration(7);

    const auto engine = makeEngine("octo");
    const auto probe = engine->probe();
    EXPECT_EQ(probe.state, stored);
    EXPECT_EQ(probe.watchGeneration, 7u);
    EXPECT_TRUE(probe.validatesPersistedSettings);
    EXPECT_EQ(probe.settingsRevision, 0u);
    EXPECT_EQ(engine->viewAs(), "octo");
    EXPECT_EQ(engine->viewer(), std::nullopt);

    // Settings that differ from "settings.json" are never compared with it.
    settings.rules.stalePRDays = 9;
    // The fixture's settings now hold 9 stale days while the stored file was not rewritten, so a
    // second engine built from them must find a mismatch.
    EXPECT_FALSE(makeEngine()->probe().validatesPersistedSettings);
}

TEST_F(WatchEngineTest, CreationWithUnreadableFilesStartsFresh) {
    // Each file gets a bare JSON string, a value of the wrong shape. Creation has to survive this
    // and fall back to an empty state and generation 0.
    store.write(JSON("not a state"), SharedStore::stateFile);
    store.write(JSON("not a generation"), SharedStore::watchGenerationFile);
    store.write(JSON("not settings"), SharedStore::settingsFile);
    const auto probe = makeEngine()->probe();
    EXPECT_EQ(probe.state, WatcherState());
    EXPECT_EQ(probe.watchGeneration, 0u);
    EXPECT_FALSE(probe.validatesPersistedSettings) << "unreadable settings read as the defaults";
}

// The six outcomes of a settings update, for an engine that has a viewer, a
// cached organization activity and a state with something in it.
TEST_F(WatchEngineTest, UpdateBumpsResetsAndClearsByCase) {
    // For each case, bumped means the settings revision goes from 0 to 1, reset means the cached
    // organization activity and the in-memory state are dropped, and orgChanged means the viewer
    // is forgotten too. A moved generation bumps even with identical settings.
    const struct {
        const char* name;
        bool moveGeneration;
        std::function<void(OvellinSettings&)> change;
        bool bumped;
        bool reset;
        bool orgChanged;
    } cases[] = {
        {"organization changed, letter case only", false, [](OvellinSettings& s) { s.org = "Acme"; }, true, true, true},
        {"repository limit changed", false, [](OvellinSettings& s) { s.maxRepos = 20; }, true, true, false},
        {"deny list changed", false, [](OvellinSettings& s) { s.repoDenyList = {"web"}; }, true, true, false},
        {"generation moved, identical settings", true, [](OvellinSettings&) {}, true, true, false},
        {"generation moved, other settings differ", true,
         [](OvellinSettings& s) { s.notifications.minimumSeverity = Severity::critical; }, true, false, false},
        {"same generation, a rule changed", false, [](OvellinSettings& s) { s.rules.stalePRDays = 9; }, true, false,
         false},
        {"same generation, a watcher disabled", false,
         [](OvellinSettings& s) { s.disabledWatchers.insert(WatcherKind::delivery); }, true, false, false},
        {"same generation, only notifications, appearance and order", false,
         [](OvellinSettings& s) {
             s.notifications.enabled = false;
             s.appearance = Appearance::dark;
             std::swap(s.watcherOrder[0], s.watcherOrder[1]);
         },
         false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back to 3 on each pass, because a case that moves the generation leaves 4 in the
        // store shared by all cases.
        setGeneration(3);
        const auto engine = makeEngine();
        // The two refreshes fill the viewer, the organization activity and the known members. The
        // assertions after them make sure there is something to lose; otherwise a reset check
        // could pass on an engine that was empty all along.
        ASSERT_EQ(engine->refresh(Tier::me, now).size(), 2u);
        ASSERT_EQ(engine->refresh(Tier::slow, now).size(), 3u);
        const auto before = engine->probe();
        ASSERT_TRUE(before.orgActivity);
        ASSERT_TRUE(before.state.knownMembers);
        ASSERT_EQ(engine->viewer(), "octo");

        OvellinSettings changed = settings;
        c.change(changed);
        // The stored generation moves before the update, so that the number passed in agrees with
        // the store. An update that names another generation is ignored.
        if (c.moveGeneration) setGeneration(4);
        engine->update(changed, c.moveGeneration ? 4 : 3);

        const auto after = engine->probe();
        EXPECT_EQ(after.settingsRevision, c.bumped ? 1u : 0u);
        EXPECT_EQ(after.orgActivity.has_value(), !c.reset);
        // Comparing two booleans checks both directions: a case without a reset fails if the state
        // was emptied.
        EXPECT_EQ(after.state == WatcherState(), c.reset);
        EXPECT_EQ(engine->viewer().has_value(), !c.orgChanged);
        EXPECT_EQ(engine->settings(), changed) << "the new settings are adopted in every case";
        EXPECT_EQ(after.watchGeneration, c.moveGeneration ? 4u : 3u);
        // Only the engine's memory is reset; the stored state stays until the next write.
        EXPECT_NE(store.state(), WatcherState());
    }
}

TEST_F(WatchEngineTest, UpdateIsIgnoredForAnotherGenerationOrAnInvalidatedEngine) {
    setGeneration(3);
    const auto engine = makeEngine();
    OvellinSettings changed = settings;
    changed.org = "other";

    // The store holds 3 and the caller expects 2, so even an organization change leaves settings
    // and revision untouched.
    engine->update(changed, 2);
    EXPECT_EQ(engine->settings(), settings);
    EXPECT_EQ(engine->probe().settingsRevision, 0u);

    setGeneration(5);
    engine->update(changed, std::nullopt);  // no expectation: always applies
    EXPECT_EQ(engine->settings(), changed);
    // The call named no generation, so the 5 can only have come from the store.
    EXPECT_EQ(engine->probe().watchGeneration, 5u);

    engine->invalidate();
    // Read after invalidate, so the comparison below covers the ignored update alone.
    const auto revision = engine->probe().settingsRevision;
    // The original settings differ from the adopted ones in the organization, so an update that
    // got through would show up in the next check.
    engine->update(settings, std::nullopt);
    EXPECT_EQ(engine->settings(), changed);
    EXPECT_EQ(engine->probe().settingsRevision, revision);
    EXPECT_TRUE(engine->probe().invalidated);
}

TEST_F(WatchEngineTest, AnAccessErrorIsReportedOnceAndClearedByAnOrganizationChange) {
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // as returning void. The generic parameter pack accepts whatever arguments the loader is
    // called with.
    loaders.myWork = [](auto&&...) -> MyWork { throw GitHubError::orgAccess("SAML enforcement"); };
    const auto engine = makeEngine();
    EXPECT_TRUE(engine->refresh(Tier::me, now).empty());
    EXPECT_TRUE(engine->takeAccessBlocked());
    // Taking the flag also clears it, so the second call answers false without a refresh in
    // between.
    EXPECT_FALSE(engine->takeAccessBlocked());

    // This failing refresh is not followed by a take, so a report still pending has to be dropped
    // by the organization change itself.
    EXPECT_TRUE(engine->refresh(Tier::me, now).empty());
    OvellinSettings other = settings;
    other.org = "other";
    engine->update(other, std::nullopt);
    EXPECT_FALSE(engine->takeAccessBlocked());
}

TEST_F(WatchEngineTest, ARejectedTokenIsReportedOnce) {
    github.graphQLAnswer("MyWork", fakes::FakeResponse::message(401, "Bad credentials"));
    const auto engine = makeEngine();
    const auto snapshots = engine->refresh(Tier::me, now);
    // Unlike the access error above, a rejected token still yields snapshots, and the first one
    // carries the error.
    ASSERT_FALSE(snapshots.empty());
    EXPECT_TRUE(snapshots.front().error.has_value());
    EXPECT_FALSE(engine->takeAccessBlocked());
    EXPECT_TRUE(engine->takeTokenRejected());
    EXPECT_FALSE(engine->takeTokenRejected());

    // Another failure is not a rejected token.
    github.graphQLAnswer("MyWork", fakes::FakeResponse::message(500, "boom"));
    // The flag was already taken, so a true answer after this refresh could only come from the
    // 500.
    engine->refresh(Tier::me, now);
    EXPECT_FALSE(engine->takeTokenRejected());
}

TEST_F(WatchEngineTest, AnInvalidatedEngineRefreshesNothingButStillAnswersPassThroughs) {
    github.graphQLAnswer("RepoList", fakes::FakeResponse::json(
                                         {{"data", {{"organization", {{"repositories", testing::connection(
                                                                                         nlohmann::json::array(),
                                                                                         false, "")}}}}}}));
    const auto engine = makeEngine();
    engine->invalidate();
    // Drops whatever was logged earlier, so the request counts below cover only calls made after
    // invalidation.
    github.clearLog();
    for (const Tier tier : Tiers::allCases()) EXPECT_TRUE(engine->refresh(tier, now).empty());
    EXPECT_TRUE(github.requests().empty());
    EXPECT_TRUE(snapshotFiles().empty());

    EXPECT_TRUE(engine->listRepos().empty());
    // An empty list alone would also fit a call that was refused; the logged request shows that it
    // really went out.
    EXPECT_EQ(github.graphQLRequests("RepoList").size(), 1u);
    (void)engine->rateStatus();
}

}  // namespace
}  // namespace ovellin
