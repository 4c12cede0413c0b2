// The refresh loops and the refresh of one tier, in virtual time against a
// scripted engine whose answers the tests hold and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <system_error>

#include "OvellinCore/Engine/FailureSnapshots.h"
#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/OutsideText.h"
#include "tests/App/Model/AppModelTestSupport.h"
#include "tests/App/Model/HeapTrims.h"
#include "tests/fakes/ScriptedTransport.h"

namespace ovellin::testing {
namespace {

using Tiers_ = std::vector<Tier>;

// Critical, so the item still meets the minimum severity when a test raises that to critical.
WatchItem alertItem(std::string id) {
    WatchItem item;
    item.id = std::move(id);
    item.severity = Severity::critical;
    item.title = "red";
    return item;
}

// The headline "fresh" marks a card that a refresh brought. Tests look for it to tell such a card
// from one that was there before.
WatcherSnapshot fresh(WatcherKind kind, std::string org, Date at) {
    WatcherSnapshot s = snapshotFor(kind, std::move(org), at);
    s.headline = "fresh";
    s.items.push_back(alertItem("pr-1"));
    return s;
}

// Refreshes are spawned as tasks and move on when the test runs the runtime or advances its
// virtual time. The scripted engine notes the tier of each refresh it is asked for in refreshes.
// With holdRefreshes set, a call stays open in refreshCalls until the test answers or fails it.
class AppModelLoopsTests : public AppModelFixture {
protected:
    // Signed in to acme with access granted, the engine answering one fresh myActions card.
    AppModel& watching(std::shared_ptr<GitHubClient> client = nullptr) {
        AppModel& m = signedIn("acme");
        // Access is set by hand so that a refresh finds the organization open and needs no access
        // check first.
        AppModelTestAccess::set(m.access, accessOf("acme", OrgAccess::State::ok, now()));
        // A given client gets an engine of its own. The cards are set after this step because
        // currentEngine() must already be the new engine; set earlier, they would stay with the
        // replaced one.
        if (client) AppModelTestAccess::startEngine(m, std::move(client));
        currentEngine().snapshots = {fresh(WatcherKind::myActions, "acme", now())};
        return m;
    }
    // A tier gets its time in lastRefresh when its results are shown, so a pass that was dropped
    // leaves no entry here.
    bool published(const AppModel& m, Tier tier) const { return m.lastRefresh->contains(tier); }

