// The application's runtime: the main executor that every task runs and
// resumes on, the worker pool for blocking calls, the continuous clock's
// timers and the wall clock. One runtime is current at a time.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <unordered_set>

#include "Platform/Foundation/Date.h"
#include "Platform/Runtime/Executor.h"
#include "Platform/Runtime/Timers.h"
#include "Platform/Runtime/WorkerPool.h"

namespace ovellin {

namespace detail {
// A started task's outermost coroutine, as the runtime sees it.
class RootTask {
public:
    virtual void requestStop() = 0;
    virtual void destroyFrame() = 0;

protected:
    ~RootTask() = default;
};
}  // namespace detail

class Runtime {
public:
    Runtime(std::shared_ptr<Executor> main, std::shared_ptr<TimerService> timers, Clock wallClock,
            std::size_t workerThreads);
    // Stops every unfinished task, destroys its coroutines without resuming
    // them, drops queued work and joins the workers. Call on the main thread.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Executor& main() const { return *main_; }
    const std::shared_ptr<Executor>& sharedMain() const { return main_; }
    TimerService& timers() const { return *timers_; }
    const std::shared_ptr<TimerService>& sharedTimers() const { return timers_; }
    WorkerPool& workers() { return workers_; }
    Date wallNow() const { return wallClock_(); }
    const Clock& wallClock() const { return wallClock_; }
    // Tasks started and not yet finished.
    std::size_t liveTasks() const { return roots_.size(); }

    // The current runtime; throws std::logic_error when none is installed.
    static Runtime& current();
    static Runtime* currentOrNull();

    // Makes a runtime current for the object's lifetime, then restores the previous one.
    class Installation {
    public:
        explicit Installation(Runtime& runtime);
        ~Installation();
        Installation(const Installation&) = delete;
        Installation& operator=(const Installation&) = delete;

    private:
        Runtime* previous_;
    };

    void adopt(detail::RootTask* task) { roots_.insert(task); }
    void release(detail::RootTask* task) { roots_.erase(task); }

private:
    std::shared_ptr<Executor> main_;
    std::shared_ptr<TimerService> timers_;
    Clock wallClock_;
    WorkerPool workers_;
    std::unordered_set<detail::RootTask*> roots_;
};

// The program's runtime: the Qt event loop of the QCoreApplication as main
// executor, CLOCK_BOOTTIME timers and the system's wall clock.
std::unique_ptr<Runtime> makeApplicationRuntime(std::size_t workerThreads = 4);

namespace MainActor {
// Runs `job` on the current runtime's main executor; safe from any thread
// while that runtime exists.
void post(std::function<void()> job);
}  // namespace MainActor

}  // namespace ovellin
