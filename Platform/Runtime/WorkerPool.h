// A fixed number of worker threads for blocking calls. Jobs start in the order
// they were submitted; destruction drops jobs not yet started and joins the rest.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ovellin {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `job`; a job that throws is ended quietly. Ignored after shutdown().
    void submit(std::function<void()> job);
    // Drops queued jobs and waits for the running ones.
    void shutdown();
    std::size_t size() const { return threads_.size(); }

private:
    void work();

    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace ovellin
