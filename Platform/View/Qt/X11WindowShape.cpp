/*
 * Finds the region of an image's pixels that are at least half opaque, cuts X11 windows to given
 * regions, and tells whether a compositing manager owns the selection of a window's screen. The
 * X11 part is compiled only with OVELLIN_HAVE_XCB_SHAPE; without it the public functions give
 * fixed answers. One X11CompositingWatch serves the process: the first question about a screen
 * subscribes to its selection and reads the owner, later events update the stored state, and
 * listeners hear of a change through the event loop.
 */
#include "Platform/View/Qt/X11WindowShape.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QWidget>
#include <vector>

#ifdef OVELLIN_HAVE_XCB_SHAPE
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "Platform/View/Qt/X11Support.h"

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#endif

namespace ovellin::view {

// Cuts each row into maximal runs of pixels with alpha 128 or more. A row with alphas 255, 200, 0,
// 128 gives the runs [0,2) and [3,4); three such rows in succession become two rectangles, each 3
// high. A null image gives an empty region, one without an alpha channel its whole rectangle.
QRegion opaqueRegion(const QImage& source, QPoint offset) {
    if (source.isNull()) return {};
    if (!source.hasAlphaChannel()) return QRegion(source.rect().translated(offset));
    // One fixed 32-bit layout lets the loop read every row as QRgb, whatever format the image came
    // in.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    // Runs of opaque pixels row by row; rows with the same runs as the one
    // above make one band with it.
    std::vector<QRect> rects;
    // Runs are half-open pairs [start, end). `band` holds the runs of the band being built, and
    // bandStart the index in `rects` of its first rectangle.
    std::vector<std::pair<int, int>> runs, band;
    std::size_t bandStart = 0;
    for (int y = 0; y <= image.height(); ++y) {
        runs.clear();
        if (y < image.height()) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width();) {
                if (qAlpha(row[x]) < 128) {
                    ++x;
                    continue;
                }
                const int start = x;
                while (x < image.width() && qAlpha(row[x]) >= 128) ++x;
                runs.emplace_back(start, x);
            }
        }
        if (y > 0 && runs == band) {
            // Only the rectangles from bandStart on belong to the current band. A band of fully
            // transparent rows has none, so nothing grows.
            for (std::size_t i = bandStart; i < rects.size(); ++i) rects[i].setHeight(rects[i].height() + 1);
            continue;
        }
        bandStart = rects.size();
        for (const auto& [start, end] : runs) rects.emplace_back(start + offset.x(), y + offset.y(), end - start, 1);
        band = runs;
    }
    QRegion region;
    // setRects takes the list as it stands and needs it sorted by y, then x, with one height per
    // band and no rectangles touching sideways. Maximal runs and the merging of equal rows keep to
    // that.
    if (!rects.empty()) region.setRects(rects.data(), static_cast<int>(rects.size()));
    return region;
}

#ifdef OVELLIN_HAVE_XCB_SHAPE
namespace {

struct X11Handle {
    xcb_connection_t* connection = nullptr;
    xcb_window_t id = 0;
};

// The application's connection and the native window of `window`; nothing
// off X11 or, unless `create`, before the window has one.
std::optional<X11Handle> x11HandleOf(QWidget& window, bool create) {
    xcb_connection_t* connection = x11::applicationConnection();
    // winId() makes a native window where there is none, so the attribute has to be tested before
    // it is called.
    if (!connection || (!create && !window.testAttribute(Qt::WA_WState_Created))) return std::nullopt;
    return X11Handle{connection, static_cast<xcb_window_t>(window.winId())};
}

// Which screen of the connection `window` is on (the index of its root).
int x11ScreenOf(xcb_connection_t* connection, xcb_window_t window) {
    // Asked only for the window's root, which is then matched against the roots in the setup.
    // Without a reply or a match the answer is screen 0.
    x11::Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    int index = 0;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it), ++index)
        if (geometry && it.data->root == geometry->root) return index;
    return 0;
}

