// The pacing stage every request of one client to GitHub's API passes, so
// that a refresh that fans out over many repositories stays within GitHub's
// secondary limits: a few requests in flight, and a cap on the points spent
// per minute for REST and for GraphQL (each read request costs one point).
// The caps sit below GitHub's own, and a point counts from when its answer
// arrived, since GitHub counts from when the request reached it: a point
// granted at the start of a minute must not leave the window before GitHub
// lets it go.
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

    // GitHub allows 900 REST and 2000 GraphQL points a minute; the defaults
    // keep a tenth of each in reserve.
    struct Limits {
        std::size_t maxInFlight = 8;
        std::size_t restPointsPerMinute = 810;
        std::size_t graphQLPointsPerMinute = 1800;
    };

    using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

    // Holds one place in flight until destroyed; the point it spent starts
    // to age then, as the answer has arrived (or the request failed).
    class Permit {
    public:
        Permit() = default;
        Permit(Permit&& other) noexcept
            : pacer_(std::exchange(other.pacer_, nullptr)), budget_(other.budget_) {}
        Permit& operator=(Permit&& other) noexcept;
        Permit(const Permit&) = delete;
        Permit& operator=(const Permit&) = delete;
        ~Permit();

    private:
        friend class RequestPacer;
        Permit(RequestPacer* pacer, Budget budget) : pacer_(pacer), budget_(budget) {}
        RequestPacer* pacer_ = nullptr;
        Budget budget_ = Budget::none;
    };

    // `sleeper` waits out a full minute window; `clock` reads the monotonic
    // time (steady_clock when empty). Tests inject both.
    RequestPacer(Limits limits, std::shared_ptr<Sleeper> sleeper, MonotonicClock clock = {});

    // Waits for a place in flight and, for a budget, for a point within the
    // last minute's cap (points of requests still in flight count in full);
    // then takes both at once. The window ends by the clock: when the
    // sleeper comes back while the clock has not moved, the request waits
    // for the clock rather than ask the sleeper again. Throws
    // CancellationError when the token is stopped while waiting.
    Permit acquire(Budget budget, std::stop_token token);

    std::size_t inFlight() const;

private:
    // The points of one budget: those whose requests are still in flight,
    // and when each answer of the last minute arrived, oldest first.
    struct Window {
        std::size_t pending = 0;
        std::deque<std::chrono::steady_clock::time_point> answered;
    };

    void release(Budget budget);
    Window* windowFor(Budget budget);

    Limits limits_;
    std::shared_ptr<Sleeper> sleeper_;
    MonotonicClock clock_;

    mutable std::mutex mutex_;
    std::condition_variable_any placeFreed_;
    std::size_t inFlight_ = 0;
    Window rest_;
    Window graphQL_;
};

}  // namespace ovellin
