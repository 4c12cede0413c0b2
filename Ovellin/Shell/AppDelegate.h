// The application delegate: creates the one AppModel with the real services,
// and at launch installs the model's window actions, starts the model, the
// updater and the usage statistics, and connects activation, wake and links.
// It puts the status item in the tray (MenuBarExtra), builds the settings,
// first-run and show-all windows on first use and keeps them, decides which
// window opens at launch and on reopen, and keeps the activation policy
// (whether the windows show in the task bar) in step with the settings and
// the open windows. UI thread only.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Onboarding/OnboardingWindow.h"
#include "Ovellin/Services/Notifier.h"
#include "Platform/Runtime/Observable.h"
#include "Platform/System/LinkOpener.h"
#include "Platform/System/SleepWatcher.h"
#include "Ovellin/Shell/ShellPlatform.h"

class QFileSystemWatcher;
class QObject;
class QWidget;
class QMenu;

namespace ovellin {

class BackgroundPool;
class DesktopController;
class CheckForUpdatesCommand;
class EscClosingWindow;
class MenuBarExtra;
class SettingsWindow;
class Telemetry;
class Updater;
class WidgetReloadCoalescer;

namespace view {
class ViewHost;
class View;
}  // namespace view

class AppDelegate {
public:
    // What the delegate reaches of the system; standard() gives the real ones.
    struct Services {
        std::vector<std::string> arguments;  // the process arguments, executable first
        std::function<SharedStore()> sharedStore = [] { return SharedStore::shared(); };
        std::shared_ptr<TokenStore> tokenStore;
        // How a signed-in account's GitHub client is built; the application
        // leaves it empty (the real transport), tests give an offline one.
        GitHubClient::Options clientOptions;
        ModelEngineFactory engineFactory;
        Defaults* defaults = nullptr;
        Telemetry* telemetry = nullptr;
        std::shared_ptr<NotificationCenter> notifications;
        std::shared_ptr<URLLauncher> launcher;
        std::filesystem::path executablePath;
        std::string buildNumber;
        // Makes sure the software updater exists.
        std::function<void()> ensureUpdater;
        // The updater whose offers become a notification; nothing: none.
        std::function<Updater*()> updater;
        // Watches for the system's wake; nothing: no watching.
        std::function<std::unique_ptr<SleepWatcher>(std::function<void()> didWake)> sleepWatcher;
        // Asks for an organization login; nothing: the native prompt.
        std::function<std::optional<std::string>(const OrganizationPromptTexts&)> askOrganization;
        // Whether the desktop shows tray icons; nothing: ask Qt.
        std::function<bool()> trayAvailable;
        // How the first-run window signs in and opens pages; its openURL
        // nothing: the browser.
        OnboardingWindow::Options onboarding;
        // Activation policy, activation, bringing windows forward, screens;
        // nothing: QtShellPlatform.
        std::shared_ptr<ShellPlatform> platform;
        // Build the settings window and the first-run window (whose view
        // calls `close` to close it), each with the model in its views'
        // environment. No settings builder: the settings window, with `watchersTab`. No first-run builder: the first-run window, with `onboarding`.
        std::function<std::unique_ptr<QWidget>(AppModel&)> makeSettingsWindow;
        std::function<std::unique_ptr<QWidget>(AppModel&, std::function<void()> close)> makeOnboardingWindow;
        // Asks the widgets to reload their timelines (at most once per
        // 250 ms); nothing: there are no widgets to ask.
        std::function<void()> reloadWidgetTimelines;
        // Brings the placed widgets forward for the keyboard, and whether
        // any is placed; nothing: there are none.
        std::function<void()> showWidgets;
        std::function<bool()> widgetsPlaced;
        // Makes the settings window's Watchers tab; nothing: WatcherSettings.
        std::function<view::View()> watchersTab;

        // The engines' shared loads run on `enginePool`, which must outlive
        // the delegate and the runtime whose workers run the engines' passes.
        static Services standard(std::vector<std::string> arguments, BackgroundPool& enginePool);
    };

