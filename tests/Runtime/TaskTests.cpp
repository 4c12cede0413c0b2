/*
 * Exercises coroutine tasks on a runtime whose clock and executor are driven by hand. spawn()
 * queues a task, running the executor takes it to its next wait, and advance() moves time and
 * fires the timers that fall due, so sleeps take no real time. Blocking calls still use real
 * worker threads, and there a gate fixes the order of events. The later tests cover cancellation
 * and teardown: which errors reach the task, and what is destroyed or dropped when the runtime
 * ends first.
 */
#include "Platform/Runtime/Task.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Runtime/ManualRuntime.h"

namespace ovellin {
namespace {

using ::testing::ElementsAre;

// Counts live instances, so a test can see that destroyed coroutines took
// their locals with them.
struct LiveCounter {
    static inline int live = 0;
    LiveCounter() { ++live; }
    ~LiveCounter() { --live; }
    // A copy would lower the count when destroyed without having raised it.
    LiveCounter(const LiveCounter&) = delete;
};

// Holds a blocking call until the test opens it (or the call's token stops).
class Gate {
public:
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        // Notified after the lock is released, so a woken thread need not wait for the mutex
        // again. Both directions share one condition variable, hence notify_all.
        changed_.notify_all();
    }
    // Throws CancellationError when `token` stops first.
    void pass(std::stop_token token) {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        // The wait returns the predicate's value, so an open gate lets the call through even if
        // the token has stopped too. A default-constructed token can never stop, which leaves
        // open() as the only way out.
        if (!changed_.wait(lock, token, [this] { return open_; })) throw CancellationError();
    }
    void waitUntilEntered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return entered_; });
    }

private:
    std::mutex mutex_;
    // The _any variant is needed because std::condition_variable has no wait that takes a stop
    // token.
    std::condition_variable_any changed_;
    bool open_ = false;
    bool entered_ = false;
};

// The name and waits are taken by value because the coroutine first runs after the caller's
// temporaries are gone. The log is a reference and must outlive the task.
Task<> logSteps(std::vector<std::string>& log, std::string name, std::vector<double> waits) {
    log.push_back(name + "0");
    for (std::size_t i = 0; i < waits.size(); ++i) {
        co_await sleepFor(waits[i]);
        log.push_back(name + std::to_string(i + 1));
    }
}

TEST(TaskTests, TwoTasksInterleaveInTheOrderOfTheirWaits) {
    ManualRuntime rt;
    std::vector<std::string> log;
    spawn(logSteps(log, "a", {2, 2}));
    spawn(logSteps(log, "b", {1, 2}));

    // Nothing runs before the executor does; then one step at a time.
    EXPECT_TRUE(log.empty());
    ASSERT_TRUE(rt.runOne());
    EXPECT_THAT(log, ElementsAre("a0"));
    ASSERT_TRUE(rt.runOne());
    EXPECT_THAT(log, ElementsAre("a0", "b0"));
    // Both tasks are now asleep, and running the executor does not move the clock, so there is no
    // step left to take.
    EXPECT_FALSE(rt.runOne());

    rt.advance(1);
    EXPECT_THAT(log, ElementsAre("a0", "b0", "b1"));
    // Then a at 2, b at 3 and a again at 4.
    rt.advance(3);
    EXPECT_THAT(log, ElementsAre("a0", "b0", "b1", "a1", "b2", "a2"));
    EXPECT_DOUBLE_EQ(rt.elapsed(), 4);
    // Dropping the handles returned by spawn() did not cancel the tasks; they ran to their ends
    // and left the runtime.
    EXPECT_EQ(rt.runtime().liveTasks(), 0u);
}

TEST(TaskTests, WaitsEndingTogetherResumeInTheOrderTheyStarted) {
    ManualRuntime rt;
    std::vector<std::string> log;
    // The task named b starts first, so the expected order can come only from starting order and
    // not from the names.
    spawn(logSteps(log, "b", {5}));
    spawn(logSteps(log, "a", {5}));
    rt.advance(5);
    EXPECT_THAT(log, ElementsAre("b0", "a0", "b1", "a1"));
}

