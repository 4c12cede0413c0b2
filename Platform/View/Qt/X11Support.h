// What the X11 code of the views shares: a reply the caller frees, an atom
// by its name, and a native event filter made once for the process. Only
// for builds with xcb.
#pragma once
#ifdef OVELLIN_HAVE_XCB
#include <xcb/xcb.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace ovellin::view::x11 {

// A reply of xcb's, which the caller frees with free().
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The atom of `name`, made when the server has none yet; XCB_ATOM_NONE
// when the server does not answer.
inline xcb_atom_t atom(xcb_connection_t* connection, std::string_view name) {
    Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The application's connection to the X server; none when the
// application does not run on X11.
inline xcb_connection_t* applicationConnection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The one `Filter` (a QAbstractNativeEventFilter made from the
// application's connection) of the process: made and installed on the
// application at the first call, it lives as long as the process does.
template <typename Filter>
Filter& processFilter(xcb_connection_t* connection) {
    static Filter* const filter = [connection] {
        auto* made = new Filter(connection);
        QCoreApplication::instance()->installNativeEventFilter(made);
        return made;
    }();
    return *filter;
}

}  // namespace ovellin::view::x11
#endif
