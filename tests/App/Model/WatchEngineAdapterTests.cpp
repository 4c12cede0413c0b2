// The model's engine over the real watch engine, against the fake GitHub and
// a temporary store: results come back on the main thread, an invalidated
// engine hands nothing back, and the access check never throws.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "Ovellin/Model/WatchEngineAdapter.h"
#include "Platform/Runtime/ManualRuntime.h"
#include "tests/App/Model/HeapTrims.h"
#include "tests/Core/Engine/EngineTestSupport.h"

namespace ovellin {
namespace {

using testing::Gate;
using testing::heapTrims;
using testing::HeapTrims;
using testing::kindsOf;

// Runs the adapter's coroutines on a manual runtime while its loaders run on other threads.
// start() spawns a call, finish() runs the runtime until it ends and checks the thread it resumed
// on, and await() does both. To catch a refresh halfway, a test puts a loader that stops at a gate
// in place before it makes the adapter, starts the refresh, runs the runtime until idle and waits
// for the loader to arrive. It then acts, and must open the gate before it finishes the run.
class WatchEngineAdapterTest : public testing::EngineTest {
protected:
    ManualRuntime runtime;
    std::shared_ptr<GitHubClient> accountClient =
        std::make_shared<GitHubClient>("test-token", testing::url(github.baseURL()), time.options());
    // Taken on the thread that builds the fixture, which is also the one that runs the runtime.
    std::thread::id mainThread = std::this_thread::get_id();

    // Reads options() anew on each call, so a loader replaced beforehand is used by this adapter
    // and not by those made earlier. The adapters share the store and the client.
    std::shared_ptr<ModelEngine> makeAdapter() { return watchEngineFactory(options())(accountClient, store, settings); }

    // Runs `task` as a task of its own until it ends; records the thread it resumed on.
    template <class T>
    struct Run {
        // The result and the thread id are shared with the running coroutine, so a Run can be
        // returned and copied before the task ends. Until then the optional is empty.
        SharedTask<> handle;
        std::shared_ptr<std::optional<T>> value = std::make_shared<std::optional<T>>();
        std::shared_ptr<std::thread::id> resumedOn = std::make_shared<std::thread::id>();
    };
    template <class T>
    Run<T> start(Task<T> task) {
        Run<T> run;
        // The shared pointer keeps the closure copyable whether or not the task is.
        run.handle = spawn([task = std::make_shared<Task<T>>(std::move(task)), value = run.value,
                            resumedOn = run.resumedOn]() mutable -> Task<> {
            // A task that throws never gets past this line and leaves the value empty, so finish()
            // fails on it. A call expected to throw needs a task that catches the error itself.
            value->emplace(co_await std::move(*task));
            *resumedOn = std::this_thread::get_id();
        });
        return run;
    }
    template <class T>
    T finish(const Run<T>& run) {
        EXPECT_TRUE(runtime.runUntil([&] { return run.handle.isDone(); }));
        EXPECT_EQ(*run.resumedOn, mainThread) << "the model must resume on the main thread";
        return run.value->value();
    }
    template <class T>
    T await(Task<T> task) {
        return finish(start(std::move(task)));
    }

    // Only membership and the number of repositories vary. With 4 repositories, a member gets the
    // state ok and anyone else notMember.
    void answerAccess(bool member, int repositories) {
        github.graphQLAnswer("Access", fakes::FakeResponse::json(
                                           {{"data",
                                             {{"organization",
                                               {{"login", "acme"},
                                                {"viewerIsAMember", member},
                                                {"repositories", {{"totalCount", repositories}}},
                                                {"membersWithRole", {{"totalCount", 2}}}}}}}}));
    }
};

TEST_F(WatchEngineAdapterTest, UpdateAndMeRefreshReturnTheTiersSnapshotsOnTheMainThread) {
    auto engine = makeAdapter();
    EXPECT_EQ(engine->client(), accountClient);

    OvellinSettings changed = settings;
    changed.disabledWatchers.insert(WatcherKind::myWaiting);
    store.save(changed);  // as the model saves them before it hands them over
    // A coroutine lambda's captures live in its closure: keep it alive while it runs.
    auto updating = [&]() -> Task<bool> {
        co_await engine->update(changed, std::nullopt);
        // Run stores a value and a Task<> gives none, so the bool is there only to let start()
        // take this task.
        co_return true;
    };
    await(updating());
    auto* adapter = dynamic_cast<WatchEngineAdapter*>(engine.get());
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->engine().settings(), changed);

