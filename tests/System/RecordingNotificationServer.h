// A notification server for tests: plays org.freedesktop.Notifications on
// a private bus from a thread of its own, records every Notify and can send
// the server's signals.
#pragma once
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace ovellin::testing {

// Answers the desktop notification calls that arrive over D-Bus and keeps what each Notify
// carried. Calls are handled on the server's own thread, which fills a record, replies and appends
// it to a list under a mutex; the test thread waits on a condition variable until enough records
// are there and gets a copy of the list. In the other direction the test thread sends signals
// straight through the connection, and can name a notification by the ID its record was assigned.
struct RecordedNotify {
    QString appName;
    uint replacesID = 0;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int timeout = 0;
    uint assignedID = 0;
};

// Plays org.freedesktop.Notifications on its own connection and thread and
// records every Notify.
class RecordingServer final : public QDBusVirtualObject {
public:
    RecordingServer(const std::string& address, QStringList capabilities)
        : connection_(QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("server"))),
          capabilities_(std::move(capabilities)) {
        // The object moves to the running thread before it is registered, so calls are handled
        // there and a test blocked in waitForNotifies does not hold up the answers it waits for.
        thread_.start();
        moveToThread(&thread_);
        // The object is exported only if the name was obtained, so registered_ is true only when
        // both steps worked.
        registered_ = connection_.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
                      connection_.registerVirtualObject(QStringLiteral("/org/freedesktop/Notifications"), this);
    }
    ~RecordingServer() override {
        // Unregistering comes first so that no further calls are directed at an object being torn
        // down. The thread has to be finished before its QThread member is destroyed.
        connection_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        thread_.quit();
        thread_.wait();
        QDBusConnection::disconnectFromBus(QStringLiteral("server"));
    }

    bool registered() const { return registered_; }

    QString introspect(const QString&) const override { return {}; }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (member == QLatin1String("GetCapabilities")) {
            connection.send(message.createReply(QVariant(capabilities_)));
            return true;
        }
        if (member == QLatin1String("Notify")) {
            const auto args = message.arguments();
            RecordedNotify recorded;
            recorded.appName = args.value(0).toString();
            recorded.replacesID = args.value(1).toUInt();
            // Argument 2, the icon, is not recorded, hence the jump from index 1 to 3.
            recorded.summary = args.value(3).toString();
            recorded.body = args.value(4).toString();
            recorded.actions = args.value(5).toStringList();
            // The hints arrive as a D-Bus map still to be unpacked, which takes qdbus_cast and not
            // a plain QVariant conversion.
            recorded.hints = qdbus_cast<QVariantMap>(args.value(6));
            recorded.timeout = args.value(7).toInt();
            std::unique_lock lock(mutex_);
            // A replacement keeps its ID and uses up no new one: a first Notify gets 1, one that
            // replaces 1 gets 1 again, and the next new one gets 2.
            recorded.assignedID = recorded.replacesID != 0 ? recorded.replacesID : nextID_++;
            // Answer before the test learns of the call, so a signal the
            // test sends next follows the answer, as with a real server.
            connection.send(message.createReply(QVariant::fromValue(recorded.assignedID)));
            notifies_.push_back(recorded);
            lock.unlock();
            changed_.notify_all();
            return true;
        }
        return false;
    }

    // Waits (on the server's thread's progress, not the clock) for n Notify calls.
    std::vector<RecordedNotify> waitForNotifies(std::size_t count) {
        std::unique_lock lock(mutex_);
        // After five seconds the wait gives up and the list is returned as it is, so callers must
        // check its size before indexing.
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return notifies_.size() >= count; });
        return notifies_;
    }

    void emitSignal(const char* name, const QVariantList& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QString::fromLatin1(name));
        signal.setArguments(arguments);
        connection_.send(signal);
    }
    void actionInvoked(uint id, const QString& key) { emitSignal("ActionInvoked", {id, key}); }
    void notificationClosed(uint id) { emitSignal("NotificationClosed", {id, uint(2)}); }

private:
    QDBusConnection connection_;
    QStringList capabilities_;
    QThread thread_;
    bool registered_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<RecordedNotify> notifies_;
    uint nextID_ = 1;
};

}  // namespace ovellin::testing
