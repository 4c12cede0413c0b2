// Where main-thread work runs: an executor takes jobs from any thread and runs
// them one at a time, in the order they were posted, on its own thread.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace ovellin {

class Executor {
public:
    using Job = std::function<void()>;
    virtual ~Executor() = default;
    // Queues `job`; safe from any thread. After close() jobs are dropped.
    virtual void post(Job job) = 0;
    // Drops every queued job and refuses later ones (the runtime's shutdown).
    virtual void close() = 0;
};

// The test executor: jobs run only when the test asks, on the test's thread.
class ManualExecutor final : public Executor {
public:
    void post(Job job) override;
    void close() override;

    // Runs the oldest queued job; false when none was queued.
    bool runOne();
    // Runs jobs, including those they post, until the queue is empty; returns
    // how many ran.
    std::size_t runUntilIdle();
    // Runs jobs and, while `done` is false, waits for jobs posted from other
    // threads (a worker finishing). Returns false when nothing arrived for
    // `patience` while `done` stayed false, so a broken test fails instead of hanging.
    bool runUntil(const std::function<bool()>& done,
                  std::chrono::steady_clock::duration patience = std::chrono::seconds(20));
    std::size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Job> queue_;
    bool closed_ = false;
};

}  // namespace ovellin