    const std::vector<WatcherSnapshot> snapshots = await(engine->refresh(Tier::me, now));
    // The tier would also hold myWaiting, which `changed` switches off. One kind in the answer and
    // one file on disk show that the refresh ran under the new settings.
    EXPECT_EQ(kindsOf(snapshots), std::vector<WatcherKind>{WatcherKind::myActions});
    EXPECT_EQ(snapshotFiles(), std::set<std::string>{"myActions"});
    EXPECT_FALSE(github.graphQLRequests("MyWork").empty());
    EXPECT_EQ(await(engine->rateStatus()), accountClient->rate().status());
    EXPECT_FALSE(await(engine->takeAccessBlocked()));
    // The first snapshot of a kind only primes it.
    EXPECT_TRUE(await(engine->takeNewAlerts(snapshots, now)).empty());
}

TEST_F(WatchEngineAdapterTest, ReturnedAlertsComeBackAndARejectedTokenIsTold) {
    auto engine = makeAdapter();
    auto& adapter = dynamic_cast<WatchEngineAdapter&>(*engine);
    WatcherSnapshot first = testing::snapshot(WatcherKind::myActions);
    ASSERT_TRUE(await(engine->takeNewAlerts({first}, now)).empty());
    // The first snapshot had no items and set the baseline, so item "a" is new here and gives
    // exactly one alert.
    WatcherSnapshot second = testing::snapshot(WatcherKind::myActions, {testing::item("a")});
    const auto taken = await(engine->takeNewAlerts({second}, now));
    ASSERT_EQ(taken.size(), 1u);

    // Handed back by a task that was stopped before the call could run.
    auto handingBack = [&]() -> Task<bool> {
        co_await adapter.returnAlerts(taken);
        co_return true;
    };
    auto handBack = start(handingBack());
    handBack.handle.cancel();
    finish(handBack);
    // The same snapshot is offered again, so the alert expected here is the one handed back. A
    // stopped task must not lose it.
    EXPECT_EQ(await(engine->takeNewAlerts({second}, now)).size(), 1u);

    github.graphQLAnswer("MyWork", fakes::FakeResponse::message(401, "Bad credentials"));
    await(engine->refresh(Tier::me, now));
    EXPECT_TRUE(await(adapter.takeTokenRejected()));
    // Taking the flag clears it, so one rejection is told once.
    EXPECT_FALSE(await(adapter.takeTokenRejected()));
}

TEST_F(WatchEngineAdapterTest, UpdateWithAnotherGenerationIsIgnored) {
    auto engine = makeAdapter();
    OvellinSettings changed = settings;
    changed.maxRepos = 3;
    const std::uint64_t stored = store.watchGeneration();
    auto updating = [&]() -> Task<bool> {
        // One more than the stored generation, so the two cannot match and the settings must stay
        // as they were. The nullopt passed in the first test asks for no match.
        co_await engine->update(changed, stored + 1);
        co_return true;
    };
    await(updating());
    EXPECT_EQ(dynamic_cast<WatchEngineAdapter&>(*engine).engine().settings(), settings);
}

TEST_F(WatchEngineAdapterTest, InvalidateDropsARefreshInFlightAndEveryLaterOne) {
    Gate gate;
    // Copied before the loader is replaced, and captured by value: the new loader would otherwise
    // call itself.
    const auto real = loaders.myWork;
    loaders.myWork = [&, real](const GitHubClient& c, const OvellinSettings& s, const std::optional<std::string>& login,
                               std::stop_token t) {
        gate.pass();
        return real(c, s, login, t);
    };
    auto engine = makeAdapter();
    auto inFlight = start(engine->refresh(Tier::me, now));
    // Lets the refresh leave the main thread. This returns although the loader is held, because
    // the gate blocks a different thread.
    runtime.runUntilIdle();
    ASSERT_TRUE(gate.waitForArrivals());

    auto invalidating = [&]() -> Task<bool> {
        co_await engine->invalidate();
        co_return true;
    };
    auto invalidation = start(invalidating());
    // The gate is still closed here, so invalidate() has to end without waiting for the refresh in
    // flight.
    finish(invalidation);
    EXPECT_TRUE(dynamic_cast<WatchEngineAdapter&>(*engine).engine().probe().invalidated);
    gate.open();

    // The real loader ran to its end once the gate opened, so the result is empty because it was
    // dropped, not because nothing was loaded.
    EXPECT_TRUE(finish(inFlight).empty());
    EXPECT_TRUE(await(engine->refresh(Tier::me, now)).empty());
    // The late result must not reach the disk either.
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "snapshots" / "myActions.json"));
}

