// The continuous clock (time since boot, counting time asleep) and timers on
// it: BootTimeTimers reads CLOCK_BOOTTIME, VirtualTimers is moved by tests.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace ovellin {

using ContinuousInstant = std::chrono::nanoseconds;  // since boot
using TimerID = std::uint64_t;

// Instant `seconds` after `from`; negative or NaN counts as 0, and waits
// longer than a century as a century.
ContinuousInstant instantAfter(ContinuousInstant from, double seconds);

class TimerService {
public:
    virtual ~TimerService() = default;
    virtual ContinuousInstant now() const = 0;
    // Calls `fire` once, on any thread, when `deadline` has come, unless
    // cancelled first. A cancel that races with the firing may not stop it.
    virtual TimerID schedule(ContinuousInstant deadline, std::function<void()> fire) = 0;
    virtual void cancel(TimerID id) = 0;
};

// Real timers on CLOCK_BOOTTIME, fired from a thread of their own. Ending
// them joins that thread; a callback that ends them (by dropping the last
// reference it holds) lets the thread finish on its own instead, since a
// thread cannot join itself.
class BootTimeTimers final : public TimerService {
public:
    BootTimeTimers();
    ~BootTimeTimers() override;
    BootTimeTimers(const BootTimeTimers&) = delete;
    BootTimeTimers& operator=(const BootTimeTimers&) = delete;

    ContinuousInstant now() const override;
    TimerID schedule(ContinuousInstant deadline, std::function<void()> fire) override;
    void cancel(TimerID id) override;

private:
    // What the thread uses: it holds this itself, so it may outlive the object.
    struct Core;
    static void run(Core& core);
    static void wake(const Core& core);

    std::shared_ptr<Core> core_;
    std::thread thread_;
};

// Timers for tests: time moves only through fireNext() and setNow(), so
// waits of any length pass at once and in a fixed order (deadline, then
// the order they were scheduled in).
class VirtualTimers final : public TimerService {
public:
    ContinuousInstant now() const override;
    TimerID schedule(ContinuousInstant deadline, std::function<void()> fire) override;
    void cancel(TimerID id) override;

    // Moves the clock to the earliest deadline not after `limit` (never
    // backwards) and fires that timer; false when none is due by `limit`.
    bool fireNext(ContinuousInstant limit);
    // Moves the clock forward to `instant` without firing anything.
    void setNow(ContinuousInstant instant);
    std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    ContinuousInstant now_{0};
    TimerID nextID_ = 1;
    std::map<std::pair<ContinuousInstant, TimerID>, std::function<void()>> timers_;
};

}  // namespace ovellin
