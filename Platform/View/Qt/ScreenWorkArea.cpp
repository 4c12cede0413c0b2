/*
 * Finds the monitors and the part of each that panels and docks leave free. On X11 it asks the
 * server itself: RandR for the monitors, then the window manager's properties for the reserved
 * strips, all in the server's pixels, and scales the results to Qt's coordinates at the end. Where
 * that gives nothing, Qt's own screens are used. Nothing is cached, so every question goes to the
 * server again; the observers at the end tell a caller when to ask anew, with bursts of changes
 * joined into one call.
 */
#include "Platform/View/Qt/ScreenWorkArea.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <utility>

#ifdef OVELLIN_HAVE_XCB
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include "Platform/View/Qt/X11Support.h"

#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#endif

namespace ovellin::view {

// For a window that gives only four widths and no spans. The ends are inclusive, hence the -1: on
// a root of 1920 x 1080 the left strip ends at y 1079 and the top one at x 1919.
X11Strut X11Strut::wholeEdges(int left, int right, int top, int bottom, const QSize& root) {
    X11Strut strut;
    strut.left = left;
    strut.right = right;
    strut.top = top;
    strut.bottom = bottom;
    strut.leftEndY = strut.rightEndY = root.height() - 1;
    strut.topEndX = strut.bottomEndX = root.width() - 1;
    return strut;
}

QRect workAreaLessStruts(const QRect& monitor, const QSize& root, const std::vector<X11Strut>& struts) {
    // Edges as x + width and y + height: Qt's right() and bottom() are inclusive.
    int left = monitor.x(), top = monitor.y();
    int right = monitor.x() + monitor.width(), bottom = monitor.y() + monitor.height();
    // Whether the span [from, to] (inclusive) meets [start, end).
    const auto meets = [](int from, int to, int start, int end) { return to >= from && from < end && to >= start; };
    // Struts are measured from the edges of the root window, not of a monitor. With two monitors
    // of 1920 x 1080 side by side, a left strut of 1970 moves the right monitor's left edge from
    // 1920 to 1970; the left monitor ignores it, as 1970 lies beyond its far edge. Struts on the
    // same side do not add up: the one reaching furthest counts.
    for (const X11Strut& s : struts) {
        // A strip ends inside the monitor when its inner edge lies past the
        // monitor's near edge and not beyond its far one.
        if (s.left > 0 && meets(s.leftStartY, s.leftEndY, monitor.y(), monitor.y() + monitor.height()) &&
            s.left > monitor.x() && s.left < monitor.x() + monitor.width())
            left = std::max(left, s.left);
        const int rightEdge = root.width() - s.right;
        if (s.right > 0 && meets(s.rightStartY, s.rightEndY, monitor.y(), monitor.y() + monitor.height()) &&
            rightEdge > monitor.x() && rightEdge < monitor.x() + monitor.width())
            right = std::min(right, rightEdge);
        if (s.top > 0 && meets(s.topStartX, s.topEndX, monitor.x(), monitor.x() + monitor.width()) &&
            s.top > monitor.y() && s.top < monitor.y() + monitor.height())
            top = std::max(top, s.top);
        // On a root 1080 high, a bottom strut of 40 has its inner edge at 1040. A monitor reaching
        // down to 1080 loses 40 pixels, while one that ends at 1024 keeps its full height, since
        // the strip lies wholly below it.
        const int bottomEdge = root.height() - s.bottom;
        if (s.bottom > 0 && meets(s.bottomStartX, s.bottomEndX, monitor.x(), monitor.x() + monitor.width()) &&
            bottomEdge > monitor.y() && bottomEdge < monitor.y() + monitor.height())
            bottom = std::min(bottom, bottomEdge);
    }
    // Struts from opposite sides that meet leave nothing: the monitor whole.
    if (right <= left || bottom <= top) return monitor;
    return QRect(left, top, right - left, bottom - top);
}

#ifdef OVELLIN_HAVE_XCB
namespace {

// The 32-bit values of a property; empty when it is missing or of another type.
std::vector<std::uint32_t> workAreaCardinals(xcb_connection_t* connection, xcb_get_property_cookie_t cookie,
                                             xcb_atom_t type) {
    // Waits for the reply to a request sent earlier. The values are copied out, because the
    // reply's memory is freed on return.
    x11::Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32 || reply->type != type) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {values, values + reply->value_len};
}

// Only sends the request, so that many can be under way before the first reply is awaited. The
// length counts 32-bit units, which here is the number of values.
xcb_get_property_cookie_t workAreaAsk(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                      xcb_atom_t type, std::uint32_t length) {
    return xcb_get_property(connection, 0, window, property, type, 0, length);
}

// The first screen of the connection; others are not looked at.
xcb_screen_t* workAreaRootScreen(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
}

// The root window's size now. The connection's setup data keeps the size
// the screen had when the connection was made: a screen resized since
// (xrandr -s, a monitor plugged in) has another.
QSize workAreaRootSize(xcb_connection_t* connection, const xcb_screen_t& screen) {
    x11::Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, screen.root), nullptr), &std::free);
    // The size from the setup data serves only when the server does not answer.
    if (geometry) return QSize(geometry->width, geometry->height);
    return QSize(screen.width_in_pixels, screen.height_in_pixels);
}

