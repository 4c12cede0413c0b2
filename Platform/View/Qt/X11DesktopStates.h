// The window-manager states that keep a window on the desktop (a dashboard
// card's, a widget's) under X11 (EWMH): on every workspace (sticky), out of
// the task bar and the pager, and below the other windows; and the task bar
// state alone. Other platforms have no such states; there nothing is done.
#pragma once
#include <Qt>
#include <cstdint>

class QWidget;

namespace ovellin::view {

// How low a window of the desktop level lies: the dashboard under every
// other window, as the desktop itself does (_NET_WM_WINDOW_TYPE_DESKTOP,
// which window managers keep at the bottom, on every workspace, out of the
// task bar, the pager and Alt+Tab); a widget above it and under every other
// window (an ordinary window kept below).
enum class DesktopLevel { desktop, belowWindows };

// The type and layer flags of such a window (frameless aside). On X11 an
// ordinary window: a tool window carries WM_TRANSIENT_FOR (Qt names the
// application's group leader), and window managers keep a transient above
// its leader's windows whatever it asks for; one of the desktop's type
// asks for no below state either, which some window managers (xfwm4) take
// to move it up into the layer of the windows kept below. Elsewhere a tool
// window (no task-bar entry) that stays on the bottom.
Qt::WindowFlags desktopWindowFlags(DesktopLevel level);

// Before `window` is first shown: makes its native window and marks it as
// one of `level`, its type and its states set on the window itself, which
// the window manager reads as it maps the window (a request sent after the
// map may come before the window manager took the window, and be lost).
// False when the application does not run on X11 (or was built without xcb).
bool prepareX11DesktopWindow(QWidget& window, DesktopLevel level);
// Asks the window manager for the states of a shown `window`. False when
// the application does not run on X11 (or was built without xcb).
bool applyX11DesktopStates(QWidget& window);

// For a keyboard user who asked for a desktop-level window from elsewhere
// (the tray, the application): lifts the shown `window` out of the below
// layer (a window of the desktop's type is mapped again as an ordinary one
// until it is sent back: not every window manager reads a new type of a
// mapped window) and asks the window manager to make it the active window, as a
// pager asks (the request stands for the user's own, so the window
// manager's focus-stealing rules let it through). Off X11, Qt raises and
// activates the window. Returns the window that was active before (0 for
// none or off X11), for sendDesktopWindowBack. Without `activate`, only
// lifts it.
std::uint32_t bringDesktopWindowForward(QWidget& window, bool activate = true);
// Puts it back below the other windows (of the desktop's type again when
// it was prepared so) and, when `previous` is not 0,
// hands the activation back to that window. Off X11, Qt lowers it.
void sendDesktopWindowBack(QWidget& window, std::uint32_t previous);

// Before a desktop-level `window` is shown or hidden again (a change of
// its flags hides it): waits, a second at most, until the window manager
// has handled its last map or unmap, which it may mistake for a later one.
// Nothing off X11.
void settleDesktopWindow(QWidget& window);

// Puts a window of the application out of the task bar (`skip`) or back
// in (_NET_WM_STATE_SKIP_TASKBAR): through the window manager while the
// window is mapped, else on the window's own state, which the window
// manager reads when the window is mapped. False when the application
// does not run on X11 (or was built without xcb).
bool setX11SkipTaskbar(QWidget& window, bool skip);
// The same for `window` of `connection` (an xcb_connection_t).
bool setX11SkipTaskbar(void* connection, std::uint32_t window, bool skip);

// Wayland lets no client place its window at the desktop level: in a
// Wayland session that also offers X11 (XWayland), the application runs
// through X11 unless the user chose a Qt platform. Call before the
// application object exists. True when it chose X11.
bool preferX11OnWayland();

}  // namespace ovellin::view
