/*
 * Runs a Runtime on virtual time: its wall clock is wallStart plus the timers' time, so advancing
 * the timers moves both.
 */
#include "Platform/Runtime/ManualRuntime.h"

#include <chrono>

namespace ovellin {

ManualRuntime::ManualRuntime(Date wallStart, std::size_t workerThreads)
    : executor_(std::make_shared<ManualExecutor>()),
      timers_(std::make_shared<VirtualTimers>()),
      wallStart_(wallStart) {
    runtime_ = std::make_unique<Runtime>(
        executor_, timers_,
        [timers = timers_, wallStart] {
            return wallStart + std::chrono::duration_cast<Date::duration>(timers->now());
        },
        workerThreads);
    installation_.emplace(*runtime_);
}

ManualRuntime::~ManualRuntime() {
    // Task frames destroyed here can still reach Runtime::current().
    runtime_.reset();
    installation_.reset();
}

void ManualRuntime::advance(double seconds) {
    // Jobs already queued run first, so their waits count from the old time.
    executor_->runUntilIdle();
    const ContinuousInstant target = instantAfter(timers_->now(), seconds);
    while (timers_->fireNext(target)) executor_->runUntilIdle();
    // With one timer due at 4 s, advance(10) fires it at 4 and this covers the rest.
    timers_->setNow(target);
    executor_->runUntilIdle();
}

double ManualRuntime::elapsed() const { return std::chrono::duration<double>(timers_->now()).count(); }

Date ManualRuntime::wallNow() const { return runtime_->wallNow(); }

}  // namespace ovellin
