#include "Platform/View/Qt/X11DesktopStates.h"

#include <QGuiApplication>
#include <QWidget>

#ifdef OVELLIN_HAVE_XCB
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>
#endif

namespace ovellin::view {

#ifdef OVELLIN_HAVE_XCB
namespace {

xcb_atom_t x11StatesAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0,
                                                            static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A client message to the root window, as EWMH asks for changes of a mapped window.
void x11StatesSend(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                   std::uint32_t d0, std::uint32_t d1, std::uint32_t d2) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    event.data.data32[0] = d0;
    event.data.data32[1] = d1;
    event.data.data32[2] = d2;
    event.data.data32[3] = 1;  // the source: a normal application (for _NET_WM_STATE)
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
}

}  // namespace
#endif

bool applyX11DesktopStates(QWidget& window) {
#ifdef OVELLIN_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return false;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return false;
    const xcb_atom_t state = x11StatesAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t desktop = x11StatesAtom(connection, "_NET_WM_DESKTOP");
    constexpr std::uint32_t add = 1;
    // Two states per message at most.
    x11StatesSend(connection, screen->root, id, state, add, x11StatesAtom(connection, "_NET_WM_STATE_STICKY"),
                  x11StatesAtom(connection, "_NET_WM_STATE_BELOW"));
    x11StatesSend(connection, screen->root, id, state, add, x11StatesAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                  x11StatesAtom(connection, "_NET_WM_STATE_SKIP_PAGER"));
    // Every workspace.
    x11StatesSend(connection, screen->root, id, desktop, 0xFFFFFFFFu, 1, 0);
    xcb_flush(connection);
    return true;
#else
    (void)window;
    return false;
#endif
}

#ifdef OVELLIN_HAVE_XCB
namespace {

// The application's X11 connection, the root window and the window of
// `window`; nothing off X11.
struct X11Window {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = 0;
    xcb_window_t id = 0;
};

std::optional<X11Window> x11Window(QWidget& window) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return std::nullopt;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return std::nullopt;
    return X11Window{connection, screen->root, static_cast<xcb_window_t>(window.winId())};
}

// _NET_ACTIVE_WINDOW's source indication of a pager, which acts for the user.
constexpr std::uint32_t kPagerSource = 2;

}  // namespace
#endif

std::uint32_t bringDesktopWindowForward(QWidget& window, bool activate) {
#ifdef OVELLIN_HAVE_XCB
    if (const std::optional<X11Window> x = x11Window(window)) {
        const xcb_atom_t active = x11StatesAtom(x->connection, "_NET_ACTIVE_WINDOW");
        std::uint32_t previous = 0;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(x->connection,
                                   xcb_get_property(x->connection, 0, x->root, active, XCB_ATOM_WINDOW, 0, 1), nullptr),
            &std::free);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_WINDOW && reply->value_len == 1)
            previous = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        if (previous == x->id) previous = 0;
        constexpr std::uint32_t remove = 0;
        x11StatesSend(x->connection, x->root, x->id, x11StatesAtom(x->connection, "_NET_WM_STATE"), remove,
                      x11StatesAtom(x->connection, "_NET_WM_STATE_BELOW"), 0);
        if (activate) x11StatesSend(x->connection, x->root, x->id, active, kPagerSource, XCB_CURRENT_TIME, 0);
        xcb_flush(x->connection);
        window.raise();
        return previous;
    }
#endif
    window.raise();
    if (activate) window.activateWindow();
    return 0;
}

void sendDesktopWindowBack(QWidget& window, std::uint32_t previous) {
#ifdef OVELLIN_HAVE_XCB
    if (const std::optional<X11Window> x = x11Window(window)) {
        constexpr std::uint32_t add = 1;
        x11StatesSend(x->connection, x->root, x->id, x11StatesAtom(x->connection, "_NET_WM_STATE"), add,
                      x11StatesAtom(x->connection, "_NET_WM_STATE_BELOW"), 0);
        if (previous)
            x11StatesSend(x->connection, x->root, previous, x11StatesAtom(x->connection, "_NET_ACTIVE_WINDOW"),
                          kPagerSource, XCB_CURRENT_TIME, 0);
        xcb_flush(x->connection);
        return;
    }
#else
    (void)previous;
#endif
    window.lower();
}

bool setX11SkipTaskbar(void* handle, std::uint32_t window, bool skip) {
#ifdef OVELLIN_HAVE_XCB
    auto* connection = static_cast<xcb_connection_t*>(handle);
    if (!connection || !window) return false;
    const xcb_atom_t state = x11StatesAtom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = x11StatesAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
        &std::free);
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    if (!attributes || !geometry) return false;
    if (attributes->map_state != XCB_MAP_STATE_UNMAPPED) {
        // A mapped window's states belong to the window manager: ask it.
        x11StatesSend(connection, geometry->root, window, state, skip ? 1 : 0, skipTaskbar, 0);
    } else {
        // Before mapping, the window says itself; the other states stay.
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024),
                                   nullptr),
            &std::free);
        std::vector<xcb_atom_t> atoms;
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
            const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
            atoms.assign(values, values + reply->value_len);
        }
        std::erase(atoms, skipTaskbar);
        if (skip) atoms.push_back(skipTaskbar);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
    }
    xcb_flush(connection);
    return true;
#else
    (void)handle;
    (void)window;
    (void)skip;
    return false;
#endif
}

bool setX11SkipTaskbar(QWidget& window, bool skip) {
#ifdef OVELLIN_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return false;
    return setX11SkipTaskbar(x11->connection(), static_cast<std::uint32_t>(window.winId()), skip);
#else
    (void)window;
    (void)skip;
    return false;
#endif
}

bool preferX11OnWayland() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return false;
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qEnvironmentVariableIsEmpty("DISPLAY")) return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

}  // namespace ovellin::view