// xcb gives this object a number at its first use and keeps the server's answer under it, so it
// has to be writable and live as long as the program. The monitor request and the event filter
// share it.
xcb_extension_t randrExtension{"RANDR", 0};

// RandR's GetMonitors (1.5), which xcb's core library does not wrap.
constexpr std::uint8_t kRandrGetMonitors = 42;

struct RandrMonitor {
    QRect frame;
    bool primary = false;
};

// Nothing is returned when RandR is missing or the request fails, which differs from an empty
// list: the server answered, but named no usable monitor.
std::optional<std::vector<RandrMonitor>> randrMonitors(xcb_connection_t* connection, xcb_window_t root) {
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection, &randrExtension);
    if (!extension || !extension->present) return std::nullopt;
    // The request as it goes over the wire. xcb fills in the first four bytes, the opcodes and the
    // length, when it sends it.
    struct {
        std::uint8_t major = 0;
        std::uint8_t minor = 0;
        std::uint16_t length = 0;
        std::uint32_t window = 0;
        std::uint8_t activeOnly = 1;
        std::uint8_t pad[3] = {0, 0, 0};
    } request;
    // Padding added between the fields would shift them for the server, so the size is checked
    // when this is compiled.
    static_assert(sizeof request == 12);
    request.window = root;
    // xcb_send_request may write to the two entries before the vector it is given, so the first
    // two are left free and parts + 2 is passed. The last entry is for padding, which is empty
    // since 12 bytes are already a multiple of four.
    iovec parts[4];
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    parts[3].iov_base = nullptr;
    parts[3].iov_len = 0;
    const xcb_protocol_request_t protocol{2, &randrExtension, kRandrGetMonitors, 0};
    // Checked, so that an error comes back from the wait below instead of turning up in the event
    // queue that Qt reads.
    const unsigned int sequence = xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &protocol);
    xcb_generic_error_t* error = nullptr;
    x11::Reply<std::uint8_t> reply(static_cast<std::uint8_t*>(xcb_wait_for_reply(connection, sequence, &error)),
                                   &std::free);
    std::free(error);  // a server before RandR 1.5
    if (!reply) return std::nullopt;
    // Copied byte by byte, as the reply is held as plain bytes and is not read through a pointer
    // of another type. The server sends numbers in the client's byte order, so nothing is swapped.
    const auto word = [&](std::size_t at) {
        std::uint32_t value;
        std::memcpy(&value, reply.get() + at, sizeof value);
        return value;
    };
    const auto half = [&](std::size_t at) {
        std::uint16_t value;
        std::memcpy(&value, reply.get() + at, sizeof value);
        return value;
    };
    // A reply: 32 bytes, then `length` words; the monitors start after the header.
    const std::size_t size = 32 + 4 * std::size_t{word(4)};
    const std::uint32_t count = word(12);
    std::vector<RandrMonitor> monitors;
    std::size_t at = 32;
    // The count is not enough to go by: a monitor's 24 fixed bytes must also lie within the
    // reply's size.
    for (std::uint32_t i = 0; i < count && at + 24 <= size; ++i) {
        RandrMonitor monitor;
        monitor.primary = reply.get()[at + 4] != 0;
        const std::uint16_t outputs = half(at + 6);
        // Positions are signed and sizes are not: a monitor to the left of the origin may send
        // 0xF880, which is -1920.
        monitor.frame = QRect(static_cast<std::int16_t>(half(at + 8)), static_cast<std::int16_t>(half(at + 10)),
                              half(at + 12), half(at + 14));
        if (!monitor.frame.isEmpty()) monitors.push_back(monitor);
        // The list of outputs follows the fixed part, 4 bytes for each. A monitor at 32 with one
        // output takes 28 bytes, so the next begins at 60. This step is also taken for an empty
        // monitor that was left out.
        at += 24 + 4 * std::size_t{outputs};
    }
    return monitors;
}

