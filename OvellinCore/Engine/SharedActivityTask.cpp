#include "OvellinCore/Engine/SharedActivityTask.h"

#include "OvellinCore/Engine/FailureSnapshots.h"
#include "Platform/Foundation/Log.h"

namespace ovellin {

namespace {

// A job hands its value or its error to its waiters, so an error that still
// escapes is a fault; it is logged and the pool goes on.
void logEscapedError() {
    static const Logger log("app.ovellin.mac", "engine");
    log.fault("A background job let an error escape: " + errorDescription(std::current_exception()));
}

}  // namespace

BackgroundPool::BackgroundPool(std::size_t threads) {
    if (threads == 0) threads = 1;
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

BackgroundPool::~BackgroundPool() {
    std::deque<Job> left;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        left.swap(queue_);
        for (auto& [id, stop] : running_) stop.request_stop();
    }
    available_.notify_all();
    // Their waiters are told at once: a stopped token ends the job before it starts.
    for (Job& job : left) {
        job.stop.request_stop();
        try {
            job.run(job.stop.get_token());
        } catch (...) {
            logEscapedError();
        }
    }
    for (std::thread& thread : threads_) thread.join();
}

void BackgroundPool::submit(std::stop_source stop, std::function<void(std::stop_token)> job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            stop.request_stop();
        } else {
            queue_.push_back(Job{std::move(stop), std::move(job)});
            available_.notify_one();
            return;
        }
    }
    // The pool is ending: the job runs here, already stopped.
    try {
        job(stop.get_token());
    } catch (...) {
        logEscapedError();
    }
}

void BackgroundPool::work() {
    for (;;) {
        Job job;
        std::size_t id = 0;
        {
            std::unique_lock lock(mutex_);
            available_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            id = nextRunning_++;
            running_.emplace(id, job.stop);
        }
        try {
            job.run(job.stop.get_token());
        } catch (...) {
            logEscapedError();
        }
        std::lock_guard lock(mutex_);
        running_.erase(id);
    }
}

}  // namespace ovellin
