#include "Platform/Foundation/Cancellation.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <thread>

namespace ovellin {

void checkCancellation(const std::stop_token& token) {
    if (token.stop_requested()) throw CancellationError();
}

void RealSleeper::sleep(double seconds, std::stop_token token) {
    checkCancellation(token);
    if (!(seconds > 0)) return;  // also NaN
    // Longer waits than a century are taken as "until stopped"; the cap keeps
    // the conversion to clock ticks from overflowing.
    constexpr double longest = 100.0 * 365 * 24 * 3600;
    const auto duration = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(seconds, longest)));
    std::mutex mutex;
    std::condition_variable_any wakeUp;
    std::unique_lock lock(mutex);
    // Only a stop wakes the wait early; the predicate is the token itself.
    wakeUp.wait_for(lock, token, duration, [] { return false; });
    checkCancellation(token);
}

void RecordingSleeper::sleep(double seconds, std::stop_token token) {
    {
        std::lock_guard lock(mutex_);
        waits_.push_back(seconds);
    }
    if (onSleep) onSleep(seconds);
    checkCancellation(token);
}

std::vector<double> RecordingSleeper::waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
}

std::shared_ptr<Sleeper> realSleeper() {
    static const std::shared_ptr<Sleeper> shared = std::make_shared<RealSleeper>();
    return shared;
}

namespace {
std::atomic<FanOutStartHook> fanOutStartHook{nullptr};
}  // namespace

FanOutStartHook setFanOutStartHook(FanOutStartHook hook) { return fanOutStartHook.exchange(hook); }

void fanOut(std::size_t count, std::size_t width, std::stop_token parent,
            const std::function<void(std::size_t index, std::stop_token token)>& child) {
    if (count == 0) return;
    width = std::clamp<std::size_t>(width, 1, count);

    std::stop_source group;
    std::stop_callback forwardParentStop(parent, [&group] { group.request_stop(); });

    std::mutex mutex;
    std::exception_ptr firstError;
    std::atomic<std::size_t> nextIndex{0};
    std::atomic<std::size_t> finished{0};

    // Every failure is kept before the group stops, so the children that the
    // stop ends (with CancellationError) come after the failure that caused it.
    auto fail = [&](std::exception_ptr error) {
        {
            std::lock_guard lock(mutex);
            if (!firstError) firstError = std::move(error);
        }
        group.request_stop();
    };

    auto worker = [&] {
        const std::stop_token token = group.get_token();
        for (;;) {
            if (token.stop_requested()) return;
            const std::size_t index = nextIndex.fetch_add(1);
            if (index >= count) return;
            try {
                child(index, token);
                finished.fetch_add(1);
            } catch (...) {
                fail(std::current_exception());
            }
        }
    };

    {
        std::vector<std::jthread> threads;
        threads.reserve(width);
        try {
            const FanOutStartHook hook = fanOutStartHook.load();
            for (std::size_t i = 0; i < width; ++i) {
                if (hook) hook(i);
                threads.emplace_back(worker);
            }
        } catch (...) {
            // Could not start a thread: report that, and stop the ones
            // running; they are joined when `threads` goes away.
            fail(std::current_exception());
        }
    }
    if (firstError) std::rethrow_exception(firstError);
    // Children skipped because the parent stopped: the work is incomplete.
    if (finished.load() < count) throw CancellationError();
}

}  // namespace ovellin
