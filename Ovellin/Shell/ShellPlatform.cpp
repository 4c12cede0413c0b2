#include "Ovellin/Shell/ShellPlatform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace ovellin {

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
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry();
}

std::optional<QRect> QtShellPlatform::screenArea(const QWidget& window) const {
    QScreen* screen = window.screen();
    if (!screen) return std::nullopt;
    return screen->availableGeometry();
}

void QtShellPlatform::adopt(QWidget& window) {
    if (std::find(windows_.begin(), windows_.end(), &window) == windows_.end()) windows_.emplace_back(&window);
    applyPolicy(window);
}

}  // namespace ovellin