    // A client on the runtime's clocks whose first request GitHub refuses
    // with a secondary limit of `status` that asks for 30 s.
    std::pair<std::shared_ptr<GitHubClient>, std::shared_ptr<fakes::ScriptedTransport>> clientRefusedOnce(int status) {
        auto transport = std::make_shared<fakes::ScriptedTransport>();
        HTTPResponse refusal;
        refusal.status = status;
        refusal.headers = HTTPHeaders{{"Retry-After", "30"}};
        refusal.body = R"({"message":"You have exceeded a secondary rate limit."})";
        // One answer is scripted, for the one request a test makes itself to bring the limit
        // about.
        transport->thenAnswer(refusal);
        GitHubClient::Options options;
        options.transport = transport;
        // The client measures the hold on the runtime's timers, so runtime.advance() moves it. On
        // the real steady clock the 30 s would not pass while virtual time runs ahead.
        options.clock = [this] {
            return std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(runtime.timers().now()));
        };
        options.wallClock = [this] { return now(); };
        // The transport is returned as well, so that a test can count the requests that went out.
        return {std::make_shared<GitHubClient>("tok", *URL::parse("http://127.0.0.1:9"), options), transport};
    }
};

// MARK: Loops

TEST_F(AppModelLoopsTests, TiersStartStaggeredAndWaitTheirIntervalAfterEachPass) {
    // The first passes come at 0 s for "me", 2 s for "org" and 20 s for "slow". Each is checked
    // half a second before it is due and again when it is due.
    AppModel& m = watching();
    ScriptedEngine& E = currentEngine();
    m.startLoops();
    runtime.runUntilIdle();
    EXPECT_EQ(E.refreshes, (Tiers_{Tier::me}));
    runtime.advance(1.5);
    EXPECT_EQ(E.refreshes.size(), 1u);
    runtime.advance(0.5);
    EXPECT_EQ(E.refreshes, (Tiers_{Tier::me, Tier::org}));
    // 2 + 17.5 = 19.5 s, just short of the slow tier's start.
    runtime.advance(17.5);
    EXPECT_EQ(E.refreshes.size(), 2u);
    runtime.advance(0.5);
    EXPECT_EQ(E.refreshes, (Tiers_{Tier::me, Tier::org, Tier::slow}));

    // The second "me" pass hangs in the engine for 30 s: its next pass counts from its end.
    runtime.advance(159.5);
    EXPECT_EQ(E.refreshes.size(), 3u);
    // Set half a second before the pass at 180 s, so that this pass is the one that hangs.
    E.holdRefreshes = true;
    runtime.advance(0.5);  // 180 s
    ASSERT_EQ(E.refreshes.size(), 4u);
    EXPECT_EQ(E.refreshes.back(), Tier::me);
    runtime.advance(30);
    // The pass ends at 180 + 30 = 210 s. The next is due 180 s later, at 390 s, and not at 360 s
    // as it would be if counted from the start of the pass.
    E.refreshCalls.back()->answer({});
    runtime.runUntilIdle();
    E.holdRefreshes = false;
    runtime.advance(179.5);  // 389.5 s
    EXPECT_EQ(E.refreshes.size(), 4u) << "the interval starts when the refresh returned";
    runtime.advance(0.5);
    EXPECT_EQ(E.refreshes.size(), 5u);
    EXPECT_EQ(E.refreshes.back(), Tier::me);
}

TEST_F(AppModelLoopsTests, StartingTheLoopsAgainReplacesThemAndStoppingEndsThem) {
    AppModel& m = watching();
    ScriptedEngine& E = currentEngine();
    m.startLoops();
    // The handles are copied before the second start puts new ones in their place.
    const std::vector<AppModel::TaskHandle> first = AppModelTestAccess::loops(m).tasks();
    m.startLoops();
    EXPECT_EQ(AppModelTestAccess::loops(m).tasks().size(), 3u);
    for (const auto& loop : first) EXPECT_TRUE(loop.isCancelled());
    // By 20 s each tier's first pass has come. A loop left over from the first start would show up
    // as a second pass.
    runtime.advance(20);
    EXPECT_EQ(E.refreshes, (Tiers_{Tier::me, Tier::org, Tier::slow})) << "one pass per tier, not two";

    m.stopLoops();
    EXPECT_FALSE(AppModelTestAccess::loops(m).running());
    // Two hours are many intervals of "me", so a loop that still ran would have made a pass.
    runtime.advance(7200);
    EXPECT_EQ(E.refreshes.size(), 3u);
    EXPECT_EQ(runtime.runtime().liveTasks(), 0u) << "the stopped loops ended";
}

// MARK: One tier

TEST_F(AppModelLoopsTests, TheBudgetReserveHoldsBackOnlyPeriodicRefreshesOfTheTiersItProtects) {
    struct Case {
        const char* name;
        double resetIn;  // seconds from now of the GraphQL budget's reset
        Tier tier;
        bool force;
        bool runs;
    };
    // With 400 requests left, "me" may go down to 50 and runs. For "org" the reserve is 400
    // itself, and reaching it is enough to hold the tier back. A forced refresh passes the
    // reserve. Once the reset time is over, the recorded number no longer counts.
    const Case cases[] = {
        {"me keeps 50", 3600, Tier::me, false, true},
        {"org keeps 400", 3600, Tier::org, false, false},
        {"slow keeps 1000", 3600, Tier::slow, false, false},
        {"forced org", 3600, Tier::org, true, true},
        {"forced slow", 3600, Tier::slow, true, true},
        {"reset passed, org", -60, Tier::org, false, true},
        {"reset passed, slow", -60, Tier::slow, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<GitHubClient>("tok", *URL::parse("http://127.0.0.1:9"));
        HTTPResponse answer;
        answer.status = 200;
        answer.headers = HTTPHeaders{{"x-ratelimit-remaining", "400"},
                                     {"x-ratelimit-limit", "5000"},
                                     {"x-ratelimit-reset", std::to_string(std::int64_t(
                                                               secondsSince1970(now()) + c.resetIn))}};
        // The answer is entered into the client's budget directly, so no request is needed to set
        // it.
        client->rate().recordGraphQL(answer);
        // The engine is started with this client, since the reserve is judged by the budget of the
        // client the model works with.
        AppModel& m = watching(client);
        ScriptedEngine& E = currentEngine();
        spawn(m.refresh(c.tier, c.force));
        runtime.runUntilIdle();
        EXPECT_EQ(E.refreshes.size(), c.runs ? 1u : 0u);
        // The model goes before the next row makes its own, so nothing of this row's refresh
        // carries over.
        model.reset();
    }
}

TEST_F(AppModelLoopsTests, ARefreshPublishesItsCardsAndPostsItsAlerts) {
    AppModel& m = watching();
    ScriptedEngine& E = currentEngine();
    // The engine answers with a myActions card only, so this one shows whether a refresh merges
    // its cards into the map or replaces the map.
    AppModelTestAccess::set(m.snapshots,
                            SnapshotMap{{WatcherKind::security, snapshotFor(WatcherKind::security, "acme", now())}});
    E.rate.graphQLRemaining = 4321;
    E.alerts = {{WatcherKind::myActions, alertItem("pr-1")}};
    // Written through the store and not through the model, as the widget would do it. The refresh
    // has to read the snoozes again to learn of it.
    store().snooze("widget-snooze", 600, now());
    const int reloadsBefore = widgetReloads;
    // Taken just before the refresh, so that the comparison at the end covers this refresh alone.
    const HeapTrims trimsBefore = heapTrims();

    spawn(m.refresh(Tier::me, false));
    runtime.runUntilIdle();
    EXPECT_EQ(m.snapshots->at(WatcherKind::myActions).headline, "fresh");
    EXPECT_TRUE(m.snapshots->contains(WatcherKind::security)) << "kinds not returned keep their card";
    // Virtual time stands still while the runtime runs until idle, so the time of the refresh
    // equals now() exactly.
    EXPECT_EQ(m.lastRefresh->at(Tier::me), now());
    EXPECT_EQ(m.rate->graphQLRemaining, 4321);
    EXPECT_TRUE(m.snoozed->contains("widget-snooze"));
    EXPECT_EQ(widgetReloads, reloadsBefore + 1);
    // One refresh posts its alerts as one batch, here with a single alert in it.
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].at(0).second.id, "pr-1");
    EXPECT_TRUE(m.refreshing->empty());
    EXPECT_FALSE(AppModelTestAccess::loops(m).anyInFlight());
    EXPECT_EQ(heapTrims().onMainThread, trimsBefore.onMainThread) << "freeing memory would stall the windows";
}