TEST(TaskTests, AdvancingFiresEveryPassOfALoopAndMovesTheWallClock) {
    ManualRuntime rt;
    const Date start = rt.wallNow();
    std::vector<double> passes;
    spawn([&]() -> Task<> {
        co_await sleepFor(20);
        for (;;) {
            passes.push_back(rt.elapsed());
            co_await sleepFor(180);
        }
    });
    rt.advance(400);
    // The first wait ends at 20 and each later one 180 after it: 200, then 380. The next would be
    // due at 560, past the 400 advanced, so the endless loop is still asleep when the test ends.
    EXPECT_THAT(passes, ElementsAre(20, 200, 380));
    EXPECT_DOUBLE_EQ(timeInterval(rt.wallNow(), start), 400);
}

Task<int> add(int a, int b) {
    co_await sleepFor(1);
    co_return a + b;
}
Task<int> fails() {
    co_await sleepFor(1);
    throw std::runtime_error("boom");
}

TEST(TaskTests, AwaitedTasksReturnValuesAndRethrowErrors) {
    ManualRuntime rt;
    std::vector<std::string> log;
    auto task = spawn([&]() -> Task<int> {
        const int sum = co_await add(2, 3);
        try {
            co_await fails();
        } catch (const std::runtime_error& error) {
            log.push_back(error.what());
        }
        co_return sum * 10;
    });
    // The two awaited tasks run one after the other, one second each, so the outer one ends at
    // exactly 2. The sum 5 is kept across the caught error and returned as 50.
    rt.advance(2);
    EXPECT_THAT(log, ElementsAre("boom"));
    ASSERT_TRUE(task.isDone());

    int seen = 0;
    // Awaiting a finished task through its handle still gives its result, so no time has to pass
    // here.
    spawn([&]() -> Task<> { seen = co_await task; });
    rt.runUntilIdle();
    EXPECT_EQ(seen, 50);
}

TEST(TaskTests, SharedTaskAwaitedByTwoCallersRunsOnce) {
    ManualRuntime rt;
    int runs = 0;
    auto shared = spawn([&]() -> Task<std::string> {
        ++runs;
        co_await sleepFor(5);
        co_return "done";
    });
    std::vector<std::string> got;
    auto waiter = [&](std::string name) {
        // The name is captured by value because the parameter is gone once waiter returns, before
        // the coroutine has run. The shared handle is captured by reference and outlives the
        // waiters.
        return spawn([&, name]() -> Task<> { got.push_back(name + ":" + co_await shared); });
    };
    waiter("first");
    waiter("second");
    // One second short of the shared task's 5, so both waiters are suspended on it and neither has
    // a result.
    rt.advance(4);
    EXPECT_TRUE(got.empty());
    rt.advance(1);
    EXPECT_THAT(got, ElementsAre("first:done", "second:done"));
    EXPECT_EQ(runs, 1);

    // A finished task answers at once, within the step that awaits it.
    waiter("late");
    // Exactly one step is allowed: if awaiting a finished task queued a second one, the late entry
    // would still be missing.
    ASSERT_TRUE(rt.runOne());
    EXPECT_THAT(got, ElementsAre("first:done", "second:done", "late:done"));
    EXPECT_EQ(runs, 1);
}