    // Creates the model; throws StartupError when start-up cannot go on.
    explicit AppDelegate(Services services);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Before launching finishes: notes whether the login item started this
    // launch (the autostart entry's argument).
    void applicationWillFinishLaunching();
    // Everything that follows a finished launch, in order; once.
    void applicationDidFinishLaunching();
    // The application was started again without links: the first-run
    // window when setup is needed and nothing can restore the sign-in,
    // else the settings window. Always true.
    bool applicationShouldHandleReopen();
    // Closing the last window never quits the application.
    static bool applicationShouldTerminateAfterLastWindowClosed() { return false; }
    // The Dock rule for a settings, first-run or show-all window about to
    // close; the settings window's closing also writes the settings change
    // still waiting for its pause.
    void windowWillClose(QWidget* window);
    // The event loop has ended and the process is about to: writes the
    // settings change still waiting for its pause (a failure is logged) and
    // records what would otherwise be lost (the settings changes still being
    // collected for usage statistics). Everything else was saved as it changed.
    void applicationWillTerminate();
    // One call of the model's link handler per address (links handed over
    // by another copy, or given on the command line). Only links of the
    // application's own scheme, "ovellin:", are taken; anything else is
    // logged and dropped.
    void open(const std::string& address);
    void open(const std::vector<std::string>& addresses);

    // The windows, built on first use and kept.
    void openSettings();
    void openOnboarding();
    // The show-all window of `kind`, sized for and centred on the screen of
    // the window it was opened from (the key window: the panel, a
    // dashboard), else on the main screen.
    void showAll(WatcherKind kind);
    // Regular policy only while "Show in Dock" is on and a settings or
    // first-run window is open (shown, or minimized); windows that were in
    // front are brought back after the switch.
    void applyDockPolicy();
    void prepareDockForWindow();
    std::vector<QWidget*> visibleAppWindows(QWidget* excluding = nullptr) const;
    void frontWindows(const std::vector<QWidget*>& windows, QWidget* preferredKey);
    // Centres `window` on the main screen's visible area, or its own screen's,
    // kept inside it (WindowPlacement.h).
    static void centerOnMainScreen(QWidget& window, const ShellPlatform& platform);
    // The content size of the show-all window on a screen with this visible area.
    static QSize focusWindowSize(const QRect& visibleArea);

    QWidget* settingsWindow() const;
    // The settings window's tabs, once built and no other window was.
    SettingsWindow* settingsTabs() const { return settings_.get(); }
    QWidget* onboardingWindow() const;
    EscClosingWindow* focusWindow() const { return focusWindow_.get(); }
    bool launchedAtLogin() const { return launchedAtLogin_; }
    ShellPlatform& platform() { return *platform_; }
    // The tray icon's menu: Settings…, Check for Updates…, Quit.
    QMenu* trayMenu() const { return trayMenu_.get(); }

    AppModel& model() { return *model_; }
    // The first-run window, once the model asked for it and no other was built.
    OnboardingWindow* firstRunWindow() const;
    // The status item and its panel, once launched.
    MenuBarExtra* menuBar() { return menuBar_.get(); }
    // The desktop dashboard's windows; the model updates them with the settings.
    DesktopController& desktop() { return *desktop_; }
    // What the launch decided for usage statistics (once the keychain answered).
    bool existingUser() const { return existingUser_; }

    // The settings-snapshot source of the usage statistics.
    nlohmann::json settingsSnapshot() const;

private:
    void installActions();
    // What needs the keychain's answer at launch: usage statistics and the first window.
    void finishLaunching(bool tokenStored);
    void buildTrayMenu();
    // Draws the panel again as a widget is placed or the last one removed.
    void watchPlacedWidgets();
    void watchClosing(QWidget& window);
    // Runs `action` on the main thread `seconds` from now.
    void after(double seconds, std::function<void()> action);
    void applyAppearance(ovellin::Appearance appearance);

    Services services_;
    bool existingUser_ = false;
    bool orgStoredAtLaunch_ = false;
    LinkOpener linkOpener_;
    std::unique_ptr<WidgetReloadCoalescer> widgetReloads_;
    std::unique_ptr<Notifier> notifier_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<SleepWatcher> sleepWatcher_;
    std::vector<Subscription> subscriptions_;
    std::shared_ptr<ShellPlatform> platform_;
    std::unique_ptr<QWidget> settingsWindow_;  // built by makeSettingsWindow
    std::unique_ptr<SettingsWindow> settings_;  // otherwise; reads the model
    std::unique_ptr<QWidget> builtOnboardingWindow_;
    std::unique_ptr<EscClosingWindow> focusWindow_;
    std::unique_ptr<QObject> closeWatcher_;
    std::unique_ptr<QMenu> trayMenu_;
    std::unique_ptr<CheckForUpdatesCommand> updatesCommand_;
    bool launchedAtLogin_ = false;
    bool launched_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<MenuBarExtra> menuBar_;  // goes first: its panel reads the model
    std::unique_ptr<DesktopController> desktop_;  // goes before the model: its windows read it
    std::unique_ptr<QFileSystemWatcher> placedWidgetsWatch_;  // goes first: it draws the panel again
    bool widgetsPlaced_ = false;                              // as the panel last showed it
};

}  // namespace ovellin
