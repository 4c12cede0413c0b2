// A load that runs on its own, off the engine, and that any number of callers
// may wait for: BackgroundTask<T> runs one function on a small bounded pool
// of background threads, hands its value (or its error) to every waiter, and
// stops through its own stop token, which the work passes down to the client.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "Platform/Foundation/Cancellation.h"

namespace ovellin {

// A fixed number of threads for work that must outlive the call that started
// it. There is no process-wide pool: its owner ends it, so that no job runs
// on after main() returns (reading statics the exit handlers free). Jobs start in the order they came; when the pool
// ends, every job's token is stopped, jobs not yet started run at once with their stopped token (so they end quickly
// and nobody waits for them forever) and the threads are joined.
class BackgroundPool {
public:
    explicit BackgroundPool(std::size_t threads);
    ~BackgroundPool();
    BackgroundPool(const BackgroundPool&) = delete;
    BackgroundPool& operator=(const BackgroundPool&) = delete;

    // Queues `job`, to be run with `stop`'s token. A job that throws ends quietly.
    void submit(std::stop_source stop, std::function<void(std::stop_token)> job);

private:
    struct Job {
        std::stop_source stop;
        std::function<void(std::stop_token)> run;
    };
    void work();

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Job> queue_;
    std::map<std::size_t, std::stop_source> running_;
    std::size_t nextRunning_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// One piece of background work and its outcome, shared by every caller that
// waits for it. It captures nothing of its starter but what `work` holds.
template <class T>
class BackgroundTask {
public:
    // Starts `work` on `pool`; the token it gets stops when cancel() is called.
    static std::shared_ptr<BackgroundTask> start(BackgroundPool& pool, std::function<T(std::stop_token)> work) {
        auto task = std::shared_ptr<BackgroundTask>(new BackgroundTask());
        pool.submit(task->stop_, [task, work = std::move(work)](std::stop_token token) {
            std::optional<T> value;
            std::exception_ptr error;
            try {
                checkCancellation(token);
                value.emplace(work(token));
            } catch (...) {
                error = std::current_exception();
            }
            task->finish(std::move(value), error);
        });
        return task;
    }

    // Waits until the work has ended and returns a copy of its value, or
    // rethrows its error. Throws CancellationError when `waiter` stops first;
    // the work goes on for the other waiters.
    T value(std::stop_token waiter = {}) const {
        std::unique_lock lock(mutex_);
        ++waiters_;
        finished_.notify_all();
        finished_.wait(lock, waiter, [this] { return done_; });
        --waiters_;
        if (!done_) throw CancellationError();
        if (error_) std::rethrow_exception(error_);
        return *value_;
    }

    // Asks the work to stop; waiters then see what it ends with.
    void cancel() { stop_.request_stop(); }

    bool isFinished() const {
        std::lock_guard lock(mutex_);
        return done_;
    }

    // For tests: waits until `count` callers wait in value() (false after `limit`).
    bool waitForWaiters(std::size_t count, std::chrono::milliseconds limit) const {
        std::unique_lock lock(mutex_);
        return finished_.wait_for(lock, limit, [&] { return waiters_ >= count; });
    }

private:
    BackgroundTask() = default;

    void finish(std::optional<T> value, std::exception_ptr error) {
        {
            std::lock_guard lock(mutex_);
            value_ = std::move(value);
            error_ = error;
            done_ = true;
        }
        finished_.notify_all();
    }

    std::stop_source stop_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any finished_;
    bool done_ = false;
    mutable std::size_t waiters_ = 0;
    std::optional<T> value_;
    std::exception_ptr error_;
};

}  // namespace ovellin