// The struts of the windows the window manager manages on the current
// workspace (or on every one), and _NET_WORKAREA of that workspace.
struct Reservations {
    // In the root window's pixels, one entry for each window that has a strut property, even if
    // all its widths are zero.
    std::vector<X11Strut> struts;
    std::optional<QRect> workArea;
    bool managed = false;  // the server has a window list (an EWMH window manager)
};

// Works in three rounds: the atoms, the root window's properties, then three properties of each
// client window. Within a round all requests go out before a reply is read, so the waiting does
// not grow with the number of windows.
Reservations reservations(xcb_connection_t* connection, const xcb_screen_t& screen, const QSize& rootSize) {
    Reservations found;
    // Every request first, then every reply: one round trip for the atoms.
    const char* names[] = {"_NET_CLIENT_LIST", "_NET_WORKAREA",         "_NET_CURRENT_DESKTOP",
                           "_NET_WM_DESKTOP",  "_NET_WM_STRUT_PARTIAL", "_NET_WM_STRUT"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t atoms[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i) {
        x11::Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(connection, cookies[i], nullptr), &std::free);
        // An atom that could not be had makes the requests using it fail, and they then read as
        // empty properties.
        atoms[i] = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
    const xcb_atom_t clientList = atoms[0], workAreaProperty = atoms[1], currentDesktop = atoms[2],
                     wmDesktop = atoms[3], strutPartial = atoms[4], strut = atoms[5];
    const xcb_window_t root = screen.root;
    const auto listCookie = workAreaAsk(connection, root, clientList, XCB_ATOM_WINDOW, 4096);
    const auto areaCookie = workAreaAsk(connection, root, workAreaProperty, XCB_ATOM_CARDINAL, 4096);
    const auto desktopCookie = workAreaAsk(connection, root, currentDesktop, XCB_ATOM_CARDINAL, 1);
    const std::vector<std::uint32_t> clients = workAreaCardinals(connection, listCookie, XCB_ATOM_WINDOW);
    const std::vector<std::uint32_t> areas = workAreaCardinals(connection, areaCookie, XCB_ATOM_CARDINAL);
    const std::vector<std::uint32_t> desktop = workAreaCardinals(connection, desktopCookie, XCB_ATOM_CARDINAL);
    // Without a current workspace the first one is assumed.
    const std::uint32_t current = desktop.empty() ? 0 : desktop.front();
    found.managed = !clients.empty();
    // The property has four numbers for each workspace: workspace 2 has its own at 8 to 11. Some
    // window managers give only one set for all, so the first four are used when the list is too
    // short.
    if (const std::size_t at = 4 * std::size_t{current}; at + 4 <= areas.size())
        found.workArea = QRect(static_cast<int>(areas[at]), static_cast<int>(areas[at + 1]),
                               static_cast<int>(areas[at + 2]), static_cast<int>(areas[at + 3]));
    else if (areas.size() >= 4)
        found.workArea = QRect(static_cast<int>(areas[0]), static_cast<int>(areas[1]), static_cast<int>(areas[2]),
                               static_cast<int>(areas[3]));

    // And one for all the windows.
    struct Asked {
        xcb_get_property_cookie_t partial, whole, desktop;
    };
    // Holds the cookies in the order of the client list. A window that has closed in the meantime
    // gives failed replies, which read as no strut.
    std::vector<Asked> asked;
    asked.reserve(clients.size());
    for (const std::uint32_t client : clients)
        asked.push_back({workAreaAsk(connection, client, strutPartial, XCB_ATOM_CARDINAL, 12),
                         workAreaAsk(connection, client, strut, XCB_ATOM_CARDINAL, 4),
                         workAreaAsk(connection, client, wmDesktop, XCB_ATOM_CARDINAL, 1)});
    for (const Asked& a : asked) {
        // All three replies are collected before the window may be skipped, as xcb would otherwise
        // keep the unread ones for as long as the connection lives.
        const std::vector<std::uint32_t> partial = workAreaCardinals(connection, a.partial, XCB_ATOM_CARDINAL);
        const std::vector<std::uint32_t> whole = workAreaCardinals(connection, a.whole, XCB_ATOM_CARDINAL);
        const std::vector<std::uint32_t> on = workAreaCardinals(connection, a.desktop, XCB_ATOM_CARDINAL);
        // All bits set means the window is on every workspace. A window that names no workspace
        // counts as well.
        if (!on.empty() && on.front() != current && on.front() != 0xFFFFFFFFu) continue;
        // Capped at 2^30, so that a huge value cannot turn negative as an int. Such a strut then
        // lies beyond the monitor and is ignored.
        const auto value = [](std::uint32_t v) { return static_cast<int>(std::min<std::uint32_t>(v, 1u << 30)); };
        if (partial.size() >= 12) {
            // The partial strut is preferred, as it says which stretch of the edge is taken. Its
            // twelve numbers are the four widths, then a start and an end for each side, in the
            // order of the fields.
            found.struts.push_back({value(partial[0]), value(partial[1]), value(partial[2]), value(partial[3]),
                                    value(partial[4]), value(partial[5]), value(partial[6]), value(partial[7]),
                                    value(partial[8]), value(partial[9]), value(partial[10]), value(partial[11])});
        } else if (whole.size() >= 4) {
            found.struts.push_back(
                X11Strut::wholeEdges(value(whole[0]), value(whole[1]), value(whole[2]), value(whole[3]), rootSize));
        }
    }
    return found;
}

// Struts come first because they can be applied to each monitor, while the work area is one
// rectangle for the whole desktop. Cut to the monitor it still helps: (0, 30, 3840, 1050) on a
// monitor at x 1920 gives (1920, 30, 1920, 1050). If the two do not meet, the monitor counts as
// whole. With neither, a window list means that nothing is reserved, and no list means that
// nothing is known.
std::optional<QRect> workAreaOf(const QRect& monitor, const QSize& root, const Reservations& reserved) {
    if (!reserved.struts.empty()) return workAreaLessStruts(monitor, root, reserved.struts);
    if (reserved.workArea) {
        const QRect clipped = reserved.workArea->intersected(monitor);
        return clipped.isEmpty() ? monitor : clipped;
    }
    if (reserved.managed) return monitor;
    return std::nullopt;
}

// The scale of Qt's screen on `monitor` (the server's pixels): the one
// whose top left is the monitor's; else, for a monitor Qt has not heard of
// yet, the primary screen's.
double workAreaScale(const QRect& monitor) {
    // Only the corners are compared, since Qt divides a screen's size by its scale but leaves the
    // top left in the server's pixels.
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        if (screen->geometry().topLeft() == monitor.topLeft()) return screen->devicePixelRatio();
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary ? primary->devicePixelRatio() : 1.0;
}

}  // namespace
#endif

