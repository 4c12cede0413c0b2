// A runtime for tests, current while it exists: a manual main executor that
// runs only when asked, virtual continuous time that advance() moves (firing
// due timers in order), and a wall clock that moves with it.
#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "Platform/Foundation/Date.h"
#include "Platform/Runtime/Executor.h"
#include "Platform/Runtime/Runtime.h"
#include "Platform/Runtime/Timers.h"

namespace ovellin {

class ManualRuntime {
public:
    explicit ManualRuntime(Date wallStart = dateFromSeconds(1'750'000'000), std::size_t workerThreads = 2);
    // Destroys the runtime (and every unfinished task) before uninstalling it.
    ~ManualRuntime();
    ManualRuntime(const ManualRuntime&) = delete;
    ManualRuntime& operator=(const ManualRuntime&) = delete;

    Runtime& runtime() { return *runtime_; }
    ManualExecutor& executor() { return *executor_; }
    VirtualTimers& timers() { return *timers_; }

    bool runOne() { return executor_->runOne(); }
    std::size_t runUntilIdle() { return executor_->runUntilIdle(); }
    // Also waits for work posted by worker threads; see ManualExecutor::runUntil.
    bool runUntil(const std::function<bool()>& done) { return executor_->runUntil(done); }

    // Moves time forward by `seconds`: each due timer fires at its own instant,
    // in order, and the executor runs until idle after each, so waits started
    // by that work fire too when they fall due within the advance.
    void advance(double seconds);
    // Seconds of continuous time since this runtime was made.
    double elapsed() const;
    Date wallNow() const;

private:
    std::shared_ptr<ManualExecutor> executor_;
    std::shared_ptr<VirtualTimers> timers_;
    Date wallStart_;
    std::unique_ptr<Runtime> runtime_;
    std::optional<Runtime::Installation> installation_;
};

}  // namespace ovellin
