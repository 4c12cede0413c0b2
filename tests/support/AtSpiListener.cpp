/*
 * Subscribes to accessibility signals on a bus connection of its own and keeps those that come
 * from this process. start() finds the bus, connects, registers with the registry and then sends
 * marks until received() has recognised the bridge by one of them. From then on received() appends
 * to `heard`, which hearUntil() and about() read. Signals arrive through the Qt event loop, so
 * nothing new is heard while the test does not run it.
 */
#include "tests/support/AtSpiListener.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QLineEdit>
#include <chrono>

#include "tests/support/QtEvents.h"

namespace ovellin::testing {

AtSpiListener::AtSpiListener() : marker_(std::make_unique<QLineEdit>()) {}

AtSpiListener::~AtSpiListener() {
    // Qt keeps a named connection open until it is disconnected by name. bus_ is empty when
    // start() was not called or found no bus address.
    if (bus_) QDBusConnection::disconnectFromBus(name_);
}

// The bridge names objects by Qt's unique id: id 7 gives /org/a11y/atspi/accessible/7. Ids are
// unique only within a process, so a path alone does not tell whose object it is.
QString AtSpiListener::pathOf(QAccessibleInterface* iface) {
    return QStringLiteral("/org/a11y/atspi/accessible/%1").arg(QAccessible::uniqueId(iface));
}

std::optional<std::string> AtSpiListener::start(bool windows) {
    const QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
                                                            QStringLiteral("/org/a11y/bus"),
                                                            QStringLiteral("org.a11y.Bus"),
                                                            QStringLiteral("GetAddress"));
    const QDBusMessage address = QDBusConnection::sessionBus().call(ask, QDBus::Block, 10000);
    if (address.type() != QDBusMessage::ReplyMessage || address.arguments().isEmpty())
        return "no accessibility bus on the session bus";
    // Each start takes a fresh name, since connectToBus() hands back the existing connection for a
    // name already in use.
    static int listeners = 0;
    name_ = QStringLiteral("ovellin-test-atspi-listener-%1").arg(++listeners);
    bus_ = QDBusConnection::connectToBus(address.arguments().first().toString(), name_);
    if (!bus_->isConnected()) return "cannot reach the accessibility bus";
    // The empty service and path match every sender and object; received() does the sorting.
    // Subscribing comes before registering, so that no event sent in answer to the registration is
    // missed.
    for (const char* member : {"TextChanged", "TextSelectionChanged", "StateChanged", "PropertyChange"})
        bus_->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Object"), QString::fromLatin1(member),
                      this, SLOT(received(QDBusMessage)));
    // As a screen reader does: the registry tells the bridge, which sends
    // object events from then on.
    QDBusMessage registration = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"),
                                                               QStringLiteral("/org/a11y/atspi/registry"),
                                                               QStringLiteral("org.a11y.atspi.Registry"),
                                                               QStringLiteral("RegisterEvent"));
    registration << QStringLiteral("object:");
    const QDBusMessage registered = bus_->call(registration, QDBus::Block, 10000);
    if (registered.type() != QDBusMessage::ReplyMessage)
        return "the registry did not take the listener: " + registered.errorMessage().toStdString();
    if (windows) {
        for (const char* member : {"Activate", "Deactivate"})
            bus_->connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.Window"),
                          QString::fromLatin1(member), this, SLOT(received(QDBusMessage)));
        QDBusMessage alsoWindows = registration;
        alsoWindows.setArguments({QStringLiteral("window:")});
        const QDBusMessage taken = bus_->call(alsoWindows, QDBus::Block, 10000);
        if (taken.type() != QDBusMessage::ReplyMessage)
            return "the registry did not take the listener: " + taken.errorMessage().toStdString();
    }
    // Must be set before the first mark goes out, as received() knows a mark by this path.
    markerPath_ = pathOf(QAccessible::queryAccessibleInterface(marker_.get()));
    QElapsedTimer sinceMark;
    const bool sending = pollUntil(
        [&] {
            if (!bridge_.isEmpty()) return true;
            // A mark sent before the bridge has learned of the listener is lost, so another
            // follows after every 100 ms or so until one comes back. The event only announces an
            // insertion; the field's text stays as it is.
            if (!sinceMark.isValid() || sinceMark.elapsed() > 100) {
                QAccessibleTextInsertEvent mark(marker_.get(), 0, QStringLiteral("mark"));
                QAccessible::updateAccessibility(&mark);
                sinceMark.start();
            }
            return false;
        },
        std::chrono::seconds(30));
    if (!sending) return "the bridge sends no events to the listener";
    // Other signals may have come in between the bridge being recognised and this point; the test
    // starts with an empty record.
    heard.clear();
    return std::nullopt;
}

bool AtSpiListener::hearUntil(const std::function<bool(const std::vector<Signal>&)>& enough) {
    return runEventsUntil([&] { return enough(heard); }, std::chrono::seconds(30));
}

std::vector<AtSpiListener::Signal> AtSpiListener::about(const QString& member, QAccessibleInterface* iface) const {
    // An empty path stands for any object in the loop below.
    const QString path = iface ? pathOf(iface) : QString();
    std::vector<Signal> found;
    for (const Signal& s : heard)
        if (s.member == member && (path.isEmpty() || s.path == path)) found.push_back(s);
    return found;
}

void AtSpiListener::received(const QDBusMessage& message) {
    // Until the bridge is known, nothing is recorded. Another program's object may have the
    // marker's path too, so the path is not enough and the bus is asked for the sender's process
    // id.
    if (bridge_.isEmpty()) {
        // The sender of a mark is this process's bridge if the bus says the
        // sender is this process.
        if (message.path() != markerPath_) return;
        QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("/org/freedesktop/DBus"),
                                                          QStringLiteral("org.freedesktop.DBus"),
                                                          QStringLiteral("GetConnectionUnixProcessID"));
        ask << message.service();
        // A blocking call runs no event loop, so received() is not entered again while it waits.
        // If the call fails, bridge_ stays empty and a later mark tries again.
        const QDBusMessage pid = bus_->call(ask, QDBus::Block, 10000);
        if (pid.type() == QDBusMessage::ReplyMessage && !pid.arguments().isEmpty() &&
            pid.arguments().first().toLongLong() == QCoreApplication::applicationPid())
            bridge_ = message.service();
        return;
    }
    if (message.service() != bridge_) return;
    // The marks, also those still on their way once one was heard, leave no record.
    if (message.path() == markerPath_) return;
    Signal s;
    s.member = message.member();
    s.path = message.path();
    const QVariantList arguments = message.arguments();
    // The arguments are kind, two numbers and a variant. With fewer than four, the signal is still
    // recorded, with only member and path filled in.
    if (arguments.size() >= 4) {
        s.kind = arguments.at(0).toString();
        s.detail1 = arguments.at(1).toInt();
        s.detail2 = arguments.at(2).toInt();
        const QVariant data = arguments.at(3).value<QDBusVariant>().variant();
        // Only a string is taken over: a variant holding the integer 0 leaves `text` empty rather
        // than "0".
        if (data.metaType().id() == QMetaType::QString) s.text = data.toString();
    }
    heard.push_back(std::move(s));
}

}  // namespace ovellin::testing
