// Keeps the application's windows inside a screen's work area: how tall a
// window may be there, and where it goes centred. A window the window
// manager has not framed yet gets room for a title bar above it. UI thread only.
#pragma once
#include <QPoint>
#include <QRect>
#include <functional>

class QWidget;

namespace ovellin::windowPlacement {

// What a window manager's frame takes at most: a title bar above the
// window and a border below it.
inline constexpr int titleBarAllowance = 40;
inline constexpr int borderAllowance = 8;

// The work area of `window`'s screen (the primary one's while it is not
// shown): `given` at that point, or without it that of Qt's screen there.
QRect workArea(const QWidget& window, const std::function<QRect(const QPoint&)>& given);
// Whether the window manager's frame around `window` is known.
bool framed(const QWidget& window);
// The height the frame adds to `window`: the allowances, or the frame
// known once it is framed where that is taller.
int frameHeight(const QWidget& window);
// The tallest `window`'s own height may be in `area` (never below 1).
int heightLimit(const QWidget& window, const QRect& area);
// `topLeft` for the frame of `window` moved so that the frame lies in
// `area` as far as it fits, the top left winning. A window not framed yet
// is placed by its own top left (the frame comes around it): the
// allowances are kept above and below it.
QPoint keptInside(const QWidget& window, QPoint topLeft, const QRect& area);
// Moves `window` to the centre of `area`, kept inside it.
void centre(QWidget& window, const QRect& area);
// Keeps `window` inside the work area of its screen (`given` as for
// workArea()) for as long as it lives: each time the screens or their
// work areas change while it is shown, `refit` runs where set (a window
// whose height follows the work area), and a frame that no longer lies
// inside the work area moves in as far as it fits. A frame that still
// lies inside stays where it is, wherever the user moved it; a maximized,
// full-screen or minimized window is the window manager's to place.
void followWorkArea(QWidget& window, std::function<QRect(const QPoint&)> given, std::function<void()> refit = {});

}  // namespace ovellin::windowPlacement
