// The pacing stage every request of one client passes, so that a refresh
// that fans out over many repositories stays within GitHub's secondary
// limits: a few requests in flight, and a cap on the points spent per minute
// for REST and for GraphQL (each read request costs one point).
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <utility>

#include "Platform/Foundation/Cancellation.h"

namespace ovellin {

class RequestPacer {
public:
    // Which per-minute budget a request spends from; `none` only takes a
    // place in flight (requests that do not go to the GitHub API).
    enum class Budget { rest, graphQL, none };

    struct Limits {
        std::size_t maxInFlight = 8;
        std::size_t restPointsPerMinute = 900;
        std::size_t graphQLPointsPerMinute = 2000;
    };

    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

    // Holds one place in flight until destroyed.
    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept : pacer_(std::exchange(other.pacer_, nullptr)) {}
        Permit& operator=(Permit&& other) noexcept;
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit();

    private:
        friend class RequestPacer;
        explicit Permit(RequestPacer* pacer) : pacer_(pacer) {}
        RequestPacer* pacer_ = nullptr;
    };

    // `sleeper` waits out a full minute window; `clock` reads the monotonic
    // time (steady_clock when empty). Tests inject both.
    RequestPacer(Limits limits, std::shared_ptr<Sleeper> sleeper, MonotonicClock clock = {});

    // Waits for a place in flight and, for a budget, for a point within the
    // last minute's cap; then takes both at once. Throws CancellationError
    // when the token is stopped while waiting.
    Permit acquire(Budget budget, std::stop_token token);

    std::size_t inFlight() const;

private:
    void release();

    Limits limits_;
    std::shared_ptr<Sleeper> sleeper_;
    MonotonicClock clock_;

    mutable std::mutex mutex_;
    std::condition_variable_any placeFreed_;
    std::size_t inFlight_ = 0;
    // When each point of the last minute was spent, oldest first.
    std::deque<std::chrono::steady_clock::time_point> restSpent_;
    std::deque<std::chrono::steady_clock::time_point> graphQLSpent_;
};

}  // namespace ovellin
