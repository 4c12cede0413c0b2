// Runs the test thread's Qt event loop until a condition holds or five
// seconds pass; the test program's one QApplication must exist.
#pragma once
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace ovellin::testing {

template <class Condition>
bool runEventsUntil(Condition done) {
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { expired = true; });
    deadline.start(5000);
    while (!done() && !expired) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

}  // namespace ovellin::testing