TEST_F(AppModelLoopsTests, ResultsThatCannotBeShownLeaveEverythingAsItWas) {
    struct Case {
        const char* name;
        std::vector<WatcherSnapshot> answer;
        bool accessBlocked;
    };
    // A fixed date, because the table is built before any model exists.
    const Date at = dateFromSeconds(1'750'000'000);
    const Case cases[] = {
        {"nothing returned", {}, false},
        {"another organization's cards", {fresh(WatcherKind::myActions, "other", at)}, false},
        {"access became blocked", {fresh(WatcherKind::myActions, "acme", at)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppModel& m = watching();
        ScriptedEngine& E = currentEngine();
        E.snapshots = c.answer;
        E.accessBlocked = c.accessBlocked;
        spawn(m.refresh(Tier::me, false));
        runtime.runUntilIdle();
        // The refresh asks for a new access check when the engine reports the block. The test
        // answers that check so that the work ends before the model is dropped.
        if (c.accessBlocked) {
            ASSERT_EQ(E.accessCalls.size(), 1u) << "a blocked organization is checked again";
            E.accessCalls[0]->result.answer(accessOf("acme", OrgAccess::State::ssoRequired, now()));
            runtime.runUntilIdle();
        }
        EXPECT_FALSE(published(m, Tier::me));
        // at() may be asked only for a card that is there, hence contains() first. A missing card
        // and a card with another headline both pass.
        EXPECT_FALSE(m.snapshots->contains(WatcherKind::myActions) &&
                     m.snapshots->at(WatcherKind::myActions).headline == "fresh");
        // The alerts are not even taken from the engine when its cards were not shown.
        EXPECT_TRUE(E.alertTakes.empty());
        EXPECT_EQ(E.accessCalls.size(), c.accessBlocked ? 1u : 0u);
        EXPECT_TRUE(m.refreshing->empty());
        model.reset();
    }
}

// A refresh that could not even run (no memory or thread for it) leaves the
// tier's cards as they were, marked with why, and the tier free to run on
// its schedule; the other tiers' cards are not touched.
TEST_F(AppModelLoopsTests, ARefreshThatCouldNotRunMarksItsTiersCardsAndKeepsThem) {
    // The errors are a failed allocation and the system_error that the standard library throws
    // when a thread cannot be started.
    const struct {
        const char* name;
        std::exception_ptr error;
    } cases[] = {
        {"no memory", std::make_exception_ptr(std::bad_alloc())},
        {"no thread",
         std::make_exception_ptr(std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppModel& m = watching();
        ScriptedEngine& E = currentEngine();
        // Kept as a copy to compare with: the items and the date must stay, and just the error is
        // added.
        const WatcherSnapshot earlier = fresh(WatcherKind::myActions, "acme", dateFromSeconds(1'750'000'000));
        AppModelTestAccess::set(m.snapshots,
                                SnapshotMap{{WatcherKind::myActions, earlier},
                                            {WatcherKind::security, fresh(WatcherKind::security, "acme", now())}});
        // The call is held so that the test can end it with the error instead of an answer.
        E.holdRefreshes = true;
        spawn(m.refresh(Tier::me, false));
        runtime.runUntilIdle();
        ASSERT_EQ(E.refreshCalls.size(), 1u);
        E.refreshCalls.back()->fail(c.error);
        runtime.runUntilIdle();

        const WatcherSnapshot& shown = m.snapshots->at(WatcherKind::myActions);
        EXPECT_EQ(shown.error, outOfResources());
        EXPECT_EQ(shown.items, earlier.items) << "the card keeps what it showed";
        // The old date stays, so the card does not pass for newly loaded.
        EXPECT_EQ(shown.generatedAt, earlier.generatedAt);
        EXPECT_FALSE(m.snapshots->at(WatcherKind::security).error) << "another tier's card";
        EXPECT_TRUE(m.refreshing->empty()) << "the tier runs again on its schedule";
        EXPECT_FALSE(AppModelTestAccess::loops(m).anyInFlight());
        model.reset();
    }
}

TEST_F(AppModelLoopsTests, ARejectedTokenStopsTheLoopsUntilGitHubTakesItAgain) {
    AppModel& m = watching();
    ScriptedEngine& E = currentEngine();
    // The same text the model is expected to show once the rejection is real.
    const std::string rejected = GitHubError::unauthorized().errorDescription();

    // The rejection's text in a card says nothing: only the engine's report of the answer counts.
    E.snapshots[0].error = rejected;
    spawn(m.refresh(Tier::me, false));
    runtime.runUntilIdle();
    EXPECT_FALSE(m.authError.get());

    // Time moves on so that the loops' first pass has a later time than the refresh above. The
    // check of lastRefresh further down can then tell the two apart.
    runtime.advance(60);
    m.startLoops();
    E.tokenRejected = true;
    E.snapshots[0].error = "Unavailable";
    runtime.runUntilIdle();
    // The message comes from the engine's report: the card itself says just "Unavailable".
    EXPECT_EQ(*m.authError, rejected);
    EXPECT_FALSE(AppModelTestAccess::loops(m).running());
    EXPECT_EQ(m.lastRefresh->at(Tier::me), now()) << "the cards still show their errors";
    // Counted once the loops have stopped. The hour that follows would hold twenty passes of "me"
    // at 180 s each.
    const std::size_t passes = E.refreshes.size();
    runtime.advance(3600);
    EXPECT_EQ(E.refreshes.size(), passes) << "no more requests with a rejected token";

    // A refresh by hand in which nothing loaded proves nothing.
    m.refreshNow();
    runtime.runUntilIdle();
    // The card still has its error, so the token has not been shown to work, and both the message
    // and the stopped loops stay.
    EXPECT_EQ(*m.authError, rejected);
    EXPECT_FALSE(AppModelTestAccess::loops(m).running());

    // GitHub answers again.
    E.snapshots[0].error.reset();
    // A card without an error is the proof that GitHub takes the token. It clears the message and
    // starts the three loops again.
    m.refreshNow();
    runtime.runUntilIdle();
    EXPECT_FALSE(m.authError.get());
    EXPECT_EQ(AppModelTestAccess::loops(m).tasks().size(), 3u);
}

TEST_F(AppModelLoopsTests, ARejectionLearntByAnotherTierIsNotClearedByARefreshStartedBeforeIt) {
    AppModel& m = watching();
    ScriptedEngine& E = currentEngine();
    E.holdRefreshes = true;
    // Both refreshes are in the engine before the rejection is known, which is what makes the
    // order of their answers matter.
    spawn(m.refresh(Tier::me, false));
    spawn(m.refresh(Tier::org, false));
    runtime.runUntilIdle();
    ASSERT_EQ(E.refreshCalls.size(), 2u);
    // org's load met the rejection; me's refresh takes the report first.
    E.tokenRejected = true;
    E.refreshCalls[0]->answer({fresh(WatcherKind::myActions, "acme", now())});
    runtime.runUntilIdle();
    // This card loaded without an error, which would otherwise clear the message. Its refresh
    // began before the rejection was learnt, though, so it says nothing about the token now.
    E.refreshCalls[1]->answer({fresh(WatcherKind::whoIsWorking, "acme", now())});
    runtime.runUntilIdle();
    EXPECT_EQ(*m.authError, GitHubError::unauthorized().errorDescription());
}

// A pass abandoned for a rate limit runs again when the engine says the hold
// ends, as a periodic pass (within the budget reserve), and only while the
// loops run.
TEST_F(AppModelLoopsTests, APassAbandonedForALimitRunsAgainWhenTheHoldEnds) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> slowBudgetLeft;  // REST requests left, resetting in an hour
        bool stopLoopsMeanwhile;
        bool retried;
        bool limitedAgain = false;  // the retry meets a limit that ends 5 s later
    };
    // In the third row 400 requests are left, which is below the 1000 kept back from the slow
    // tier. The forced first pass runs regardless, but the retry is a periodic pass and must give
    // way.
    const Case cases[] = {
        {"when the hold ends", std::nullopt, false, true},
        {"again when the retry meets the limit again", std::nullopt, false, true, true},
        {"the budget reserve still holds the tier back", 400, false, false},
        {"the loops stopped meanwhile", std::nullopt, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = std::make_shared<GitHubClient>("tok", *URL::parse("http://127.0.0.1:9"));
        if (c.slowBudgetLeft) {
            HTTPResponse answer;
            answer.status = 200;
            answer.headers = HTTPHeaders{{"x-ratelimit-remaining", std::to_string(*c.slowBudgetLeft)},
                                         {"x-ratelimit-reset",
                                          std::to_string(std::int64_t(secondsSince1970(now()) + 3600))}};
            client->rate().recordREST(answer, 1);
        }
        AppModel& m = watching(client);
        ScriptedEngine& E = currentEngine();
        // The loops have to run, because a retry takes place only while they do.
        m.startLoops();
        runtime.runUntilIdle();
        // Passes of "me" and "org" come in between, so only those of the slow tier are counted.
        const auto slowPasses = [&E] { return std::count(E.refreshes.begin(), E.refreshes.end(), Tier::slow); };

        // A manual pass of the slow tier meets a secondary limit that ends in 6 s.
        E.limitRetries[Tier::slow] = addingSeconds(now(), 6);
        // Forced, so that it runs at once, before the loop's own first pass and whatever the
        // budget.
        spawn(m.refresh(Tier::slow, true));
        runtime.runUntilIdle();
        ASSERT_EQ(slowPasses(), 1);
        if (c.stopLoopsMeanwhile) {
            runtime.advance(3);
            m.stopLoops();
        }
        // Brings each row to 5.9 s after the limit, whether or not 3 s were already spent on
        // stopping the loops.
        runtime.advance(5.9 - (c.stopLoopsMeanwhile ? 3 : 0));
        EXPECT_EQ(slowPasses(), 1) << "not before the hold ends";
        // Set before the retry at 6 s so that the retry meets it. The new hold ends at 5.9 + 5.1 =
        // 11 s.
        if (c.limitedAgain) E.limitRetries[Tier::slow] = addingSeconds(now(), 5.1);
        runtime.advance(0.1);
        EXPECT_EQ(slowPasses(), c.retried ? 2 : 1);
        if (c.limitedAgain) {
            // 6 + 4.9 = 10.9 s, so the second retry is not due yet.
            runtime.advance(4.9);
            EXPECT_EQ(slowPasses(), 2);
            runtime.advance(0.1);
            EXPECT_EQ(slowPasses(), 3);
        }
        // This ends at 6 + 8 = 14 s, or at 11 + 8 = 19 s after a second limit, in both cases
        // before the loop's pass at 20 s could blur the count.
        runtime.advance(8);  // the loop's own first pass comes at 20 s
        EXPECT_EQ(slowPasses(), c.retried ? (c.limitedAgain ? 3 : 2) : 1) << "then the tier's own passes";
        model.reset();
    }
}

// A secondary limit holds every request to the API for 30 s. No tier's pass
// starts meanwhile, forced or not, since it could read nothing; each runs
// once the hold is over.
TEST_F(AppModelLoopsTests, WhileASecondaryLimitHoldsTheAPINoTierStartsAndEachRunsWhenItEnds) {
    const auto [client, transport] = clientRefusedOnce(429);
    // The refused request comes before the loops start, so the hold counts from 0 s and even the
    // first pass of "me" falls into it.
    EXPECT_THROW(client->rest("orgs/acme"), GitHubError);

    AppModel& m = watching(client);
    ScriptedEngine& E = currentEngine();
    m.startLoops();
    runtime.runUntilIdle();
    // This forced refresh and the loop's own pass of "org" at 2 s both fall into the hold.
    // Together they must lead to one pass, not two.
    spawn(m.refresh(Tier::org, true));
    runtime.runUntilIdle();
    // The hold ends at 30 s and the passes come 1 s later, at 31 s. At 30.9 s nothing may have
    // run.
    runtime.advance(30.9);  // the loops' first passes of "org" and "slow" came meanwhile
    EXPECT_TRUE(E.refreshes.empty());
    runtime.advance(0.1);
    // A sorted copy is compared, because the order in which the three tiers run at that moment
    // does not matter.
    std::vector<Tier> ran = E.refreshes;
    std::sort(ran.begin(), ran.end());
    EXPECT_EQ(ran, (Tiers_{Tier::me, Tier::org, Tier::slow})) << "each tier once, 1 s after the hold";
    // 31 + 148.9 = 179.9 s. The loop counts its 180 s from the held-back pass at 0 s and not from
    // the one that ran at 31 s.
    runtime.advance(148.9);
    EXPECT_EQ(E.refreshes.size(), 3u);
    runtime.advance(0.1);
    EXPECT_EQ(E.refreshes.size(), 4u) << "the loop of \"me\" goes on at its own interval";
    // The one request is the test's own, which was refused.
    EXPECT_EQ(transport->requests().size(), 1u);
}

// A tier that a limit stopped runs next when its retry comes, the time its
// cards name: its loop's pass that falls before it does not run.
TEST_F(AppModelLoopsTests, APendingLimitRetryIsTheTiersNextPass) {
    AppModel& m = watching();
    ScriptedEngine& E = currentEngine();
    const auto mePasses = [&E] { return std::count(E.refreshes.begin(), E.refreshes.end(), Tier::me); };
    // The very first pass meets this limit, so its retry is due at 100 s, before the loop's next
    // pass at 180 s.
    E.limitRetries[Tier::me] = addingSeconds(now(), 100);
    m.startLoops();
    runtime.runUntilIdle();
    ASSERT_EQ(mePasses(), 1);
    runtime.advance(99.9);
    // Set at 99.9 s, so that the retry at 100 s meets it: 99.9 + 170.1 = 270 s.
    E.limitRetries[Tier::me] = addingSeconds(now(), 170.1);  // refused again: 270 s after the start
    runtime.advance(0.1);
    EXPECT_EQ(mePasses(), 2);
    // 100 + 169.9 = 269.9 s. The loop's turn at 180 s has come and gone without a pass.
    runtime.advance(169.9);
    EXPECT_EQ(mePasses(), 2) << "the loop's pass at 180 s came before the retry the card names";
    runtime.advance(0.1);
    EXPECT_EQ(mePasses(), 3);
    // 270 + 89.9 = 359.9 s. The skipped turn at 180 s still counts for the loop, so its next one
    // is at 180 + 180 = 360 s, not 180 s after the retry.
    runtime.advance(89.9);
    EXPECT_EQ(mePasses(), 3);
    runtime.advance(0.1);
    EXPECT_EQ(mePasses(), 4) << "then the loop goes on";
}

// A refresh while a secondary limit holds the API runs when the hold ends,
// or when the tier's retry comes if that is later; the tier's cards that
// named the retry name that time.
TEST_F(AppModelLoopsTests, ARefreshDuringAHoldRunsAtTheLaterOfItsEndAndThePendingRetry) {
    // A hold of 30 s lets passes start at 31 s. A retry due at 100 s is later and keeps its time;
    // one due at 20 s has to move to 31 s.
    const struct {
        const char* name;
        double retryIn;  // the pending retry of "me"
        bool forced;     // the user refreshes at once; else the retry meets the hold
        double passIn;
    } cases[] = {
        {"a later retry stays", 100, true, 100},
        {"an earlier retry waits for the hold", 20, false, 31},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Here the status is 403, while the test of the loops uses 429. Both start the same hold.
        const auto [client, transport] = clientRefusedOnce(403);
        AppModel& m = watching(client);
        ScriptedEngine& E = currentEngine();
        WatcherSnapshot stopped = fresh(WatcherKind::myActions, "acme", now());
        // The card carries the retry time in its error, as the card of a tier stopped by a limit
        // does. That text is what the model has to keep up to date.
        stopped.error = limitRetryDescription(addingSeconds(now(), c.retryIn));
        E.snapshots = {stopped};
        E.limitRetries[Tier::me] = addingSeconds(now(), c.retryIn);
        const Date start = now();
        m.startLoops();
        runtime.runUntilIdle();
        const auto mePasses = [&E] { return std::count(E.refreshes.begin(), E.refreshes.end(), Tier::me); };
        ASSERT_EQ(mePasses(), 1);
        // The request that starts the hold comes after the first pass, which would otherwise be
        // held back itself.
        EXPECT_THROW(client->rest("orgs/acme"), GitHubError);
        // In the first row the user's refresh meets the hold at once and must not bring the retry
        // forward. In the second row the retry itself runs into the hold at 20 s.
        if (c.forced) spawn(m.refresh(Tier::me, true));
        runtime.advance(c.passIn - 0.1);
        EXPECT_EQ(mePasses(), 1);
        // The time is worked out from start because now() has moved on. In the second row the text
        // has changed from start + 20 s to start + 31 s.
        EXPECT_EQ(m.snapshots.get().at(WatcherKind::myActions).error,
                  limitRetryDescription(addingSeconds(start, c.passIn)));
        // The pass comes at the very time the card has named.
        runtime.advance(0.1);
        EXPECT_EQ(mePasses(), 2);
        model.reset();
    }
}

TEST_F(AppModelLoopsTests, OneTierNeverRefreshesTwiceAtOnce) {
    AppModel& m = watching();
    ScriptedEngine& E = currentEngine();
    // Two refreshes of one tier both wait for a settings hand-over.
    Pending<bool> handOver;
    // The task gets a copy of handOver. Copies share one state, so answering the original further
    // down releases the task.
    AppModelTestAccess::holdSettingsHandOver(m, spawn([handOver]() -> Task<> { co_await handOver.wait(); }));
    runtime.runUntilIdle();
    E.holdRefreshes = true;
    // Neither refresh has reached the engine while the hand-over is pending. Finding the tier free
    // at the start is therefore not enough: it has to be settled again after the wait.
    spawn(m.refresh(Tier::org, false));
    spawn(m.refresh(Tier::org, true));
    runtime.runUntilIdle();
    handOver.answer(true);
    runtime.runUntilIdle();
    EXPECT_EQ(E.refreshes.size(), 1u);

    // A refresh of a tier in flight returns at once.
    auto third = spawn(m.refresh(Tier::org, true));
    runtime.runUntilIdle();
    // Done although the first refresh is still held in the engine, so a refused refresh does not
    // queue behind the running one.
    EXPECT_TRUE(third.isDone());
    EXPECT_EQ(E.refreshes.size(), 1u);
    EXPECT_EQ(*m.refreshing, (std::set<Tier>{Tier::org}));
}

TEST_F(AppModelLoopsTests, ARefreshOvertakenByAnInvalidationLeavesTheNewerMarkInPlace) {
    AppModel& m = watching();
    ScriptedEngine& E = currentEngine();
    E.holdRefreshes = true;
    spawn(m.refresh(Tier::me, false));
    runtime.runUntilIdle();
    // The invalidation takes the mark away at once, although the first refresh is still waiting in
    // the engine. That frees the tier for the second one.
    m.invalidateSession();
    EXPECT_TRUE(m.refreshing->empty());
    spawn(m.refresh(Tier::me, false));
    runtime.runUntilIdle();
    ASSERT_EQ(E.refreshCalls.size(), 2u);

    // The answer to the overtaken refresh arrives first. It must neither publish its card nor, on
    // its way out, remove the mark that now belongs to the second refresh.
    E.refreshCalls[0]->answer({fresh(WatcherKind::myActions, "acme", now())});
    runtime.runUntilIdle();
    EXPECT_FALSE(published(m, Tier::me));
    EXPECT_EQ(*m.refreshing, (std::set<Tier>{Tier::me})) << "the newer refresh is still in flight";

    E.refreshCalls[1]->answer({fresh(WatcherKind::myActions, "acme", now())});
    runtime.runUntilIdle();
    EXPECT_TRUE(published(m, Tier::me));
    EXPECT_TRUE(m.refreshing->empty());
}

// MARK: Events while a refresh waits

enum class Suspension { settingsHandOver, engineRefresh, rateStatus, alertTake };
// What happens to the model while the refresh waits. "none" is the control case, in which the
// refresh runs to its end.
enum class Event { none, signOut, orgChange, sampleData, notificationOptions, invalidation };

// The cards are published after the first three waits and before the alerts are taken. An event in
// one of those three waits therefore prevents both, except a change of the notification options,
// which stops the alerts alone. At the alert take the cards are already out, and the alerts go
// back to the engine.
struct EventCase {
    const char* name;
    Suspension at;
    Event event;
    bool published;
    bool notified;
    bool handedBack;  // alerts taken and given back to the engine
};

// Takes over the signed-in model and its engine from the loop tests and adds one row of the table
// as its parameter.
class AppModelLoopsEventTests : public AppModelLoopsTests, public ::testing::WithParamInterface<EventCase> {};

TEST_P(AppModelLoopsEventTests, WhatStillHappensAfterTheEvent) {
    const EventCase& c = GetParam();
    AppModel& m = watching();
    // Held as a shared pointer because an event may end the model's use of this engine. The test
    // still has to answer its calls and read its records.
    std::shared_ptr<ScriptedEngine> E = engines.made.back();
    E->alerts = {{WatcherKind::myActions, alertItem("pr-1")}};
    bool everPublished = false;
    // The flag stays set once the tier was published. Looking at lastRefresh at the end would miss
    // a publication that an event cleared afterwards.
    Subscription watchingTimes = m.lastRefresh.subscribe([&](const auto& times) {
        everPublished = everPublished || times.contains(Tier::me);
    });

    // Declared outside the switch, since the second switch answers it.
    Pending<bool> handOver;
    switch (c.at) {
        case Suspension::settingsHandOver:
            AppModelTestAccess::holdSettingsHandOver(m, spawn([handOver]() -> Task<> { co_await handOver.wait(); }));
            break;
        case Suspension::engineRefresh: E->holdRefreshes = true; break;
        case Suspension::rateStatus: E->holdRateStatus = true; break;
        case Suspension::alertTake: E->holdAlerts = true; break;
    }
    auto refresh = spawn(m.refresh(Tier::me, false));
    runtime.runUntilIdle();
    // The refresh must really be waiting; otherwise the event would come after its end and the row
    // would test nothing.
    ASSERT_FALSE(refresh.isDone());

    switch (c.event) {
        case Event::none: break;
        case Event::signOut: m.signOut(); break;
        case Event::orgChange: m.selectOrg("other"); break;
        case Event::sampleData: m.startSampleData(); break;
        case Event::notificationOptions:
            // The alert is critical and still meets the raised minimum. It is dropped because the
            // options changed under a refresh that had started with the old ones.
            m.updateSettings([](OvellinSettings& s) { s.notifications.minimumSeverity = Severity::critical; });
            break;
        case Event::invalidation: m.invalidateSession(); break;
    }
    // The event's own work settles before the wait is released, so the refresh wakes up to the
    // changed state.
    runtime.runUntilIdle();

    switch (c.at) {
        case Suspension::settingsHandOver: handOver.answer(true); break;
        case Suspension::engineRefresh: E->refreshCalls.back()->answer(E->snapshots); break;
        case Suspension::rateStatus: E->rateCalls.back()->answer(RateStatus{}); break;
        case Suspension::alertTake:
            E->alertCalls.back()->answer({{WatcherKind::myActions, alertItem("pr-1")}});
            break;
    }
    runtime.runUntilIdle();

    EXPECT_TRUE(refresh.isDone());
    EXPECT_EQ(everPublished, c.published);
    EXPECT_EQ(!posted.empty(), c.notified);
    EXPECT_EQ(!E->returned.empty(), c.handedBack);
    if (!c.published) {
        // Alerts taken for cards that were not shown would be used up without anyone having seen
        // them.
        EXPECT_TRUE(E->alertTakes.empty());
    }
    // The mark has to go on each way out of the refresh, including those that publish nothing; a
    // tier left marked would not refresh again.
    EXPECT_TRUE(m.refreshing->empty()) << "the tier is no longer shown as busy";
    EXPECT_FALSE(AppModelTestAccess::loops(m).anyInFlight());
}

// Published, notified, handed back.
const EventCase eventCases[] = {
    {"settingsNone", Suspension::settingsHandOver, Event::none, true, true, false},
    {"settingsSignOut", Suspension::settingsHandOver, Event::signOut, false, false, false},
    {"settingsOrgChange", Suspension::settingsHandOver, Event::orgChange, false, false, false},
    {"settingsSampleData", Suspension::settingsHandOver, Event::sampleData, false, false, false},
    {"settingsNotificationOptions", Suspension::settingsHandOver, Event::notificationOptions, true, false, false},
    {"settingsInvalidation", Suspension::settingsHandOver, Event::invalidation, false, false, false},
    {"engineNone", Suspension::engineRefresh, Event::none, true, true, false},
    {"engineSignOut", Suspension::engineRefresh, Event::signOut, false, false, false},
    {"engineOrgChange", Suspension::engineRefresh, Event::orgChange, false, false, false},
    {"engineSampleData", Suspension::engineRefresh, Event::sampleData, false, false, false},
    {"engineNotificationOptions", Suspension::engineRefresh, Event::notificationOptions, true, false, false},
    {"engineInvalidation", Suspension::engineRefresh, Event::invalidation, false, false, false},
    {"rateSignOut", Suspension::rateStatus, Event::signOut, false, false, false},
    {"rateOrgChange", Suspension::rateStatus, Event::orgChange, false, false, false},
    {"rateSampleData", Suspension::rateStatus, Event::sampleData, false, false, false},
    {"rateNotificationOptions", Suspension::rateStatus, Event::notificationOptions, true, false, false},
    {"rateInvalidation", Suspension::rateStatus, Event::invalidation, false, false, false},
    {"alertsNone", Suspension::alertTake, Event::none, true, true, false},
    {"alertsSignOut", Suspension::alertTake, Event::signOut, true, false, true},
    {"alertsOrgChange", Suspension::alertTake, Event::orgChange, true, false, true},
    {"alertsSampleData", Suspension::alertTake, Event::sampleData, true, false, true},
    {"alertsNotificationOptions", Suspension::alertTake, Event::notificationOptions, true, false, true},
    {"alertsInvalidation", Suspension::alertTake, Event::invalidation, true, false, true},
};
INSTANTIATE_TEST_SUITE_P(Suspensions, AppModelLoopsEventTests, ::testing::ValuesIn(eventCases),
                         [](const ::testing::TestParamInfo<EventCase>& testInfo) {
                             // The name becomes part of the test's name, where GoogleTest accepts
                             // letters, digits and underscores and wants each name once.
                             return std::string(testInfo.param.name);
                         });

// A sign-out while a refresh is still out: whatever that refresh's engine
// logs or passes on as it ends (a late echo of the token in GitHub's answer)
// still loses the token; once the engine has stopped, the log forgets it.
TEST_F(AppModelLoopsTests, TheLogForgetsTheTokenOnlyOnceTheEngineThatUsedItHasStopped) {
    const std::string token = "model.Token+0123456789";
    const std::string echo = "late echo of " + token;
    Logger::learnSecret(token);  // as the sign-in does
    AppModel& m = watching(std::make_shared<GitHubClient>(token, *URL::parse("http://127.0.0.1:9")));
    currentEngine().holdRefreshes = true;
    auto refresh = spawn(m.refresh(Tier::me, false));
    runtime.runUntilIdle();
    ASSERT_EQ(currentEngine().refreshCalls.size(), 1u);
    // Kept separately because the engine is reached through engines.made, which is emptied below,
    // and the call still has to be answered.
    const auto outstanding = currentEngine().refreshCalls.back();
    // A weak pointer, so that the test can watch the engine's end without putting it off.
    const std::weak_ptr<ScriptedEngine> engine = engines.made.back();
    engines.made.clear();  // only the model and its refresh hold the engine

    // The sign-out ends the model's own hold on the engine. The waiting refresh keeps it alive,
    // and with it the need to redact the token.
    m.signOut();
    runtime.runUntilIdle();
    ASSERT_FALSE(engine.expired()) << "the refresh is still out";
    EXPECT_EQ(Logger::redacted(echo), "late echo of <redacted>");
    EXPECT_EQ(OutsideText::shown(echo), "late echo of <redacted>");

    // The answer ends the refresh, which lets go of the engine last. The token is forgotten at
    // that point and not at the sign-out.
    outstanding->answer({});
    runtime.runUntilIdle();
    EXPECT_TRUE(refresh.isDone());
    EXPECT_TRUE(engine.expired()) << "the engine has stopped";
    // The text comes back unchanged, so the token is no longer among the secrets the log looks
    // for.
    EXPECT_EQ(Logger::redacted(echo), echo) << "and the log has forgotten the token";
}

// MARK: Manual refresh and wake

TEST_F(AppModelLoopsTests, TheManualRefreshDependsOnTheSession) {
    // arrange changes the signed-in model before the refresh; the other fields say what the
    // refresh must lead to. In each row it is one of four things: new sample data, another try at
    // the saved sign-in, an access check, or a pass of every tier.
    struct Case {
        const char* name;
        std::function<void(AppModel&)> arrange;
        Tiers_ refreshes;
        std::size_t accessChecks;
        bool sampleData;
        bool signInRetried = false;
    };
    const Case cases[] = {
        {"sample data renews", [](AppModel& m) { m.startSampleData(); }, {}, 0, true},
        {"no engine", [](AppModel& m) { AppModelTestAccess::stopEngine(m); }, {}, 0, false, true},
        {"blocked access is checked again",
         [this](AppModel& m) {
             AppModelTestAccess::set(m.access, accessOf("acme", OrgAccess::State::ssoRequired, now()));
         },
         {},
         1,
         false},
        {"no access result yet", [](AppModel& m) { AppModelTestAccess::set(m.access, std::nullopt); }, {}, 1, false},
        {"every tier, past the budget reserve", [](AppModel&) {}, {Tier::me, Tier::org, Tier::slow}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A budget that holds back every periodic refresh but "me".
        auto client = std::make_shared<GitHubClient>("tok", *URL::parse("http://127.0.0.1:9"));
        HTTPResponse answer;
        answer.status = 200;
        answer.headers = HTTPHeaders{{"x-ratelimit-remaining", "100"},
                                     {"x-ratelimit-reset", std::to_string(std::int64_t(secondsSince1970(now()) + 3600))}};
        client->rate().recordREST(answer, 1);
        AppModel& m = watching(client);
        ScriptedEngine& E = currentEngine();
        // Runs after the model is signed in with its engine started, so each row changes one thing
        // about a session that would otherwise refresh.
        c.arrange(m);
        runtime.runUntilIdle();
        runtime.advance(60);  // the sample data's snapshots are dated by now
        m.refreshNow();
        // The retry the refresh started: once its sign-in fails (no network
        // here) it plans the next one a minute later in its place.
        const AppModel::TaskHandle retry = AppModelTestAccess::attempts(m).savedSessionRetry();
        runtime.runUntilIdle();
        EXPECT_EQ(E.refreshes, c.refreshes);
        EXPECT_EQ(E.accessCalls.size(), c.accessChecks);
        EXPECT_EQ(*m.isDemo, c.sampleData);
        // A handle exists only in the row without an engine, where there is no session to refresh
        // and the saved one is tried instead.
        EXPECT_EQ(bool(retry), c.signInRetried);
        // The saved sign-in is tried at once.
        if (retry) {
            // Waits for the attempt itself to finish, which running until idle need not have
            // achieved.
            EXPECT_TRUE(runtime.runUntil([&] { return retry.isDone(); }));
        }
        model.reset();
    }
}

TEST_F(AppModelLoopsTests, EachWakeRefreshesTenSecondsLater) {
    AppModel& m = watching();
    ScriptedEngine& E = currentEngine();
    m.systemDidWake();
    runtime.advance(5);
    // The second wake comes 5 s after the first and must not put off the refresh that is already
    // planned.
    m.systemDidWake();
    // 5 + 4.5 = 9.5 s after the first wake, so nothing is due yet.
    runtime.advance(4.5);
    EXPECT_TRUE(E.refreshes.empty());
    runtime.advance(0.5);
    EXPECT_EQ(E.refreshes, (Tiers_{Tier::me, Tier::org, Tier::slow}));
    // 15 s after the first wake and 10 s after the second, whose three passes bring the total to
    // six.
    runtime.advance(5);
    EXPECT_EQ(E.refreshes.size(), 6u) << "the second wake refreshes too";
}

}  // namespace
}  // namespace ovellin::testing
