/*
 * Occupies the pool with as many blocking tasks as it may have threads, which forces it to make
 * them all. The caller counts the arrivals under one mutex, releases the tasks and waits for them
 * to leave. Each wait gives up after ten seconds, so a thread that cannot be made delays the start
 * but does not stop it.
 */
#include "Platform/View/Qt/QtPoolThreads.h"

#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "Platform/Foundation/Log.h"

namespace ovellin::view {

void keepQtPoolThreads(const Logger& logger) {
    QThreadPool* pool = QThreadPool::globalInstance();
    pool->setExpiryTimeout(-1);
    pool->setStackSize(1024 * 1024);
    const int wanted = std::max(1, pool->maxThreadCount());
    // Each thread waits until all have come, so that every one is a thread of its own.
    struct Gathering {
        std::mutex mutex;
        std::condition_variable changed;
        int arrived = 0;
        int left = 0;
        bool released = false;
    };
    // Shared with the tasks, since one that starts after the waits have run out still uses it.
    const auto gathering = std::make_shared<Gathering>();
    for (int i = 0; i < wanted; ++i) {
        pool->start([gathering] {
            std::unique_lock lock(gathering->mutex);
            ++gathering->arrived;
            gathering->changed.notify_all();
            gathering->changed.wait(lock, [&] { return gathering->released; });
            ++gathering->left;
            gathering->changed.notify_all();
        });
    }
    std::unique_lock lock(gathering->mutex);
    gathering->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gathering->arrived >= wanted; });
    const int made = gathering->arrived;
    gathering->released = true;
    gathering->changed.notify_all();
    gathering->changed.wait_for(lock, std::chrono::seconds(10), [&] { return gathering->left >= made; });
    // With 4 wanted and 3 arrived, the limit becomes 3.
    pool->setMaxThreadCount(std::max(1, made));
    if (made < wanted) {
        logger.error("Qt's thread pool has " + std::to_string(made) + " of its " + std::to_string(wanted) +
                     " threads.");
    }
}

}  // namespace ovellin::view
