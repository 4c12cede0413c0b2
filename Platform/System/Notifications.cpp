/*
 * Posts user notifications over D-Bus without waiting for the server's answer, and turns its
 * signals back into clicks on our own requests. A request sits in pendingNotifies under its
 * identifier until the reply brings a server id; settle() then moves it to serverIDs and shown.
 * The first map lets a later request replace a notification, the second lets a signal find the
 * request it is about. Both signal handlers settle finished replies before looking an id up. When
 * the service changes owner, everything learnt from the old one is dropped.
 */
#include "Platform/System/Notifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "Platform/Foundation/L10n.h"

namespace ovellin {

namespace detail {

// Receives the server's signals; D-Bus signals need a slot to arrive at.
class NotificationSignals : public QObject {
    Q_OBJECT
public:
    // Both callbacks are set by State before it subscribes to the signals.
    std::function<void(uint, const QString&)> onAction;
    std::function<void(uint)> onClosed;

public Q_SLOTS:
    void actionInvoked(uint id, const QString& actionKey) {
        if (onAction) onAction(id, actionKey);
    }
    // The unnamed argument is the reason for closing; the notification is forgotten whatever it
    // was.
    void notificationClosed(uint id, uint) {
        if (onClosed) onClosed(id);
    }
};

}  // namespace detail

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
// The action keys add() sends and actionInvoked() accepts; the two sides must agree.
const QString defaultAction = QStringLiteral("default");
const QString openAction = QStringLiteral("open");

// Each character is replaced once, so the '&' of an entity just written is not escaped again: "a<b
// & c" becomes "a&lt;b &amp; c".
QString escapedMarkup(const std::string& text) {
    QString out;
    for (const QChar c : QString::fromStdString(text)) {
        if (c == u'&') out += QStringLiteral("&amp;");
        else if (c == u'<') out += QStringLiteral("&lt;");
        else if (c == u'>') out += QStringLiteral("&gt;");
        else out += c;
    }
    return out;
}

}  // namespace

struct DesktopNotificationCenter::State {
    QDBusConnection connection;
    detail::NotificationSignals signalReceiver;
    QDBusServiceWatcher ownerWatcher;
    ActivationHandler activationHandler;

    // Empty optional: no answer yet. An empty set is an answer too, and is not asked for again.
    std::optional<std::set<QString>> capabilities;
    std::optional<QDBusPendingCall> capabilitiesCall;

    // A Notify whose reply has not been taken in; the request is kept here because shown needs it
    // once the id is known.
    struct Pending {
        std::uint64_t sequence;
        QDBusPendingCall call;
        NotificationRequest request;
    };
    // Not restarted by reset(), so a watcher left from before it can't match a newer entry of the
    // same identifier.
    std::uint64_t nextSequence = 1;
    std::map<std::string, Pending> pendingNotifies;      // by our identifier
    std::map<std::string, uint> serverIDs;               // our identifier → server id
    std::map<uint, NotificationRequest> shown;           // server id → what it shows

    explicit State(const QDBusConnection& bus)
        : connection(bus), ownerWatcher(serviceName, bus, QDBusServiceWatcher::WatchForOwnerChange) {
        signalReceiver.onAction = [this](uint id, const QString& key) { actionInvoked(id, key); };
        signalReceiver.onClosed = [this](uint id) { forget(id); };
        // Only signals of the name's owner arrive.
        connection.connect(serviceName, objectPath, interfaceName, QStringLiteral("ActionInvoked"), &signalReceiver,
                           SLOT(actionInvoked(uint, QString)));
        // SLOT() names are matched as text at run time, so the argument types here must stay those
        // of the slot.
        connection.connect(serviceName, objectPath, interfaceName, QStringLiteral("NotificationClosed"),
                           &signalReceiver, SLOT(notificationClosed(uint, uint)));
        // A new server knows neither our notifications nor its predecessor's abilities.
        QObject::connect(&ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, &signalReceiver,
                         [this](const QString&, const QString&, const QString&) { reset(); });
        requestCapabilities();
    }

    // Watchers of dropped calls still fire, but settle() then finds no entry and does nothing.
    // Capabilities are asked for again by the next add().
    void reset() {
        capabilities.reset();
        capabilitiesCall.reset();
        pendingNotifies.clear();
        serverIDs.clear();
        shown.clear();
    }

