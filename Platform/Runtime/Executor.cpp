/*
 * A mutex-guarded queue that other threads may fill while its jobs run outside the lock on the
 * calling thread, so a job can itself post or run more jobs.
 */
#include "Platform/Runtime/Executor.h"

#include <utility>

namespace ovellin {

void ManualExecutor::post(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        queue_.push_back(std::move(job));
    }
    posted_.notify_all();
}

void ManualExecutor::close() {
    std::deque<Job> dropped;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        dropped.swap(queue_);
    }
    // The jobs are destroyed outside the lock: their captures may post again.
}

bool ManualExecutor::runOne() {
    Job job;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        job = std::move(queue_.front());
        queue_.pop_front();
    }
    job();
    return true;
}

std::size_t ManualExecutor::runUntilIdle() {
    std::size_t count = 0;
    while (runOne()) ++count;
    return count;
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, std::chrono::steady_clock::duration patience) {
    for (;;) {
        runUntilIdle();
        // Called without the lock held, so `done` may itself use pending() or post().
        if (done()) return true;
        std::unique_lock lock(mutex_);
        // The predicate is tested before sleeping, so a job posted since runUntilIdle() returned
        // is not missed; `patience` starts anew each round.
        if (!posted_.wait_for(lock, patience, [this] { return !queue_.empty(); })) return false;
    }
}

std::size_t ManualExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

}  // namespace ovellin