// The compositing managers of the connection's screens: the owner of each
// screen's _NET_WM_CM_S<n>, read once and then followed through XFixes'
// notes of a new owner or of the owner gone.
class X11CompositingWatch : public QAbstractNativeEventFilter {
public:
    // One for the process (x11::processFilter).
    explicit X11CompositingWatch(xcb_connection_t* connection) : connection_(connection) {
        const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (xfixes && xfixes->present) {
            // XFixes wants a client to state its version before it sends other requests, and
            // selection notes exist from version 1 on. If this fails, firstEvent_ stays 0, which
            // turns off both the subscription in screenOf and the event filter.
            x11::Reply<xcb_xfixes_query_version_reply_t> version(
                xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 5, 0), nullptr),
                &std::free);
            if (version && version->major_version >= 1) firstEvent_ = xfixes->first_event;
        }
    }

    bool composited(int screen) { return screenOf(screen).owned; }

    std::shared_ptr<void> follow(int screen, std::function<void(bool)> changed) {
        // Subscribes to the screen's notes even if nobody has called composited() for it; without
        // this a listener would never be called.
        screenOf(screen);
        const int id = nextListener_++;
        listeners_[id] = Listener{screen, std::move(changed)};
        // The handle's deleter takes the listener out of the map. It may hold `this` because
        // processFilter never deletes the watch.
        return std::shared_ptr<void>(new int(id), [this](int* listener) {
            listeners_.erase(*listener);
            delete listener;
        });
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || !firstEvent_) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit only marks an event sent by another client, so it is masked off. The server
        // assigns event numbers at run time, hence the offset from firstEvent_.
        if ((event->response_type & 0x7f) != firstEvent_ + XCB_XFIXES_SELECTION_NOTIFY) return false;
        const auto* note = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        for (auto& [screen, state] : screens_) {
            if (state.selection != note->selection) continue;
            // The owner now, rather than the note's: notes may come in a burst.
            const bool owned = ownerOf(state.selection) != XCB_NONE;
            // If a manager is replaced and the new one already owns the selection when the first
            // note is handled, both reads say owned and no listener is called.
            if (owned == state.owned) return false;
            state.owned = owned;
            // Queued so that no listener runs inside the native event filter. Listeners are looked
            // up at delivery, so one whose handle has gone by then is not called.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, index = screen, owned] {
                    std::vector<int> ids;
                    for (const auto& [id, listener] : listeners_)
                        if (listener.screen == index) ids.push_back(id);
                    // A listener may end itself or another one.
                    for (int id : ids)
                        if (auto it = listeners_.find(id); it != listeners_.end()) {
                            // A copy, since a listener that drops its own handle erases the map
                            // entry and would destroy the function while it runs.
                            const auto changed = it->second.changed;
                            changed(owned);
                        }
                },
                Qt::QueuedConnection);
            return false;
        }
        return false;
    }

private:
    struct Screen {
        xcb_atom_t selection = XCB_NONE;
        bool owned = false;
    };
    struct Listener {
        int screen = 0;
        std::function<void(bool)> changed;
    };

    // Waits for the server's answer; no reply counts as no owner.
    xcb_window_t ownerOf(xcb_atom_t selection) {
        x11::Reply<xcb_get_selection_owner_reply_t> reply(
            xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, selection), nullptr),
            &std::free);
        return reply ? reply->owner : static_cast<xcb_window_t>(XCB_NONE);
    }

    // Sets up a screen at its first use and answers from the map afterwards. The reference stays
    // valid as further screens are added, since std::map does not move its entries.
    Screen& screenOf(int index) {
        if (auto it = screens_.find(index); it != screens_.end()) return it->second;
        const std::string name = "_NET_WM_CM_S" + std::to_string(index);
        Screen& screen = screens_[index];
        screen.selection = x11::atom(connection_, name);
        int at = 0;
        xcb_window_t root = XCB_NONE;
        for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_)); it.rem; xcb_screen_next(&it), ++at)
            if (at == index) root = it.data->root;
        // Notes first, then the owner: a manager that starts in between is seen either way.
        if (firstEvent_ && root != XCB_NONE && screen.selection != XCB_NONE)
            xcb_xfixes_select_selection_input(connection_, root, screen.selection,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
        screen.owned = screen.selection != XCB_NONE && ownerOf(screen.selection) != XCB_NONE;
        return screen;
    }

    xcb_connection_t* connection_;
    std::uint8_t firstEvent_ = 0;  // of XFixes; 0 without it
    std::map<int, Screen> screens_;
    std::map<int, Listener> listeners_;
    int nextListener_ = 0;
};

