/*
 * Connects the model to the desktop and runs the launch in two stages. The constructor turns
 * Services into the model's dependencies and builds the model, then the dashboard controller.
 * applicationDidFinishLaunching installs the window actions, starts the model and connects the
 * event sources; finishLaunching waits for the keychain's answer, then starts the usage
 * statistics, builds the tray menu and the panel and picks the first window. Callbacks that come
 * later are tied to the delegate's life by context_, alive_ and subscriptions_. Links enter
 * through open(), and applicationWillTerminate() writes what is still pending.
 */
#include "Ovellin/Shell/AppDelegate.h"

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QKeyEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QGuiApplication>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "Ovellin/Dashboard/DesktopController.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Model/WatchEngineAdapter.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Services/Updater.h"
#include "Ovellin/Services/UsageEvents.h"
#include "Ovellin/Shell/CheckForUpdatesCommand.h"
#include "Ovellin/Shell/EscClosingWindow.h"
#include "Ovellin/Services/WidgetReloadCoalescer.h"
#include "Ovellin/Settings/SettingsWindow.h"
#include "Ovellin/Shell/OrganizationPrompt.h"
#include "Ovellin/Tray/MenuBarExtra.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Runtime/Runtime.h"
#include "Platform/View/Qt/Appearance.h"
#include "Platform/View/Qt/ViewHost.h"
#include "Platform/View/Style/StyleTable.h"
#include "Platform/View/View.h"
#include "Platform/Widgets/PlacedWidgets.h"
#include "Platform/Widgets/Qt/WidgetCenter.h"

namespace ovellin {

namespace {

// Built on the first call and shared after that; the initialization of a local static is
// thread-safe.
const Logger& shellLog() {
    static const Logger logger("app.ovellin", "Shell");
    return logger;
}

// Matches a whole argument, so the option with a value attached by "=" does not count.
bool hasScreenshotOption(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--ovellin-screenshot-store") != arguments.end();
}

// Until the first-run window offers it, sample data is chosen on the command line.
bool hasSampleDataOption(const std::vector<std::string>& arguments) {
    // The first argument is the executable and is skipped. With no arguments the offset is 0,
    // since begin() + 1 would lie past the end of an empty vector.
    return std::find(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(), "--sample-data") !=
           arguments.end();
}

// Appearance::system leaves the switch and shares the last return with any value outside the
// enumeration, so the function has a result for every input.
view::AppearanceSetting appearanceSetting(Appearance appearance) {
    switch (appearance) {
        case Appearance::light: return view::AppearanceSetting::light;
        case Appearance::dark: return view::AppearanceSetting::dark;
        case Appearance::system: break;
    }
    return view::AppearanceSetting::system;
}

// Ctrl+, anywhere in the application opens the settings.
class SettingsShortcutFilter : public QObject {
public:
    explicit SettingsShortcutFilter(std::function<void()> openSettings) : openSettings_(std::move(openSettings)) {}

protected:
    // Installed on the application, this sees the events of every object in it. Returning false
    // lets an event go on to its receiver, and returning true ends it here. The type is tested
    // first because only these two kinds may be cast to QKeyEvent.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        // The modifiers must be exactly Ctrl: Ctrl+Shift+comma has a further bit set and goes on
        // to the focused widget.
        if (key->key() != Qt::Key_Comma || key->modifiers() != Qt::ControlModifier) return false;
        // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it makes
        // the keys arrive as an ordinary key press, so a QAction with the same shortcut does not
        // take them first.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();  // the key press comes next, to this filter
            return true;
        }
        // Holding the keys down repeats the press. Repeats are swallowed too, but only the first
        // press opens the settings.
        if (!key->isAutoRepeat()) openSettings_();
        return true;
    }

private:
    std::function<void()> openSettings_;
};

}  // namespace

