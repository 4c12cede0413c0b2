#include "Platform/Foundation/Cancellation.h"

#include <atomic>
#include <cmath>
#include <future>
#include <latch>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <gtest/gtest.h>

namespace ovellin {
namespace {

using namespace std::chrono_literals;

TEST(Cancellation, CheckThrowsOnlyOnceStopped) {
    std::stop_source source;
    EXPECT_NO_THROW(checkCancellation(source.get_token()));
    EXPECT_FALSE(isCancelled(source.get_token()));
    source.request_stop();
    EXPECT_THROW(checkCancellation(source.get_token()), CancellationError);
    EXPECT_TRUE(isCancelled(source.get_token()));
    EXPECT_NO_THROW(checkCancellation(std::stop_token{}));
}

// A long sleep ends with CancellationError as soon as another thread stops
// its token. A sleeper that ignored the stop would never let the future
// become ready; the generous bound only turns that hang into a failure.
TEST(Cancellation, RealSleepEndsWhenTheTokenIsStoppedFromAnotherThread) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::stop_source source;
        std::promise<bool> outcome;  // true when it threw CancellationError
        auto finished = outcome.get_future();
        std::atomic<bool> started{false};
        std::thread sleeper([&source, &started, result = std::move(outcome)]() mutable {
            started = true;
            try {
                RealSleeper().sleep(3600, source.get_token());
                result.set_value(false);
            } catch (const CancellationError&) {
                result.set_value(true);
            }
        });
        while (!started) std::this_thread::yield();
        source.request_stop();
        const bool ended = finished.wait_for(120s) == std::future_status::ready;
        if (!ended) {
            sleeper.detach();
            FAIL() << "the sleep did not end when its token was stopped";
        }
        sleeper.join();
        EXPECT_TRUE(finished.get()) << "a stopped sleep must throw CancellationError";
    }
}

TEST(Cancellation, RealSleepWithoutStop) {
    std::stop_source source;
    EXPECT_NO_THROW(RealSleeper().sleep(0.001, source.get_token()));
    for (double seconds : {0.0, -5.0, std::nan("")}) EXPECT_NO_THROW(realSleeper()->sleep(seconds, source.get_token()));
    source.request_stop();
    EXPECT_THROW(RealSleeper().sleep(0, source.get_token()), CancellationError);
    EXPECT_THROW(RealSleeper().sleep(1e300, source.get_token()), CancellationError);
}

TEST(Cancellation, RecordingSleeperRecordsAndStillHonoursTheToken) {
    RecordingSleeper sleeper;
    std::stop_source source;
    sleeper.sleep(5, source.get_token());
    sleeper.sleep(0.5, source.get_token());
    sleeper.onSleep = [&](double seconds) {
        if (seconds > 60) source.request_stop();
    };
    sleeper.sleep(1, source.get_token());
    EXPECT_THROW(sleeper.sleep(120, source.get_token()), CancellationError);
    EXPECT_THROW(sleeper.sleep(2, source.get_token()), CancellationError);
    EXPECT_EQ(sleeper.waits(), (std::vector<double>{5, 0.5, 1, 120, 2}));
}

TEST(Cancellation, FanOutRunsEveryChildOnceWithinItsWidth) {
    const struct {
        std::size_t count;
        std::size_t width;
    } cases[] = {{0, 4}, {1, 4}, {50, 4}, {7, 1}, {5, 0}, {3, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " by " + std::to_string(c.width));
        std::vector<std::atomic<int>> runs(c.count);
        std::atomic<std::size_t> running{0}, mostAtOnce{0};
        fanOut(c.count, c.width, std::stop_token{}, [&](std::size_t index, std::stop_token) {
            const std::size_t now = ++running;
            std::size_t seen = mostAtOnce;
            while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {}
            ++runs[index];
            --running;
        });
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(runs[i], 1) << "child " << i;
        EXPECT_LE(mostAtOnce.load(), std::max<std::size_t>(c.width, 1));
    }
}

TEST(Cancellation, FanOutMapKeepsIndexOrder) {
    const auto squares = fanOutMap<std::string>(20, 3, std::stop_token{}, [](std::size_t i, std::stop_token) {
        return std::to_string(i * i);
    });
    ASSERT_EQ(squares.size(), 20u);
    for (std::size_t i = 0; i < squares.size(); ++i) EXPECT_EQ(squares[i], std::to_string(i * i));
}

