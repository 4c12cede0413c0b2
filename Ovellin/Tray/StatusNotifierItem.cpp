/*
 * Shows the application's tray icon over the session bus by the StatusNotifierItem protocol. A
 * virtual object answers property reads from the pixmaps and tooltip it holds, and turns the
 * host's method calls into the item's callbacks. start() claims an object path and a service name,
 * then asks the watcher to list the item, and asks again whenever a watcher registers. setIcon()
 * and setToolTip() store the new value and, once started, signal the change so that the host reads
 * it back. service_ is empty until start() succeeds, and it decides whether changes are signalled
 * and whether the destructor has anything to undo.
 */
#include "Ovellin/Tray/StatusNotifierItem.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QImage>
#include <QList>
#include <QTimer>
#include <QVariantMap>
#include <atomic>
#include <unistd.h>

#include "Platform/Foundation/Log.h"

// An icon at one size, as StatusNotifierItem carries it: ARGB32 in network byte order.
struct StatusNotifierPixmap {
    int width = 0;
    int height = 0;
    // Holds width * height * 4 bytes, row by row from the top: a 22 by 22 icon takes 1936.
    QByteArray data;
};
using StatusNotifierPixmaps = QList<StatusNotifierPixmap>;
// Mirrors the ToolTip property's type (sa(iiay)ss); the operators below stream the members in this
// order.
struct StatusNotifierToolTip {
    QString iconName;
    StatusNotifierPixmaps pixmaps;
    QString title;
    QString text;
};
// Lets a QVariant hold the type. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(StatusNotifierPixmap)
Q_DECLARE_METATYPE(StatusNotifierToolTip)

QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierPixmap& pixmap) {
    // The brackets make the three values one structure, (iiay). Without them they would go out as
    // loose values, and the signature would no longer match the one announced in the introspection
    // text.
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.data;
    argument.endStructure();
    return argument;
}

// Reads in the order written above. qDBusRegisterMetaType() needs both directions, even for a type
// that is only sent.
const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierPixmap& pixmap) {
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.data;
    argument.endStructure();
    return argument;
}

// Qt streams the list by calling the pixmap operator for each entry, which gives the nested
// a(iiay).
QDBusArgument& operator<<(QDBusArgument& argument, const StatusNotifierToolTip& tip) {
    argument.beginStructure();
    argument << tip.iconName << tip.pixmaps << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, StatusNotifierToolTip& tip) {
    argument.beginStructure();
    argument >> tip.iconName >> tip.pixmaps >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

namespace ovellin {

namespace {

const Logger& statusNotifierLog() {
    static const Logger logger("app.ovellin", "StatusNotifierItem");
    return logger;
}

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// A virtual object has no description generated from its class, so this text must be kept in step
// by hand with handleMessage(), property() and the list of names in GetAll.
const char* const kIntrospection = R"xml(  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
)xml";

// Runs its body once per process, however many items are made. It must precede the first reply
// that carries one of these types, as Qt cannot marshal an unregistered one; the item's
// constructor sees to that.
void registerStatusNotifierTypes() {
    static const bool registered = [] {
        qDBusRegisterMetaType<StatusNotifierPixmap>();
        qDBusRegisterMetaType<StatusNotifierPixmaps>();
        qDBusRegisterMetaType<StatusNotifierToolTip>();
        return true;
    }();
    (void)registered;
}

// Gives one pixmap for each size the icon lists, so an icon that lists none gives an empty result.
StatusNotifierPixmaps statusNotifierPixmaps(const QIcon& icon) {
    StatusNotifierPixmaps pixmaps;
    for (const QSize& size : icon.availableSizes()) {
        // Format_ARGB32 is not premultiplied, so the channels read below are the plain colours.
        // The rendered image can differ in size from the one asked for, so its own width and
        // height are sent.
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        StatusNotifierPixmap pixmap{image.width(), image.height(), {}};
        pixmap.data.reserve(image.width() * image.height() * 4);
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QRgb pixel = line[x];
                // Appending channel by channel gives A, R, G, B on every machine: 0x80FF0010
                // becomes 80 FF 00 10. Copying the 32-bit values whole would reverse them on a
                // little-endian one.
                for (int value : {qAlpha(pixel), qRed(pixel), qGreen(pixel), qBlue(pixel)})
                    pixmap.data.append(static_cast<char>(value));
            }
        }
        pixmaps.push_back(std::move(pixmap));
    }
    return pixmaps;
}

