// A test on a real X server (Xvfb) with a real window manager (openbox
// unless the test names another), started by XSession, and a connection to
// it: atoms, window properties, waiting on the server's events until a
// condition holds, windows to map, docks, and xrandr on it.
#pragma once
#include <gtest/gtest.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/View/Qt/ScreenWorkArea.h"
#include "tests/support/XSession.h"

namespace ovellin::testing {

class X11Server : public ::testing::Test {
protected:
    X11Server() = default;
    explicit X11Server(WindowManager manager) : session(manager) {}

    XSession session;  // the server and its window manager
    QString display;   // ":<number>"
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;

    void SetUp() override {
        if (const std::optional<std::string> why = session.start()) GTEST_SKIP() << *why;
        display = session.display();
        connection = xcb_connect(display.toLatin1().constData(), nullptr);
        ASSERT_FALSE(xcb_connection_has_error(connection));
        screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const std::uint32_t rootEvents = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &rootEvents);
        // The work area is the last thing it sets before it takes requests.
        ASSERT_TRUE(waitFor([&] { return !atoms(screen->root, "_NET_WORKAREA", XCB_ATOM_CARDINAL).empty(); }))
            << windowManagerName(session.windowManager()) << " did not take the screen";
    }
    void TearDown() override {
        if (connection) xcb_disconnect(connection);
    }

    xcb_atom_t atom(const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection,
                                  xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                  nullptr),
            &std::free);
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }
    std::vector<xcb_atom_t> atoms(xcb_window_t window, const char* property, xcb_atom_t type = XCB_ATOM_ATOM) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, atom(property), type, 0, 64),
                                   nullptr),
            &std::free);
        if (!reply || reply->format != 32) return {};
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        return {values, values + reply->value_len};
    }
    // A text property (such as _NET_WM_NAME) of `window`; empty when it has none.
    std::string text(xcb_window_t window, const char* property) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                connection, xcb_get_property(connection, 0, window, atom(property), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                nullptr),
            &std::free);
        if (!reply || reply->format != 8) return {};
        return {static_cast<const char*>(xcb_get_property_value(reply.get())),
                static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
    }
    // The window the window manager manages under `title`; 0 when there is none.
    xcb_window_t clientNamed(const std::string& title) {
        for (xcb_window_t client : atoms(screen->root, "_NET_CLIENT_LIST", XCB_ATOM_WINDOW))
            if (text(client, "_NET_WM_NAME") == title) return client;
        return 0;
    }
    bool inState(xcb_window_t window, const char* state) {
        const auto held = atoms(window, "_NET_WM_STATE");
        return std::find(held.begin(), held.end(), atom(state)) != held.end();
    }
    // Waits for the server's events until `done` holds (at most ten seconds).
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds patience = std::chrono::seconds(10)) {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (!done()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            // Events that came in with a reply are read already: no need to wait for more.
            bool queued = false;
            while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) {
                std::free(event);
                queued = true;
            }
            if (queued) continue;
            pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(left));
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) std::free(event);
        }
        return true;
    }
    xcb_window_t window() {
        const xcb_window_t id = xcb_generate_id(connection);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, id, screen->root, 10, 10, 200, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &events);
        xcb_flush(connection);
        return id;
    }
    // Maps the window and waits until the window manager shows it. A window
    // manager that is still starting may drop the request: it is made again.
    bool map(xcb_window_t id) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            xcb_map_window(connection, id);
            xcb_flush(connection);
            if (waitFor([&] { return mapped(id); }, std::chrono::milliseconds(500))) return true;
        }
        return false;
    }
    bool mapped(xcb_window_t id) {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> a(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr),
            &std::free);
        return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    }
    // Runs xrandr on this server; whether it succeeded.
    bool xrandr(const QStringList& arguments) {
        QProcess run;
        run.start("xrandr", QStringList{"-display", display} + arguments);
        return run.waitForFinished(30000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
    }
    // A dock window at `frame` reserving `reserved`, mapped.
    xcb_window_t dock(const QRect& frame, const view::X11Strut& reserved) {
        const xcb_window_t id = window();
        const xcb_atom_t type = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1,
                            &type);
        placeDock(id, frame, reserved);
        EXPECT_TRUE(map(id));
        return id;
    }
    // A dock window at `frame` reserving `top` and `bottom` over the x span of `frame`, mapped.
    xcb_window_t dock(const QRect& frame, int top, int bottom) {
        view::X11Strut reserved;
        reserved.top = top;
        reserved.bottom = bottom;
        if (top) reserved.topStartX = frame.x(), reserved.topEndX = frame.x() + frame.width() - 1;
        if (bottom) reserved.bottomStartX = frame.x(), reserved.bottomEndX = frame.x() + frame.width() - 1;
        return dock(frame, reserved);
    }
    // Puts the dock `id` at `frame`, reserving `reserved`, as a dock does
    // that follows the screen.
    void placeDock(xcb_window_t id, const QRect& frame, const view::X11Strut& reserved) {
        const std::uint32_t geometry[] = {static_cast<std::uint32_t>(frame.x()), static_cast<std::uint32_t>(frame.y()),
                                          static_cast<std::uint32_t>(frame.width()),
                                          static_cast<std::uint32_t>(frame.height())};
        xcb_configure_window(connection, id,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                 XCB_CONFIG_WINDOW_HEIGHT,
                             geometry);
        // A position of its own (USPosition | PPosition), which the window manager keeps.
        std::uint32_t hints[18] = {1 | 4, geometry[0], geometry[1], geometry[2], geometry[3]};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                            18, hints);
        const view::X11Strut& r = reserved;
        const int values[12] = {r.left,        r.right,     r.top,       r.bottom,  r.leftStartY,   r.leftEndY,
                                r.rightStartY, r.rightEndY, r.topStartX, r.topEndX, r.bottomStartX, r.bottomEndX};
        std::uint32_t partial[12];
        for (int i = 0; i < 12; ++i) partial[i] = static_cast<std::uint32_t>(values[i]);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32,
                            12, partial);
        xcb_flush(connection);
    }
};

}  // namespace ovellin::testing