// The results are in the server's pixels, not yet scaled. Nothing is returned without a
// connection, without RandR or without monitors, and desktopScreens then turns to Qt.
std::optional<std::vector<ScreenArea>> x11Screens(void* handle) {
#ifdef OVELLIN_HAVE_XCB
    auto* connection = static_cast<xcb_connection_t*>(handle);
    const xcb_screen_t* screen = connection ? workAreaRootScreen(connection) : nullptr;
    if (!screen) return std::nullopt;
    std::optional<std::vector<RandrMonitor>> monitors = randrMonitors(connection, screen->root);
    if (!monitors || monitors->empty()) return std::nullopt;
    // The primary monitor moves to the front and the others keep their order; workAreaAt relies on
    // this for a point on no monitor.
    std::stable_partition(monitors->begin(), monitors->end(), [](const RandrMonitor& m) { return m.primary; });
    const QSize root = workAreaRootSize(connection, *screen);
    // Asked once for all the monitors, as it is the costly part.
    const Reservations reserved = reservations(connection, *screen, root);
    std::vector<ScreenArea> screens;
    for (const RandrMonitor& monitor : *monitors)
        screens.push_back({monitor.frame, workAreaOf(monitor.frame, root, reserved).value_or(monitor.frame)});
    return screens;
#else
    (void)handle;
    return std::nullopt;
#endif
}

