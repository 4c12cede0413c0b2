// One refresh per tier, end to end against the fake GitHub: what each tier
// returns and writes, in which order, and what a failed load, an access
// error, a settings change or a refused write make of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <optional>
#include <system_error>
#include <unistd.h>

#include "OvellinCore/Engine/GuardedWrites.h"
#include "OvellinCore/HTTP/CurlTransport.h"
#include "OvellinCore/Model/Format.h"
#include "Platform/Foundation/Cancellation.h"
#include "tests/Core/Engine/EngineTestSupport.h"
#include "tests/support/LogFile.h"

namespace ovellin {
namespace tier_refresh_tests {

using testing::EngineTest;
using testing::Gate;
using testing::kindsOf;
using K = WatcherKind;

// Every test that changes `settings` for a new engine saves them to the store before calling
// `makeEngine()`, and loaders are replaced before it as well. Tests that depend on when a limit
// ends swap in the client built below, because its clock and the engine's `now` must agree.
class TierRefreshTest : public EngineTest {
protected:
    // A client whose wall clock starts at `now`, so that a wait GitHub asks
    // for ends where the engine's time is.
    std::shared_ptr<GitHubClient> clientAtNow() const {
        GitHubClient::Options clocks = time.options();
        // The lambda copies the pointer to the elapsed microseconds, so a later `time.advance`
        // moves this clock too, while `now` is fixed at the time of the call. With 6,000,000
        // microseconds elapsed the client reads `now` + 6 s. Time that passed before the client
        // was made counts as well.
        clocks.wallClock = [elapsed = time.microseconds, start = now] {
            return addingSeconds(start, static_cast<double>(elapsed->load()) / 1e6);
        };
        return std::make_shared<GitHubClient>("test-token", testing::url(github.baseURL()), clocks);
    }
};

// Kinds are compared as a vector because their order matters; the files are compared as a set
// because a directory listing says nothing about the order of writing. That order is covered by
// ARefusedSnapshotWriteStopsTheWritesThatFollow.
TEST_F(TierRefreshTest, EachTierReturnsAndWritesItsKindsInOrder) {
    const struct {
        Tier tier;
        std::vector<K> kinds;
        std::set<std::string> files;
    } cases[] = {
        {Tier::me, {K::myActions, K::myWaiting}, {"myActions", "myWaiting"}},
        {Tier::org,
         {K::globalAttention, K::whoIsWorking, K::activeRepos, K::activeDevs, K::flowHealth},
         {"globalAttention", "whoIsWorking", "activeRepos", "activeDevs", "flowHealth"}},
        {Tier::slow, {K::delivery, K::security, K::ciHealth}, {"delivery", "security", "ciHealth"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(Tiers::rawValue(c.tier)));
        // The tiers share one directory, so the files of the previous case must go first.
        // Otherwise the set of files would grow from case to case, and a leftover state file would
        // satisfy the check below even if this tier wrote none.
        std::filesystem::remove_all(directory.path() / "snapshots");
        std::filesystem::create_directories(directory.path() / "snapshots");
        std::filesystem::remove(directory.path() / "state.json");

        const auto engine = makeEngine();
        const auto snapshots = engine->refresh(c.tier, now);
        EXPECT_EQ(kindsOf(snapshots), c.kinds);
        EXPECT_EQ(snapshotFiles(), c.files);
        EXPECT_TRUE(hasStateFile());
        for (const auto& snapshot : snapshots) {
            EXPECT_EQ(snapshot.org, "acme");
            EXPECT_EQ(snapshot.generatedAt, now);
            EXPECT_FALSE(snapshot.error) << *snapshot.error;
            // What is returned and what is stored must be the same snapshot, so the whole encoding
            // is compared rather than single fields.
            const auto stored = store.snapshot(snapshot.kind);
            ASSERT_TRUE(stored);
            EXPECT_EQ(stored->encode(), snapshot.encode());
        }
    }
    // The "org" tier asked the status page, the "me" tier GitHub for the viewer.
    EXPECT_EQ(github.requests("/api/v2/components.json").size(), 1u);
    // The request log is not cleared between the cases, so a count of 1 covers all three
    // refreshes: the two other tiers did not ask either question.
    EXPECT_EQ(github.graphQLRequests("MyWork").size(), 1u);
}

// Neither a tier without enabled kinds nor an empty organization is an error: the refresh returns
// an empty list, makes no request and leaves no state file behind.
TEST_F(TierRefreshTest, EarlyExitsLoadAndWriteNothing) {
    const struct {
        const char* name;
        std::function<void(OvellinSettings&)> change;
        Tier tier;
    } cases[] = {
        {"every kind of the tier disabled",
         [](OvellinSettings& s) { s.disabledWatchers = {K::myActions, K::myWaiting}; }, Tier::me},
        {"no organization", [](OvellinSettings& s) { s.org = ""; }, Tier::org},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The change edits the fixture's own settings, which is why the loop ends by putting fresh
        // ones back. Without that the "no organization" case would still carry the disabled
        // watchers of the case before it, and could pass for the wrong reason.
        c.change(settings);
        store.save(settings);
        EXPECT_TRUE(makeEngine()->refresh(c.tier, now).empty());
        EXPECT_TRUE(github.requests().empty());
        EXPECT_TRUE(snapshotFiles().empty());
        EXPECT_FALSE(hasStateFile());
        settings = testing::settingsFor("acme");
    }
}

// A successful load returns the actions before the waiting list whatever the user's order is; when
// the load fails, the cards are made in `watcherOrder`. The order set here is the reverse of the
// fixed one, so the two rules give different results.
TEST_F(TierRefreshTest, MeTierPutsActionsFirstButFailuresFollowTheUsersOrder) {
    settings.watcherOrder = {K::myWaiting, K::myActions};
    store.save(settings);
    const auto loaded = makeEngine()->refresh(Tier::me, now);
    ASSERT_EQ(kindsOf(loaded), (std::vector<K>{K::myActions, K::myWaiting}));

    github.graphQLAnswer("MyWork", fakes::FakeResponse::message(502, "Bad Gateway"));
    // A second engine makes the failing pass, so the kept content has to come from the stored
    // snapshots and not from what the first engine remembers.
    const auto failed = makeEngine()->refresh(Tier::me, addingSeconds(now, 180));
    ASSERT_EQ(kindsOf(failed), (std::vector<K>{K::myWaiting, K::myActions}));
    // The two results are in opposite order, so index i of one matches 1 - i of the other:
    // failed[0] and loaded[1] are both `myWaiting`. Once the new error is copied into the earlier
    // snapshot the encodings must be equal, which shows that the failure changed nothing else.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_TRUE(failed[i].error);
        // The previous snapshot of the organization is kept, marked with the error.
        WatcherSnapshot previous = loaded[1 - i];
        previous.error = failed[i].error;
        EXPECT_EQ(failed[i].encode(), previous.encode());
        EXPECT_EQ(store.snapshot(failed[i].kind)->error, failed[i].error);
    }
}

// Both cards of this tier come from one load, which also tells the engine who the viewer is.
// Disabling the actions card must drop its snapshot and its file without losing the login.
TEST_F(TierRefreshTest, OnlyWaitingEnabledStillSetsTheViewer) {
    settings.disabledWatchers = {K::myActions};
    store.save(settings);
    const auto engine = makeEngine();
    EXPECT_EQ(kindsOf(engine->refresh(Tier::me, now)), std::vector<K>{K::myWaiting});
    EXPECT_EQ(engine->viewer(), "octo");
    EXPECT_EQ(snapshotFiles(), std::set<std::string>{"myWaiting"});
}

// The first mention decides the place: ciHealth, delivery, ciHealth, security becomes ciHealth,
// delivery, security. The single request for the runners shows that the repeated kind was not
// loaded a second time and then filtered out.
TEST_F(TierRefreshTest, AKindListedTwiceIsLoadedAndWrittenOnce) {
    settings.watcherOrder = {K::ciHealth, K::delivery, K::ciHealth, K::security};
    store.save(settings);
    EXPECT_EQ(kindsOf(makeEngine()->refresh(Tier::slow, now)), (std::vector<K>{K::ciHealth, K::delivery, K::security}));
    EXPECT_EQ(github.requests("/orgs/acme/actions/runners").size(), 1u);
}

TEST_F(TierRefreshTest, SlowTierDeliveryFailureSpoilsOnlyItsOwnSnapshot) {
    // The parameter pack lets the stub stand in for the loader without repeating its signature.
    // The return type has to be written out, because a body that only throws would be deduced as
    // returning void.
    loaders.delivery = [](auto&&...) -> DeliveryData { throw GitHubError::http(500, "boom"); };
    const auto snapshots = makeEngine()->refresh(Tier::slow, now);
    ASSERT_EQ(kindsOf(snapshots), (std::vector<K>{K::delivery, K::security, K::ciHealth}));
    // Nothing was stored for this kind before, so there is no earlier content to keep and the card
    // falls back to this headline. The failure is still written, which is why three files are
    // expected below.
    EXPECT_EQ(snapshots[0].headline, "Unavailable");
    EXPECT_TRUE(snapshots[0].error);
    EXPECT_FALSE(snapshots[1].error);
    EXPECT_FALSE(snapshots[2].error);
    EXPECT_EQ(snapshotFiles(), (std::set<std::string>{"delivery", "security", "ciHealth"}));
}

// A disabled kind must cost no requests, not merely be left out of the result. The one request for
// the runners proves that the CI load did run, so the two empty logs are not the effect of a
// refresh that did nothing.
TEST_F(TierRefreshTest, OnlyCIHealthEnabledMakesNoDeliveryOrSecurityRequest) {
    settings.disabledWatchers = {K::delivery, K::security};
    store.save(settings);
    EXPECT_EQ(kindsOf(makeEngine()->refresh(Tier::slow, now)), std::vector<K>{K::ciHealth});
    EXPECT_TRUE(github.graphQLRequests("Delivery").empty());
    EXPECT_TRUE(github.graphQLRequests("OrgMembers").empty());
    EXPECT_EQ(github.requests("/orgs/acme/actions/runners").size(), 1u);
}

// The rules are resolved on a copy of the repositories. The stub marks that copy with a ruleset
// count of 4, a value the scripted activity does not have, so a count of 0 seen by another loader
// means that it got the unmarked list.
TEST_F(TierRefreshTest, SecuritySeesResolvedRulesWhileOtherLoadersGetTheActivitysRepos) {
    std::vector<RepoInfo> ciRepos, deliveryRepos;
    const auto realCI = loaders.ciData;
    loaders.ciData = [&, realCI](const GitHubClient& c, const std::string& org, const std::vector<RepoInfo>& repos,
                                 Date when, std::stop_token token) {
        ciRepos = repos;
        return realCI(c, org, repos, when, token);
    };
    loaders.delivery = [&](const GitHubClient&, const OvellinSettings&, const std::vector<RepoInfo>& repos, Date,
                           std::stop_token) {
        deliveryRepos = repos;
        return DeliveryData{};
    };
    loaders.defaultBranchRules = [](const GitHubClient&, const std::string&, std::vector<RepoInfo> repos, Date,
                                    std::stop_token) {
        // `repos` is a by-value parameter, so these marks stay in the copy that is returned and
        // cannot reach the caller's list through the argument.
        for (auto& repo : repos) repo.rulesetCount = 4;
        return repos;
    };
    const auto engine = makeEngine();
    ASSERT_EQ(engine->refresh(Tier::slow, now).size(), 3u);
    ASSERT_EQ(ciRepos.size(), 2u);
    EXPECT_EQ(ciRepos[0].rulesetCount, 0);
    EXPECT_EQ(deliveryRepos, ciRepos);
    // The activity is reused by later refreshes, so a resolved count that leaked into it would
    // reach the loaders of other cards too.
    EXPECT_EQ(engine->probe().orgActivity->repos, ciRepos) << "the cached activity is not changed";
}

TEST_F(TierRefreshTest, AttentionNotesEndWithTheMainlineNotesAndSurviveAMissingStatusPage) {
    // Two notes are used so that the check covers their order as well as their place at the end.
    // The status page fails in the same pass, and this may neither add a note after these two nor
    // turn the card into an error.
    loaders.mainlineRuns = [](auto&&...) { return MainlineRuns{{}, {"mainline note 1", "mainline note 2"}}; };
    github.answer("GET", "/api/v2/components.json", fakes::FakeResponse::message(500, "down"));
    settings.disabledWatchers = {K::whoIsWorking, K::activeRepos, K::activeDevs, K::flowHealth};
    store.save(settings);
    const auto snapshots = makeEngine()->refresh(Tier::org, now);
    ASSERT_EQ(kindsOf(snapshots), std::vector<K>{K::globalAttention});
    const auto& notes = snapshots[0].notes;
    // This has to stop the test when there are fewer than two notes: `size() - 2` is unsigned and
    // would wrap around to a huge index.
    ASSERT_GE(notes.size(), 2u);
    EXPECT_EQ(notes[notes.size() - 2], "mainline note 1");
    EXPECT_EQ(notes.back(), "mainline note 2");
    EXPECT_FALSE(snapshots[0].error);
}

TEST_F(TierRefreshTest, DisabledAttentionMakesNoMainlineOrStatusRequest) {
    bool mainline = false;
    // The flag records a call of the loader itself, so the test would notice even a call that made
    // no request. Returning an empty result keeps such a call from failing the refresh and hiding
    // the cause.
    loaders.mainlineRuns = [&](auto&&...) {
        mainline = true;
        return MainlineRuns{};
    };
    settings.disabledWatchers = {K::globalAttention};
    store.save(settings);
    EXPECT_EQ(makeEngine()->refresh(Tier::org, now).size(), 4u);
    EXPECT_FALSE(mainline);
    EXPECT_TRUE(github.requests("/api/v2/components.json").empty());
}

// The organization's cards are all built from one activity load, so its failure reaches each of
// the five with the same error. With nothing stored before, every card shows the fallback
// headline, and unlike a rejected token or a limit this failure is written.
TEST_F(TierRefreshTest, AFailedActivityLoadGivesOneFailureSnapshotPerKind) {
    github.graphQLAnswer("OrgRepos", fakes::FakeResponse::message(502, "Bad Gateway"));
    const auto snapshots = makeEngine()->refresh(Tier::org, now);
    ASSERT_EQ(snapshots.size(), 5u);
    for (const auto& snapshot : snapshots) {
        EXPECT_EQ(snapshot.error, snapshots[0].error);
        EXPECT_EQ(snapshot.headline, "Unavailable");
    }
    EXPECT_EQ(snapshotFiles().size(), 5u);
}

// The gate fixes the order of events: the load has started with the old settings, then the
// settings change, then the load finishes. Its result belongs to settings that no longer apply, so
// the cards, the viewer's login and the state file are all dropped.
TEST_F(TierRefreshTest, ASettingsChangeDuringALoadDiscardsTheResult) {
    Gate gate;
    const auto realLoad = loaders.myWork;
    loaders.myWork = [&gate, realLoad](const GitHubClient& c, const OvellinSettings& s,
                                       const std::optional<std::string>& login, std::stop_token token) {
        gate.pass();
        return realLoad(c, s, login, token);
    };
    const auto engine = makeEngine();
    auto refresh = background([&] { return engine->refresh(Tier::me, now); });
    // Without this wait the update could come before the refresh had begun, which would then
    // simply run with the new settings and return cards.
    ASSERT_TRUE(gate.waitForArrivals());
    OvellinSettings changed = settings;
    changed.rules.stalePRDays = 10;
    engine->update(changed, std::nullopt);
    gate.open();
    EXPECT_TRUE(refresh.get().empty());
    EXPECT_EQ(engine->viewer(), std::nullopt);
    EXPECT_TRUE(snapshotFiles().empty());
    EXPECT_FALSE(hasStateFile());
}

TEST_F(TierRefreshTest, AnInvalidationDuringALoadDiscardsTheResult) {
    Gate gate;
    // The stub returns an empty but valid result after the gate, so the load itself succeeds. An
    // empty list from the refresh can then only come from the invalidation made while it was held.
    loaders.ciData = [&gate](auto&&...) {
        gate.pass();
        return CIData{};
    };
    settings.disabledWatchers = {K::delivery, K::security};
    store.save(settings);
    const auto engine = makeEngine();
    auto refresh = background([&] { return engine->refresh(Tier::slow, now); });
    ASSERT_TRUE(gate.waitForArrivals());
    engine->invalidate();
    gate.open();
    EXPECT_TRUE(refresh.get().empty());
    EXPECT_TRUE(snapshotFiles().empty());
}

// This discards a pass at an earlier point than the tests above: the rules of the security card
// are still being resolved. The members must stay unset in the engine's memory too, since a later
// pass would otherwise compare against members recorded by a discarded one.
TEST_F(TierRefreshTest, ASettingsChangeWhileRulesResolveLeavesMembersUnrecorded) {
    Gate gate;
    const auto realResolve = loaders.defaultBranchRules;
    loaders.defaultBranchRules = [&gate, realResolve](const GitHubClient& c, const std::string& org,
                                                      const std::vector<RepoInfo>& repos, Date when,
                                                      std::stop_token token) {
        gate.pass();
        return realResolve(c, org, repos, when, token);
    };
    // This leaves security as the tier's one enabled kind, the one whose load resolves the branch
    // rules and so reaches the gate.
    settings.disabledWatchers = {K::delivery, K::ciHealth};
    store.save(settings);
    const auto engine = makeEngine();
    auto refresh = background([&] { return engine->refresh(Tier::slow, now); });
    ASSERT_TRUE(gate.waitForArrivals());
    OvellinSettings changed = settings;
    changed.rules.redCIThreshold = 5;
    engine->update(changed, std::nullopt);
    gate.open();
    EXPECT_TRUE(refresh.get().empty());
    EXPECT_FALSE(engine->probe().state.knownMembers);
}

// An access error keeps its own refresh from writing, even when the
// application took the engine-wide flag (after another tier's refresh)
// before this refresh reached its writes.
TEST_F(TierRefreshTest, ARefreshThatMetAnAccessErrorNeverWrites) {
    Gate gate;
    loaders.delivery = [](auto&&...) -> DeliveryData {
        throw GitHubError::orgAccess("Resource protected by organization SAML enforcement");
    };
    loaders.ciData = [&gate](auto&&...) {
        gate.pass();
        return CIData{};
    };
    // Delivery is put first so that its access error has already been met when the CI load arrives
    // at the gate. In the opposite order the refresh would be held before it knew of the error,
    // and the test would prove nothing.
    settings.watcherOrder = {K::delivery, K::ciHealth};
    store.save(settings);
    const auto engine = makeEngine();
    auto slow = background([&] { return engine->refresh(Tier::slow, now); });
    ASSERT_TRUE(gate.waitForArrivals());
    // Meanwhile the "me" tier ends and the application takes the flag.
    EXPECT_TRUE(engine->refresh(Tier::me, now).empty());
    // Taking the flag clears the engine-wide trace of the error while the slow refresh is still
    // held. From here on, that refresh can be kept from writing only by what it remembers itself.
    EXPECT_TRUE(engine->takeAccessBlocked());
    gate.open();
    EXPECT_TRUE(slow.get().empty());
    EXPECT_TRUE(snapshotFiles().empty());
    EXPECT_FALSE(hasStateFile());
}

// The report depends on the kind of error and not on its text. The third case throws a plain HTTP
// 500 that carries exactly the words of a rejected token and must not be reported, although its
// card shows an error like the others.
TEST_F(TierRefreshTest, ARejectedTokenIsReportedOnceByItsKind) {
    struct Case {
        const char* name;
        std::function<void()> fail;
        bool rejected;
    };
    const Case cases[] = {
        {"unauthorized", [] { throw GitHubError::unauthorized(); }, true},
        {"forbidden", [] { throw GitHubError::forbidden("Resource not accessible by integration"); }, false},
        {"a message with the rejection's words",
         [] { throw GitHubError::http(500, GitHubError::unauthorized().errorDescription()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loaders.delivery = [&c](auto&&...) -> DeliveryData {
            // Each case throws here. The return below is there for the compiler, which cannot tell
            // that from a call through `std::function`.
            c.fail();
            return {};
        };
        settings.watcherOrder = {K::delivery};
        settings.disabledWatchers = {K::ciHealth, K::security};
        store.save(settings);
        const auto engine = makeEngine();
        const auto result = engine->refresh(Tier::slow, now);
        ASSERT_EQ(kindsOf(result), std::vector<K>{K::delivery});
        EXPECT_TRUE(result[0].error);
        EXPECT_EQ(engine->takeTokenRejected(), c.rejected);
        EXPECT_FALSE(engine->takeTokenRejected()) << "taking the report clears it";
    }
}

// An answer whose body is cut short is asked for again; when the second is
// no better, the cards say so in a plain sentence.
TEST_F(TierRefreshTest, AnUnreadableAnswerIsAskedForAgainAndOtherwiseNamedPlainly) {
    // The text stops inside the login string, so it arrives as an answer but cannot be parsed as
    // JSON.
    const fakes::FakeResponse cutShort = fakes::FakeResponse::raw(R"({"data": {"viewer": {"login": "oc)");
    const struct {
        const char* name;
        std::vector<fakes::FakeResponse> answers;
        std::optional<std::string> error;
    } cases[] = {
        {"once", {cutShort, noWorkOfMine()}, std::nullopt},
        {"twice", {cutShort, cutShort, noWorkOfMine()}, "GitHub sent an answer that could not be read."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the log makes the count of two below belong to this case alone.
        github.clearLog();
        github.graphQLSequence("MyWork", c.answers);
        const auto snapshots = makeEngine()->refresh(Tier::me, now);
        ASSERT_EQ(kindsOf(snapshots), (std::vector<K>{K::myActions, K::myWaiting}));
        for (const auto& snapshot : snapshots) EXPECT_EQ(snapshot.error, c.error);
        EXPECT_EQ(github.graphQLRequests("MyWork").size(), 2u);
    }
}

// Answers after which every further request of the pass would be refused
// as well: a token revoked while a tier refreshes, the primary budget
// running out in the middle of a pass (or a query costing more than is
// left of it), and a secondary limit.
struct PassEnding {
    const char* name;
    fakes::FakeResponse answer;
    std::string shown;   // every card's error
    bool tokenRejected;  // what the engine reports afterwards
    // What `takeLimitRetry` is expected to return. It is empty for a rejected token, because
    // waiting does not bring a revoked token back.
    std::optional<Date> retry;
    bool graphQLOnly = false;  // an answer only GraphQL gives
};

// The limits here all end 600 s after `now`, and the tier runs again 1 s later, at `now` + 601 s;
// that later time is the one the cards name. This holds only if the client's clock also starts at
// `now`, so the tests that use these rows take their client from `clientAtNow`.
std::vector<PassEnding> passEndings(Date now) {
    const Date reset = addingSeconds(now, 600);
    const Date retry = addingSeconds(reset, 1);
    const std::string triesAgain = "GitHub rate limit reached. Ovellin tries again at " + Format::timeOfDay(retry) +
                                   ".";
    // The answers carry the reset as whole seconds since 1970, so any fraction of a second is cut
    // off here.
    const auto resetSeconds = static_cast<long long>(secondsSince1970(reset));
    // The third row still has 2 of 5000 left, so a refusal must end the pass even when the
    // remaining budget is not zero. Its answer comes from GraphQL alone, hence the flag at its
    // end.
    return {
        {"401", fakes::FakeResponse::message(401, "Bad credentials"), GitHubError::unauthorized().errorDescription(),
         true, std::nullopt},
        {"spent budget",
         fakes::FakeResponse::message(403, "API rate limit exceeded for user ID 1.")
             .withRateLimit(0, 5000, resetSeconds),
         triesAgain, false, retry},
        {"a query that costs more than is left",
         fakes::FakeResponse::fixture("graphql/rate-limited.json").withRateLimit(2, 5000, resetSeconds, "graphql"),
         triesAgain, false, retry, true},
        {"secondary limit", fakes::FakeResponse::secondaryRateLimit(600), triesAgain, false, retry},
    };
}

// The first such answer ends the pass. Nothing more is asked of GitHub,
// nothing of the pass is written, and every card of the tier keeps its items
// and says why (for a limit, when the tier runs again).
TEST_F(TierRefreshTest, ARejectedTokenOrALimitEndsThePassAndKeepsEveryCardsItems) {
    struct Case {
        const char* name;
        Tier tier;
        // A leading slash is what tells a path from an operation name in this test. The first
        // character is read without a check, so the string must not be empty.
        std::string refused;                    // a path, or a GraphQL operation
        std::vector<std::string> neverAsked;    // likewise
    };
    // The routes stand in the order in which the slow tier reads them after delivery. Each case
    // further down expects a shorter tail of this list: what comes after its own refused route. A
    // new read in the pass has to be added to every row whose refusal comes before it.
    const std::vector<std::string> afterDelivery = {
        "/orgs/acme/dependabot/alerts", "/orgs/acme/code-scanning/alerts", "/orgs/acme/secret-scanning/alerts",
        "OrgMembers", "/orgs/acme/outside_collaborators", "/repos/acme/api/actions/runs",
        "/orgs/acme/actions/runners", "/organizations/acme/settings/billing/usage"};
    // Together the rows walk through each tier from its first read to its last, so the pass is cut
    // at one point after another. The last read of a tier has an empty list, since nothing could
    // follow it, but its refusal must still keep the whole pass from being written.
    const Case cases[] = {
        {"delivery", Tier::slow, "Delivery", afterDelivery},
        {"the first alert source",
         Tier::slow,
         "/orgs/acme/dependabot/alerts",
         {"/orgs/acme/code-scanning/alerts", "/orgs/acme/secret-scanning/alerts", "OrgMembers",
          "/orgs/acme/outside_collaborators", "/repos/acme/api/actions/runs", "/orgs/acme/actions/runners",
          "/organizations/acme/settings/billing/usage"}},
        {"members",
         Tier::slow,
         "OrgMembers",
         {"/orgs/acme/outside_collaborators", "/repos/acme/api/actions/runs", "/orgs/acme/actions/runners",
          "/organizations/acme/settings/billing/usage"}},
        {"outside collaborators",
         Tier::slow,
         "/orgs/acme/outside_collaborators",
         {"/repos/acme/api/actions/runs", "/orgs/acme/actions/runners", "/organizations/acme/settings/billing/usage"}},
        {"CI runs",
         Tier::slow,
         "/repos/acme/api/actions/runs",
         {"/orgs/acme/actions/runners", "/organizations/acme/settings/billing/usage"}},
        {"runners", Tier::slow, "/orgs/acme/actions/runners", {"/organizations/acme/settings/billing/usage"}},
        {"billing, the last read", Tier::slow, "/organizations/acme/settings/billing/usage", {}},
        {"the pull-request search",
         Tier::org,
         "SearchPRs",
         {"/repos/acme/api/activity", "/repos/acme/api/actions/runs", "/api/v2/components.json"}},
        {"push activity",
         Tier::org,
         "/repos/acme/api/activity",
         {"/repos/acme/api/actions/runs", "/api/v2/components.json"}},
        {"mainline runs", Tier::org, "/repos/acme/api/actions/runs", {"/api/v2/components.json"}},
        {"my work", Tier::me, "MyWork", {}},
    };
    const auto asked = [this](const std::string& route) {
        return route.front() == '/' ? github.requests(route).size() : github.graphQLRequests(route).size();
    };
    for (const PassEnding& ending : passEndings(now)) {
        for (const Case& c : cases) {
            // This ending is an answer that GraphQL gives, so it is not combined with a refused
            // REST path.
            if (ending.graphQLOnly && c.refused.front() == '/') continue;
            SCOPED_TRACE(std::string(ending.name) + " from " + c.name);
            // The full set of answers is scripted first, which undoes the refusal of the previous
            // case, and then the one refused route is replaced. In the other order the scripted
            // answer would cover the refusal.
            scriptOrganization();
            if (c.refused.front() == '/') github.answer("GET", c.refused, ending.answer);
            else github.graphQLAnswer(c.refused, ending.answer);
            github.clearLog();
            // Last time's cards, each with an item.
            std::filesystem::remove_all(directory.path() / "snapshots");
            std::filesystem::create_directories(directory.path() / "snapshots");
            std::filesystem::remove(directory.path() / "state.json");
            std::vector<K> kinds;
            // One old card is stored for each kind of the tier. The item's id names its kind, so a
            // card that came back with another card's content would be noticed. The kinds
            // collected here are also the order expected of the result.
            for (const K kind : WatcherKinds::allCases()) {
                if (WatcherKinds::tier(kind) != c.tier) continue;
                kinds.push_back(kind);
                store.save(
                    testing::snapshot(kind, {testing::item("last-" + std::string(WatcherKinds::rawValue(kind)))}));
            }
            // Taken before the refresh for comparison afterwards. The returned cards carry an
            // error and these do not, so writing any of them would change its encoding.
            const auto before = store.allSnapshots();

            // A new client for each case starts without anything the last refusal left behind in
            // the old one, such as a hold that would refuse requests before they are sent.
            client = clientAtNow();
            const auto engine = makeEngine();
            const auto snapshots = engine->refresh(c.tier, now);
            ASSERT_EQ(kindsOf(snapshots), kinds);
            for (const auto& snapshot : snapshots) {
                EXPECT_EQ(snapshot.error, ending.shown);
                ASSERT_EQ(snapshot.items.size(), 1u);
                EXPECT_EQ(snapshot.items[0].id, "last-" + std::string(WatcherKinds::rawValue(snapshot.kind)));
            }
            EXPECT_EQ(engine->takeTokenRejected(), ending.tokenRejected);
            EXPECT_EQ(engine->takeLimitRetry(c.tier), ending.retry);
            const auto after = store.allSnapshots();
            ASSERT_EQ(after.size(), before.size());
            for (const auto& [kind, stored] : before)
                EXPECT_EQ(after.at(kind).encode(), stored.encode()) << "nothing written";
            EXPECT_FALSE(hasStateFile());
            // Exactly one request: the refused read is not tried again within the pass, unlike the
            // answer that was cut short in the test above.
            EXPECT_EQ(asked(c.refused), 1u);
            for (const std::string& route : c.neverAsked) EXPECT_EQ(asked(route), 0u) << route;
        }
    }
}

// The first such answer also ends the reads of the same fan-out still in
// flight: the pass does not wait for their answers.
TEST_F(TierRefreshTest, ARejectedTokenOrALimitCancelsTheSiblingReadsInFlight) {
    using fakes::FakeResponse;
    // A second repository gives the CI load two run lists to read side by side. The one for `api`
    // will be refused while the one for `cli` is still waiting.
    nlohmann::json cli = testing::repoNode("cli", testing::daysBefore(now, 2));
    github.graphQL("OrgRepos", testing::orgRepos({testing::repoNode("api", testing::daysBefore(now, 1)), cli}));
    settings.disabledWatchers = {K::delivery, K::security};
    store.save(settings);
    for (const PassEnding& ending : passEndings(now)) {
        if (ending.graphQLOnly) continue;
        SCOPED_TRACE(ending.name);
        const std::string sibling = "/repos/acme/cli/actions/runs";
        github.clearLog();
        github.answer("GET", sibling, FakeResponse::json({{"workflow_runs", nlohmann::json::array()}}).stalled());
        // The gauge may still count answers from earlier endings, so the check below compares it
        // with this starting value rather than with zero.
        const std::size_t answeredBefore = github.gauge(sibling).answered;
        github.route("GET", "/repos/acme/api/actions/runs", [this, &ending, sibling](const fakes::FakeRequest&) {
            // The refusal is held back until the sibling's read has really reached the server. If
            // it were given earlier, the pass could end before the second read was sent, and there
            // would be nothing in flight to cancel.
            github.waitForGauge(sibling, [](const fakes::FakeGitHub::Gauge& gauge) { return gauge.inFlight >= 1; });
            return ending.answer;
        });
        client = clientAtNow();
        const auto engine = makeEngine();
        auto refresh = background([&] { return engine->refresh(Tier::slow, now); });
        // The wait is limited so that a pass which does wait for its sibling shows up as a failed
        // check instead of hanging the test. The check does not end the test, because the stalled
        // answer must still be released for `get()` to return.
        const bool ended = refresh.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the pass waited for the sibling's answer";
        // This has to be read before the release below: an unchanged count means that the pass
        // ended while the sibling was still unanswered.
        EXPECT_EQ(github.gauge(sibling).answered, answeredBefore);
        github.releaseStalled();
        const auto snapshots = refresh.get();
        ASSERT_EQ(kindsOf(snapshots), std::vector<K>{K::ciHealth});
        EXPECT_EQ(snapshots[0].error, ending.shown);
        EXPECT_TRUE(github.requests("/orgs/acme/actions/runners").empty());
        // The released answer is handled before the next case stalls its own.
        github.waitForGauge(sibling, [](const fakes::FakeGitHub::Gauge& gauge) { return gauge.inFlight == 0; });
    }
}

// A pass abandoned for a secondary limit: every card of it names the time
// the tier is tried again (just after the hold ends), and the engine hands
// that time to the application once. Once the hold is over the tier loads.
TEST_F(TierRefreshTest, APassAbandonedForALimitNamesItsRetry) {
    // The limit ends 5 s after `now`.
    client = clientAtNow();
    github.graphQLAnswer("OrgRepos", fakes::FakeResponse::secondaryRateLimit(5));
    // The limit lasts 5 s and the retry comes 1 s after its end, so the tier is due at `now` + 6
    // s.
    const Date retry = addingSeconds(now, 6);
    const auto engine = makeEngine();
    // The refused read is the activity, which the slow tier's cards need before any of their own
    // reads. That is why all three come back with the limit's message.
    const auto abandoned = engine->refresh(Tier::slow, now);
    ASSERT_EQ(kindsOf(abandoned), (std::vector<K>{K::delivery, K::security, K::ciHealth}));
    for (const auto& snapshot : abandoned)
        EXPECT_EQ(snapshot.error, "GitHub rate limit reached. Ovellin tries again at " + Format::timeOfDay(retry) + ".");
    EXPECT_EQ(engine->takeLimitRetry(Tier::slow), retry);
    EXPECT_EQ(engine->takeLimitRetry(Tier::slow), std::nullopt) << "taken once";
    // The retry is kept per tier, so a limit met by the slow tier gives the "me" tier nothing to
    // take.
    EXPECT_EQ(engine->takeLimitRetry(Tier::me), std::nullopt);

    // The client's clock moves to `now` + 6 s, past the end of the hold at 5 s, and the normal
    // answers are put back. The same engine then runs at the time it had named, so the test also
    // shows that the abandoned pass left nothing blocking.
    time.advance(6);
    scriptOrganization();
    const auto loaded = engine->refresh(Tier::slow, retry);
    ASSERT_EQ(loaded.size(), 3u);
    for (const auto& snapshot : loaded) EXPECT_FALSE(snapshot.error) << *snapshot.error;
    EXPECT_EQ(engine->takeLimitRetry(Tier::slow), std::nullopt);
}

// GitHub's secondary limit that asks for no wait ("Retry-After: 0"), again
// at every try: the tier runs again a few seconds after the first refusal,
// then 60 s after the start of the refused pass, twice as long after each
// further one, up to the tier's own interval (the hold of the API, which
// grows up to the most frequent tier's interval, when that is later). Its
// cards name each retry. A pass that loads ends the run.
TEST_F(TierRefreshTest, SecondaryLimitsInARowPutTheTierOffLongerUpToItsInterval) {
    // After the first 6 s (5 + 1), each value is the later of two times: the tier's own wait,
    // which doubles from 60 s up to its interval, and the API's hold plus 1 s, which stops growing
    // at 180 + 1. For "org" the second is max(60, 61) = 61, the fourth max(240, 181) = 240, and
    // the sixth would be 960 but is cut to 900. For "me" the fourth is max(180, 181) = 181.
    const struct {
        Tier tier;
        std::vector<double> retriesIn;  // seconds after each refused pass's start
    } cases[] = {
        {Tier::me, {6, 61, 121, 181, 181, 181}},
        {Tier::org, {6, 61, 121, 240, 480, 900, 900}},
        {Tier::slow, {6, 61, 121, 240, 480, 960, 1920, 3600, 3600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Tiers::rawValue(c.tier));
        // A new client and engine for each tier start the count of refusals again at zero. The
        // simulated time runs on, which is why each pass works out its start from the elapsed time
        // and not from `now`.
        client = clientAtNow();
        const auto engine = makeEngine();
        // The same sum as in `clientAtNow`, so the start given to the engine and the client's own
        // clock name the same moment.
        const auto passAt = [&] { return addingSeconds(now, static_cast<double>(time.microseconds->load()) / 1e6); };
        const auto refusedPass = [&](double retryIn) {
            // Every request is refused while the pass runs, whichever one it makes first. The
            // empty handler set after the refresh lifts this again, so that the loading pass
            // further down gets real answers.
            github.intercept([](const fakes::FakeRequest&) { return fakes::FakeResponse::secondaryRateLimit(0); });
            const Date start = passAt();
            const auto snapshots = engine->refresh(c.tier, start);
            github.intercept({});
            const Date retry = addingSeconds(start, retryIn);
            // Inside a lambda this leaves only the lambda: the test goes on with the next refusal,
            // without the advance at the end of this one.
            ASSERT_FALSE(snapshots.empty());
            for (const auto& snapshot : snapshots)
                EXPECT_EQ(snapshot.error,
                          "GitHub rate limit reached. Ovellin tries again at " + Format::timeOfDay(retry) + ".");
            EXPECT_EQ(engine->takeLimitRetry(c.tier), retry);
            // Time moves exactly to the promised retry, so the next pass starts when the
            // application would start it and counts as the next refusal in the row.
            time.advance(retryIn);
        };
        for (std::size_t i = 0; i < c.retriesIn.size(); ++i) {
            SCOPED_TRACE("refusal " + std::to_string(i + 1));
            refusedPass(c.retriesIn[i]);
        }
        // This pass runs at the last promised time and loads. It has to end the run of refusals,
        // which the final refusal proves: it is put off by 6 s again and not by the tier's full
        // interval.
        for (const auto& snapshot : engine->refresh(c.tier, passAt())) EXPECT_FALSE(snapshot.error) << *snapshot.error;
        EXPECT_EQ(engine->takeLimitRetry(c.tier), std::nullopt);
        SCOPED_TRACE("after a pass that loaded");
        // A second later, so that "org" reads its activity again rather
        // than reuse the one just loaded.
        time.advance(1);
        refusedPass(6);
    }
}

// GitHub's secondary limit refuses every push-activity read ("Retry-After:
// 0") and nothing else. The organization's card that reads no push events
// fills as without it; those that read them keep what they showed, unwritten,
// and name when the tier runs again; the slow cards, which read no push
// events, fill and read what they read.
TEST_F(TierRefreshTest, ARefusedRouteHoldsOnlyTheCardsThatReadIt) {
    client = clientAtNow();
    const auto engine = makeEngine();
    // A first complete pass fills all five cards, so that there is earlier content for the refused
    // pass to keep.
    ASSERT_EQ(engine->refresh(Tier::org, now).size(), 5u);
    const std::vector<K> reading = {K::globalAttention, K::whoIsWorking, K::activeRepos, K::activeDevs};
    std::map<K, std::string> filesBefore;
    // The raw bytes of the file are compared. A held card is returned with an error that its file
    // must not contain, so any write of the returned card would show up as a difference.
    const auto fileOf = [&](K kind) {
        std::ifstream in(directory.path() / SharedStore::snapshotFile(kind), std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    };
    for (const K kind : reading) filesBefore[kind] = fileOf(kind);

    github.answer("GET", "/repos/acme/api/activity", fakes::FakeResponse::secondaryRateLimit(0));
    // The jump is long enough for the tier to read its activity anew instead of reusing what the
    // first pass loaded. It also brings the client's clock to the start of the second pass, from
    // which the retry at 5 + 1 s is counted.
    time.advance(900);
    const Date pass = addingSeconds(now, 900);
    const auto org = engine->refresh(Tier::org, pass);
    const std::string named = "GitHub rate limit reached. Ovellin tries again at " +
                              Format::timeOfDay(addingSeconds(pass, 6)) + ".";
    ASSERT_EQ(kindsOf(org),
              (std::vector<K>{K::globalAttention, K::whoIsWorking, K::activeRepos, K::activeDevs, K::flowHealth}));
    for (const auto& snapshot : org) {
        SCOPED_TRACE(WatcherKinds::rawValue(snapshot.kind));
        // This is the one card of the tier that reads no push events. Its stored time must be that
        // of the second pass, which shows that it was loaded and written while its neighbours were
        // held.
        if (snapshot.kind == K::flowHealth) {
            EXPECT_FALSE(snapshot.error) << *snapshot.error;
            EXPECT_EQ(store.snapshot(K::flowHealth)->generatedAt, pass);
            continue;
        }
        EXPECT_EQ(snapshot.error, named);
        EXPECT_EQ(snapshot.generatedAt, now) << "the last content";
        EXPECT_NE(snapshot.headline, "Unavailable");
        EXPECT_EQ(fileOf(snapshot.kind), filesBefore[snapshot.kind]) << "written";
    }
    EXPECT_EQ(engine->takeLimitRetry(Tier::org), addingSeconds(pass, 6));
    // The log still holds both passes, so one read means that the second pass made none. The runs
    // serve the attention card, which the refused push events had already put on hold.
    EXPECT_EQ(github.requests("/repos/acme/api/actions/runs").size(), 1u) << "only the first pass reads the runs";

    github.clearLog();
    // The same engine and client go on at the same moment, while the refused route is still on
    // hold. A hold that covered the whole API would make these three cards fail as well.
    const auto slow = engine->refresh(Tier::slow, pass);
    EXPECT_EQ(kindsOf(slow), (std::vector<K>{K::delivery, K::security, K::ciHealth}));
    for (const auto& snapshot : slow) EXPECT_FALSE(snapshot.error) << *snapshot.error;
    EXPECT_EQ(github.requests("/orgs/acme/dependabot/alerts").size(), 1u);
    EXPECT_EQ(github.requests("/repos/acme/api/activity").size(), 0u);
}

// GitHub's clock may be behind this one: its refusal can name an end that
// has already passed here. No card shows that end; the tier is tried again
// 5, 10 and 20 s after such refusals in a row, then only by its loop. A
// limit without an end promises no retry.
TEST_F(TierRefreshTest, ALimitPastItsNamedEndIsTriedAgainShortlyAFewTimes) {
    const Date past = addingSeconds(now, -3);
    // One engine goes through the steps in order, so each row depends on those before it. Ends
    // already past give 5, 10 and 20 s and then no retry. A future end (30 + 1 = 31 s) or an
    // unknown one breaks the row, and the next past end starts again at 5. The limit that does not
    // end the pass is counted in the same row: it follows a 5 and gets 10.
    const struct {
        const char* name;
        bool passEnding;
        std::optional<Date> end;
        std::optional<double> retryIn;  // seconds from now
    } steps[] = {
        {"unknown end", true, std::nullopt, std::nullopt},
        {"an end already past", true, past, 5},
        {"the second in a row", true, past, 10},
        {"the third in a row", true, past, 20},
        {"the fourth in a row", true, past, std::nullopt},
        {"a future end", true, addingSeconds(now, 30), 31},
        {"an end already past again", true, past, 5},
        {"a limit that leaves the pass to go on", false, past, 10},
        {"unknown end again", false, std::nullopt, std::nullopt},
        {"and again an end already past", false, past, 5},
    };
    // The stub reads this variable at every call, which lets one engine meet a different error in
    // each step. It must be set before each refresh, because dereferencing an empty optional is
    // undefined.
    std::optional<GitHubError> limit;
    loaders.myWork = [&limit](auto&&...) -> MyWork { throw *limit; };
    const auto engine = makeEngine();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        limit = step.passEnding ? GitHubError::budgetSpent(step.end) : GitHubError::rateLimited(step.end);
        const std::optional<Date> retry = step.retryIn ? std::optional<Date>(addingSeconds(now, *step.retryIn))
                                                       : std::nullopt;
        // Each step runs at the same `now`. The growing waits therefore come from the number of
        // refusals in a row and not from time passing between them.
        const auto snapshots = engine->refresh(Tier::me, now);
        ASSERT_EQ(snapshots.size(), 2u);
        for (const auto& snapshot : snapshots) {
            EXPECT_EQ(snapshot.error,
                      retry ? "GitHub rate limit reached. Ovellin tries again at " + Format::timeOfDay(*retry) + "."
                            : "GitHub rate limit reached.");
        }
        EXPECT_EQ(engine->takeLimitRetry(Tier::me), retry);
    }
}

// The slow tier writes delivery, security and ciHealth in that order. The first is stored, the
// second is refused, and the third and the state file are not attempted. The refresh returns
// nothing, although one new snapshot is already on disk.
TEST_F(TierRefreshTest, ARefusedSnapshotWriteStopsTheWritesThatFollow) {
    // The second file cannot be replaced: a directory stands in its place.
    std::filesystem::create_directories(directory.path() / "snapshots" / "security.json" / "x");
    EXPECT_TRUE(makeEngine()->refresh(Tier::slow, now).empty());
    EXPECT_TRUE(store.snapshot(K::delivery));
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "snapshots" / "ciHealth.json"));
    EXPECT_FALSE(hasStateFile());
}

TEST_F(TierRefreshTest, ABumpedStoredGenerationRefusesTheWrites) {
    // The engine has to exist before the stored generation is raised: the generation it goes by is
    // then older than the store's, and its writes are refused although the load went well.
    const auto engine = makeEngine();
    ASSERT_TRUE(store.bumpWatchGeneration());
    EXPECT_TRUE(engine->refresh(Tier::me, now).empty());
    EXPECT_TRUE(snapshotFiles().empty());
}

// With every kind of the organization's tier disabled, the other two tiers still run, and the slow
// one loads the activity itself. With everything enabled the ten cards are 2 + 5 + 3, and the
// activity is read once for two tiers.
TEST_F(TierRefreshTest, RefreshAllSkipsAnEmptyTierAndLoadsTheActivityOnce) {
    settings.disabledWatchers = {K::globalAttention, K::whoIsWorking, K::activeRepos, K::activeDevs, K::flowHealth};
    store.save(settings);
    EXPECT_EQ(kindsOf(makeEngine()->refreshAll(now)),
              (std::vector<K>{K::myActions, K::myWaiting, K::delivery, K::security, K::ciHealth}));

    settings = testing::settingsFor("acme");
    store.save(settings);
    // This drops the first engine's requests, since its slow tier has already read the activity
    // once.
    github.clearLog();
    EXPECT_EQ(makeEngine()->refreshAll(now).size(), 10u);
    EXPECT_EQ(github.graphQLRequests("OrgRepos").size(), 1u) << "the slow tier reuses the org tier's activity";
}

// An error from a load normally becomes a failure card. A cancellation must not, because a stored
// card would then show an error for a pass that was merely given up.
TEST_F(TierRefreshTest, AStoppedCallerEndsTheRefreshWithNothing) {
    Gate gate;
    std::stop_source stop;
    loaders.myWork = [&](auto&&...) -> MyWork {
        gate.pass();
        throw CancellationError();
    };
    const auto engine = makeEngine();
    auto refresh = background([&] { return engine->refresh(Tier::me, now, stop.get_token()); });
    ASSERT_TRUE(gate.waitForArrivals());
    // The stop is requested while the load is held, so the refresh's token is already stopped when
    // the stub throws.
    stop.request_stop();
    gate.open();
    EXPECT_TRUE(refresh.get().empty());
    EXPECT_TRUE(snapshotFiles().empty()) << "no failure snapshot for a refresh nobody waits for";
}

using LogFile = testing::LogFile;

// Thread starts of fan-outs fail on the threads where this is set.
thread_local bool failFanOutStarts = false;
// The hook is installed for a whole test and called for every fan-out, so the flag of the calling
// thread decides which starts fail. The error is the one `std::thread` throws when the system has
// no thread to give.
void failMarkedFanOutStarts(std::size_t) {
    if (failFanOutStarts) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// Runs `load` with every fan-out it starts on this thread failing to start
// its threads.
template <class Load>
auto withFailingThreadStarts(Load load) {
    // The loader is captured by copy. Callers assign the result back to the very loader they
    // passed in, so a reference would end up calling this wrapper again instead of the real load.
    return [load](auto&&... arguments) {
        failFanOutStarts = true;
        // The flag is cleared in a destructor because the load is expected to leave by an
        // exception. A flag left set would make later fan-outs on this thread fail as well.
        struct Reset {
            ~Reset() { failFanOutStarts = false; }
        } reset;
        return load(std::forward<decltype(arguments)>(arguments)...);
    };
}

// An error of one card's load other than one that ends the pass (memory or
// a thread that could not be had) fails that card alone: it keeps what it
// showed, says why in plain words, is written, and the log says so; the
// tier's other cards refresh as usual.
TEST_F(TierRefreshTest, AnyOtherErrorOfACardsLoadFailsThatCardAloneAndIsLogged) {
    struct Case {
        const char* name;
        Tier tier;
        std::vector<K> failing;
        std::function<void(WatchEngine::Loaders&)> inject;
    };
    // Returns the error instead of throwing it, so that the `throw` stays in the stub that uses
    // it.
    const auto noThread = [] {
        return std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    // The failing kinds follow from what each load feeds: the CI load feeds one card, the activity
    // all five of its tier, and `myWork` both cards of the "me" tier.
    const Case cases[] = {
        {"CI runs out of memory",
         Tier::slow,
         {K::ciHealth},
         [](WatchEngine::Loaders& l) { l.ciData = [](auto&&...) -> CIData { throw std::bad_alloc(); }; }},
        {"the CI load's fan-out cannot start a thread",
         Tier::slow,
         {K::ciHealth},
         [](WatchEngine::Loaders& l) { l.ciData = withFailingThreadStarts(l.ciData); }},
        {"delivery runs out of memory",
         Tier::slow,
         {K::delivery},
         [](WatchEngine::Loaders& l) { l.delivery = [](auto&&...) -> DeliveryData { throw std::bad_alloc(); }; }},
        {"security cannot start a thread",
         Tier::slow,
         {K::security},
         [&](WatchEngine::Loaders& l) { l.security = [&](auto&&...) -> SecurityData { throw noThread(); }; }},
        {"the activity load's fan-out cannot start a thread",
         Tier::org,
         {K::whoIsWorking, K::activeRepos, K::activeDevs, K::flowHealth, K::globalAttention},
         [](WatchEngine::Loaders& l) { l.orgActivity = withFailingThreadStarts(l.orgActivity); }},
        {"mainline runs out of memory",
         Tier::org,
         {K::globalAttention},
         [](WatchEngine::Loaders& l) { l.mainlineRuns = [](auto&&...) -> MainlineRuns { throw std::bad_alloc(); }; }},
        {"my work runs out of memory",
         Tier::me,
         {K::myActions, K::myWaiting},
         [](WatchEngine::Loaders& l) { l.myWork = [](auto&&...) -> MyWork { throw std::bad_alloc(); }; }},
    };
    const FanOutStartHook hookBefore = setFanOutStartHook(&failMarkedFanOutStarts);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting again from the real loaders removes the fault of the previous case, so each
        // case has exactly one.
        loaders = WatchEngine::Loaders::real();
        c.inject(loaders);
        // Last time's cards, each with an item.
        std::filesystem::remove_all(directory.path() / "snapshots");
        std::filesystem::create_directories(directory.path() / "snapshots");
        std::vector<K> kinds;
        for (const K kind : WatcherKinds::allCases()) {
            if (WatcherKinds::tier(kind) != c.tier) continue;
            kinds.push_back(kind);
            store.save(testing::snapshot(kind, {testing::item("last-" + std::string(WatcherKinds::rawValue(kind)))}));
        }
        // The log file must be in place before the refresh, whose lines it collects, and is read
        // once the refresh has returned.
        const LogFile log("ovellin-tier-log");
        const auto snapshots = makeEngine()->refresh(c.tier, now);
        const std::string logged = log.written();

        // Only the set of cards matters here, not their order, so both lists are sorted before
        // they are compared.
        std::vector<K> returned = kindsOf(snapshots);
        std::sort(returned.begin(), returned.end());
        std::sort(kinds.begin(), kinds.end());
        ASSERT_EQ(returned, kinds) << "every card of the tier comes back";
        for (const WatcherSnapshot& snapshot : snapshots) {
            const std::string kind(WatcherKinds::rawValue(snapshot.kind));
            const std::optional<WatcherSnapshot> stored = store.snapshot(snapshot.kind);
            ASSERT_TRUE(stored) << kind;
            // Here the failed cards are written too, unlike after a rejected token or a limit,
            // where the store keeps last time's cards as they were.
            EXPECT_EQ(stored->encode(), snapshot.encode()) << kind << " is written as returned";
            if (std::find(c.failing.begin(), c.failing.end(), snapshot.kind) == c.failing.end()) {
                EXPECT_FALSE(snapshot.error) << kind << ": " << snapshot.error.value_or("");
                continue;
            }
            // A failing card has last time's item together with the new error. Its id names the
            // kind, so the content must be the card's own.
            EXPECT_EQ(snapshot.error, outOfResources()) << kind;
            ASSERT_EQ(snapshot.items.size(), 1u) << kind << " keeps what it showed";
            EXPECT_EQ(snapshot.items[0].id, "last-" + kind);
            EXPECT_NE(logged.find(std::string(Tiers::rawValue(c.tier)) + ": " + kind + " failed: " + outOfResources()),
                      std::string::npos)
                << logged;
        }
    }
    setFanOutStartHook(hookBefore);
}

// The real transport, except that reading `route` runs out of memory.
class OutOfMemoryOn final : public HTTPTransport {
public:
    explicit OutOfMemoryOn(std::string route) : route_(std::move(route)) {}
    HTTPResponse perform(const HTTPRequest& request, std::stop_token token) override {
        // GraphQL operations share one path, so an operation is recognised by finding its name in
        // the body, while a REST route must equal the whole path. The exception comes before the
        // real transport is called, so the server does not see the request.
        const bool graphQL = request.url.path() == "/graphql";
        if ((graphQL && request.body.find(route_) != std::string::npos) || request.url.path() == route_)
            throw std::bad_alloc();
        return real_.perform(request, token);
    }

private:
    // Matched as a substring in GraphQL bodies, so an operation name must not also occur in other
    // queries of the same pass.
    std::string route_;
    CurlTransport real_;
};

// Memory that ran out in a read a loader would otherwise note (a
// repository's runs, an alert source, the billing or runners, the rules,
// the status page) fails the card the read is for, rather than becoming a
// note that blames the account's access or quotes "std::bad_alloc".
TEST_F(TierRefreshTest, MemoryThatRunsOutInAReadFailsItsCardRatherThanBecomingANote) {
    const struct {
        const char* route;  // a path, or a GraphQL operation
        Tier tier;
        K failing;
    } cases[] = {
        {"/repos/acme/api/actions/runs", Tier::slow, K::ciHealth},
        {"/orgs/acme/actions/runners", Tier::slow, K::ciHealth},
        {"/organizations/acme/settings/billing/usage", Tier::slow, K::ciHealth},
        {"/orgs/acme/dependabot/alerts", Tier::slow, K::security},
        {"OrgMembers", Tier::slow, K::security},
        {"/orgs/acme/outside_collaborators", Tier::slow, K::security},
        {"/api/v2/components.json", Tier::org, K::globalAttention},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        std::filesystem::remove_all(directory.path() / "snapshots");
        std::filesystem::create_directories(directory.path() / "snapshots");
        // Only the failing card has earlier content, so the item checked below must come from this
        // snapshot.
        store.save(testing::snapshot(c.failing, {testing::item("last")}));
        GitHubClient::Options options = time.options();
        options.transport = std::make_shared<OutOfMemoryOn>(c.route);
        // The client is built anew for each route because the transport is part of its options.
        // Everything else is real, so the exception takes the same way through client and loader
        // as one thrown during an actual read.
        client = std::make_shared<GitHubClient>("test-token", testing::url(github.baseURL()), options);
        const auto snapshots = makeEngine()->refresh(c.tier, now);
        // The card is looked up by kind because its place differs between the tiers, and the check
        // for `end()` must come before the first use of the iterator.
        const auto failed = std::find_if(snapshots.begin(), snapshots.end(),
                                         [&](const WatcherSnapshot& s) { return s.kind == c.failing; });
        ASSERT_NE(failed, snapshots.end());
        EXPECT_EQ(failed->error, outOfResources());
        ASSERT_EQ(failed->items.size(), 1u);
        EXPECT_EQ(failed->items[0].id, "last");
        // The tier's other cards must load without an error, which shows that the exception stayed
        // with the card whose read it hit.
        for (const WatcherSnapshot& snapshot : snapshots) {
            if (snapshot.kind != c.failing) {
                EXPECT_FALSE(snapshot.error) << WatcherKinds::rawValue(snapshot.kind);
            }
        }
    }
}

}  // namespace tier_refresh_tests
}  // namespace ovellin
