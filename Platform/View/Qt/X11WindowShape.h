// A window's shape under X11 (the X Shape extension): which of its pixels
// show and which take clicks, so that a window as large as the desktop
// shows and takes only what it draws, and the desktop the rest. And
// whether a compositing manager runs: only then are a window's translucent
// pixels blended with what lies under it; without one the X server shows
// their colour as it is, over black. Elsewhere than X11 nothing is shaped
// and windows count as composited.
#pragma once
#include <QRegion>
#include <functional>
#include <memory>
#include <optional>

class QImage;
class QWidget;

namespace ovellin::view {

// The pixels of `image` (premultiplied or not) that are at least half
// opaque, in its own pixels moved by `offset`.
QRegion opaqueRegion(const QImage& image, QPoint offset = {});

// Whether what `window` draws translucent is blended with what lies under
// it: under X11 while a compositing manager runs on the window's screen
// (it owns the _NET_WM_CM_S<screen> selection); elsewhere always.
bool windowIsComposited(QWidget& window);

// Calls `changed` with the new answer of windowIsComposited each time a
// compositing manager starts or stops on `window`'s screen, on a later turn
// of the event loop, as long as the returned handle lives. Nothing (and an
// empty handle) off X11. The window's native window is made if it has none.
std::shared_ptr<void> followCompositing(QWidget& window, std::function<void(bool)> changed);

// Shapes the native window of `window`, in its device pixels: `bounding`
// the pixels that show (nothing: all), `input` those that take clicks
// (nothing: left as they are; the server never gives a window the clicks
// on pixels that do not show). Does nothing to a window that has no native
// window yet; false then, off X11, or without the Shape extension.
bool setX11WindowShape(QWidget& window, const std::optional<QRegion>& bounding, const std::optional<QRegion>& input);

}  // namespace ovellin::view
