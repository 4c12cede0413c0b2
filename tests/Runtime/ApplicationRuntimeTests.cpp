/*
 * Checks the application runtime and its boot-time timers against a real Qt event loop, real
 * threads and the system clocks. One task hops to a worker and back to the main thread, sleeps,
 * then quits the loop that drives it. The timers are also tested alone, destroyed from inside
 * their own callback and compared with the kernel's clocks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <semaphore>
#include <thread>

#include <QCoreApplication>

#include "Platform/Runtime/Runtime.h"
#include "Platform/Runtime/Task.h"
#include "Platform/Runtime/Timers.h"

namespace ovellin {
namespace {

QCoreApplication& application() {
    // QCoreApplication refers to argc and argv for as long as it exists, so they are static like
    // the object itself.
    static int argc = 1;
    static char name[] = "RuntimeTests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                 : new QCoreApplication(argc, argv);
    return *app;
}

TEST(ApplicationRuntimeTests, TasksResumeOnTheQtMainThreadAfterWorkersAndBootTimeWaits) {
    QCoreApplication& app = application();
    auto runtime = makeApplicationRuntime(2);
    Runtime::Installation installation(*runtime);

    const auto mainThread = std::this_thread::get_id();
    std::thread::id workerThread, afterBlocking, afterSleep;
    double slept = -1;
    auto task = spawn([&]() -> Task<> {
        co_await runBlocking([&] { workerThread = std::this_thread::get_id(); });
        afterBlocking = std::this_thread::get_id();
        const auto before = runtime->timers().now();
        co_await sleepFor(0.001);
        slept = std::chrono::duration<double>(runtime->timers().now() - before).count();
        afterSleep = std::this_thread::get_id();
        // Lets exec() return. The body then reaches its end without suspending again, so the task
        // is done once the loop stops.
        QCoreApplication::quit();
    });
    app.exec();

    ASSERT_TRUE(task.isDone());
    EXPECT_NE(workerThread, mainThread);
    EXPECT_EQ(afterBlocking, mainThread);
    EXPECT_EQ(afterSleep, mainThread);
    EXPECT_GE(slept, 0.001);
}

// A callback that holds the last reference to the timers ends them on the
// timer thread, which cannot join itself: the thread finishes on its own.
TEST(ApplicationRuntimeTests, TimersEndedFromTheirOwnThreadDoNotJoinIt) {
    using namespace std::chrono_literals;
    std::binary_semaphore firing{0}, letGo{0}, ended{0};
    struct LastOwner {
        std::shared_ptr<TimerService> timers;
        std::binary_semaphore& ended;
        ~LastOwner() {
            // The timers go before the signal, so the test hears of their end only after the
            // destructor has returned.
            timers.reset();
            ended.release();
        }
    };
    auto timers = std::make_shared<BootTimeTimers>();
    auto owner = std::shared_ptr<LastOwner>(new LastOwner{timers, ended});
    timers->schedule(timers->now(), [owner = std::move(owner), &firing, &letGo] {
        firing.release();
        letGo.acquire();
    });
    // With the callback known to be running and held at letGo, the reset below cannot be the last
    // one; that falls to the closure.
    ASSERT_TRUE(firing.try_acquire_for(60s));
    timers.reset();  // the callback, on the timer thread, holds the last reference
    letGo.release();
    EXPECT_TRUE(ended.try_acquire_for(60s)) << "the timers ended on their own thread";
}

TEST(ApplicationRuntimeTests, TheContinuousClockIsBootTime) {
    BootTimeTimers timers;
    timespec boot{}, monotonic{};
    ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
    // Read between the two system clocks, so time passing between the calls cannot break either
    // comparison.
    const auto now = timers.now();
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    const auto asInstant = [](timespec t) {
        return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
    };
    EXPECT_LE(now, asInstant(boot));
    // Boot time is never behind the monotonic clock (it adds time asleep).
    EXPECT_GE(now, asInstant(monotonic));
}

}  // namespace
}  // namespace ovellin
