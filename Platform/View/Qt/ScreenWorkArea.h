// The screens of the desktop and the part of each that docks and panels
// leave to windows (the work area). Qt's own answer falls short under X11:
// with more than one monitor it gives each monitor whole, ignoring the
// docks, and it misses monitor changes that come in a quick burst. Under
// X11 both are therefore read from the server: the monitors (RandR), and
// each monitor less the struts the managed windows reserve
// (_NET_WM_STRUT_PARTIAL, _NET_WM_STRUT), or, where no window reserves any,
// the window manager's _NET_WORKAREA clipped to the monitor. Elsewhere Qt's
// screens and available geometry. UI thread only.
#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QObject;

namespace ovellin::view {

// What one window reserves along the edges of the root window
// (_NET_WM_STRUT_PARTIAL): a strip as thick as `left` along the left edge
// from `leftStartY` to `leftEndY` (inclusive), and so on for each edge.
struct X11Strut {
    int left = 0, right = 0, top = 0, bottom = 0;
    int leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
    int topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;
    // _NET_WM_STRUT: the strips run along whole edges of `root`.
    static X11Strut wholeEdges(int left, int right, int top, int bottom, const QSize& root);
};

// `monitor` less the strips of `struts` on a root window of `root`: a strip
// that overlaps the monitor and ends inside it moves the monitor's edge on
// its side to the strip's inner edge. A strip that passes over the whole
// monitor belongs to a monitor beyond it and is left out.
QRect workAreaLessStruts(const QRect& monitor, const QSize& root, const std::vector<X11Strut>& struts);

struct ScreenArea {
    QRect frame;      // the whole monitor
    QRect available;  // its work area
    friend bool operator==(const ScreenArea&, const ScreenArea&) = default;
};

// The monitors of the X server of `connection` (an xcb_connection_t), the
// primary one first, each with its work area; nothing when the server
// offers no monitor list (RandR before 1.5).
std::optional<std::vector<ScreenArea>> x11Screens(void* connection);
// The work area of `monitor` on that server; nothing without a window
// manager that says (no struts and no _NET_WORKAREA).
std::optional<QRect> x11WorkArea(void* connection, const QRect& monitor);

// `screen` in the server's pixels as a toolkit sees it that scales the
// monitor by `factor` about its top left (Qt's high-DPI scaling: a window
// at the monitor's top left stands there at any scale, and a length of n
// pixels there is n / factor long). The work area is rounded inwards, so
// that it never reaches into a dock.
ScreenArea scaledScreenArea(const ScreenArea& screen, double factor);

// The screens of the application as the desktop has them now, the primary
// one first: under X11 the server's, brought into Qt's coordinates where
// Qt scales a monitor; else Qt's.
std::vector<ScreenArea> desktopScreens();
// The work area of the screen at `point`, else of the primary screen.
QRect workAreaAt(const QPoint& point);

// Runs `changed` whenever the server says its monitors or its work area
// changed (RandR events, a monitor set or deleted, _NET_WORKAREA), for as
// long as `context` lives. It runs inside event handling: defer any real
// work. Nothing happens off X11.
void observeX11Screens(QObject* context, std::function<void()> changed);

// Runs `changed` whenever a screen is added or removed, the primary screen
// switches, or a screen's geometry or work area changes, as Qt says and,
// under X11, as the server says (Qt misses monitor changes that come in a
// quick burst, and docks on one of several monitors), for as long as
// `context` lives. Each change runs it on a later turn of the event loop,
// never inside the signal; a burst of changes runs it once.
void observeScreens(QObject* context, std::function<void()> changed);

}  // namespace ovellin::view