    void requestCapabilities() {
        capabilitiesCall = connection.asyncCall(
            QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("GetCapabilities")));
    }

    // The server's capabilities; waits for the answer asked for earlier
    // (normally long in, so this rarely blocks). Nothing known reads as none.
    const std::set<QString>& knownCapabilities() {
        // Static because a reference is returned; a failed call must not fill capabilities, or the
        // failure would be kept as the answer.
        static const std::set<QString> none;
        if (capabilities) return *capabilities;
        if (!capabilitiesCall) requestCapabilities();
        QDBusPendingReply<QStringList> reply(*capabilitiesCall);
        reply.waitForFinished();
        capabilitiesCall.reset();
        if (reply.isError()) return none;  // asked again next time
        const QStringList list = reply.value();
        capabilities = std::set<QString>(list.begin(), list.end());
        return *capabilities;
    }

    bool has(const char* capability) { return knownCapabilities().count(QString::fromLatin1(capability)) > 0; }

    // Takes in the server's answer to an earlier Notify, once.
    void settle(const std::string& identifier, std::uint64_t sequence) {
        // The sequence tells a reply from a later one for the same identifier: if 2 is now
        // pending, the watcher of 1 returns here. It also makes a second call for the same reply
        // harmless, since the first removed the entry.
        const auto found = pendingNotifies.find(identifier);
        if (found == pendingNotifies.end() || found->second.sequence != sequence) return;
        Pending pending = std::move(found->second);
        // Removed before the reply is judged, so a failed Notify leaves nothing behind; an id
        // known from an earlier one stays.
        pendingNotifies.erase(found);
        QDBusPendingReply<uint> reply(pending.call);
        if (!reply.isFinished() || reply.isError()) return;
        const uint id = reply.value();
        serverIDs[identifier] = id;
        // When the server keeps the id of a replaced notification, this overwrites the old
        // request, and clicks report the new one.
        shown[id] = std::move(pending.request);
    }

    void add(const NotificationRequest& request) {
        const bool markup = has("body-markup");
        const bool actions = has("actions");

        // A notification of the same identifier still on its way: its id is
        // needed to replace it.
        if (const auto pending = pendingNotifies.find(request.identifier); pending != pendingNotifies.end()) {
            // Blocks until the reply is in. Without it two quick requests for one identifier would
            // both go out with 0 and show twice.
            pending->second.call.waitForFinished();
            settle(request.identifier, pending->second.sequence);
        }
        // Zero asks for a new notification; a known id, say 7, makes the server replace that one.
        uint replaces = 0;
        if (const auto id = serverIDs.find(request.identifier); id != serverIDs.end()) replaces = id->second;

        QStringList actionList;
        if (actions && request.url) {
            // The list is flat, key then label: with the title "Show" it reads default, Open,
            // open, Show. Without a url it stays empty, so there is nothing to click.
            actionList << defaultAction << QString::fromStdString(L10n::text("Open"));
            if (request.actionTitle) actionList << openAction << QString::fromStdString(*request.actionTitle);
        }
        QVariantMap hints;
        hints.insert(QStringLiteral("sound-name"), request.sound == NotificationSound::critical
                                                       ? QStringLiteral("dialog-warning")
                                                       : QStringLiteral("message-new-instant"));
        const QString body = markup ? escapedMarkup(request.body) : QString::fromStdString(request.body);

        QDBusMessage message = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                              QStringLiteral("Notify"));
        // The argument types form the call's D-Bus signature, hence the uint id and the explicit
        // int; -1 leaves the display time to the server.
        message << QStringLiteral("Ovellin") << replaces << QString() << QString::fromStdString(request.title) << body
                << actionList << hints << int(-1);
        const QDBusPendingCall call = connection.asyncCall(message);
        const std::uint64_t sequence = nextSequence++;
        pendingNotifies.insert_or_assign(request.identifier, Pending{sequence, call, request});
        // The receiver is both parent and context, so neither the watcher nor the lambda's
        // captured State pointer is used after State is gone.
        auto* watcher = new QDBusPendingCallWatcher(call, &signalReceiver);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &signalReceiver,
                         [this, identifier = request.identifier, sequence](QDBusPendingCallWatcher* w) {
                             settle(identifier, sequence);
                             w->deleteLater();
                         });
    }

    // Answers to Notify that are in but whose watchers have not run yet:
    // a signal about the notification can be delivered before them.
    void settleFinished() {
        // Collected first, because settle() erases from the map this loop walks.
        std::vector<std::pair<std::string, std::uint64_t>> finished;
        for (const auto& [identifier, pending] : pendingNotifies) {
            if (pending.call.isFinished()) finished.emplace_back(identifier, pending.sequence);
        }
        for (const auto& [identifier, sequence] : finished) settle(identifier, sequence);
    }

    void forget(uint id) {
        // If the closing overtakes the watcher, the id must be recorded first; otherwise settle()
        // would later enter a notification that is already gone.
        settleFinished();
        if (shown.erase(id) == 0) return;
        // The map is keyed by identifier, so the id has to be searched for; once it is erased, the
        // next request of that identifier starts a new notification.
        for (auto it = serverIDs.begin(); it != serverIDs.end();) {
            it = it->second == id ? serverIDs.erase(it) : std::next(it);
        }
    }

    void actionInvoked(uint id, const QString& key) {
        if (key != defaultAction && key != openAction) return;
        settleFinished();
        const auto found = shown.find(id);  // the server tells every client; only ours count
        if (found == shown.end() || !found->second.url) return;
        // The titled button was offered only with an actionTitle, so its key counts only then.
        if (key == openAction && !found->second.actionTitle) return;
        // A copy, so the handler's argument stays whole if shown changes while it runs.
        const NotificationRequest clicked = found->second;
        if (activationHandler) activationHandler(clicked);
    }
};

DesktopNotificationCenter::DesktopNotificationCenter() : DesktopNotificationCenter(QDBusConnection::sessionBus()) {}

DesktopNotificationCenter::DesktopNotificationCenter(const QDBusConnection& connection)
    : state_(std::make_unique<State>(connection)) {}

// Defined here, where State is a complete type, as the unique_ptr needs to delete it.
DesktopNotificationCenter::~DesktopNotificationCenter() = default;

void DesktopNotificationCenter::add(const NotificationRequest& request) { state_->add(request); }

void DesktopNotificationCenter::setActivationHandler(ActivationHandler handler) {
    state_->activationHandler = std::move(handler);
}

}  // namespace ovellin

#include "Notifications.moc"