// The first failure stops the siblings that are still waiting, starts no
// further child, and is the error fanOut throws once everything ended.
TEST(Cancellation, FanOutErrorCancelsSiblings) {
    constexpr std::size_t width = 3;
    std::latch siblingsWaiting(width - 1);
    std::atomic<int> started{0}, cancelled{0};
    try {
        fanOut(10, width, std::stop_token{}, [&](std::size_t, std::stop_token token) {
            const int order = started++;
            if (order == width - 1) {  // the last of the first wave fails
                siblingsWaiting.wait();
                throw std::runtime_error("child failed");
            }
            siblingsWaiting.count_down();
            try {
                RealSleeper().sleep(3600, token);
            } catch (const CancellationError&) {
                ++cancelled;
                throw;
            }
        });
        FAIL() << "fanOut must rethrow the child's error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "child failed");
    }
    EXPECT_EQ(started.load(), static_cast<int>(width)) << "no child may start after the failure";
    EXPECT_EQ(cancelled.load(), static_cast<int>(width - 1));
}

// Set while a test makes fanOut's second thread fail to start once the
// first child waits.
std::latch* firstFanOutChildWaiting = nullptr;
void failSecondFanOutThread(std::size_t ordinal) {
    if (ordinal == 0) return;
    firstFanOutChildWaiting->wait();
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

// A thread that cannot be started stops the children already running; the
// CancellationError they end with must not hide why the work failed.
TEST(Cancellation, FanOutThatCannotStartAThreadThrowsThatAndNotTheStopItCaused) {
    std::latch waiting(1);
    firstFanOutChildWaiting = &waiting;
    struct RestoreHook {
        FanOutStartHook before;
        ~RestoreHook() { setFanOutStartHook(before); }
    } restore{setFanOutStartHook(&failSecondFanOutThread)};
    std::atomic<int> cancelled{0};
    try {
        fanOut(4, 2, std::stop_token{}, [&](std::size_t index, std::stop_token token) {
            if (index == 0) waiting.count_down();
            try {
                RealSleeper().sleep(3600, token);
            } catch (const CancellationError&) {
                ++cancelled;
                throw;
            }
        });
        FAIL() << "fanOut must fail when a thread cannot be started";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::resource_unavailable_try_again);
    } catch (const CancellationError&) {
        FAIL() << "the stopped child's CancellationError came out instead of the thread start's error";
    }
    EXPECT_EQ(cancelled.load(), 1);
}

TEST(Cancellation, FanOutFollowsTheParentToken) {
    // Stopped before it starts: no child runs, and the work counts as cancelled.
    std::stop_source stopped;
    stopped.request_stop();
    std::atomic<int> runs{0};
    EXPECT_THROW(fanOut(5, 2, stopped.get_token(), [&](std::size_t, std::stop_token) { ++runs; }),
                 CancellationError);
    EXPECT_EQ(runs.load(), 0);

    // Stopped while running: every waiting child sees it.
    std::stop_source parent;
    std::latch allWaiting(4);
    std::atomic<int> cancelled{0};
    std::jthread stopper([&] {
        allWaiting.wait();
        parent.request_stop();
    });
    EXPECT_THROW(fanOut(4, 4, parent.get_token(),
                        [&](std::size_t, std::stop_token token) {
                            allWaiting.count_down();
                            try {
                                RealSleeper().sleep(3600, token);
                            } catch (const CancellationError&) {
                                ++cancelled;
                                throw;
                            }
                        }),
                 CancellationError);
    EXPECT_EQ(cancelled.load(), 4);

    // A child that ignores the stop and finishes is fine; the unfinished
    // rest still makes the whole cancelled, so fanOutMap never returns holes.
    std::stop_source midway;
    EXPECT_THROW(fanOutMap<int>(6, 1, midway.get_token(),
                                [&](std::size_t i, std::stop_token) {
                                    if (i == 2) midway.request_stop();
                                    return static_cast<int>(i);
                                }),
                 CancellationError);
}

}  // namespace
}  // namespace ovellin
