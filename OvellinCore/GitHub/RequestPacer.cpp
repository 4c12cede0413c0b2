#include "OvellinCore/GitHub/RequestPacer.h"

#include <algorithm>

namespace ovellin {

namespace {

constexpr std::chrono::seconds window{60};

}  // namespace

RequestPacer::Permit& RequestPacer::Permit::operator=(Permit&& other) noexcept {
    if (this != &other) {
        if (pacer_) pacer_->release();
        pacer_ = std::exchange(other.pacer_, nullptr);
    }
    return *this;
}

RequestPacer::Permit::~Permit() {
    if (pacer_) pacer_->release();
}

RequestPacer::RequestPacer(Limits limits, std::shared_ptr<Sleeper> sleeper, MonotonicClock clock)
    : limits_(limits), sleeper_(std::move(sleeper)), clock_(std::move(clock)) {
    limits_.maxInFlight = std::max<std::size_t>(limits_.maxInFlight, 1);
    limits_.restPointsPerMinute = std::max<std::size_t>(limits_.restPointsPerMinute, 1);
    limits_.graphQLPointsPerMinute = std::max<std::size_t>(limits_.graphQLPointsPerMinute, 1);
    if (!sleeper_) sleeper_ = realSleeper();
    if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
}

RequestPacer::Permit RequestPacer::acquire(Budget budget, std::stop_token token) {
    std::unique_lock lock(mutex_);
    for (;;) {
        checkCancellation(token);
        if (inFlight_ >= limits_.maxInFlight) {
            if (!placeFreed_.wait(lock, token, [&] { return inFlight_ < limits_.maxInFlight; }))
                throw CancellationError();
            continue;
        }
        std::deque<std::chrono::steady_clock::time_point>* spent = nullptr;
        std::size_t cap = 0;
        if (budget == Budget::rest) {
            spent = &restSpent_;
            cap = limits_.restPointsPerMinute;
        } else if (budget == Budget::graphQL) {
            spent = &graphQLSpent_;
            cap = limits_.graphQLPointsPerMinute;
        }
        const auto now = clock_();
        if (spent) {
            while (!spent->empty() && spent->front() + window <= now) spent->pop_front();
            if (spent->size() >= cap) {
                // The minute's points are gone: wait until the oldest leaves
                // the window. The lock is not held while waiting.
                const double seconds = std::chrono::duration<double>(spent->front() + window - now).count();
                lock.unlock();
                sleeper_->sleep(seconds, token);
                lock.lock();
                continue;
            }
            spent->push_back(now);
        }
        ++inFlight_;
        return Permit(this);
    }
}

std::size_t RequestPacer::inFlight() const {
    std::lock_guard lock(mutex_);
    return inFlight_;
}

void RequestPacer::release() {
    {
        std::lock_guard lock(mutex_);
        --inFlight_;
    }
    placeFreed_.notify_all();
}

}  // namespace ovellin
