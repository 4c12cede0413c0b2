// Reload requests from the application to the widget host, across
// processes, over the user's D-Bus session bus: the host owns the name
// `serviceName` and answers the method `ReloadAllTimelines` on `objectPath`,
// and `ShowWidgets`, which brings the widgets forward for the keyboard.
// The session bus is the user's own and authenticates every peer; the host
// also checks that the caller runs as its own user before it acts. Owning
// the name keeps one host per session.
#pragma once
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <functional>

namespace ovellin::widgethost {

inline constexpr const char* widgetHostServiceName = "app.ovellin.WidgetHost";
inline constexpr const char* widgetHostObjectPath = "/app/ovellin/WidgetHost";
inline constexpr const char* widgetHostInterface = "app.ovellin.WidgetHost";
inline constexpr const char* widgetHostReloadMethod = "ReloadAllTimelines";
inline constexpr const char* widgetHostShowMethod = "ShowWidgets";

// The host's side: answers reload requests of its own user by calling
// `reload`, and requests to show the widgets by calling `show`.
class WidgetReloadService : public QDBusVirtualObject {
public:
    WidgetReloadService(QDBusConnection connection, std::function<void()> reload, std::function<void()> show = nullptr);
    ~WidgetReloadService() override;

    // Registers the object and takes the name; false when the bus is not
    // there or another host owns the name.
    bool start();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    QDBusConnection connection_;
    std::function<void()> reload_;
    std::function<void()> show_;
    bool registered_ = false;
};

// The application's side: asks the running host to reload every timeline
// without waiting for it. `answered` (optional) runs on this thread's event
// loop with whether a host took the request; none is started by the bus.
void requestWidgetReload(QDBusConnection connection, std::function<void(bool answered)> answered = nullptr);
// The same for bringing the widgets forward, with the keyboard focus on the first.
void requestWidgetsShown(QDBusConnection connection, std::function<void(bool answered)> answered = nullptr);

}  // namespace ovellin::widgethost
