// The application's main executor: jobs run on the Qt event loop of the
// QCoreApplication's thread. Without an application object jobs are dropped.
#pragma once
#include <atomic>
#include <memory>

#include "Platform/Runtime/Executor.h"

namespace ovellin {

class QtExecutor final : public Executor {
public:
    void post(Job job) override;
    void close() override;

private:
    std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace ovellin
