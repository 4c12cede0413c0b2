// Runs the test thread's Qt event loop until a condition holds or its time
// is up; the test program's one QApplication must exist.
#pragma once
#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <chrono>

namespace ovellin::testing {

// Until `done` holds, looked at after each event, for at most five seconds.
template <class Condition>
bool runEventsUntil(Condition done, std::chrono::milliseconds patience = std::chrono::seconds(5)) {
    bool expired = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&] { expired = true; });
    deadline.start(patience);
    while (!done() && !expired) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// The same for a condition no event of this process announces (what another
// process or the X server holds): looked at every 5 ms as well.
template <class Condition>
bool pollUntil(Condition done, std::chrono::milliseconds patience) {
    QTimer poll;
    poll.start(5);
    return runEventsUntil(done, patience);
}

}  // namespace ovellin::testing