// Needs the application object to exist, as the executable's path is asked from it. Fields not set
// here, such as platform, askOrganization and trayAvailable, stay empty and get their fallbacks
// where they are used.
AppDelegate::Services AppDelegate::Services::standard(std::vector<std::string> arguments, BackgroundPool& enginePool) {
    Services services;
    services.arguments = std::move(arguments);
    services.tokenStore = systemTokenStore();
    WatchEngine::Options engineOptions;
    engineOptions.hosts = GitHubHosts::current();
    engineOptions.pool = &enginePool;
    services.engineFactory = watchEngineFactory(std::move(engineOptions));
    services.defaults = &Defaults::standard();
    services.telemetry = &Telemetry::shared();
    services.notifications = std::make_shared<DesktopNotificationCenter>();
    services.launcher = std::make_shared<XdgOpenLauncher>();
    services.executablePath = QCoreApplication::applicationFilePath().toStdString();
    services.buildNumber = appBuildNumber();
    // Started only when this build carries a valid update signing key.
    services.ensureUpdater = [] { Updater::shared().start(); };
    // Both updater functions reach the shared updater only when called, so putting the services
    // together does not touch it.
    services.updater = [] { return &Updater::shared(); };
    services.sleepWatcher = [](std::function<void()> didWake) {
        return std::make_unique<SleepWatcher>(std::move(didWake));
    };
    // The widget host installed beside the program, asked over the session
    // bus (or started, when widgets are placed and none runs).
    const auto widgetCenter = [] {
        // Each request builds its own WidgetCenter from the program's directory and the store's
        // root at that moment; no instance is kept between calls.
        const std::filesystem::path directory = QCoreApplication::applicationDirPath().toStdString();
        return widgethost::WidgetCenter(directory / widgethost::WidgetCenter::hostProgramName,
                                        SharedStore::shared().root());
    };
    services.reloadWidgetTimelines = [widgetCenter] { widgetCenter().reloadAllTimelines(); };
    services.showWidgets = [widgetCenter] { widgetCenter().showWidgets(); };
    services.widgetsPlaced = [widgetCenter] { return !widgetCenter().currentFamilies().empty(); };
    return services;
}

// Members are initialized in the order the header declares them, so services_ is filled before
// linkOpener_ reads the launcher from it. The parameter has been moved from by then, and the body
// reads services_ only.
AppDelegate::AppDelegate(Services services)
    : services_(std::move(services)),
      linkOpener_(services_.launcher ? services_.launcher : std::make_shared<XdgOpenLauncher>()),
      context_(std::make_unique<QObject>()) {
    platform_ = services_.platform ? services_.platform : std::make_shared<QtShellPlatform>();
    // The callbacks below copy this plain pointer. Null means that nothing is counted or tracked;
    // otherwise the object has to outlive the model that holds the callbacks.
    Telemetry* telemetry = services_.telemetry;
    std::weak_ptr<bool> alive = alive_;

    // Whether the program was in use here before: a chosen organization as
    // it was before the model looks at it, or (once the model's read
    // answers) a stored token. A capture run reads neither.
    if (!hasScreenshotOption(services_.arguments)) orgStoredAtLaunch_ = !services_.sharedStore().settings().org.empty();

    Notifier::Dependencies notifierDependencies;
    notifierDependencies.center = services_.notifications;
    notifierDependencies.openLink = [this](const URL& url) { linkOpener_.open(url.string()); };
    notifierDependencies.count = [telemetry](std::string_view counter, Date at) {
        if (telemetry) telemetry->count(counter, at);
    };
    // Without a notification center there is no notifier, which is why each later use tests
    // notifier_ first.
    if (services_.notifications) notifier_ = std::make_unique<Notifier>(std::move(notifierDependencies));

    // The model gets the same store, token store and defaults the delegate holds, so both work on
    // the same stored state.
    AppModel::Dependencies d;
    d.home.arguments = services_.arguments;
    d.home.sharedStore = services_.sharedStore;
    d.home.tokenStore = services_.tokenStore;
    d.home.defaults = services_.defaults;
    d.home.executablePath = services_.executablePath;
    d.home.buildNumber = services_.buildNumber;
    d.home.processID = static_cast<long>(::getpid());
    d.github.clientOptions = services_.clientOptions;
    d.github.engineFactory = services_.engineFactory;
    // The model's JSON type is not the one telemetry takes, so the properties cross over as text
    // and are parsed again.
    d.usage.track = [telemetry](std::string_view event, JSON props) {
        if (telemetry) telemetry->track(event, nlohmann::json::parse(props.serialized()));
    };
    d.usage.count = [telemetry](std::string_view counter, Date at) {
        if (telemetry) telemetry->count(counter, at);
    };
    d.usage.settingsChangeEvents = [telemetry](const OvellinSettings& before, const OvellinSettings& after) {
        if (telemetry) ovellin::settingsChangeEvents(before, after, *telemetry);
    };
    d.desktop.openURL = [this](const URL& url) { linkOpener_.open(url.string()); };
    d.desktop.notify = [this](const std::vector<ModelEngine::Alert>& alerts) {
        if (notifier_) notifier_->notify(alerts);
    };
    d.desktop.notifyAccessApproved = [this](const std::string& org) {
        if (notifier_) notifier_->notifyAccessApproved(org);
    };
    d.desktop.setAppearance = [this](Appearance appearance) { applyAppearance(appearance); };
    // The desktop's notification server asks no permission.
    d.desktop.updateDesktop = [this, alive] {
        // desktop_ is built after the model because it needs it. A call made while the model is
        // still being constructed finds null here and does nothing.
        if (!alive.expired() && desktop_) desktop_->update();
    };
    // A supplied prompt replaces the native one. The settings window is looked up at the time of
    // asking, as it is built only on first use.
    d.desktop.askOrganization = [this](const OrganizationPromptTexts& texts) -> std::optional<std::string> {
        if (services_.askOrganization) return services_.askOrganization(texts);
        return askOrganization(texts, settingsWindow());
    };
    // Has to exist before the dependencies are moved into the model, since its requester is one of
    // them. It is declared before model_ and so is destroyed after it.
    widgetReloads_ = std::make_unique<WidgetReloadCoalescer>(services_.reloadWidgetTimelines);
    d.desktop.reloadWidgets = widgetReloads_->requester();
    // Takes the dependencies over, so d must be complete here and not be read afterwards.
    model_ = std::make_unique<AppModel>(std::move(d));
    desktop_ = std::make_unique<DesktopController>(
        *model_,
        DesktopController::qtPlatform(*model_, telemetry, [this](const URL& url) { linkOpener_.open(url.string()); }));
}

