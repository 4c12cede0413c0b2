/*
 * Subscribes to logind's sleep signal on the given bus and calls a function when the computer
 * wakes. State holds the connection and the receiving object, and keeps the subscription from its
 * constructor to its destructor.
 */
#include "Platform/System/SleepWatcher.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace ovellin {

namespace detail {

// D-Bus signals need a slot to arrive at.
class SleepSignals : public QObject {
    Q_OBJECT
public:
    std::function<void()> onWake;

public Q_SLOTS:
    void prepareForSleep(bool sleeping) {
        // The signal comes twice, with true before sleep and false after it; only the second is a
        // wake.
        if (!sleeping && onWake) onWake();
    }
};

}  // namespace detail

struct SleepWatcher::State {
    QDBusConnection connection;
    detail::SleepSignals receiver;
    // True only if the subscription succeeded; the destructor and isWatching() go by it.
    bool watching = false;

    State(const QDBusConnection& bus, std::function<void()> didWake) : connection(bus) {
        // Set before subscribing, so the receiver is ready for the first signal.
        receiver.onWake = std::move(didWake);
        // No sender filter on the service name: logind sends from its unique
        // name, which Qt matches through the well-known one it owns.
        watching = connection.isConnected() &&
                   connection.connect(QString::fromLatin1(SleepWatcher::service), QString::fromLatin1(SleepWatcher::path),
                                      QString::fromLatin1(SleepWatcher::interface),
                                      QString::fromLatin1(SleepWatcher::signal), &receiver,
                                      SLOT(prepareForSleep(bool)));
    }
    // Runs before the members are destroyed, so connection and receiver are still there to
    // disconnect with.
    ~State() {
        if (watching)
            connection.disconnect(QString::fromLatin1(SleepWatcher::service), QString::fromLatin1(SleepWatcher::path),
                                  QString::fromLatin1(SleepWatcher::interface),
                                  QString::fromLatin1(SleepWatcher::signal), &receiver, SLOT(prepareForSleep(bool)));
    }
};

SleepWatcher::SleepWatcher(std::function<void()> didWake)
    : SleepWatcher(QDBusConnection::systemBus(), std::move(didWake)) {}

SleepWatcher::SleepWatcher(const QDBusConnection& connection, std::function<void()> didWake)
    : state_(std::make_unique<State>(connection, std::move(didWake))) {}

SleepWatcher::~SleepWatcher() = default;

bool SleepWatcher::isWatching() const { return state_->watching; }

}  // namespace ovellin

#include "SleepWatcher.moc"
