// The wake signal, on a D-Bus daemon of the test's own where a stand-in for
// logind owns its name: only PrepareForSleep(false) from that name counts.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QTimer>

#include <memory>

#include "Platform/System/SleepWatcher.h"
#include "tests/System/PrivateBus.h"
#include "tests/support/QtEvents.h"

namespace ovellin {
namespace {

using testing::runEventsUntil;

// Runs a SleepWatcher against a private bus and counts its callbacks in wakes. Each test opens
// named connections to that bus, one of them owning logind's name, and sends PrepareForSleep from
// them. Sending only gets a signal as far as the daemon; the callback is counted once the test
// runs the Qt event loop, so every expected wake is awaited with runEventsUntil before the count
// is compared.
class SleepWatcherTest : public ::testing::Test {
protected:
    testing::PrivateBus bus;
    int wakes = 0;

    // Qt keeps connections by name beyond the test, so they are dropped here, while the bus member
    // and its daemon still exist. A test that uses another name has to disconnect it itself.
    ~SleepWatcherTest() override {
        for (const char* name : {"watcher", "logind", "impostor"})
            QDBusConnection::disconnectFromBus(QString::fromLatin1(name));
    }

    QDBusConnection connect(const char* name) {
        return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QString::fromLatin1(name));
    }

    // Sends PrepareForSleep(sleeping) and waits until the daemon has routed it.
    static void emitPrepareForSleep(QDBusConnection& from, bool sleeping) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(SleepWatcher::path),
                                                         QString::fromLatin1(SleepWatcher::interface),
                                                         QString::fromLatin1(SleepWatcher::signal));
        signal << sleeping;
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(from.send(signal));
        // A call answered by the daemon comes back after it handled the signal.
        from.interface()->isServiceRegistered(QStringLiteral("org.example.none"));
    }
};

TEST_F(SleepWatcherTest, ReportsOnlyTheWakeThatLogindAnnounces) {
    QDBusConnection logind = connect("logind");
    ASSERT_TRUE(logind.registerService(QString::fromLatin1(SleepWatcher::service)));
    QDBusConnection impostor = connect("impostor");
    SleepWatcher watcher(connect("watcher"), [this] { ++wakes; });
    ASSERT_TRUE(watcher.isWatching());

    emitPrepareForSleep(impostor, false);  // not logind: ignored
    emitPrepareForSleep(logind, true);     // going to sleep: nothing yet
    emitPrepareForSleep(logind, false);    // woke
    // A wake wrongly taken from the impostor would also satisfy this wait; it is the exact count
    // at the end that would show it, as 3 instead of 2.
    ASSERT_TRUE(runEventsUntil([&] { return wakes >= 1; }));

    emitPrepareForSleep(logind, true);
    emitPrepareForSleep(logind, false);
    ASSERT_TRUE(runEventsUntil([&] { return wakes >= 2; }));
    // One more pass over pending events, so that a surplus wake is counted before the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes, 2);
}

TEST_F(SleepWatcherTest, AWatcherThatEndedHearsNothing) {
    QDBusConnection logind = connect("logind");
    ASSERT_TRUE(logind.registerService(QString::fromLatin1(SleepWatcher::service)));
    // Adds 100 where the live watcher adds 1, so a call from the ended one would show in the total
    // as 101, not 1. Both watchers use the same connection, as connectToBus returns the existing
    // one for a known name.
    auto ended = std::make_unique<SleepWatcher>(connect("watcher"), [this] { wakes += 100; });
    ended.reset();
    SleepWatcher watcher(connect("watcher"), [this] { ++wakes; });
    emitPrepareForSleep(logind, false);
    ASSERT_TRUE(runEventsUntil([&] { return wakes >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes, 1);
}

TEST_F(SleepWatcherTest, NoBusMeansNoWatching) {
    // No socket exists at this address, so the watcher is handed a connection that never came up.
    SleepWatcher watcher(QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                       QStringLiteral("nowhere")),
                         [this] { ++wakes; });
    EXPECT_FALSE(watcher.isWatching());
    QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
}

}  // namespace
}  // namespace ovellin
