#include "Platform/Runtime/QtExecutor.h"

#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

namespace ovellin {

void QtExecutor::post(Job job) {
    if (!open_->load()) return;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    // A queued call on the application object runs on its (the main) thread.
    QMetaObject::invokeMethod(
        application,
        [open = open_, job = std::move(job)] {
            if (open->load()) job();
        },
        Qt::QueuedConnection);
}

void QtExecutor::close() { open_->store(false); }

}  // namespace ovellin
