// The status item as a StatusNotifierItem on a D-Bus session bus (the tray
// of KDE, of GNOME's AppIndicator extension and of most panels): its icon,
// title and tooltip, and the clicks the tray host reports, with the point
// it gives for them (Activate(x, y)). UI thread only.
#pragma once
#include <QDBusConnection>
#include <QIcon>
#include <QPoint>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace ovellin {

class StatusNotifierItem {
public:
    // Whether `bus` has a StatusNotifier watcher to register an item with.
    static bool available(const QDBusConnection& bus);

    explicit StatusNotifierItem(QDBusConnection bus);
    ~StatusNotifierItem();
    StatusNotifierItem(const StatusNotifierItem&) = delete;
    StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

    // Puts the item on the bus and registers it with the watcher (again
    // whenever a watcher appears); false when the bus refuses the item.
    bool start();
    void setIcon(const QIcon& icon);
    void setToolTip(const QString& text);

    // A click on the item (Activate) and a right click (ContextMenu), with
    // the point in screen coordinates the host gave; nothing when it gave
    // none (0, 0).
    std::function<void(std::optional<QPoint>)> activated;
    std::function<void(std::optional<QPoint>)> contextMenuRequested;

    // The item's name on the bus.
    const QString& serviceName() const { return service_; }
    static constexpr const char* objectPath = "/StatusNotifierItem";
    static constexpr const char* interfaceName = "org.kde.StatusNotifierItem";

private:
    class Object;
    void registerWithWatcher();

    QDBusConnection bus_;
    QString service_;
    std::unique_ptr<Object> object_;
    std::unique_ptr<QObject> watcherWatch_;
};

}  // namespace ovellin