// The rectangles of `region` for the server, in the Shape extension's banded order.
std::vector<xcb_rectangle_t> x11Rectangles(const QRegion& region) {
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(static_cast<std::size_t>(region.rectCount()));
    // QRegion yields its rectangles top to bottom and, within a band, left to right, which is the
    // order x11Shape promises the server.
    for (const QRect& rect : region)
        rectangles.push_back(xcb_rectangle_t{static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                                             static_cast<std::uint16_t>(rect.width()),
                                             static_cast<std::uint16_t>(rect.height())});
    return rectangles;
}

// No region and an empty one differ: without a region the mask NONE takes the shape away and the
// window is whole again, while an empty region sends zero rectangles and leaves no pixel in the
// shape.
void x11Shape(xcb_connection_t* connection, xcb_window_t window, xcb_shape_kind_t kind,
              const std::optional<QRegion>& region) {
    if (!region) {
        xcb_shape_mask(connection, XCB_SHAPE_SO_SET, kind, window, 0, 0, XCB_NONE);
        return;
    }
    const std::vector<xcb_rectangle_t> rectangles = x11Rectangles(*region);
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_YX_BANDED, window, 0, 0,
                         static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
}

}  // namespace
#endif

// Makes the native window if needed, since its screen can be found only through its id. The first
// call also installs the process's watch; later ones read the stored state, though finding the
// screen still asks the server.
bool windowIsComposited(QWidget& window) {
#ifdef OVELLIN_HAVE_XCB_SHAPE
    if (const std::optional<X11Handle> x = x11HandleOf(window, true))
        return x11::processFilter<X11CompositingWatch>(x->connection).composited(x11ScreenOf(x->connection, x->id));
#else
    (void)window;
#endif
    return true;
}

std::shared_ptr<void> followCompositing(QWidget& window, std::function<void(bool)> changed) {
#ifdef OVELLIN_HAVE_XCB_SHAPE
    if (const std::optional<X11Handle> x = x11HandleOf(window, true))
        return x11::processFilter<X11CompositingWatch>(x->connection)
            .follow(x11ScreenOf(x->connection, x->id), std::move(changed));
#else
    (void)window;
    (void)changed;
#endif
    return {};
}

bool setX11WindowShape(QWidget& window, const std::optional<QRegion>& bounding, const std::optional<QRegion>& input) {
#ifdef OVELLIN_HAVE_XCB_SHAPE
    // A window without a native window is left alone here, unlike in the two functions above.
    const std::optional<X11Handle> x = x11HandleOf(window, false);
    if (!x) return false;
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(x->connection, &xcb_shape_id);
    if (!shape || !shape->present) return false;
    // An absent `bounding` resets the shape, whereas an absent `input` sends no request at all.
    x11Shape(x->connection, x->id, XCB_SHAPE_SK_BOUNDING, bounding);
    if (input) x11Shape(x->connection, x->id, XCB_SHAPE_SK_INPUT, input);
    // xcb buffers requests, and none of these waits for a reply, so without the flush the new
    // shape could stay unsent.
    xcb_flush(x->connection);
    return true;
#else
    (void)window;
    (void)bounding;
    (void)input;
    return false;
#endif
}

}  // namespace ovellin::view
