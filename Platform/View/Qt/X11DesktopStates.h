// The window-manager states that keep a window on the desktop (a dashboard
// card's, a widget's) under X11 (EWMH): on every workspace (sticky), out of
// the task bar and the pager, and below the other windows. Other platforms have no such
// states; there nothing is done.
#pragma once

class QWidget;

namespace ovellin::view {

// Asks the window manager for the states of a shown `window`. False when
// the application does not run on X11 (or was built without xcb).
bool applyX11DesktopStates(QWidget& window);

// Wayland lets no client place its window at the desktop level: in a
// Wayland session that also offers X11 (XWayland), the application runs
// through X11 unless the user chose a Qt platform. Call before the
// application object exists. True when it chose X11.
bool preferX11OnWayland();

}  // namespace ovellin::view
