// The settings window: a tab bar drawn like a preferences toolbar over the
// six tabs, each a view host of its tab's content in the tab container (the
// sample-data banner above it in sample-data mode), all laid out in 600 ×
// 540 points so switching tabs keeps the window's size; the window cannot
// be resized. On a screen too short for that the pages are shorter, so the
// window keeps to the work area (less a title bar), and they scroll. The
// bar is a list of page tabs for screen readers and the keyboard (Tab
// reaches it, the arrows move along it); Ctrl+Tab or Ctrl+PgDn and
// Ctrl+Shift+Tab or Ctrl+PgUp step through the tabs from anywhere in the
// window (from a page the focus goes to the new page's first element, in a
// page named by its tab; on the bar it stays on the new tab), and Escape
// closes it. Built once and kept: closing hides it, and
// showing it again keeps the selected tab and each tab's state. The first
// tab comes from the user default "SettingsTab", read when the window is
// built. The hosts draw again whenever a model value the tabs read changes.
// UI thread only.
#pragma once
#include <QPointer>
#include <QRect>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "Ovellin/Settings/SettingsTab.h"
#include "Platform/Runtime/Observable.h"
#include "Platform/View/View.h"

class QStackedWidget;
class QTabBar;
class QWidget;

namespace ovellin {

class AppModel;
class Defaults;
class Telemetry;
class Updater;
class ViewObservation;

namespace view {
class ViewHost;
}

class SettingsWindow {
public:
    // The size every tab is laid out in, in points.
    static constexpr int tabWidth = 600;
    static constexpr int tabHeight = 540;

    struct Options {
        Updater* updater = nullptr;      // nothing: no Updates section
        Telemetry* telemetry = nullptr;  // nothing: no Privacy section
        Defaults* defaults = nullptr;    // where "SettingsTab" is read; nothing: the first tab
        // Makes the Watchers tab's view; nothing: an empty form in its place.
        std::function<view::View()> watchersTab;
        // Opens the desktop's list of programs started at login.
        std::function<void()> openLoginItems;
        // The work area of the screen at a point (of the window); nothing:
        // that of Qt's screen there, else the primary one.
        std::function<QRect(const QPoint&)> workArea;
        // Whether the application lives in a tray icon (InTrayKey).
        bool inTray = true;
    };

    SettingsWindow(AppModel& model, Options options);
    ~SettingsWindow();
    SettingsWindow(const SettingsWindow&) = delete;
    SettingsWindow& operator=(const SettingsWindow&) = delete;

    QWidget& window() const;
    // Brings the window back from the minimized state, raises and activates
    // it; a window that was not visible is fitted to the primary screen's
    // work area and centred in it (its top left kept inside).
    void show();
    void close();

    SettingsTab selectedTab() const { return selected_; }
    void select(SettingsTab tab);
    view::ViewHost& host(SettingsTab tab) const;
    QTabBar& tabBar() const;
    // Takes on the application's appearance (the palette of the native
    // controls and the tab symbols); runs on the next turn after the
    // settings' appearance changes.
    void applyAppearance();

private:
    class Window;

    // The work area of the window's screen (the primary one before it shows).
    QRect workArea() const;
    // Sizes the pages and the window: 540 points tall, or what the work area leaves.
    void fit();
    // Shows the page of `tab`; the focus, when it was on the old page, goes to the new one.
    void showPage(SettingsTab tab);

    AppModel& model_;
    Options options_;
    std::unique_ptr<Window> window_;
    QTabBar* bar_ = nullptr;           // owned by the window
    QStackedWidget* stack_ = nullptr;  // owned by the window
    std::map<SettingsTab, view::ViewHost*> hosts_;
    std::vector<std::unique_ptr<ViewObservation>> observations_;
    SettingsTab selected_ = SettingsTab::general;
    Subscription appearanceSubscription_;
};

}  // namespace ovellin