// Hosts that know no place send (0, 0).
std::optional<QPoint> statusNotifierPoint(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() < 2) return std::nullopt;
    const QPoint point(arguments[0].toInt(), arguments[1].toInt());
    // isNull() holds only when both coordinates are 0, so (0, 40) at a screen's left edge still
    // counts as a place.
    if (point.isNull()) return std::nullopt;
    return point;
}

}  // namespace

// The object on the bus: its properties, and the host's clicks handed to the item on the next turn.
class StatusNotifierItem::Object : public QDBusVirtualObject {
public:
    explicit Object(StatusNotifierItem& item) : item_(item) {}

    QString introspect(const QString&) const override { return QString::fromUtf8(kIntrospection); }

    // Returns true once it has replied itself; false leaves the answer to Qt.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        if (message.interface() == kPropertiesInterface) {
            const QList<QVariant> arguments = message.arguments();
            if (member == QLatin1String("Get") && arguments.size() == 2) {
                // The second argument names the property. Get must answer with a D-Bus variant,
                // hence the QDBusVariant around the value; an unknown name gives an invalid value
                // and so an error.
                const QVariant value = property(arguments[1].toString());
                connection.send(value.isValid()
                                    ? message.createReply(QVariant::fromValue(QDBusVariant(value)))
                                    : message.createErrorReply(QDBusError::InvalidArgs, "No such property"));
                return true;
            }
            if (member == QLatin1String("GetAll")) {
                QVariantMap all;
                // Each name here must be one that property() answers: an unknown one would put an
                // invalid value into the map, which cannot be marshalled.
                for (const char* name :
                     {"Category", "Id", "Title", "Status", "WindowId", "IconName", "IconPixmap", "OverlayIconName",
                      "OverlayIconPixmap", "AttentionIconName", "AttentionIconPixmap", "AttentionMovieName",
                      "ToolTip", "ItemIsMenu", "Menu"})
                    all.insert(QString::fromLatin1(name), property(QString::fromLatin1(name)));
                connection.send(message.createReply(QVariant::fromValue(all)));
                return true;
            }
            // Set ends here, as does any other call on the properties interface not answered
            // above.
            connection.send(message.createErrorReply(QDBusError::NotSupported, "The item's properties are read-only"));
            return true;
        }
        // D-Bus lets a caller leave out the interface; the member name then decides alone.
        if (!message.interface().isEmpty() && message.interface() != QLatin1String(interfaceName)) return false;
        // Points at the item's callback member instead of copying it, so the callback in place
        // when the timer fires is the one that runs. It stays null for Scroll, which is answered
        // and otherwise ignored.
        std::function<void(std::optional<QPoint>)> StatusNotifierItem::* handler = nullptr;
        if (member == QLatin1String("Activate") || member == QLatin1String("SecondaryActivate"))
            handler = &StatusNotifierItem::activated;
        else if (member == QLatin1String("ContextMenu")) handler = &StatusNotifierItem::contextMenuRequested;
        else if (member != QLatin1String("Scroll")) return false;
        connection.send(message.createReply());
        // The timer has this object as its context, so a click still waiting when the item is
        // destroyed is dropped and does not reach a dead item.
        if (handler) {
            // Answered first: what the click opens runs outside the bus's dispatch.
            QTimer::singleShot(0, this, [this, handler, at = statusNotifierPoint(message)] {
                if (item_.*handler) (item_.*handler)(at);
            });
        }
        return true;
    }

    StatusNotifierPixmaps pixmaps;
    QString toolTip;