AppDelegate::~AppDelegate() {
    *alive_ = false;
    // Ends the subscriptions to the model and the updater first, so neither can call into a
    // delegate that is being taken apart.
    subscriptions_.clear();
    if (context_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(context_.get());
    sleepWatcher_.reset();
    // Cuts every connection made with context_ as its receiver and deletes the shortcut filter,
    // which is its child.
    context_.reset();
    // Telemetry is not owned and may live on. Its snapshot source captured this delegate, so one
    // that returns an empty object takes its place.
    if (services_.telemetry) services_.telemetry->settingsSnapshot = [] { return nlohmann::json::object(); };
}

// Runs before model_->start(), so the model has its window actions from its first step on. Each
// action returns without effect once alive_ is gone.
void AppDelegate::installActions() {
    std::weak_ptr<bool> alive = alive_;
    AppModel& m = *model_;
    m.showOnboarding = [this, alive] {
        if (!alive.expired()) openOnboarding();
    };
    m.showSettings = [this, alive] {
        if (!alive.expired()) openSettings();
    };
    m.closeSettings = [this, alive] {
        if (alive.expired()) return;
        if (QWidget* window = settingsWindow()) window->close();
    };
    m.showAll = [this, alive](WatcherKind kind) {
        if (!alive.expired()) showAll(kind);
    };
    m.applyDockPolicy = [this, alive] {
        if (!alive.expired()) applyDockPolicy();
    };
    m.showDashboard = [this, alive] {
        if (!alive.expired() && desktop_) desktop_->bringForward();
    };
    // An empty service is not copied over, which leaves the model's own default in place.
    if (services_.showWidgets) m.showWidgets = services_.showWidgets;
    if (services_.widgetsPlaced) m.widgetsPlaced = services_.widgetsPlaced;
}

// Only takes a note; finishLaunching reads it when it chooses the first window. The executable's
// path is skipped, with the same guard for an empty list as in hasSampleDataOption.
void AppDelegate::applicationWillFinishLaunching() {
    launchedAtLogin_ = std::find(services_.arguments.begin() + (services_.arguments.empty() ? 0 : 1),
                                 services_.arguments.end(),
                                 XdgAutostartLoginItem::launchedAtLoginArgument) != services_.arguments.end();
}

bool AppDelegate::applicationShouldHandleReopen() {
    // First-run setup needs all three conditions. When setup is needed but a session can be
    // restored, for example, the settings open instead.
    if (model_->needsSetup() && !model_->isDemo.get() && !model_->canRestoreSession()) openOnboarding();
    else openSettings();
    return true;
}

void AppDelegate::applicationDidFinishLaunching() {
    // Set before any work starts, so a second call returns at once even while the first still
    // waits for the keychain.
    if (launched_) return;
    launched_ = true;
    // Qt would quit as the last window closes, also while the launch waits
    // for the keychain; the tray or the panel window decides instead.
    QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
    installActions();
    model_->start();
    // start() may already have put the model into sample data, and it is not started twice.
    if (hasSampleDataOption(services_.arguments) && !model_->isDemo.get()) model_->startSampleData();
    if (services_.ensureUpdater) services_.ensureUpdater();

    std::weak_ptr<bool> alive = alive_;
    if (QCoreApplication* application = QCoreApplication::instance()) {
        auto* filter = new SettingsShortcutFilter([this, alive] {
            if (!alive.expired()) openSettings();
        });
        // The parent owns the filter from here on, so it goes when context_ goes.
        filter->setParent(context_.get());
        application->installEventFilter(filter);
    }
    // A newer version is offered, never opened: its page opens on the click.
    if (Updater* updater = services_.updater ? services_.updater() : nullptr) {
        // An empty item means that no update is on offer and is passed over.
        subscriptions_.push_back(updater->availableUpdate().subscribe([this, alive](const std::optional<UpdateItem>& item) {
            if (!alive.expired() && item && notifier_) notifier_->notifyUpdateAvailable(item->version, item->url);
        }));
    }
    if (Telemetry* telemetry = services_.telemetry) {
        // Telemetry calls this when it wants a snapshot, so the settings are read at that moment
        // and not at launch.
        telemetry->settingsSnapshot = [this, alive]() -> nlohmann::json {
            if (alive.expired()) return nlohmann::json::object();
            return this->settingsSnapshot();
        };
    }

    // The cast gives null for an application without a GUI, and activation is then not followed.
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // The last known state is shared by all calls of the handler and starts from the present
        // one, so being active already at launch does not count as a change.
        auto active = std::make_shared<bool>(QGuiApplication::applicationState() == Qt::ApplicationActive);
        QObject::connect(application, &QGuiApplication::applicationStateChanged, context_.get(),
                         [this, alive, active](Qt::ApplicationState state) {
                             if (alive.expired()) return;
                             const bool nowActive = state == Qt::ApplicationActive;
                             // Qt has more than two states. Going from inactive to hidden is false
                             // to false here and reports nothing; only a switch to or from active
                             // passes.
                             if (nowActive == *active) return;
                             *active = nowActive;
                             if (nowActive) {
                                 if (services_.telemetry) services_.telemetry->applicationDidBecomeActive();
                                 model_->applicationDidBecomeActive();
                             } else if (services_.telemetry) {
                                 services_.telemetry->applicationDidResignActive();
                             }
                         });
    }
    if (services_.sleepWatcher) {
        sleepWatcher_ = services_.sleepWatcher([this, alive] {
            if (!alive.expired()) model_->systemDidWake();
        });
    }

    // The keychain is read off the main thread; the rest waits for its answer.
    if (const std::optional<bool> held = model_->keychainHeldTokenAtLaunch.get()) {
        finishLaunching(*held);
    } else {
        auto answered = std::make_shared<bool>(false);
        subscriptions_.push_back(
            model_->keychainHeldTokenAtLaunch.subscribe([this, alive, answered](const std::optional<bool>& heldNow) {
                // The tests run from left to right, so a notice without an answer leaves the flag
                // alone. The first real answer sets it, and later ones stop here, which lets
                // finishLaunching run once.
                if (alive.expired() || !heldNow || std::exchange(*answered, true)) return;
                finishLaunching(*heldNow);
            }));
    }
}

