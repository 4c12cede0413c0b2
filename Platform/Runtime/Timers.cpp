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

BootTimeTimers::BootTimeTimers() {
    timerFD_ = ::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timerFD_ < 0) throw std::system_error(errno, std::generic_category(), "timerfd_create");
    wakeFD_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFD_ < 0) {
        const int error = errno;
        ::close(timerFD_);
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
    thread_ = std::thread([this] { run(); });
}

BootTimeTimers::~BootTimeTimers() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    ::close(timerFD_);
    ::close(wakeFD_);
}

ContinuousInstant BootTimeTimers::now() const { return bootTimeNow(); }

TimerID BootTimeTimers::schedule(ContinuousInstant deadline, std::function<void()> fire) {
    TimerID id;
    {
        std::lock_guard lock(mutex_);
        id = nextID_++;
        timers_.emplace(deadline, std::make_pair(id, std::move(fire)));
    }
    wake();
    return id;
}

void BootTimeTimers::cancel(TimerID id) {
    std::function<void()> dropped;
    std::lock_guard lock(mutex_);
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
        if (it->second.first == id) {
            dropped = std::move(it->second.second);
            timers_.erase(it);
            return;
        }
    }
}

void BootTimeTimers::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(wakeFD_, &one, sizeof one);
}

void BootTimeTimers::run() {
    for (;;) {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            const ContinuousInstant now = bootTimeNow();
            while (!timers_.empty() && timers_.begin()->first <= now) {
                due.push_back(std::move(timers_.begin()->second.second));
                timers_.erase(timers_.begin());
            }
            // Arm the kernel timer for the earliest deadline left, in absolute
            // boot time so that a suspend in between still counts.
            itimerspec spec{};
            if (!timers_.empty()) {
                const auto deadline = timers_.begin()->first.count();
                spec.it_value.tv_sec = static_cast<time_t>(deadline / 1'000'000'000);
                spec.it_value.tv_nsec = static_cast<long>(deadline % 1'000'000'000);
                if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0) spec.it_value.tv_nsec = 1;
            }
            ::timerfd_settime(timerFD_, TFD_TIMER_ABSTIME, &spec, nullptr);
        }
        for (auto& fire : due) fire();
        if (!due.empty()) continue;

        pollfd fds[2] = {{timerFD_, POLLIN, 0}, {wakeFD_, POLLIN, 0}};
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0 && errno != EINTR) return;
        std::uint64_t count = 0;
        if (fds[0].revents & POLLIN) {
            [[maybe_unused]] auto r = ::read(timerFD_, &count, sizeof count);
        }
        if (fds[1].revents & POLLIN) {
            [[maybe_unused]] auto r = ::read(wakeFD_, &count, sizeof count);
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
