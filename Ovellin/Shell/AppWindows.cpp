// The window operations of the application delegate: the settings,
// first-run and show-all windows, their centring, and the activation policy
// that decides whether the application's windows show in the task bar.
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/ModelEnvironment.h"
#include "Ovellin/Shell/ViewObservation.h"
#include "Ovellin/Services/Telemetry.h"
#include "Ovellin/Shell/AppDelegate.h"
#include "Ovellin/Settings/SettingsWindow.h"
#include "Ovellin/Settings/WatchersTab.h"
#include "Ovellin/Shell/EscClosingWindow.h"
#include "Ovellin/Shell/WindowPlacement.h"
#include "Ovellin/Tray/FocusedWatcherView.h"
#include "Ovellin/Tray/MenuBarExtra.h"
#include "Ovellin/Tray/WindowEnvironment.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Runtime/Runtime.h"
#include "Platform/View/Qt/ViewHost.h"

namespace ovellin {

namespace {

// Each of the three windows is built when first asked for and then kept, so a later request only
// brings it forward. On creation a window is adopted by the platform, which applies the current
// activation policy to it, and gets the shared close filter, which leads back to windowWillClose.
// Settings and first-run windows count towards the policy; the show-all window does not. Work put
// off to a later turn goes through after(), which drops it once the delegate's alive_ token has
// expired. Size and position come from the platform's screen areas.
const Logger& appWindowsLog() {
    static const Logger logger("app.ovellin", "Shell");
    return logger;
}

// Seconds after a policy switch at which the windows are brought forward
// again; the second time only when the application then is inactive or has
// no key window.
constexpr double kFirstRefront = 0.15;
constexpr double kSecondRefront = 0.6;

// The show-all content: the view on a host that redraws when the model
// changes and once a minute, so the ages move on without a refresh.
class FocusedWatcherHost : public view::ViewHost {
public:
    // Besides the clock, a change in any of these four observables redraws the list.
    FocusedWatcherHost(AppModel& model, FocusedWatcherView content, view::EnvironmentValues environment)
        : view::ViewHost(std::move(content), std::move(environment)), observation_(*this) {
        observation_.observe(model.snapshots)
            .observe(model.snoozed)
            .observe(model.token)
            .observe(model.settingsObservable());
        scheduleTick();
    }
    ~FocusedWatcherHost() override {
        // The runtime may already be gone when the host is destroyed, and a tick_ of 0 means that
        // no timer was ever set. Cancelling does not reach a tick already posted to the main
        // thread; the QPointer in scheduleTick covers that one.
        if (Runtime* runtime = Runtime::currentOrNull(); runtime && tick_) runtime->timers().cancel(tick_);
    }

private:
    // Sets a single timer, and each tick sets the next after its redraw, so slow redraws push the
    // following tick back instead of piling up. Without a runtime the ages simply do not advance
    // by themselves.
    void scheduleTick() {
        Runtime* runtime = Runtime::currentOrNull();
        if (!runtime) return;
        QPointer<FocusedWatcherHost> self(this);
        auto main = runtime->sharedMain();
        tick_ = runtime->timers().schedule(instantAfter(runtime->timers().now(), FocusedWatcherView::timelineInterval),
                                           [main, self] {
                                               // The timer callback only posts; the widget is
                                               // looked at on the main thread, where it may have
                                               // been deleted since the timer fired.
                                               main->post([self] {
                                                   if (!self) return;
                                                   self->rebuild();
                                                   self->scheduleTick();
                                               });
                                           });
    }

    ViewObservation observation_;
    TimerID tick_ = 0;
};

// Tells the delegate about a window that is about to close.
class AppWindowCloseWatcher : public QObject {
public:
    explicit AppWindowCloseWatcher(std::function<void(QWidget*)> willClose) : willClose_(std::move(willClose)) {}

protected:
    // Runs before the window itself handles the close, so the window still counts as visible
    // during the callback. Returning false lets the event go on to the window, which then closes
    // as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close) willClose_(qobject_cast<QWidget*>(watched));
        return false;
    }

private:
    std::function<void(QWidget*)> willClose_;
};

}  // namespace

