// Cancellation and waiting: std::stop_token plumbing, a cancellable sleep
// behind an injectable Sleeper, and a bounded fan-out helper.
#pragma once
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace ovellin {

// Thrown when the work's stop token was stopped.
class CancellationError : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

inline bool isCancelled(const std::stop_token& token) { return token.stop_requested(); }
// Throws CancellationError when the token was stopped.
void checkCancellation(const std::stop_token& token);

// Waits for a number of seconds unless stopped; throws CancellationError when
// the token is (or becomes) stopped.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    virtual void sleep(double seconds, std::stop_token token) = 0;
};

// Really waits, on a condition variable that wakes at once on stop.
class RealSleeper final : public Sleeper {
public:
    void sleep(double seconds, std::stop_token token) override;
};

// For tests: records every wait and returns at once (still throws when the
// token is stopped). `onSleep`, when set, runs inside each wait.
class RecordingSleeper final : public Sleeper {
public:
    void sleep(double seconds, std::stop_token token) override;
    std::vector<double> waits() const;
    std::function<void(double seconds)> onSleep;

private:
    mutable std::mutex mutex_;
    std::vector<double> waits_;
};

std::shared_ptr<Sleeper> realSleeper();

// Runs `count` children, at most `width` (at least 1) at a time, on threads
// of its own, and joins them all before returning. Each child gets a token that stops
// when the parent stops or when a sibling fails; the first error (in time)
// is rethrown after every child ended. A thread that cannot be started is
// such an error, and it stops the children already running: what they throw
// because of that stop never comes before it. When the parent stops before
// every child ran, CancellationError is thrown.
void fanOut(std::size_t count, std::size_t width, std::stop_token parent,
            const std::function<void(std::size_t index, std::stop_token token)>& child);

// For tests: when set, fanOut calls it before starting each of its threads
// with the thread's ordinal in that fan-out (0 for the first); what it
// throws fails that start, as a thread the system cannot create does
// (std::system_error). Returns the hook it replaces.
using FanOutStartHook = void (*)(std::size_t ordinal);
FanOutStartHook setFanOutStartHook(FanOutStartHook hook);

// fanOut that collects one result per index, in index order.
template <class T>
std::vector<T> fanOutMap(std::size_t count, std::size_t width, std::stop_token parent,
                         const std::function<T(std::size_t index, std::stop_token token)>& child) {
    std::vector<std::optional<T>> results(count);
    fanOut(count, width, parent, [&](std::size_t i, std::stop_token t) { results[i].emplace(child(i, t)); });
    std::vector<T> out;
    out.reserve(count);
    for (auto& s : results) out.push_back(std::move(*s));
    return out;
}

}  // namespace ovellin
