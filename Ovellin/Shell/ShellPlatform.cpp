#include "Ovellin/Shell/ShellPlatform.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "Platform/View/Qt/ScreenWorkArea.h"
#include "Platform/View/Qt/X11DesktopStates.h"

namespace ovellin {

namespace {

// Gives an adopted window its task bar state each time it is about to be
// shown, before the window manager maps it.
class ShowWatcher final : public QObject {
public:
    explicit ShowWatcher(const ActivationPolicy& policy) : policy_(policy) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* window = qobject_cast<QWidget*>(watched); window && window->isWindow())
                view::setX11SkipTaskbar(*window, policy_ == ActivationPolicy::accessory);
        return false;
    }

private:
    const ActivationPolicy& policy_;
};

}  // namespace

QtShellPlatform::QtShellPlatform() : showWatcher_(std::make_unique<ShowWatcher>(policy_)) {}

QtShellPlatform::~QtShellPlatform() {
    for (const QPointer<QWidget>& window : windows_)
        if (window) window->removeEventFilter(showWatcher_.get());
}

void QtShellPlatform::setActivationPolicy(ActivationPolicy policy) {
    policy_ = policy;
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [](const QPointer<QWidget>& w) { return !w; }),
                   windows_.end());
    for (const QPointer<QWidget>& window : windows_) applyPolicy(*window);
}

void QtShellPlatform::applyPolicy(QWidget& window) {
    const bool tool = policy_ == ActivationPolicy::accessory;
    if (window.windowFlags().testFlag(Qt::Tool) == tool) return;
    const bool shown = window.isVisible();
    const Qt::WindowStates states = window.windowState();
    window.setWindowFlag(Qt::Tool, tool);  // hides a shown window
    if (shown) {
        window.setWindowState(states);
        window.show();
    }
    if (window.isVisible()) view::setX11SkipTaskbar(window, tool);
}

void QtShellPlatform::activate() {
    // Nothing to ask of the desktop beyond activating the window that
    // becomes key; a desktop that refuses to steal the focus is obeyed.
}

bool QtShellPlatform::isActive() const { return QGuiApplication::applicationState() == Qt::ApplicationActive; }

QWidget* QtShellPlatform::keyWindow() const { return QApplication::activeWindow(); }

void QtShellPlatform::orderFront(QWidget& window) {
    window.show();
    window.raise();
    // A window that was shown again moments ago may have lost the state to a window manager still withdrawing it.
    if (std::find(windows_.begin(), windows_.end(), &window) != windows_.end())
        view::setX11SkipTaskbar(window, policy_ == ActivationPolicy::accessory);
}

void QtShellPlatform::makeKeyAndOrderFront(QWidget& window) {
    orderFront(window);
    window.activateWindow();
}

void QtShellPlatform::deminiaturize(QWidget& window) {
    // Raising alone leaves a minimized window minimized.
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    if (window.isVisible()) window.showNormal();
}

bool QtShellPlatform::isMiniaturized(const QWidget& window) const { return window.isMinimized(); }

std::optional<QRect> QtShellPlatform::mainScreenArea() const {
    const std::vector<view::ScreenArea> screens = view::desktopScreens();
    if (screens.empty()) return std::nullopt;
    return screens.front().available;
}

std::optional<QRect> QtShellPlatform::screenArea(const QWidget& window) const {
    if (!window.screen()) return std::nullopt;
    return view::workAreaAt(window.geometry().center());
}

void QtShellPlatform::adopt(QWidget& window) {
    if (std::find(windows_.begin(), windows_.end(), &window) == windows_.end()) {
        windows_.emplace_back(&window);
        window.installEventFilter(showWatcher_.get());
    }
    applyPolicy(window);
}

}  // namespace ovellin