void AppDelegate::finishLaunching(bool tokenStored) {
    // Not the opposite of firstRun: with a stored organization but no token this is true, and the
    // first-run window can still open when setup is needed.
    existingUser_ = tokenStored || orgStoredAtLaunch_;
    if (services_.telemetry) services_.telemetry->start(existingUser_);
    const bool firstRun = model_->needsSetup() && !model_->isDemo.get() && !tokenStored;
    // The tray icon with its menu, or without a tray the panel as a window.
    buildTrayMenu();
    MenuBarExtra::Options menuBarOptions;
    menuBarOptions.trayAvailable = services_.trayAvailable;
    menuBarOptions.telemetry = services_.telemetry;
    // A plain pointer to the menu, so buildTrayMenu() has to run before this.
    menuBarOptions.contextMenu = trayMenu_.get();
    menuBarOptions.statusNotifierBus = QDBusConnection::sessionBus();
    menuBarOptions.windowBehind = firstRun;
    menuBar_ = std::make_unique<MenuBarExtra>(*model_, std::move(menuBarOptions));
    menuBar_->start();
    watchPlacedWidgets();
    // A first run opens its window even when the login item started the program. Any other start
    // at login opens no window and only sets the Dock policy.
    if (firstRun) openOnboarding();
    else if (launchedAtLogin_) applyDockPolicy();
    else openSettings();
}