TEST_F(WatchEngineAdapterTest, InvalidateTakesEffectInAStoppedTask) {
    auto engine = makeAdapter();
    auto retire = spawn([engine]() -> Task<> { co_await engine->invalidate(); });
    // Cancelled before the runtime runs anything, so the task begins already stopped and
    // invalidate() must work all the same.
    retire.cancel();
    runtime.runUntil([&] { return retire.isDone(); });
    EXPECT_TRUE(dynamic_cast<WatchEngineAdapter&>(*engine).engine().probe().invalidated);
}

TEST_F(WatchEngineAdapterTest, StoppingTheAwaitingTaskStopsTheRefresh) {
    Gate gate;
    // Atomic because the loader writes it on its own thread and the test reads it on the main one.
    auto seenStop = std::make_shared<std::atomic<bool>>(false);
    const auto real = loaders.myWork;
    loaders.myWork = [&, real, seenStop](const GitHubClient& c, const OvellinSettings& s,
                                         const std::optional<std::string>& login, std::stop_token t) {
        gate.pass();
        // Read after the gate, not before: the test cancels while the loader is held and opens the
        // gate afterwards, so the stop is visible by now.
        seenStop->store(t.stop_requested());
        return real(c, s, login, t);
    };
    auto engine = makeAdapter();
    auto run = start(engine->refresh(Tier::me, now));
    runtime.runUntilIdle();
    ASSERT_TRUE(gate.waitForArrivals());
    run.handle.cancel();
    gate.open();
    // A stopped refresh ends with an empty list, not with an exception, which would leave finish()
    // without a value.
    EXPECT_TRUE(finish(run).empty());
    EXPECT_TRUE(seenStop->load()) << "the engine got the task's stop token";
    EXPECT_FALSE(std::filesystem::exists(directory.path() / "snapshots" / "myActions.json"));
}