// Takes the monitor and gives the area in the server's pixels. Nothing is returned when the server
// has no struts, no work area and no list of windows.
std::optional<QRect> x11WorkArea(void* handle, const QRect& monitor) {
#ifdef OVELLIN_HAVE_XCB
    auto* connection = static_cast<xcb_connection_t*>(handle);
    const xcb_screen_t* screen = connection ? workAreaRootScreen(connection) : nullptr;
    if (!screen) return std::nullopt;
    const QSize root = workAreaRootSize(connection, *screen);
    return workAreaOf(monitor, root, reservations(connection, *screen, root));
#else
    (void)handle;
    (void)monitor;
    return std::nullopt;
#endif
}

// Keeps the top left and divides only the sizes and offsets, as Qt does with its screens. The free
// area is rounded inwards, so it never covers a part of a panel. At a factor of 2, a frame of 3840
// x 2160 with 55 pixels taken at the top becomes 1920 x 1080 with the area starting at 28, not
// 27.5, and 1052 high.
ScreenArea scaledScreenArea(const ScreenArea& screen, double factor) {
    if (factor <= 0 || factor == 1.0) return screen;
    const QRect& f = screen.frame;
    const QRect& a = screen.available;
    // Edges as offsets from the monitor's top left, x + width and y + height.
    const auto inwards = [factor](int offset) { return static_cast<int>(std::ceil(offset / factor - 1e-9)); };
    // The small term takes up division errors: 33 / 1.1 comes out just under 30, and would be
    // rounded down to 29 without it.
    const auto outwards = [factor](int offset) { return static_cast<int>(std::floor(offset / factor + 1e-9)); };
    const QRect frame(f.topLeft(), QSize(static_cast<int>(std::lround(f.width() / factor)),
                                         static_cast<int>(std::lround(f.height() / factor))));
    const int left = inwards(a.x() - f.x()), top = inwards(a.y() - f.y());
    // Held to the frame, in case the area given reaches past it.
    const int right = std::min(outwards(a.x() + a.width() - f.x()), frame.width());
    const int bottom = std::min(outwards(a.y() + a.height() - f.y()), frame.height());
    // When rounding or the input leaves nothing, the whole monitor is given, as workAreaLessStruts
    // does.
    if (right <= left || bottom <= top) return {frame, frame};
    return {frame, QRect(f.x() + left, f.y() + top, right - left, bottom - top)};
}

// The primary screen comes first on either path. The X11 path waits for the server several times
// in each call, so it is not meant for a loop.
std::vector<ScreenArea> desktopScreens() {
#ifdef OVELLIN_HAVE_XCB
    if (xcb_connection_t* connection = x11::applicationConnection())
        if (std::optional<std::vector<ScreenArea>> screens = x11Screens(connection)) {
            // The scale is looked up by the frame's corner in the server's pixels, so it has to be
            // found before the area is replaced.
            for (ScreenArea& screen : *screens) screen = scaledScreenArea(screen, workAreaScale(screen.frame));
            return *screens;
        }
#endif
    std::vector<ScreenArea> screens;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary) screens.push_back({primary->geometry(), primary->availableGeometry()});
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary) screens.push_back({screen->geometry(), screen->availableGeometry()});
    return screens;
}

QRect workAreaAt(const QPoint& point) {
    const std::vector<ScreenArea> screens = desktopScreens();
    // The monitor that holds the point; of monitors that overlap there, the smallest.
    const ScreenArea* found = nullptr;
    for (const ScreenArea& screen : screens) {
        if (!screen.frame.contains(point)) continue;
        // In 64 bits, so that the product cannot overflow an int.
        const auto area = [](const QRect& r) { return qint64{r.width()} * r.height(); };
        // On equal areas, as with mirrored monitors, the earlier one stays, which favours the
        // primary.
        if (!found || area(screen.frame) < area(found->frame)) found = &screen;
    }
    // A point on no monitor gets the first one's area. The fixed rectangle below is used only when
    // there are no screens at all.
    if (!found && !screens.empty()) found = &screens.front();
    return found ? found->available : QRect(0, 0, 1280, 800);
}

