// The organization activity shared by the "org" and "slow" tiers: reuse by
// age, one load in flight joined by concurrent refreshes, cancellation by a
// settings update, and the background pool the load runs on.
#include <gtest/gtest.h>

#include <atomic>

#include "tests/Core/Engine/EngineTestSupport.h"

namespace ovellin {
namespace shared_activity_tests {

using testing::EngineTest;
using testing::Gate;
using K = WatcherKind;

// Tests swap `loaders.orgActivity` before they call makeEngine, because the engine gets a copy of
// the loaders; a later swap would not reach it.
class SharedActivityTest : public EngineTest {
protected:
    // Atomic because loads count on a pool thread while the test thread reads and resets.
    std::atomic<int> loads{0};

    void countLoads() {
        // Copied before the member is replaced and captured by value; a wrapper that called the
        // member itself would call itself forever.
        const auto real = loaders.orgActivity;
        loaders.orgActivity = [this, real](const GitHubClient& c, const OvellinSettings& s, Date when,
                                           std::stop_token token) {
            ++loads;
            return real(c, s, when, token);
        };
    }

    // Waits until `count` refreshes wait for the load in flight.
    static bool waitForJoiners(const WatchEngine& engine, std::size_t count) {
        // Without a load in flight there is no task, and the answer is false. The refresh that
        // started the load is a waiter too, so "org" joined by "slow" makes 2.
        const auto task = engine.probe().orgActivityLoadTask;
        return task && task->waitForWaiters(count, std::chrono::seconds(10));
    }
};

TEST_F(SharedActivityTest, ReuseDependsOnTheTiersMaximumAge) {
    countLoads();
    // `loads` is the total over both refreshes. After "org" at `now`, "slow" 1800 s later reuses
    // the activity, so 1; at 1801 s it is too old, so 2.
    const struct {
        const char* name;
        Tier first;
        double later;
        Tier second;
        int loads;
    } cases[] = {
        {"slow reuses an activity 1800 s old", Tier::org, 1800, Tier::slow, 1},
        {"slow loads again at 1801 s", Tier::org, 1801, Tier::slow, 2},
        {"org reuses only an activity of its own now", Tier::slow, 0, Tier::org, 1},
        {"org loads again a second later", Tier::slow, 1, Tier::org, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        loads = 0;
        // A new engine for each row, so no activity is cached from the row before. The counter is
        // shared by all these engines and therefore set back to 0.
        const auto engine = makeEngine();
        ASSERT_FALSE(engine->refresh(c.first, now).empty());
        github.clearLog();
        ASSERT_FALSE(engine->refresh(c.second, addingSeconds(now, c.later)).empty());
        EXPECT_EQ(loads, c.loads);
        // The log was cleared after the first refresh, so only the second one's listings are left:
        // none on reuse, one for a new load.
        EXPECT_EQ(github.graphQLRequests("OrgRepos").size(), static_cast<std::size_t>(c.loads - 1));
    }
}

TEST_F(SharedActivityTest, ConcurrentTiersShareOneLoadAndOnlyTheStarterCachesIt) {
    // Declared before the engine and so destroyed after it, since the loader keeps a reference to
    // the gate.
    Gate gate;
    const auto real = loaders.orgActivity;
    loaders.orgActivity = [&, real](const GitHubClient& c, const OvellinSettings& s, Date when, std::stop_token t) {
        ++loads;
        gate.pass();
        return real(c, s, when, t);
    };
    const auto engine = makeEngine();
    auto org = background([&] { return engine->refresh(Tier::org, now); });
    // The load is now running and held, so the second refresh meets it in flight and not an empty
    // engine.
    ASSERT_TRUE(gate.waitForArrivals());
    // Also fails if no load is in flight, because an empty optional is not equal to 0.
    EXPECT_EQ(engine->probe().orgActivityLoadRevision, 0u);
    // A "slow" refresh much later than the load's `now` still joins it.
    auto slow = background([&] { return engine->refresh(Tier::slow, addingSeconds(now, 5000)); });
    // Opening the gate earlier could let the load finish before "slow" joins. At 5000 s the cached
    // activity would be over the 1800 s limit, and "slow" would start a second load.
    ASSERT_TRUE(waitForJoiners(*engine, 2));
    gate.open();

    EXPECT_EQ(org.get().size(), 5u);
    EXPECT_EQ(slow.get().size(), 3u);
    EXPECT_EQ(loads, 1);
    const auto probe = engine->probe();
    EXPECT_FALSE(probe.orgActivityLoadRevision);
    ASSERT_TRUE(probe.orgActivity);
    // The time is that of "org", which started the load, and not the 5000 s later one of "slow",
    // which only joined.
    EXPECT_EQ(probe.orgActivity->fetchedAt, now);
}

TEST_F(SharedActivityTest, AFailedSharedLoadFailsEveryWaitingTier) {
    Gate gate;
    // Takes whatever arguments come, as it uses none. The return type has to be written out,
    // because a body that only throws would give void.
    loaders.orgActivity = [&](auto&&...) -> OrgActivity {
        gate.pass();
        throw GitHubError::http(500, "boom");
    };
    const auto engine = makeEngine();
    auto org = background([&] { return engine->refresh(Tier::org, now); });
    ASSERT_TRUE(gate.waitForArrivals());
    auto slow = background([&] { return engine->refresh(Tier::slow, now); });
    ASSERT_TRUE(waitForJoiners(*engine, 2));
    gate.open();
    const auto orgSnapshots = org.get();
    const auto slowSnapshots = slow.get();
    // A failed load still yields the full set of cards, marked with the error; only a cancelled
    // refresh returns none.
    ASSERT_EQ(orgSnapshots.size(), 5u);
    ASSERT_EQ(slowSnapshots.size(), 3u);
    EXPECT_EQ(slowSnapshots[0].error, orgSnapshots[0].error);
    EXPECT_FALSE(engine->probe().orgActivityLoadRevision);
    // A failure is not cached, so the next refresh is free to load again.
    EXPECT_FALSE(engine->probe().orgActivity);
}

// A load stuck on the network, joined by a second tier, ends at once when a
// settings update cancels it: its stop reaches the transfer in curl.
TEST_F(SharedActivityTest, AStalledLoadJoinedByASecondTierIsCancelledByAnUpdate) {
    const auto listing = testing::orgRepos({testing::repoNode("api", testing::daysBefore(now, 40))});
    std::atomic<int> listings{0};
    // Only the first listing stalls. The load after the update needs a listing that is answered,
    // or the last refresh would hang.
    github.graphQL("OrgRepos", [&, listing](const fakes::FakeRequest& request) {
        auto response = listing(request);
        if (listings++ == 0) response.stalled();
        return response;
    });
    const auto engine = makeEngine();
    auto org = background([&] { return engine->refresh(Tier::org, now); });
    // Makes sure the request has reached the fake, so that the update interrupts a transfer and
    // not a load that has yet to begin.
    ASSERT_TRUE(github.waitForStalled(1));
    auto slow = background([&] { return engine->refresh(Tier::slow, now); });
    ASSERT_TRUE(waitForJoiners(*engine, 2));

    OvellinSettings changed = settings;
    changed.rules.stalePRDays = 30;
    engine->update(changed, std::nullopt);
    // Cancelled refreshes return nothing rather than failure cards, and no snapshot file is
    // written for them.
    EXPECT_TRUE(org.get().empty());
    EXPECT_TRUE(slow.get().empty());
    EXPECT_TRUE(snapshotFiles().empty());
    EXPECT_EQ(github.stalledCount(), 1u) << "the refreshes ended while GitHub still held the answer";
    const auto probe = engine->probe();
    EXPECT_FALSE(probe.orgActivity);
    EXPECT_FALSE(probe.orgActivityLoadRevision);

    // The next refresh starts a load of its own.
    store.save(changed);
    // Two listings in all, one for each load, which shows that the cancelled load was neither
    // joined nor reused.
    EXPECT_EQ(engine->refresh(Tier::org, now).size(), 5u);
    EXPECT_EQ(listings, 2);
    // Done last, so that the refreshes above cannot have ended through a late answer.
    github.releaseStalled();
}

TEST_F(SharedActivityTest, InvalidationCancelsTheLoadInFlight) {
    github.graphQL("OrgRepos", [](const fakes::FakeRequest&) {
        return fakes::FakeResponse::json(nlohmann::json::object()).stalled();
    });
    const auto engine = makeEngine();
    auto org = background([&] { return engine->refresh(Tier::org, now); });
    ASSERT_TRUE(github.waitForStalled(1));
    // Fetched before the invalidation, while the engine still holds the load, so that its outcome
    // can be read afterwards.
    const auto task = engine->probe().orgActivityLoadTask;
    engine->invalidate();
    EXPECT_TRUE(org.get().empty());
    // The task itself reports the cancellation as an exception; the refresh waiting for it turns
    // that into an empty result.
    EXPECT_THROW(task->value(), CancellationError);
    github.releaseStalled();
}

TEST_F(SharedActivityTest, AnActivityOfAnotherOrganizationIsNotCached) {
    loaders.orgActivity = [](const GitHubClient&, const OvellinSettings&, Date when, std::stop_token) {
        OrgActivity activity;
        // Differs from the "acme" of the settings, so keeping this activity would hand another
        // organization's data to later refreshes.
        activity.org = "someone-else";
        activity.fetchedAt = when;
        return activity;
    };
    const auto engine = makeEngine();
    engine->refresh(Tier::org, now);
    EXPECT_FALSE(engine->probe().orgActivity);
}

TEST(BackgroundPool, EndingThePoolStopsRunningJobsAndFailsQueuedOnes) {
    // Declared outside the pool's block, since both tasks are asked for their results after the
    // pool is gone.
    std::shared_ptr<BackgroundTask<int>> running, queued;
    std::atomic<bool> started{false};
    {
        // With a single worker the second job has to wait behind the first, which ends only when
        // it is told to stop.
        BackgroundPool pool(1);
        running = BackgroundTask<int>::start(pool, [&](std::stop_token token) {
            started = true;
            std::mutex mutex;
            std::condition_variable_any never;
            std::unique_lock lock(mutex);
            // The predicate is never true, so only a stop request ends this wait.
            // checkCancellation then turns the stop into the exception that waiters get.
            never.wait(lock, token, [] { return false; });
            checkCancellation(token);
            return 1;
        });
        queued = BackgroundTask<int>::start(pool, [](std::stop_token) { return 2; });
        // A waiter whose own token stops gives up; the work goes on.
        std::stop_source giveUp;
        // Stopped before the call, so value() gives up instead of waiting for a job that cannot
        // run yet.
        giveUp.request_stop();
        EXPECT_THROW(queued->value(giveUp.get_token()), CancellationError);
        EXPECT_FALSE(queued->isFinished());
    }
    // The pool's destructor has run by now, and the job is already finished without a wait for it
    // here.
    EXPECT_TRUE(running->isFinished());
    EXPECT_THROW(running->value(), CancellationError);
    // The job would have returned 2, so the exception shows that a queued job fails with the pool
    // instead of leaving its waiters stuck.
    EXPECT_THROW(queued->value(), CancellationError);
}

TEST(BackgroundPool, EveryWaiterGetsTheSameValue) {
    BackgroundPool pool(2);
    auto task = BackgroundTask<std::string>::start(pool, [](std::stop_token) { return std::string("activity"); });
    EXPECT_EQ(task->value(), "activity");
    // Asked twice on purpose: the value is not used up by the first caller, unlike that of a
    // std::future.
    EXPECT_EQ(task->value(), "activity");
    auto failing = BackgroundTask<int>::start(pool, [](std::stop_token) -> int { throw GitHubError::unauthorized(); });
    EXPECT_THROW(failing->value(), GitHubError);
    // A stored failure is thrown again for a later caller, so tiers that share a load can all see
    // its error.
    EXPECT_THROW(failing->value(), GitHubError);
}

}  // namespace shared_activity_tests
}  // namespace ovellin