void AppDelegate::watchPlacedWidgets() {
    // The panel shows "Show Widgets" while a widget is placed, and without a
    // tray it stays open: it is drawn again once the placed widgets' file
    // beside the shared store says otherwise. The widget host writes that
    // file anew and renames it into place, which its directory tells of.
    const std::filesystem::path directory = services_.sharedStore().root();
    const QString file = QString::fromStdString((directory / widgethost::PlacedWidgetStore::fileName).string());
    placedWidgetsWatch_ = std::make_unique<QFileSystemWatcher>();
    placedWidgetsWatch_->addPath(QString::fromStdString(directory.string()));
    QFileSystemWatcher* watch = placedWidgetsWatch_.get();
    // QFileSystemWatcher stops watching a file that was removed or replaced, so the path is added
    // again after each change. It is skipped while still watched or while the file does not exist
    // yet; the directory's watch tells when it appears.
    const auto watchFile = [watch, file] {
        if (!watch->files().contains(file) && QFileInfo::exists(file)) watch->addPath(file);
    };
    watchFile();
    // The starting value that the first change is compared with.
    widgetsPlaced_ = model_->widgetsPlaced();
    const auto changed = [this, watchFile] {
        watchFile();
        const bool placed = model_->widgetsPlaced();
        // Stores the new state and compares it with the old one. From false to true the panel is
        // drawn again; a second signal for the same rename finds true and true and returns.
        if (placed == std::exchange(widgetsPlaced_, placed)) return;
        // Before the panel has content there is nothing to draw, but the new state has been stored
        // all the same.
        if (view::ViewHost* panel = menuBar_ ? menuBar_->panelContent() : nullptr) panel->rebuild();
    };
    QObject::connect(watch, &QFileSystemWatcher::directoryChanged, context_.get(), changed);
    QObject::connect(watch, &QFileSystemWatcher::fileChanged, context_.get(), changed);
}