#ifdef OVELLIN_HAVE_XCB
namespace {

// Listens to the server's events as they pass through the application, before Qt handles them. The
// context owns it as its parent: when that is destroyed, the filter goes with it and the callback
// is not called again.
class X11ScreenEvents : public QObject, public QAbstractNativeEventFilter {
public:
    X11ScreenEvents(QObject* context, xcb_connection_t* connection, std::function<void()> changed)
        : QObject(context), changed_(std::move(changed)) {
        const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &randrExtension);
        // The server numbers an extension's events from a base it chooses. Zero stays for a
        // missing extension and turns the check in the filter off.
        if (randr && randr->present) randrFirstEvent_ = randr->first_event;
        workArea_ = x11::atom(connection, "_NET_WORKAREA");
        // Qt selects the root window's property and configuration changes
        // already; they are asked for again without dropping any other.
        if (const xcb_screen_t* screen = workAreaRootScreen(connection)) {
            root_ = screen->root;
            x11::Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root_), nullptr),
                &std::free);
            const std::uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE |
                                       XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(connection, root_, XCB_CW_EVENT_MASK, &mask);
            // xcb only queues the request, so it is sent now instead of with some later one.
            xcb_flush(connection);
        }
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~X11ScreenEvents() override {
        // The application may be gone before the context is.
        if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != QByteArrayLiteral("xcb_generic_event_t")) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event that another client sent and is not part of its type.
        const std::uint8_t kind = event->response_type & 0x7F;
        if (kind == XCB_PROPERTY_NOTIFY) {
            const auto* property = static_cast<const xcb_property_notify_event_t*>(message);
            if (property->window == root_ && property->atom == workArea_) changed_();
        } else if (kind == XCB_CONFIGURE_NOTIFY) {
            // A monitor set or deleted (RandR 1.5's SetMonitor, DeleteMonitor)
            // reaches a client as this alone: no RandR event comes with it.
            if (static_cast<const xcb_configure_notify_event_t*>(message)->window == root_) changed_();
        } else if (randrFirstEvent_ && (kind == randrFirstEvent_ || kind == randrFirstEvent_ + 1)) {
            // RRScreenChangeNotify, RRNotify: monitors came, went or moved.
            changed_();
        }
        // Never claims an event, so Qt still updates its own screens from it.
        return false;
    }

private:
    std::function<void()> changed_;
    std::uint8_t randrFirstEvent_ = 0;
    xcb_atom_t workArea_ = XCB_ATOM_NONE;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

}  // namespace
#endif

void observeX11Screens(QObject* context, std::function<void()> changed) {
#ifdef OVELLIN_HAVE_XCB
    xcb_connection_t* connection = x11::applicationConnection();
    if (!connection || !context || !QCoreApplication::instance()) return;
    // Not stored anywhere: the context deletes it.
    new X11ScreenEvents(context, connection, std::move(changed));
#else
    (void)context;
    (void)changed;
#endif
}

// Watches Qt's signals and the server's events together, since each can report a change the other
// misses. One change often arrives as several signals; the first starts a timer, and those that
// follow before it fires are dropped. The callback runs from the event loop, after the signal's
// handlers have returned, and not once the context is gone.
void observeScreens(QObject* context, std::function<void()> changed) {
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application || !context) return;
    QPointer<QObject> guard(context);
    // Shared by all copies of the lambda below, one in each connection, so that they join their
    // signals into a single call.
    auto pending = std::make_shared<bool>(false);
    auto later = [guard, changed = std::move(changed), pending] {
        if (*pending) return;
        *pending = true;
        // The flag is cleared before the callback runs, so a change that happens during it starts
        // another round.
        QTimer::singleShot(0, guard.data(), [guard, changed, pending] {
            *pending = false;
            if (guard) changed();
        });
    };
    auto watch = [context, later](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, context, later);
        QObject::connect(screen, &QScreen::availableGeometryChanged, context, later);
    };
    for (QScreen* screen : QGuiApplication::screens()) watch(screen);
    // A new screen has to be watched too, or its later changes of size would go unnoticed.
    QObject::connect(application, &QGuiApplication::screenAdded, context, [watch, later](QScreen* screen) {
        watch(screen);
        later();
    });
    QObject::connect(application, &QGuiApplication::screenRemoved, context, later);
    QObject::connect(application, &QGuiApplication::primaryScreenChanged, context, later);
    // The filter runs before Qt has taken in the event. Passing the delayed form lets Qt catch up
    // first, so the callback finds its screens up to date.
    observeX11Screens(context, later);
}

}  // namespace ovellin::view
