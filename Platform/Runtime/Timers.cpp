/*
 * Keeps callbacks sorted by deadline and fires them, either from a thread on the boot clock or by
 * hand on a clock that only moves when told. On the boot clock, schedule() stores the callback and
 * wakes the thread through an eventfd; the thread takes out what is due, arms a timerfd for the
 * next deadline and sleeps in poll(). In both services a mutex guards the table, and callbacks run
 * and are destroyed after it is released, so they may call schedule() or cancel() themselves.
 */
#include "Platform/Runtime/Timers.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

namespace ovellin {

ContinuousInstant instantAfter(ContinuousInstant from, double seconds) {
    // Keeps the cast below in range: 64-bit nanoseconds reach about 9.2e18, a century is about
    // 3.15e18, and an infinite wait would overflow.
    constexpr double century = 100.0 * 365 * 24 * 3600;
    if (!(seconds > 0)) return from;  // also NaN
    const double clamped = std::min(seconds, century);
    return from + std::chrono::duration_cast<ContinuousInstant>(std::chrono::duration<double>(clamped));
}

// ---- BootTimeTimers

namespace {

ContinuousInstant bootTimeNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace

struct BootTimeTimers::Core {
    int timerFD = -1;
    int wakeFD = -1;
    std::mutex mutex;
    bool stopping = false;
    TimerID nextID = 1;
    // Ordered by deadline, so begin() is the next to fire; equal deadlines keep the order they
    // were scheduled in.
    std::multimap<ContinuousInstant, std::pair<TimerID, std::function<void()>>> timers;

    Core() = default;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;
    // Runs when both the object and its thread have let go, so the thread does not poll a closed
    // descriptor. It also cleans up when the constructor throws halfway.
    ~Core() {
        if (timerFD >= 0) ::close(timerFD);
        if (wakeFD >= 0) ::close(wakeFD);
    }
};

BootTimeTimers::BootTimeTimers() : core_(std::make_shared<Core>()) {
    core_->timerFD = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (core_->timerFD < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
    core_->wakeFD = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (core_->wakeFD < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
    thread_ = std::thread([core = core_] { run(*core); });
}

BootTimeTimers::~BootTimeTimers() {
    // Holds the unfired callbacks until the lock is released, since destroying their captures can
    // run other code.
    std::multimap<ContinuousInstant, std::pair<TimerID, std::function<void()>>> dropped;
    {
        std::lock_guard lock(core_->mutex);
        core_->stopping = true;
        dropped.swap(core_->timers);
    }
    wake(*core_);
    // Joining from the timer thread itself would fail (EDEADLK, in a
    // destructor: std::terminate). There the thread ends once the callbacks
    // it is running return, and its core with it.
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

ContinuousInstant BootTimeTimers::now() const { return bootTimeNow(); }

TimerID BootTimeTimers::schedule(ContinuousInstant deadline, std::function<void()> fire) {
    TimerID id;
    {
        std::lock_guard lock(core_->mutex);
        id = core_->nextID++;
        core_->timers.emplace(deadline, std::make_pair(id, std::move(fire)));
    }
    // The thread may be asleep until a later deadline, or without one; it has to look at the table
    // again.
    wake(*core_);
    return id;
}

void BootTimeTimers::cancel(TimerID id) {
    std::function<void()> dropped;
    std::lock_guard lock(core_->mutex);
    // The table is sorted by deadline, so finding an ID takes a full scan. An ID that already
    // fired, or 0, matches nothing. The kernel timer stays armed; at worst the thread wakes once,
    // finds nothing due and arms it anew.
    for (auto it = core_->timers.begin(); it != core_->timers.end(); ++it) {
        if (it->second.first == id) {
            dropped = std::move(it->second.second);
            core_->timers.erase(it);
            return;
        }
    }
}

// The eventfd stays readable until it is read, so a wake sent before the thread reaches poll() is
// not lost, and several wakes merge into one.
void BootTimeTimers::wake(const Core& core) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(core.wakeFD, &one, sizeof one);
}

void BootTimeTimers::run(Core& core) {
    for (;;) {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(core.mutex);
            if (core.stopping) return;
            const ContinuousInstant now = bootTimeNow();
            while (!core.timers.empty() && core.timers.begin()->first <= now) {
                // From here on cancel() no longer finds this callback, and it will fire.
                due.push_back(std::move(core.timers.begin()->second.second));
                core.timers.erase(core.timers.begin());
            }
            // Arm the kernel timer for the earliest deadline left, in absolute
            // boot time so that a suspend in between still counts.
            itimerspec spec{};
            if (!core.timers.empty()) {
                const auto deadline = core.timers.begin()->first.count();
                // Splits nanoseconds for the kernel: 2'500'000'000 becomes 2 s and 500'000'000 ns.
                // With no timers left the value stays zero, which disarms the timer; hence the 1
                // ns for a deadline of exactly zero.
                spec.it_value.tv_sec = static_cast<time_t>(deadline / 1'000'000'000);
                spec.it_value.tv_nsec = static_cast<long>(deadline % 1'000'000'000);
                if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
            }
            ::timerfd_settime(core.timerFD, TFD_TIMER_ABSTIME, &spec, nullptr);
        }
        for (auto& fire : due) fire();
        // Deadlines may have passed while the callbacks ran, so check the table again before
        // sleeping.
        if (!due.empty()) continue;

        pollfd fds[2] = {{core.timerFD, POLLIN, 0}, {core.wakeFD, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR) return;
        std::uint64_t count = 0;
        // Reading resets the descriptor; otherwise the next poll() would return at once.
        if (fds[0].revents & POLLIN) {
            [[maybe_unused]] auto r = ::read(core.timerFD, &count, sizeof count);
        }
        if (fds[1].revents & POLLIN) {
            [[maybe_unused]] auto r = ::read(core.wakeFD, &count, sizeof count);
        }
    }
}

// ---- VirtualTimers

ContinuousInstant VirtualTimers::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

TimerID VirtualTimers::schedule(ContinuousInstant deadline, std::function<void()> fire) {
    std::lock_guard lock(mutex_);
    const TimerID id = nextID_++;
    // The ID in the key makes it unique and orders equal deadlines by scheduling.
    timers_.emplace(std::make_pair(deadline, id), std::move(fire));
    return id;
}

void VirtualTimers::cancel(TimerID id) {
    std::function<void()> dropped;
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->first.second == id) {
            dropped = std::move(it->second);
            timers_.erase(it);
            return;
        }
    }
}

bool VirtualTimers::fireNext(ContinuousInstant limit) {
    std::function<void()> fire;
    {
        std::lock_guard lock(mutex_);
        if (timers_.empty() || timers_.begin()->first.first > limit) return false;
        // A timer scheduled in the past fires without turning the clock back: at 10 s, a deadline
        // of 5 s leaves it at 10 s.
        now_ = std::max(now_, timers_.begin()->first.first);
        fire = std::move(timers_.begin()->second);
        timers_.erase(timers_.begin());
    }
    fire();
    return true;
}

void VirtualTimers::setNow(ContinuousInstant instant) {
    std::lock_guard lock(mutex_);
    now_ = std::max(now_, instant);
}

std::size_t VirtualTimers::pending() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

}  // namespace ovellin
