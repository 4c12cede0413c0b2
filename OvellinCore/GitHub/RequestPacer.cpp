#include "OvellinCore/GitHub/RequestPacer.h"

#include <algorithm>
#include <optional>

namespace ovellin {

namespace {

constexpr std::chrono::seconds window{60};

}  // namespace

RequestPacer::Permit& RequestPacer::Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        if (pacer_) pacer_->release(budget_);
        pacer_ = std::exchange(other.pacer_, nullptr);
        budget_ = other.budget_;
    }
    return *this;
}

RequestPacer::Permit::~Permit() {
    if (pacer_) pacer_->release(budget_);
}

RequestPacer::RequestPacer(Limits limits, std::shared_ptr<Sleeper> sleeper, MonotonicClock clock)
    : limits_(limits), sleeper_(std::move(sleeper)), clock_(std::move(clock)) {
    limits_.maxInFlight = std::max<std::size_t>(limits_.maxInFlight, 1);
    limits_.restPointsPerMinute = std::max<std::size_t>(limits_.restPointsPerMinute, 1);
    limits_.graphQLPointsPerMinute = std::max<std::size_t>(limits_.graphQLPointsPerMinute, 1);
    if (!sleeper_) sleeper_ = realSleeper();
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

RequestPacer::Window* RequestPacer::windowFor(Budget budget) {
    switch (budget) {
    case Budget::rest: return &rest_;
    case Budget::graphQL: return &graphQL_;
    case Budget::none: return nullptr;
    }
    return nullptr;
}

RequestPacer::Permit RequestPacer::acquire(Budget budget, std::stop_token token) {
    const std::size_t cap = budget == Budget::rest ? limits_.restPointsPerMinute : limits_.graphQLPointsPerMinute;
    std::unique_lock lock(mutex_);
    // The clock's reading when this request last asked the sleeper to wait
    // for the window.
    std::optional<std::chrono::steady_clock::time_point> sleptFrom;
    for (;;) {
        checkCancellation(token);
        if (inFlight_ >= limits_.maxInFlight) {
            if (!placeFreed_.wait(lock, token, [&] { return inFlight_ < limits_.maxInFlight; }))
                throw CancellationError();
            continue;
        }
        if (Window* spent = windowFor(budget)) {
            const auto now = clock_();
            while (!spent->answered.empty() && spent->answered.front() + window <= now) spent->answered.pop_front();
            if (spent->pending + spent->answered.size() >= cap) {
                if (spent->answered.empty()) {
                    // Every point of the minute is still in flight: the
                    // first to come back starts the clock.
                    if (!placeFreed_.wait(lock, token, [&] { return spent->pending < cap || !spent->answered.empty(); }))
                        throw CancellationError();
                    continue;
                }
                const auto windowEnd = spent->answered.front() + window;
                if (sleptFrom == now) {
                    // The sleeper came back while the clock stood still: it
                    // does not wait on this clock, and asking it again would
                    // spin. The window ends by the clock, which is read again
                    // at least every quarter of a second (tests move it).
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(windowEnd - now);
                    placeFreed_.wait_for(lock, token,
                                         std::clamp(left, std::chrono::milliseconds(1), std::chrono::milliseconds(250)),
                                         [] { return false; });
                    continue;
                }
                // Wait until the oldest answer leaves the window. The lock is
                // not held while waiting.
                const double seconds = std::chrono::duration<double>(windowEnd - now).count();
                lock.unlock();
                sleeper_->sleep(seconds, token);
                lock.lock();
                sleptFrom = now;
                continue;
            }
            ++spent->pending;
        }
        ++inFlight_;
        return Permit(this, budget);
    }
}

std::size_t RequestPacer::inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

void RequestPacer::release(Budget budget) {
    {
        std::lock_guard lock(mutex_);
        --inFlight_;
        if (Window* spent = windowFor(budget)) {
            --spent->pending;
            // Read under the lock, so the times stay in order.
            spent->answered.push_back(clock_());
        }
    }
    placeFreed_.notify_all();
}

}  // namespace ovellin