// Runs `action` on the main thread after `seconds`, or on a later turn of the main thread when
// that is zero or less. The alive_ token is tested when the action is about to run, not when it is
// queued, so callers may capture `this` without a check of their own. Widgets need their own
// guard, since they can go while the delegate stays.
void AppDelegate::after(double seconds, std::function<void()> action) {
    Runtime& runtime = Runtime::current();
    auto main = runtime.sharedMain();
    std::weak_ptr<bool> alive = alive_;
    if (seconds <= 0) {
        // Queued on the main thread, behind what is already waiting there.
        main->post([alive, action = std::move(action)] {
            if (!alive.expired()) action();
        });
        return;
    }
    runtime.timers().schedule(instantAfter(runtime.timers().now(), seconds), [main, alive, action = std::move(action)] {
        main->post([alive, action] {
            if (!alive.expired()) action();
        });
    });
}

// One filter serves all the windows and is made with the first of them. Call this once for each
// window, when it is created.
void AppDelegate::watchClosing(QWidget& window) {
    if (!closeWatcher_) {
        std::weak_ptr<bool> alive = alive_;
        closeWatcher_ = std::make_unique<AppWindowCloseWatcher>([this, alive](QWidget* closing) {
            if (!alive.expired()) windowWillClose(closing);
        });
    }
    window.installEventFilter(closeWatcher_.get());
}

QWidget* AppDelegate::onboardingWindow() const { return builtOnboardingWindow_.get(); }

// Null before the window is built, and also when makeOnboardingWindow supplied a widget of another
// type; onboardingWindow() returns the widget in both cases where one exists.
OnboardingWindow* AppDelegate::firstRunWindow() const {
    return dynamic_cast<OnboardingWindow*>(builtOnboardingWindow_.get());
}

// The window has two possible owners: settingsWindow_ when the service's factory made it,
// settings_ when the built-in one is used. Callers go through here so that they need not know
// which, and get null until one has been made.
QWidget* AppDelegate::settingsWindow() const {
    if (settingsWindow_) return settingsWindow_.get();
    return settings_ ? &settings_->window() : nullptr;
}

void AppDelegate::openSettings() {
    // The policy is switched before the window is built and adopted, so that a new window takes on
    // the right task bar state before it is first shown.
    prepareDockForWindow();
    if (!settingsWindow()) {
        if (services_.makeSettingsWindow) {
            settingsWindow_ = services_.makeSettingsWindow(*model_);
            // A factory may decline. Nothing is kept then, so the next request asks it again.
            if (!settingsWindow_) {
                appWindowsLog().info("There is no settings window to open.");
                return;
            }
        } else {
            SettingsWindow::Options options;
            options.updater = services_.updater ? services_.updater() : nullptr;
            options.telemetry = services_.telemetry;
            options.defaults = services_.defaults;
            options.inTray = !menuBar_ || menuBar_->usesTray();
            options.watchersTab = services_.watchersTab ? services_.watchersTab
                                                        : [] { return view::View(WatcherSettings()); };
            settings_ = std::make_unique<SettingsWindow>(*model_, std::move(options));
        }
        platform_->adopt(*settingsWindow());
        watchClosing(*settingsWindow());
    }
    QWidget& window = *settingsWindow();
    if (platform_->isMiniaturized(window)) platform_->deminiaturize(window);
    // Read before the window is ordered front, which shows it. A window that was already open,
    // minimized or not, stays where the user put it; only one that was hidden is centred.
    const bool wasVisible = window.isVisible();
    platform_->activate();
    platform_->makeKeyAndOrderFront(window);
    if (!wasVisible) {
        centerOnMainScreen(window, *platform_);
        QPointer<QWidget> kept(&window);
        // Centres a second time once the events already queued have run, as the window's frame and
        // size can still settle while it is being shown. The QPointer covers a window deleted in
        // between.
        after(0, [this, kept] {
            if (kept) centerOnMainScreen(*kept, *platform_);
        });
    }
}