void AppDelegate::buildTrayMenu() {
    // The menu is built once and kept, because the tray icon holds a pointer to it.
    if (trayMenu_) return;
    std::weak_ptr<bool> alive = alive_;
    trayMenu_ = std::make_unique<QMenu>();
    // Where Qt draws it (an XEmbed tray), in the chosen appearance.
    QObject::connect(trayMenu_.get(), &QMenu::aboutToShow, trayMenu_.get(),
                     [menu = trayMenu_.get()] { menu->setPalette(view::appearancePalette()); });
    QAction* settings = trayMenu_->addAction(QString::fromStdString(L10n::text("Settings\u2026")));
    // SettingsShortcutFilter handles the keys themselves, so they work while this menu is closed.
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    QObject::connect(settings, &QAction::triggered, context_.get(), [this, alive] {
        if (!alive.expired()) openSettings();
    });
    // Without an updater the menu has no update item. The command object owns the action's
    // behaviour and is kept as a member for as long as the menu may show it.
    if (Updater* updater = services_.updater ? services_.updater() : nullptr) {
        updatesCommand_ = std::make_unique<CheckForUpdatesCommand>(*updater);
        trayMenu_->addAction(updatesCommand_->action());
    }
    // The keyboard's way to the desktop-level windows, while there are any.
    QAction* dashboard = trayMenu_->addAction(QString::fromStdString(
        L10n::text("Show Dashboard", "Tray panel button and tray icon menu item: the desktop dashboard comes "
                                     "above the other windows with the keyboard focus")));
    QObject::connect(dashboard, &QAction::triggered, context_.get(), [this, alive] {
        if (!alive.expired()) model_->showDashboard();
    });
    QAction* widgets = trayMenu_->addAction(QString::fromStdString(
        L10n::text("Show Widgets", "Tray panel button and tray icon menu item: the desktop widgets come "
                                   "above the other windows with the keyboard focus")));
    QObject::connect(widgets, &QAction::triggered, context_.get(), [this, alive] {
        if (!alive.expired()) model_->showWidgets();
    });
    // Both items are checked at each opening, since windows and widgets come and go while the menu
    // lives on. With no dashboard window, for example, its item is hidden.
    QObject::connect(trayMenu_.get(), &QMenu::aboutToShow, trayMenu_.get(), [this, alive, dashboard, widgets] {
        if (alive.expired()) return;
        dashboard->setVisible(desktop_ && desktop_->windowCount() > 0);
        widgets->setVisible(model_->widgetsPlaced());
    });
    trayMenu_->addSeparator();
    QAction* quit = trayMenu_->addAction(
        QString::fromStdString(L10n::text("Quit", "Tray panel button and tray icon menu item: quit Ovellin")));
    // Only ends the event loop; pending settings are written afterwards in
    // applicationWillTerminate().
    QObject::connect(quit, &QAction::triggered, context_.get(), [] { QCoreApplication::quit(); });
}

void AppDelegate::applicationWillTerminate() {
    // The change still waiting for its pause is written now; a failure is logged.
    model_->flushSettings();
    // Comes after the settings are written, and the write happens with or without telemetry.
    if (services_.telemetry) recordPendingSettingChanges(*services_.telemetry);
}

void AppDelegate::open(const std::string& address) {
    // Only the application's own links; the model opens the https address
    // inside an item link itself.
    std::optional<URL> url = address.starts_with("ovellin:") ? URL::parse(address) : std::nullopt;
    if (!url || url->scheme() != "ovellin") {
        shellLog().notice("Ignored an argument that is not an ovellin: link.");
        return;
    }
    model_->handle(*url);
}

void AppDelegate::open(const std::vector<std::string>& addresses) {
    // Links are handled in the order given, and an ignored one does not hold up those after it.
    for (const std::string& address : addresses) open(address);
}

nlohmann::json AppDelegate::settingsSnapshot() const {
    const AppModel& m = *model_;
    // Without a token, with sample data or with no organization chosen there are no settings of a
    // real account to report, so the result is an empty object.
    if (!m.token.get() || m.isDemo.get() || m.settings().org.empty()) return nlohmann::json::object();
    const LoginItemStatus status = m.loginItemStatus.get();
    // A login item still waiting for approval counts as on, because it has already been requested.
    const bool openAtLogin = status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval;
    // The namespace is needed: inside the class the plain name means this method, which takes no
    // arguments.
    return ovellin::settingsSnapshot(m.settings(), openAtLogin);
}

void AppDelegate::applyAppearance(Appearance appearance) {
    // Every window follows at once: the panel, the dashboard's cards, the
    // settings, first-run and show-all windows.
    view::applyApplicationAppearance(appearanceSetting(appearance));
}

}  // namespace ovellin
