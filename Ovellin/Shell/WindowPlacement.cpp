/*
 * Clamps window positions to a work area and repeats the clamp when the screens change. centre()
 * and the callback set up by followWorkArea() both pass their target through keptInside(), so the
 * two obey the same limits. No state is kept here between calls: geometry is read from the window
 * each time.
 */
#include "Ovellin/Shell/WindowPlacement.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>

#include "Platform/View/Qt/ScreenWorkArea.h"

namespace ovellin::windowPlacement {

// The window's middle picks the screen, so a window across two screens belongs to the one holding
// its centre.
QRect workArea(const QWidget& window, const std::function<QRect(const QPoint&)>& given) {
    QPoint at = window.geometry().center();
    if (!window.isVisible()) {
        QScreen* primary = QGuiApplication::primaryScreen();
        at = primary ? primary->geometry().center() : QPoint();
    }
    if (given) return given(at);
    return view::workAreaAt(at);
}

bool framed(const QWidget& window) { return window.frameGeometry() != window.geometry(); }

namespace {

bool frameless(const QWidget& window) { return window.windowFlags().testFlag(Qt::FramelessWindowHint); }

}  // namespace

int frameHeight(const QWidget& window) {
    if (frameless(window)) return 0;
    return std::max(window.frameGeometry().height() - window.height(), titleBarAllowance + borderAllowance);
}

int heightLimit(const QWidget& window, const QRect& area) { return std::max(1, area.height() - frameHeight(window)); }

// In an area of 1000 by 800 at the origin, an unframed 400 by 300 window asked to (900, 700) lands
// at (600, 492). The outer max makes the top left win when the frame is larger than the area.
QPoint keptInside(const QWidget& window, QPoint topLeft, const QRect& area) {
    const QSize frame = window.frameGeometry().size();
    const bool guessed = !framed(window) && !frameless(window);
    const int above = guessed ? titleBarAllowance : 0;
    const int below = guessed ? borderAllowance : 0;
    const int right = area.left() + area.width() - frame.width();
    const int bottom = area.top() + area.height() - below - frame.height();
    return {std::max(area.left(), std::min(topLeft.x(), right)),
            std::max(area.top() + above, std::min(topLeft.y(), bottom))};
}

void centre(QWidget& window, const QRect& area) {
    const QSize frame = window.frameGeometry().size();
    const double midX = area.x() + area.width() / 2.0;
    // Floor rounds the same way for negative coordinates, where a plain cast would round towards
    // zero.
    const double midY = area.y() + area.height() / 2.0;
    const QPoint centred(static_cast<int>(std::floor(midX - 0.5 * frame.width())),
                         static_cast<int>(std::floor(midY - 0.5 * frame.height())));
    window.move(keptInside(window, centred, area));
}

void followWorkArea(QWidget& window, std::function<QRect(const QPoint&)> given, std::function<void()> refit) {
    auto* context = new QObject(&window);
    view::observeScreens(context, [&window, given = std::move(given), refit = std::move(refit)] {
        if (!window.isVisible() || window.isMinimized() || window.isMaximized() || window.isFullScreen()) return;
        if (refit) refit();
        // Read after refit, which may have changed the window's size.
        const QPoint at = window.frameGeometry().topLeft();
        const QPoint inside = keptInside(window, at, workArea(window, given));
        if (inside != at) window.move(inside);
    });
}

}  // namespace ovellin::windowPlacement
