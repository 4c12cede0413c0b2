/*
 * Worker threads wait on one condition variable and take jobs from the front of a shared queue,
 * running each outside the lock. Shutdown sets a flag under the same mutex, empties the queue and
 * joins the threads, so it must not be called from a job.
 */
#include "Platform/Runtime/WorkerPool.h"

#include <algorithm>
#include <utility>

namespace ovellin {

WorkerPool::WorkerPool(std::size_t threads) {
    // With no thread at all, queued jobs would never run.
    threads = std::max<std::size_t>(threads, 1);
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { shutdown(); }

void WorkerPool::submit(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        queue_.push_back(std::move(job));
    }
    available_.notify_one();
}

void WorkerPool::shutdown() {
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
    }
    available_.notify_all();
    for (auto& thread : threads_) {
        // Already joined threads are skipped, so the destructor may follow an explicit shutdown().
        if (thread.joinable()) thread.join();
    }
}

void WorkerPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            available_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            job();
        } catch (...) {
            // Jobs report their own errors; one that escapes must not end the process.
        }
    }
}

}  // namespace ovellin