// What an organization or slow refresh freed goes back to the system once
// no refresh runs, on the worker that ran the last: giving it back holds
// each heap's lock, which would stall the main thread's allocations and
// every running read's. A refresh of the user's own items frees too little
// to be worth the trim.
TEST_F(WatchEngineAdapterTest, FreeMemoryGoesBackOnAWorkerOnceALargeRefreshAndAllOthersEnd) {
    const struct {
        Tier tier;
        std::size_t trims;
    } cases[] = {{Tier::me, 0}, {Tier::org, 1}, {Tier::slow, 1}};
    auto engine = makeAdapter();
    for (const auto& c : cases) {
        SCOPED_TRACE(Tiers::rawValue(c.tier));
        // The counters cover the whole program and never go back, so each case compares with a
        // reading taken just before it.
        const HeapTrims before = heapTrims();
        await(engine->refresh(c.tier, now));
        // For the org tier, a reading of 0 and 0 must become 0 and 1. The trim has to be counted
        // before the refresh returns, and the main thread's count may not move.
        EXPECT_EQ(heapTrims(), (HeapTrims{before.onMainThread, before.onOtherThreads + c.trims}));
    }

    // An organization refresh that ends while the user's own refresh runs.
    Gate gate;
    const auto real = loaders.myWork;
    loaders.myWork = [&, real](const GitHubClient& c, const OvellinSettings& s, const std::optional<std::string>& login,
                               std::stop_token t) {
        gate.pass();
        return real(c, s, login, t);
    };
    auto held = makeAdapter();
    // `held` took the gated loader when it was made and `engine` the real one before that, so only
    // the refresh on `held` stops at the gate.
    loaders.myWork = real;
    const HeapTrims before = heapTrims();
    auto heldRun = start(held->refresh(Tier::me, now));
    runtime.runUntilIdle();
    ASSERT_TRUE(gate.waitForArrivals());
    // The two refreshes run on different adapters, so the adapters must know of each other's
    // running refreshes for the trim to wait.
    await(engine->refresh(Tier::org, now));
    EXPECT_EQ(heapTrims(), before) << "a refresh still runs";

    gate.open();
    EXPECT_FALSE(finish(heldRun).empty());
    // On its own a refresh of this tier trims nothing, as the first case shows. Here it is the
    // last to end, so it makes the one trim the organization refresh left due.
    EXPECT_EQ(heapTrims(), (HeapTrims{before.onMainThread, before.onOtherThreads + 1}));
}

TEST_F(WatchEngineAdapterTest, CheckAccessAnswersEveryOutcomeWithoutThrowing) {
    const struct {
        const char* name;
        std::function<void()> script;
        bool stopFirst;
        OrgAccess::State expected;
    } cases[] = {
        {"member with repositories", [&] { answerAccess(true, 4); }, false, OrgAccess::State::ok},
        {"not a member", [&] { answerAccess(false, 4); }, false, OrgAccess::State::notMember},
        {"server error", [&] { github.graphQLAnswer("Access", fakes::FakeResponse::message(500, "boom")); }, false,
         OrgAccess::State::unknown},
        {"task stopped before the check", [&] { answerAccess(true, 4); }, true, OrgAccess::State::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        auto engine = makeAdapter();
        auto run = start(engine->checkAccess("acme", now));
        // Nothing has run yet, so the check meets a stop already requested. The server would have
        // answered ok, so unknown can only come from the stop.
        if (c.stopFirst) run.handle.cancel();
        const OrgAccess access = finish(run);
        // The organization is filled in even when its state stays unknown.
        EXPECT_EQ(access.org, "acme");
        EXPECT_EQ(access.state, c.expected);
    }
}

TEST_F(WatchEngineAdapterTest, ListReposPassesTheClientsErrorOn) {
    github.graphQLAnswer("RepoList", fakes::FakeResponse::message(401, "Bad credentials"));
    auto engine = makeAdapter();
    // Spawned directly, not through start(), which has no place for an exception. Catching it
    // inside the task turns the outcome into a bool.
    auto run = spawn([engine]() -> Task<bool> {
        try {
            co_await engine->listRepos();
        } catch (const GitHubError&) {
            co_return true;
        }
        co_return false;
    });
    ASSERT_TRUE(runtime.runUntil([&] { return run.isDone(); }));
    bool threw = false;
    // The finished task gives its bool only to a co_await, so a second task fetches it. That task
    // writes to a local of the test and has to run before the test returns, which the next line
    // sees to.
    spawn([&]() -> Task<> { threw = co_await run; });
    runtime.runUntilIdle();
    EXPECT_TRUE(threw);
}

}  // namespace
}  // namespace ovellin
