// The application's status item on a Linux desktop: a tray icon that
// carries the menu-bar label (drawn into the icon and repeated as its
// tooltip) and drops the menu-bar panel near itself when clicked (near the
// point a StatusNotifier host gives with the click), or near the top right
// of the primary screen when the tray reports no place for the icon. A
// desktop without a tray (no StatusNotifier host, no XEmbed tray) gets the
// panel as an ordinary window at launch instead, so the application never
// runs out of reach; closing that window quits, and closing any other never
// does. Either way the panel is never taller than its screen's work area
// (its main section scrolls). Escape closes the panel; the window it
// minimizes. The label and the panel follow the model. UI thread only.
#pragma once
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Ovellin/Tray/MenuBarLabel.h"
#include "Platform/Runtime/Observable.h"

class QMenu;
class QObject;
class QSystemTrayIcon;
class QWidget;

namespace ovellin {

class AppModel;
class StatusNotifierItem;
class Telemetry;

namespace view {
class ViewHost;
}

class MenuBarExtra {
public:
    struct Options {
        // Whether the desktop shows tray icons; nothing: ask Qt (a
        // StatusNotifier watcher on the session bus, or an XEmbed tray).
        std::function<bool()> trayAvailable;
        Telemetry* telemetry = nullptr;
        // Quits the application; nothing: QCoreApplication::quit().
        std::function<void()> terminate;
        // The icon's menu (a right click); nothing: a right click opens the panel too.
        QMenu* contextMenu = nullptr;
        // The work area of the screen at a point (of the icon, of the
        // window); nothing: that of Qt's screen there, else the primary one.
        std::function<QRect(const QPoint&)> workArea;
        // The session bus on which a StatusNotifier watcher makes the tray:
        // there the icon is the application's own item, which learns where
        // the host was clicked. Nothing, or no watcher there: Qt's tray icon.
        std::optional<QDBusConnection> statusNotifierBus;
        // Without a tray, the panel window opens behind the window that
        // opens next (the first-run window) instead of taking the focus
        // first: the desktop and screen readers announce one window.
        bool windowBehind = false;
    };

    MenuBarExtra(AppModel& model, Options options);
    ~MenuBarExtra();
    MenuBarExtra(const MenuBarExtra&) = delete;
    MenuBarExtra& operator=(const MenuBarExtra&) = delete;

    // Shows the tray icon, or without a tray the panel as a window; once.
    void start();
    // Whether the panel drops from a tray icon (decided by start()).
    bool usesTray() const { return tray_ != nullptr || item_ != nullptr; }
    // Qt's tray icon, or the StatusNotifier item on the session bus.
    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    StatusNotifierItem* statusNotifierItem() const { return item_.get(); }
    // The panel while it is open (the window, without a tray), else nothing.
    QWidget* panel() const;
    view::ViewHost* panelContent() const;

    // A click on the icon: opens the panel, or closes it when it is open.
    void togglePanel();
    void openPanel();
    // Closes the panel (the window stays: without a tray it is the only way in).
    void closePanel();

    const MenuBarLabel::Content& label() const { return label_; }

    // Where a panel of `size` opens: centred under an icon in the upper half
    // of the screen, above one in the lower half, always inside `area`; at
    // the top right of `area` when `icon` is empty.
    static QPoint panelPosition(const QRect& icon, const QSize& size, const QRect& area);
    // The icon's tooltip: the product name and the label's number.
    static QString tooltip(const MenuBarLabel::Content& label);
    // The label drawn into a square icon at the usual tray sizes: the mark,
    // and the number on a badge in its lower right corner.
    static QIcon icon(const MenuBarLabel::Content& label);

private:
    class Panel;

    void startTrayIcon();
    void updateLabel();
    Panel* makePanel(bool asWindow);
    void placePanel();
    QRect workArea(const QPoint& at) const;
    // What the panel drops from: the icon's rectangle, the point of the
    // host's click, or nothing known (invalid); and a point on its screen.
    QRect anchor() const;
    QPoint anchorScreenPoint() const;
    // The tallest the panel may be: its screen's work area, less the margins
    // (and a title bar for the window).
    int panelHeightLimit() const;
    // `terminate`, once.
    void quit();

    AppModel& model_;
    Options options_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<StatusNotifierItem> item_;
    std::optional<QPoint> clickedAt_;  // where the host last reported a click
    bool itemLabelled_ = false;
    QPointer<Panel> panel_;
    MenuBarLabel::Content label_;
    bool started_ = false;
    bool quitting_ = false;
    QElapsedTimer closedAt_;  // when the panel last closed by losing the focus
    std::vector<Subscription> subscriptions_;
    std::unique_ptr<QObject> context_;
};

}  // namespace ovellin
