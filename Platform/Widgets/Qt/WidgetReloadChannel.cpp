/*
 * Carries two argument-less calls, reload and show, over a D-Bus connection, with both ends here.
 * On the host's side, start() puts the object on the bus and handleMessage() checks each call's
 * member, interface and sender before it runs the matching callback. On the caller's side, both
 * request functions go through callWidgetHost(), which sends without blocking and reports only
 * whether a reply without an error came back.
 */
#include "Platform/Widgets/Qt/WidgetReloadChannel.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <unistd.h>

#include "Platform/Foundation/Log.h"

namespace ovellin::widgethost {

namespace {

const Logger& reloadChannelLog() {
    static const Logger logger("app.ovellin.widgets", "ReloadChannel");
    return logger;
}

}  // namespace

WidgetReloadService::WidgetReloadService(QDBusConnection connection, std::function<void()> reload,
                                         std::function<void()> show)
    : connection_(std::move(connection)), reload_(std::move(reload)), show_(std::move(show)) {}

WidgetReloadService::~WidgetReloadService() {
    // Nothing is taken off the bus unless start() got as far as registering the object.
    if (!registered_) return;
    connection_.unregisterService(QString::fromLatin1(widgetHostServiceName));
    connection_.unregisterObject(QString::fromLatin1(widgetHostObjectPath));
}

bool WidgetReloadService::start() {
    if (!connection_.isConnected()) return false;
    // The object goes up before the name, so a caller that finds the name also finds something to
    // answer it.
    if (!connection_.registerVirtualObject(QString::fromLatin1(widgetHostObjectPath), this)) return false;
    // Set before the name is asked for, so the destructor removes the object even when another
    // host owns the name.
    registered_ = true;
    return connection_.registerService(QString::fromLatin1(widgetHostServiceName));
}

QString WidgetReloadService::introspect(const QString&) const {
    return QStringLiteral("<interface name=\"%1\"><method name=\"%2\"/><method name=\"%3\"/></interface>")
        .arg(QString::fromLatin1(widgetHostInterface), QString::fromLatin1(widgetHostReloadMethod),
             QString::fromLatin1(widgetHostShowMethod));
}

bool WidgetReloadService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const bool reload = message.member() == QLatin1String(widgetHostReloadMethod);
    const bool show = message.member() == QLatin1String(widgetHostShowMethod);
    // Returning false makes Qt answer with a D-Bus error; true means a reply has been sent here.
    if (message.interface() != QLatin1String(widgetHostInterface) || !(reload || show)) return false;
    // Only processes of this host's user may make it work.
    const QDBusReply<uint> uid = connection.interface()->serviceUid(message.service());
    // A failed lookup, as when the caller has already left the bus, is refused like a foreign
    // user.
    if (!uid.isValid() || uid.value() != static_cast<uint>(::getuid())) {
        reloadChannelLog().warning("A reload request from another user was refused");
        connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("Not this host's user")));
        return true;
    }
    // Replied before the work runs: the caller learns that the request was taken, not that a
    // reload has finished.
    connection.send(message.createReply());
    const std::function<void()>& run = reload ? reload_ : show_;
    if (run) run();
    return true;
}

namespace {

void callWidgetHost(QDBusConnection connection, const char* method, std::function<void(bool answered)> answered) {
    // With no bus, `answered` runs at once, before this function returns.
    if (!connection.isConnected()) {
        if (answered) answered(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(widgetHostServiceName),
                                                       QString::fromLatin1(widgetHostObjectPath),
                                                       QString::fromLatin1(widgetHostInterface),
                                                       QString::fromLatin1(method));
    // With no host running the call then fails, and `answered` gets false.
    call.setAutoStartService(false);
    // The watcher has no parent; it deletes itself once the reply, or an error, has arrived.
    auto* watcher = new QDBusPendingCallWatcher(connection.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [answered](QDBusPendingCallWatcher* finished) {
        if (answered) answered(!finished->isError());
        finished->deleteLater();
    });
}

}  // namespace

void requestWidgetReload(QDBusConnection connection, std::function<void(bool answered)> answered) {
    callWidgetHost(std::move(connection), widgetHostReloadMethod, std::move(answered));
}

void requestWidgetsShown(QDBusConnection connection, std::function<void(bool answered)> answered) {
    callWidgetHost(std::move(connection), widgetHostShowMethod, std::move(answered));
}

}  // namespace ovellin::widgethost
