#include "Platform/Runtime/Runtime.h"

#include <atomic>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Platform/Runtime/QtExecutor.h"

namespace ovellin {

namespace {
std::atomic<Runtime*> currentRuntime{nullptr};
}

Runtime::Runtime(std::shared_ptr<Executor> main, std::shared_ptr<TimerService> timers, Clock wallClock,
                 std::size_t workerThreads)
    : main_(std::move(main)), timers_(std::move(timers)), wallClock_(std::move(wallClock)), workers_(workerThreads) {}

Runtime::~Runtime() {
    // Blocking calls still running see their stop token and can end early.
    std::vector<detail::RootTask*> running(roots_.begin(), roots_.end());
    for (auto* task : running) task->requestStop();
    main_->close();
    // Destroying a task's outermost frame destroys the frames it awaits; each
    // frame's suspension is marked dead so no queued resumption touches it.
    while (!roots_.empty()) (*roots_.begin())->destroyFrame();
    workers_.shutdown();
    Runtime* self = this;
    currentRuntime.compare_exchange_strong(self, nullptr);
}

Runtime& Runtime::current() {
    Runtime* runtime = currentRuntime.load();
    if (!runtime) throw std::logic_error("no runtime is installed");
    return *runtime;
}

Runtime* Runtime::currentOrNull() { return currentRuntime.load(); }

Runtime::Installation::Installation(Runtime& runtime) : previous_(currentRuntime.exchange(&runtime)) {}

Runtime::Installation::~Installation() { currentRuntime.store(previous_); }

std::unique_ptr<Runtime> makeApplicationRuntime(std::size_t workerThreads) {
    return std::make_unique<Runtime>(std::make_shared<QtExecutor>(), std::make_shared<BootTimeTimers>(), systemClock(),
                                     workerThreads);
}

void MainActor::post(std::function<void()> job) { Runtime::current().main().post(std::move(job)); }

}  // namespace ovellin