void AppDelegate::openOnboarding() {
    prepareDockForWindow();
    if (!onboardingWindow()) {
        if (services_.makeOnboardingWindow) {
            std::weak_ptr<bool> alive = alive_;
            // The window's own content calls this to finish, so it can arrive late: both the
            // delegate and the window are checked before closing.
            builtOnboardingWindow_ = services_.makeOnboardingWindow(*model_, [this, alive] {
                if (!alive.expired() && builtOnboardingWindow_) builtOnboardingWindow_->close();
            });
        } else {
            OnboardingWindow::Options options = services_.onboarding;
            // An opener given in the service options wins; the delegate's link opener only fills
            // the gap.
            if (!options.openURL) options.openURL = [this](const URL& url) { linkOpener_.open(url.string()); };
            builtOnboardingWindow_ = std::make_unique<OnboardingWindow>(*model_, std::move(options));
        }
        platform_->adopt(*onboardingWindow());
        watchClosing(*onboardingWindow());
    }
    QWidget& window = *onboardingWindow();
    // Asked for, a minimized first-run window comes back: raising alone
    // would leave it minimized.
    if (platform_->isMiniaturized(window)) platform_->deminiaturize(window);
    const bool wasVisible = window.isVisible();
    platform_->activate();
    platform_->makeKeyAndOrderFront(window);
    if (!wasVisible) {
        centerOnMainScreen(window, *platform_);
        QPointer<QWidget> kept(&window);
        after(0, [this, kept] {
            if (kept) centerOnMainScreen(*kept, *platform_);
        });
    }
}

// Takes 70% of the width, capped at 760, and 80% of the height. An area of 1920 by 1080 gives 760
// by 864, since 0.7 * 1920 = 1344 is over the cap; one of 1000 by 700 gives 700 by 560. The
// content's minimum is applied last and so wins over both the cap and the area.
QSize AppDelegate::focusWindowSize(const QRect& visibleArea) {
    const double width = std::min(0.7 * visibleArea.width(), 760.0);
    const double height = 0.8 * visibleArea.height();
    // Never below what the content asks for.
    return {static_cast<int>(std::max(std::round(width), FocusedWatcherView::minWidth)),
            static_cast<int>(std::max(std::round(height), FocusedWatcherView::minHeight))};
}

// Reuses the one show-all window for every kind of watcher: content, title, size and position are
// set anew on each call, even when the window is already open.
void AppDelegate::showAll(WatcherKind kind) {
    if (services_.telemetry) services_.telemetry->count("watcher_lists", Runtime::current().wallNow());
    std::weak_ptr<bool> alive = alive_;
    // Handed to the view and also placed in the environment, so content at any depth can close the
    // window. It closes whatever focusWindow_ then holds, and does nothing once the delegate is
    // gone.
    auto close = [this, alive] {
        if (!alive.expired() && focusWindow_) focusWindow_->close();
    };
    view::EnvironmentValues environment;
    environment.set<AppModelKey>(model_.get());
    environment.set<TelemetryKey>(services_.telemetry);
    environment.set<DismissKey>(close);
    environment.openURL = [this, alive](const URL& url) {
        if (!alive.expired()) model_->handle(url);
    };
    if (!focusWindow_) {
        focusWindow_ = std::make_unique<EscClosingWindow>();
        focusWindow_->setMinimumSize(static_cast<int>(FocusedWatcherView::minWidth),
                                     static_cast<int>(FocusedWatcherView::minHeight));
        platform_->adopt(*focusWindow_);
        watchClosing(*focusWindow_);
        windowPlacement::followWorkArea(*focusWindow_, {});
    }
    // A new view every time: the search starts empty.
    focusWindow_->setContent(new FocusedWatcherHost(*model_, FocusedWatcherView(kind, close), std::move(environment)));
    focusWindow_->setWindowTitle(QString::fromStdString(WatcherKinds::title(kind)));
    // On the screen of the window the request came from (the panel, a
    // dashboard): the key window as it comes; else on the main screen.
    std::optional<QRect> area;
    // Must be read before the show-all window is made key below, or the window would find itself
    // as the origin.
    if (QWidget* origin = platform_->keyWindow()) area = platform_->screenArea(*origin);
    if (!area) area = platform_->mainScreenArea();
    if (area) focusWindow_->resize(focusWindowSize(*area));
    platform_->activate();
    platform_->makeKeyAndOrderFront(*focusWindow_);
    if (area) windowPlacement::centre(*focusWindow_, *area);
    else centerOnMainScreen(*focusWindow_, *platform_);
}

