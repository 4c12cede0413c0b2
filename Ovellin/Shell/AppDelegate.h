// The application delegate: creates the one AppModel with the real services,
// and at launch installs the model's window actions, starts the model, the
// updater and the usage statistics, and connects activation, wake and links.
// It puts the status item in the tray (MenuBarExtra) and keeps one window
// that shows the model's cards. UI thread only.
#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Services/Notifier.h"
#include "Platform/Runtime/Observable.h"
#include "Platform/System/LinkOpener.h"
#include "Platform/System/SleepWatcher.h"

class QObject;
class QScrollArea;
class QWidget;

namespace ovellin {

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
        // Asks the widgets to reload their timelines (at most once per
        // 250 ms); nothing: there are no widgets to ask.
        std::function<void()> reloadWidgetTimelines;
        // Makes the settings window's Watchers tab; nothing: an empty tab.
        std::function<view::View()> watchersTab;

        static Services standard(std::vector<std::string> arguments);
    };

    // Creates the model; throws StartupError when start-up cannot go on.
    explicit AppDelegate(Services services);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    // Everything that follows a finished launch, in order; once.
    void applicationDidFinishLaunching();
    // The event loop has ended and the process is about to: records what
    // would otherwise be lost (the settings changes still being collected for
    // usage statistics). Everything else was saved as it changed.
    void applicationWillTerminate();
    // One call of the model's link handler per address (links handed over
    // by another copy, or given on the command line).
    void open(const std::string& address);

    AppModel& model() { return *model_; }
    QWidget& window();
    view::ViewHost& cards() { return *host_; }
    // The status item and its panel, once launched.
    MenuBarExtra* menuBar() { return menuBar_.get(); }
    // Builds the settings window on first use and shows it.
    void openSettings();
    // The settings window, once built.
    SettingsWindow* settingsWindow() { return settingsWindow_.get(); }
    // The kind the window shows alone, after showAll.
    std::optional<WatcherKind> focusedKind() const { return focused_; }
    // What the launch decided for usage statistics (once the keychain answered).
    bool existingUser() const { return existingUser_; }

    // The window's content for the model as it is now.
    view::View content() const;
    // The settings-snapshot source of the usage statistics.
    nlohmann::json settingsSnapshot() const;

private:
    void installActions();
    // What needs the keychain's answer at launch: usage statistics and the first window.
    void finishLaunching(bool tokenStored);
    void showAll(WatcherKind kind);
    void showWindow();
    void scheduleRender();
    void render();
    void applyAppearance(Appearance appearance);

    Services services_;
    bool existingUser_ = false;
    bool orgStoredAtLaunch_ = false;
    LinkOpener linkOpener_;
    std::unique_ptr<WidgetReloadCoalescer> widgetReloads_;
    std::unique_ptr<Notifier> notifier_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<QScrollArea> window_;
    view::ViewHost* host_ = nullptr;  // owned by the window
    std::unique_ptr<QObject> context_;
    std::unique_ptr<SleepWatcher> sleepWatcher_;
    std::vector<Subscription> subscriptions_;
    std::optional<WatcherKind> focused_;
    bool renderScheduled_ = false;
    bool launched_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::unique_ptr<SettingsWindow> settingsWindow_;  // reads the model
    std::unique_ptr<MenuBarExtra> menuBar_;  // goes first: its panel reads the model
};

}  // namespace ovellin