// A pause never throws: it tells whether the task may go on.
TEST(TaskTests, APauseSaysWhetherItRanToTheEndOrWasStopped) {
    enum class Stop { never, before, during, afterTheTimerFired };
    const struct {
        const char* name;
        Stop stop;
        bool expected;
    } cases[] = {
        {"never", Stop::never, true},
        {"before", Stop::before, false},
        {"during", Stop::during, false},
        {"after the timer fired, before resuming", Stop::afterTheTimerFired, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ManualRuntime rt;
        std::optional<bool> result;
        auto task = spawn([&]() -> Task<> { result = co_await pauseFor(5); });
        // Cancelling before the first step does not discard the task. Its body still runs and the
        // pause reports false, which is why a result is expected in each case.
        if (c.stop == Stop::before) task.cancel();
        if (c.stop == Stop::during) {
            // Takes the task as far as its pause, so that the cancel meets a timer that is still
            // pending.
            rt.runUntilIdle();
            task.cancel();
        }
        if (c.stop == Stop::afterTheTimerFired) {
            rt.runUntilIdle();
            // Fires the timer without running the executor. The resumption is queued but the task
            // has not gone on, so a cancel in this gap must still turn the answer into false.
            ASSERT_TRUE(rt.timers().fireNext(instantAfter(rt.timers().now(), 5)));
            task.cancel();
        }
        rt.advance(5);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(*result, c.expected);
        EXPECT_EQ(rt.timers().pending(), 0u);
    }
}

TEST(TaskTests, CancelDuringASleepEndsItAtOnceAndReachesAwaitedTasks) {
    ManualRuntime rt;
    std::vector<std::string> log;
    auto inner = [&]() -> Task<> {
        try {
            co_await sleepFor(100);
            log.push_back("woke");
        } catch (const CancellationError&) {
            log.push_back("inner cancelled");
            // Rethrowing carries the cancellation to the outer task's co_await, which is why
            // "after inner" is not logged.
            throw;
        }
    };
    auto task = spawn([&]() -> Task<> {
        co_await inner();
        log.push_back("after inner");
    });
    rt.runUntilIdle();
    EXPECT_EQ(rt.timers().pending(), 1u);

    task.cancel();
    rt.runUntilIdle();
    EXPECT_THAT(log, ElementsAre("inner cancelled"));
    EXPECT_TRUE(task.isDone());
    EXPECT_EQ(rt.timers().pending(), 0u);
    // The sleep was cut short by the cancel and not by its timer: the clock has not moved towards
    // 100.
    EXPECT_DOUBLE_EQ(rt.elapsed(), 0);

    bool rethrown = false;
    spawn([&]() -> Task<> {
        try {
            co_await task;
        } catch (const CancellationError&) {
            rethrown = true;
        }
    });
    rt.runUntilIdle();
    EXPECT_TRUE(rethrown);

    // Waiting only for the end does not rethrow.
    bool waited = false;
    spawn([&]() -> Task<> {
        co_await task.completion();
        waited = true;
    });
    rt.runUntilIdle();
    EXPECT_TRUE(waited);
}

TEST(TaskTests, ALoopThatIgnoresWaitErrorsEndsAtItsCancellationTest) {
    ManualRuntime rt;
    int passes = 0;
    auto loop = spawn([&]() -> Task<> {
        for (;;) {
            // The loop swallows the sleep's CancellationError below, so this test is its only way
            // out.
            if ((co_await currentStopToken()).stop_requested()) co_return;
            ++passes;
            try {
                co_await sleepFor(180);
            } catch (const CancellationError&) {
            }
        }
    });
    // Passes start at 0, 180 and 360, which makes three, and the loop is then in its third sleep.
    rt.advance(360);
    EXPECT_EQ(passes, 3);
    loop.cancel();
    // The cancelled sleep throws, the catch drops the error, and the loop returns at its stop test
    // before counting a fourth pass.
    rt.runUntilIdle();
    EXPECT_TRUE(loop.isDone());
    EXPECT_EQ(passes, 3);
    // A cancelled task's sleeps no longer wait at all.
    auto later = spawn([&]() -> Task<> { co_await sleepFor(1); });
    later.cancel();
    rt.runUntilIdle();
    EXPECT_TRUE(later.isDone());
    EXPECT_EQ(rt.timers().pending(), 0u);
}

TEST(TaskTests, BlockingCallsRunOnAWorkerAndResumeOnTheMainThread) {
    ManualRuntime rt;
    const auto mainThread = std::this_thread::get_id();
    std::thread::id workerThread, resumedOn;
    std::string error;
    auto task = spawn([&]() -> Task<int> {
        // The callable may take no argument, as here, or a stop token, as in the second call. Its
        // return value or exception is handed back to the awaiting task.
        const int value = co_await runBlocking([&] {
            workerThread = std::this_thread::get_id();
            return 7;
        });
        resumedOn = std::this_thread::get_id();
        try {
            co_await runBlocking([](std::stop_token) { throw std::runtime_error("disk full"); });
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        co_return value;
    });
    // Waits for the task itself, because the executor can be idle while a worker is still busy.
    ASSERT_TRUE(rt.runUntil([&] { return task.isDone(); }));
    EXPECT_NE(workerThread, mainThread);
    EXPECT_EQ(resumedOn, mainThread);
    EXPECT_EQ(error, "disk full");
    int result = 0;
    spawn([&]() -> Task<> { result = co_await task; });
    rt.runUntilIdle();
    EXPECT_EQ(result, 7);
}

TEST(TaskTests, CancelDuringABlockingCallStopsItsTokenAndTheErrorReachesTheTask) {
    ManualRuntime rt;
    Gate gate;
    bool cancelled = false;
    auto task = spawn([&]() -> Task<> {
        try {
            co_await runBlocking([&gate](std::stop_token token) { gate.pass(token); });
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    rt.runUntilIdle();
    // The cancel must find the call already inside the gate. If it came earlier, the call might
    // not run at all, and its token would go untested.
    gate.waitUntilEntered();
    task.cancel();
    ASSERT_TRUE(rt.runUntil([&] { return task.isDone(); }));
    EXPECT_TRUE(cancelled);
}

TEST(TaskTests, ABlockingCallOfAStoppedTaskDoesNotRun) {
    ManualRuntime rt;
    bool ran = false;
    bool cancelled = false;
    auto task = spawn([&]() -> Task<> {
        try {
            co_await runBlocking([&] { ran = true; });
        } catch (const CancellationError&) {
            cancelled = true;
        }
    });
    // Comes before the task's first step. The body still starts, and the error is thrown where it
    // awaits the blocking call, so its own catch sees it.
    task.cancel();
    rt.runUntilIdle();
    EXPECT_TRUE(task.isDone());
    EXPECT_TRUE(cancelled);
    EXPECT_FALSE(ran);
}

TEST(TaskTests, DestroyingTheRuntimeDestroysPendingTasksWithTheirLocals) {
    LiveCounter::live = 0;
    // Declared outside the runtime's scope because a worker is still using it while the runtime is
    // torn down.
    Gate gate;
    bool anyResumed = false;
    {
        ManualRuntime rt;
        // Its handle is captured by a later task, so one pending task waits on another when both
        // are destroyed.
        auto slow = spawn([&]() -> Task<int> {
            LiveCounter local;
            co_await sleepFor(1000);
            anyResumed = true;
            co_return 1;
        });
        // Waiting on a sleep, inside an awaited task.
        spawn([&]() -> Task<> {
            LiveCounter local;
            // The closure is a temporary of the whole co_await expression, so it stays alive in
            // the outer coroutine's frame for as long as the inner task is suspended.
            co_await [&]() -> Task<> {
                LiveCounter inner;
                co_await sleepFor(50);
                anyResumed = true;
            }();
        });
        // Waiting on another task.
        spawn([&]() -> Task<> {
            LiveCounter local;
            co_await slow;
            anyResumed = true;
        });
        // Waiting on a blocking call that only its token ends.
        spawn([&]() -> Task<> {
            LiveCounter local;
            co_await runBlocking([&gate](std::stop_token token) { gate.pass(token); });
            anyResumed = true;
        });
        rt.runUntilIdle();
        gate.waitUntilEntered();
        // Started but never run.
        spawn([&]() -> Task<> {
            LiveCounter local;
            anyResumed = true;
            co_return;
        });
        // One local each for the slow task, the one awaiting it and the blocking one, plus two for
        // the nested sleep: 1 + 1 + 1 + 2 = 5. The task that has not run has not built its local
        // yet.
        EXPECT_EQ(LiveCounter::live, 5);
        // Also five, but counted differently: these are the spawned tasks, including the one not
        // yet run and leaving out the coroutine awaited inside another.
        EXPECT_EQ(rt.runtime().liveTasks(), 5u);
    }
    EXPECT_EQ(LiveCounter::live, 0);
    EXPECT_FALSE(anyResumed);
}

TEST(TaskTests, ResultOfABlockingCallWhoseTaskWasDestroyedIsDropped) {
    Gate gate;
    bool resumed = false;
    {
        ManualRuntime rt;
        spawn([&]() -> Task<> {
            co_await runBlocking([&gate] { gate.pass({}); });  // ignores stops
            resumed = true;
        });
        rt.runUntilIdle();
        gate.waitUntilEntered();
        // The call finishes around the teardown; its resumption is dropped
        // whether it was queued before the executor closed or posted after.
        gate.open();
    }
    EXPECT_FALSE(resumed);
}

// Keeps every callback scheduled on it, as the timer thread keeps the due
// callbacks it is firing; the test fires and drops them when it chooses.
class HeldTimers final : public TimerService {
public:
    using Held = std::vector<std::function<void()>>;
    explicit HeldTimers(std::shared_ptr<Held> held) : held_(std::move(held)) {}
    ContinuousInstant now() const override { return {}; }
    TimerID schedule(ContinuousInstant, std::function<void()> fire) override {
        // The due time is ignored; the test invokes the callback itself when it wants the sleep to
        // end.
        held_->push_back(std::move(fire));
        // The size after the push serves as the ID, so IDs start at 1 and differ for as long as
        // the list is not cleared.
        return held_->size();
    }
    void cancel(TimerID) override {}  // a cancel that comes too late for a callback already taken

private:
    // Shared with the test, so the callbacks outlive this service. Holding them does not by itself
    // keep the service alive.
    std::shared_ptr<Held> held_;
};

// The timer thread may still hold a sleep's due callback when the runtime
// lets go of its timers. Were the timers kept alive by that callback, they
// would end on their own thread when it is dropped there, and a thread
// cannot join itself.
TEST(TaskTests, ASleepsCallbackHeldPastTheRuntimeDoesNotKeepItsTimers) {
    const auto held = std::make_shared<HeldTimers::Held>();
    std::weak_ptr<TimerService> timers;
    bool resumed = false;
    {
        const auto executor = std::make_shared<ManualExecutor>();
        const auto service = std::make_shared<HeldTimers>(held);
        // Only a weak reference leaves the block, so the test does not prolong the life it is
        // checking.
        timers = service;
        auto runtime = std::make_unique<Runtime>(executor, service, systemClock(), 1);
        const Runtime::Installation installation(*runtime);
        spawn([&]() -> Task<> {
            co_await sleepFor(5);
            resumed = true;
        });
        // Runs the task up to its sleep, which is what hands the callback to the timers.
        executor->runUntilIdle();
        ASSERT_EQ(held->size(), 1u);
        (*held)[0]();  // due: fired, its resumption queued
        runtime.reset();
    }
    // The local service and executor pointers went with the block, so an owner that remained could
    // only be something reached from the held callback.
    EXPECT_TRUE(timers.expired()) << "the runtime's end ends its timers, whoever still holds a callback";
    // Dropped after the timers are gone, as a timer thread might do. The queued resumption was not
    // run either, so the task stays unresumed.
    held->clear();
    EXPECT_FALSE(resumed);
}

TEST(TaskTests, SpawningWithoutARuntimeIsRefused) {
    // Guards the premise: an installation left over from an earlier test would let the spawn
    // succeed.
    ASSERT_EQ(Runtime::currentOrNull(), nullptr);
    EXPECT_THROW(spawn([]() -> Task<> { co_return; }), std::logic_error);
}

}  // namespace
}  // namespace ovellin