// Falls back to the screen the window is on when there is no main screen area, and leaves the
// window where it is when neither is known.
void AppDelegate::centerOnMainScreen(QWidget& window, const ShellPlatform& platform) {
    std::optional<QRect> area = platform.mainScreenArea();
    if (!area) area = platform.screenArea(window);
    if (!area) return;
    // A frame larger than the area keeps its top left (the title bar) inside it.
    windowPlacement::centre(window, *area);
}

// Only ever switches towards the task bar, and only if the setting allows it; the way back is in
// applyDockPolicy and windowWillClose.
void AppDelegate::prepareDockForWindow() {
    if (model_->settings().showInDock && platform_->activationPolicy() != ActivationPolicy::regular)
        platform_->setActivationPolicy(ActivationPolicy::regular);
}

// Minimized windows count as open, because the task bar is where the user finds them again.
// `excluding` leaves out a window that is closing but still reports itself visible.
std::vector<QWidget*> AppDelegate::visibleAppWindows(QWidget* excluding) const {
    std::vector<QWidget*> open;
    for (QWidget* window : {settingsWindow(), onboardingWindow()}) {
        if (!window || window == excluding) continue;
        if (window->isVisible() || platform_->isMiniaturized(*window)) open.push_back(window);
    }
    return open;
}

// Brings the policy in line with the setting and the open windows: regular needs both the setting
// and at least one open settings or first-run window. With the setting on and both closed, the
// target is accessory.
void AppDelegate::applyDockPolicy() {
    const ActivationPolicy target = model_->settings().showInDock && !visibleAppWindows().empty()
                                        ? ActivationPolicy::regular
                                        : ActivationPolicy::accessory;
    if (platform_->activationPolicy() == target) return;
    std::vector<QPointer<QWidget>> front;
    // Noted before the switch, because changing the policy can hide windows and show them again,
    // which loses their order and the focus. Minimized windows are left out so that they are not
    // raised.
    for (QWidget* window : {settingsWindow(), onboardingWindow()})
        if (window && window->isVisible() && !platform_->isMiniaturized(*window)) front.emplace_back(window);
    QPointer<QWidget> key(platform_->keyWindow());
    platform_->setActivationPolicy(target);
    if (front.empty()) return;
    // Drops the windows deleted during the delay, so frontWindows gets only valid pointers.
    auto live = [](const std::vector<QPointer<QWidget>>& windows) {
        std::vector<QWidget*> present;
        for (const QPointer<QWidget>& w : windows)
            if (w) present.push_back(w.data());
        return present;
    };
    after(kFirstRefront, [this, front, key, live] { frontWindows(live(front), key.data()); });
    after(kSecondRefront, [this, front, key, live] {
        if (!platform_->isActive() || !platform_->keyWindow()) frontWindows(live(front), key.data());
    });
}

// Raises the windows in the given order, then gives the focus to `preferredKey` if it is among
// them, else to the first. A key window outside the list, such as the show-all window, is
// therefore not made key again here.
void AppDelegate::frontWindows(const std::vector<QWidget*>& windows, QWidget* preferredKey) {
    platform_->activate();
    for (QWidget* window : windows) platform_->orderFront(*window);
    if (preferredKey && std::find(windows.begin(), windows.end(), preferredKey) != windows.end())
        platform_->makeKeyAndOrderFront(*preferredKey);
    else if (!windows.empty()) platform_->makeKeyAndOrderFront(*windows.front());
}

void AppDelegate::windowWillClose(QWidget* window) {
    // The show-all window has no say in the policy, so its closing changes nothing.
    if (window == focusWindow_.get()) return;
    // What was typed last need not wait for the pause in the changes.
    if (window == settingsWindow()) model_->writeSettingsNow();
    // The closing window is excluded by hand, as it is still visible at this point. With settings
    // and first-run both open, closing one keeps the policy; closing the second returns it to
    // accessory.
    if (visibleAppWindows(window).empty() && platform_->activationPolicy() != ActivationPolicy::accessory)
        platform_->setActivationPolicy(ActivationPolicy::accessory);
}

}  // namespace ovellin