private:
    // The type of each value must match the introspection text: 0 goes out as i, false as b, a
    // QString as s. A name not listed falls through to an invalid value.
    QVariant property(const QString& name) const {
        if (name == QLatin1String("Category")) return QStringLiteral("ApplicationStatus");
        if (name == QLatin1String("Id")) return QStringLiteral("ovellin");
        if (name == QLatin1String("Title")) return QStringLiteral("Ovellin");
        if (name == QLatin1String("Status")) return QStringLiteral("Active");
        if (name == QLatin1String("WindowId")) return 0;
        if (name == QLatin1String("IconPixmap")) return QVariant::fromValue(pixmaps);
        if (name == QLatin1String("OverlayIconPixmap") || name == QLatin1String("AttentionIconPixmap"))
            return QVariant::fromValue(StatusNotifierPixmaps{});
        if (name == QLatin1String("IconName") || name == QLatin1String("OverlayIconName") ||
            name == QLatin1String("AttentionIconName") || name == QLatin1String("AttentionMovieName"))
            return QString();
        // The whole text travels as the title; the icon and the longer text stay empty.
        if (name == QLatin1String("ToolTip"))
            return QVariant::fromValue(StatusNotifierToolTip{QString(), {}, toolTip, QString()});
        if (name == QLatin1String("ItemIsMenu")) return false;
        // No exported menu: hosts ask with ContextMenu instead.
        if (name == QLatin1String("Menu")) return QVariant::fromValue(QDBusObjectPath("/NO_DBUSMENU"));
        return {};
    }

    StatusNotifierItem& item_;
};

// Asks the bus and waits for its answer. A failed query counts as no watcher, since the reply's
// value is then false.
bool StatusNotifierItem::available(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(kWatcherService).value();
}

// Nothing goes onto the bus yet, so the icon and the tooltip can be set before start().
StatusNotifierItem::StatusNotifierItem(QDBusConnection bus) : bus_(std::move(bus)) {
    registerStatusNotifierTypes();
    object_ = std::make_unique<Object>(*this);
}

StatusNotifierItem::~StatusNotifierItem() {
    // The watch goes first, so a watcher that appears during teardown no longer triggers a
    // registration. With service_ empty, start() has left nothing on the bus to take back.
    watcherWatch_.reset();
    if (service_.isEmpty()) return;
    bus_.unregisterService(service_);
    bus_.unregisterObject(QString::fromLatin1(objectPath));
}

bool StatusNotifierItem::start() {
    if (!service_.isEmpty()) return true;
    static std::atomic<int> instances{0};
    // The process id and a counter keep names apart, also between items of one process: process
    // 4321 gets the endings 4321-1 and then 4321-2.
    const QString service =
        QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++instances);
    // The object comes before the name, so whoever sees the name finds an object that answers. If
    // the name is refused the object is taken back, and start() can be tried again.
    if (!bus_.registerVirtualObject(QString::fromLatin1(objectPath), object_.get())) return false;
    if (!bus_.registerService(service)) {
        bus_.unregisterObject(QString::fromLatin1(objectPath));
        return false;
    }
    service_ = service;
    // A watcher that starts (or starts again) learns of the item.
    auto* watch = new QDBusServiceWatcher(kWatcherService, bus_, QDBusServiceWatcher::WatchForRegistration);
    QObject::connect(watch, &QDBusServiceWatcher::serviceRegistered, watch, [this] { registerWithWatcher(); });
    watcherWatch_.reset(watch);
    // The watch reports only registrations still to come, so a watcher already running must be
    // asked here. Asking after the watch is set up leaves no gap in which a new one could be
    // missed.
    registerWithWatcher();
    return true;
}

void StatusNotifierItem::registerWithWatcher() {
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                       kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << service_;
    // send() does not wait for a reply, so the warning covers a message that could not be sent,
    // not a watcher that is absent or refuses.
    if (!bus_.send(call)) statusNotifierLog().warning("The tray's watcher could not be asked to show the item.");
}

void StatusNotifierItem::setIcon(const QIcon& icon) {
    // Stored before the signal, because the host answers NewIcon by reading the property again.
    // Before start() nothing is signalled, and the host finds the value on its first read.
    object_->pixmaps = statusNotifierPixmaps(icon);
    if (!service_.isEmpty())
        bus_.send(QDBusMessage::createSignal(QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
                                             QStringLiteral("NewIcon")));
}

void StatusNotifierItem::setToolTip(const QString& text) {
    object_->toolTip = text;
    if (!service_.isEmpty())
        bus_.send(QDBusMessage::createSignal(QString::fromLatin1(objectPath), QString::fromLatin1(interfaceName),
                                             QStringLiteral("NewToolTip")));
}

}  // namespace ovellin
