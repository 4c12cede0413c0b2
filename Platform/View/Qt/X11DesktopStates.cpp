#include "Platform/View/Qt/X11DesktopStates.h"

#include <QEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#ifdef OVELLIN_HAVE_XCB
#include <xcb/xcb.h>

#include "Platform/View/Qt/X11Support.h"

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>
#endif

namespace ovellin::view {

#ifdef OVELLIN_HAVE_XCB
namespace {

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

// The states a window carries in its `state` property (_NET_WM_STATE).
std::vector<xcb_atom_t> x11StatesOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t state) {
    x11::Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, state, XCB_ATOM_ATOM, 0, 1024),
                               nullptr),
        &std::free);
    std::vector<xcb_atom_t> atoms;
    if (reply && reply->format == 32 && reply->type == XCB_ATOM_ATOM) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        atoms.assign(values, values + reply->value_len);
    }
    return atoms;
}

}  // namespace
#endif

Qt::WindowFlags desktopWindowFlags(DesktopLevel level) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return Qt::Tool | Qt::WindowStaysOnBottomHint;
    return level == DesktopLevel::desktop ? Qt::WindowFlags(Qt::Window) : Qt::Window | Qt::WindowStaysOnBottomHint;
}

#ifdef OVELLIN_HAVE_XCB
namespace {

// The level a window was prepared for, kept on the widget.
constexpr const char* kLevelProperty = "ovellinDesktopLevel";
// Set on a widget-level window while it is brought forward for the keyboard.
constexpr const char* kForwardProperty = "ovellinDesktopForward";
// The window types Qt's xcb plug-in writes for a window that asks for them
// (a property of its QWindow, read whenever Qt writes the type again).
constexpr const char* kQtWindowTypeProperty = "_q_xcb_wm_window_type";
constexpr int kQtNormalType = 0x000001;
constexpr int kQtDesktopType = 0x000002;

bool isOfTheDesktopType(const QWidget& window) {
    const QVariant level = window.property(kLevelProperty);
    return level.isValid() && level.toInt() == static_cast<int>(DesktopLevel::desktop);
}

// Gives `window` the desktop's type (`desktop`) or the ordinary one, on the
// window and in what Qt writes when its flags change.
void setX11DesktopType(QWidget& window, xcb_connection_t* connection, bool desktop) {
    if (QWindow* handle = window.windowHandle())
        handle->setProperty(kQtWindowTypeProperty, desktop ? kQtDesktopType : kQtNormalType);
    const xcb_atom_t type = x11::atom(connection,
                                      desktop ? "_NET_WM_WINDOW_TYPE_DESKTOP" : "_NET_WM_WINDOW_TYPE_NORMAL");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()),
                        x11::atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &type);
}

bool isKeptBelowWindows(const QWidget& window) {
    const QVariant level = window.property(kLevelProperty);
    return level.isValid() && level.toInt() == static_cast<int>(DesktopLevel::belowWindows);
}

// Whether the window manager may give `window` the focus of its own accord
// (ICCCM: the input field of WM_HINTS, WM_TAKE_FOCUS in WM_PROTOCOLS). A
// manager gives it to the highest window that takes it when the active one
// goes (xfwm4 and metacity on a switch to an empty workspace), which would
// be a widget. Qt writes both once as it makes the native window, and keeps
// the other hints when it changes one.
void setX11TakesFocus(xcb_connection_t* connection, xcb_window_t window, bool takes) {
    const xcb_atom_t protocols = x11::atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t takeFocus = x11::atom(connection, "WM_TAKE_FOCUS");
    const xcb_get_property_cookie_t hintsCookie =
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9);
    const xcb_get_property_cookie_t protocolsCookie =
        xcb_get_property(connection, 0, window, protocols, XCB_ATOM_ATOM, 0, 64);
    x11::Reply<xcb_get_property_reply_t> hintsReply(xcb_get_property_reply(connection, hintsCookie, nullptr),
                                                    &std::free);
    x11::Reply<xcb_get_property_reply_t> protocolsReply(xcb_get_property_reply(connection, protocolsCookie, nullptr),
                                                        &std::free);

    // flags, input, initial state, icon pixmap, window, x, y, mask, window group
    std::uint32_t hints[9] = {};
    if (hintsReply && hintsReply->format == 32) {
        const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(hintsReply.get()));
        std::copy_n(values, std::min<std::uint32_t>(hintsReply->value_len, 9), hints);
    }
    constexpr std::uint32_t inputHint = 1;
    hints[0] |= inputHint;
    hints[1] = takes ? 1 : 0;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);

    std::vector<xcb_atom_t> atoms;
    if (protocolsReply && protocolsReply->format == 32) {
        const auto* values = static_cast<const xcb_atom_t*>(xcb_get_property_value(protocolsReply.get()));
        atoms.assign(values, values + protocolsReply->value_len);
    }
    std::erase(atoms, takeFocus);
    if (takes) atoms.push_back(takeFocus);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, protocols, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(atoms.size()), atoms.data());
}

// Asks the window manager to take DEMANDS_ATTENTION off a window of the
// desktop level once it has shown it. GNOME's managers (mutter, metacity)
// mark a window that maps without taking the focus (as these do) and
// overlaps the active window as demanding attention, as they show it; a
// request made once the window is shown (exposed) comes after that.
class X11AttentionFilter : public QObject {
public:
    X11AttentionFilter(QWindow* window, xcb_connection_t* connection) : QObject(window), connection_(connection) {
        setObjectName(QStringLiteral("ovellinAttentionFilter"));
    }
    void expectShowing() { pending_ = true; }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        auto* window = qobject_cast<QWindow*>(target);
        if (pending_ && window && event->type() == QEvent::Expose && window->isExposed()) {
            pending_ = false;
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
            constexpr std::uint32_t remove = 0;
            if (screen)
                x11StatesSend(connection_, screen->root, static_cast<xcb_window_t>(window->winId()),
                              x11::atom(connection_, "_NET_WM_STATE"), remove,
                              x11::atom(connection_, "_NET_WM_STATE_DEMANDS_ATTENTION"), 0);
            xcb_flush(connection_);
        }
        return false;
    }

private:
    xcb_connection_t* connection_;
    bool pending_ = true;
};

// Takes DEMANDS_ATTENTION off a window of the desktop level whenever the
// window manager puts it on, also after the window was shown: a manager
// may mark the window only once it has handled a map that the window's
// expose came before (a window taken off the screen and mapped again).
class X11AttentionWatch : public QAbstractNativeEventFilter {
public:
    explicit X11AttentionWatch(xcb_connection_t* connection)
        : connection_(connection),
          state_(x11::atom(connection, "_NET_WM_STATE")),
          attention_(x11::atom(connection, "_NET_WM_STATE_DEMANDS_ATTENTION")) {}

    void watch(QWindow* window) {
        const auto id = static_cast<xcb_window_t>(window->winId());
        if (!windows_.insert(id).second) return;
        QObject::connect(window, &QObject::destroyed, [this, id] { windows_.erase(id); });
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->atom != state_ || !windows_.contains(change->window)) return false;
        const std::vector<xcb_atom_t> states = x11StatesOf(connection_, change->window, state_);
        if (std::find(states.begin(), states.end(), attention_) == states.end()) return false;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        constexpr std::uint32_t remove = 0;
        if (screen) x11StatesSend(connection_, screen->root, change->window, state_, remove, attention_, 0);
        xcb_flush(connection_);
        return false;
    }

private:
    xcb_connection_t* connection_;
    xcb_atom_t state_;
    xcb_atom_t attention_;
    std::set<xcb_window_t> windows_;
};

void expectX11Showing(QWidget& window, xcb_connection_t* connection) {
    QWindow* handle = window.windowHandle();
    if (!handle) return;
    x11::processFilter<X11AttentionWatch>(connection).watch(handle);
    auto* filter = static_cast<X11AttentionFilter*>(
        handle->findChild<QObject*>(QStringLiteral("ovellinAttentionFilter"), Qt::FindDirectChildrenOnly));
    if (!filter) {
        filter = new X11AttentionFilter(handle, connection);
        handle->installEventFilter(filter);
    }
    filter->expectShowing();
}

void remapX11DesktopWindow(QWidget& window, xcb_connection_t* connection, bool desktop);

// Keeps each window of the program's of the desktop's type directly above
// the window a desktop program (xfdesktop, pcmanfm --desktop) draws the
// wallpaper and its icons in. Both windows are of the desktop's type, in
// the one layer where the window raised last stands on top, and the
// desktop program's window is raised as it maps and as a click reaches it.
// - The window is transient for the desktop program's window: mutter and
//   metacity keep a transient above its parent within a layer, and xfwm4
//   raises it along with its parent.
// - Under a desktop window that mapped after it (a desktop program started
//   or restarted), the window is mapped again, once for each such window:
//   a window that maps stands on top of its layer, and xfwm4 honours no
//   request to restack a window of the desktop's type.
// - Under the desktop window it already stood above (openbox raises the
//   window clicked and leaves its transients where they are), it asks the
//   window manager to stack it just above that window, as a pager asks.
// A widget (a window kept below the others) is transient for the highest
// window of the desktop's type of another program too (the dashboard's, as
// the widgets run apart from it, or the desktop program's): mutter
// and metacity leave a transient of the desktop's window on the screen as
// they show the desktop, and hide every other window (xfwm4 leaves windows
// kept below; openbox hides all but the desktop's, docks and splash
// screens, transient or not). It stays in the layer of the windows kept
// below, as a manager puts a transient in its parent's layer only when
// that one is higher. With no window of the desktop's type on the screen
// it is transient for nothing.
// Each change of the manager's stacking (_NET_CLIENT_LIST_STACKING on the
// root window) is checked once the events at hand are handled.
class X11DesktopKeeper : public QObject, public QAbstractNativeEventFilter {
public:
    explicit X11DesktopKeeper(xcb_connection_t* connection)
        : connection_(connection),
          stacking_(x11::atom(connection, "_NET_CLIENT_LIST_STACKING")),
          type_(x11::atom(connection, "_NET_WM_WINDOW_TYPE")),
          desktopType_(x11::atom(connection, "_NET_WM_WINDOW_TYPE_DESKTOP")),
          restack_(x11::atom(connection, "_NET_RESTACK_WINDOW")),
          pid_(x11::atom(connection, "_NET_WM_PID")) {
        // The root window's property changes, with those Qt asked for.
        if (const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data) {
            root_ = screen->root;
            x11::Reply<xcb_get_window_attributes_reply_t> attributes(
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, root_), nullptr),
                &std::free);
            const std::uint32_t mask = (attributes ? attributes->your_event_mask : 0) | XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(connection, root_, XCB_CW_EVENT_MASK, &mask);
        }
    }

    // Before `window` (of the desktop's type, or a widget kept below the
    // other windows) is mapped: it is kept from now on, and one of the
    // desktop's type maps above the desktop program's window.
    void keep(QWidget& window) {
        const auto id = static_cast<xcb_window_t>(window.winId());
        auto [at, added] = kept_.try_emplace(id);
        at->second.window = &window;
        if (added) QObject::connect(&window, &QObject::destroyed, this, [this, id] { kept_.erase(id); });
        x11::Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, id), nullptr),
            &std::free);
        if (attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED)
            at->second.mappedAbove = identity(desktopWindow(stackingOrder()));
    }

    // Once Qt has shown a kept `window` (which takes WM_TRANSIENT_FOR off a
    // window it knows no parent of): transient for the desktop program's
    // window.
    void shown(QWidget& window) {
        const auto at = kept_.find(static_cast<xcb_window_t>(window.winId()));
        if (at == kept_.end() || (!isKeptBelowWindows(window) && !ofTheDesktopType(at->first))) return;
        at->second.parent = 0;
        setTransientFor(at->first, at->second, desktopWindow(stackingOrder()));
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t" || kept_.empty()) return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
        const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (change->window != root_ || change->atom != stacking_ || pending_) return false;
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            check();
        });
        return false;
    }

private:
    struct Kept {
        QPointer<QWidget> window;
        xcb_window_t parent = 0;  // what it is transient for
        // The desktop window it last mapped above, and that window's
        // process: a desktop program started again may get the same window.
        std::pair<xcb_window_t, std::uint32_t> mappedAbove;
    };

    std::vector<xcb_window_t> stackingOrder() {
        x11::Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(
                connection_, xcb_get_property(connection_, 0, root_, stacking_, XCB_ATOM_WINDOW, 0, 4096), nullptr),
            &std::free);
        if (!reply || reply->format != 32 || reply->type != XCB_ATOM_WINDOW) return {};
        const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
        return {values, values + reply->value_len};
    }

    bool ofTheDesktopType(xcb_window_t window) {
        const std::vector<xcb_atom_t> types = x11StatesOf(connection_, window, type_);
        return !types.empty() && types.front() == desktopType_;
    }

    // The highest window of the desktop's type in `order` (bottom up) that
    // is not the program's own; 0 when there is none.
    xcb_window_t desktopWindow(const std::vector<xcb_window_t>& order) {
        std::set<xcb_window_t> own;
        for (const QWindow* window : QGuiApplication::allWindows())
            if (window->handle()) own.insert(static_cast<xcb_window_t>(window->winId()));
        for (auto at = order.rbegin(); at != order.rend(); ++at)
            if (!own.contains(*at) && !kept_.contains(*at) && ofTheDesktopType(*at)) return *at;
        return 0;
    }

    std::pair<xcb_window_t, std::uint32_t> identity(xcb_window_t window) {
        if (!window) return {};
        x11::Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, pid_, XCB_ATOM_CARDINAL, 0, 1),
                                   nullptr),
            &std::free);
        const bool known = reply && reply->format == 32 && reply->value_len == 1;
        return {window, known ? *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())) : 0};
    }

    void setTransientFor(xcb_window_t id, Kept& kept, xcb_window_t desktop) {
        if (kept.parent == desktop) return;
        kept.parent = desktop;
        if (desktop)
            xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32,
                                1, &desktop);
        else xcb_delete_property(connection_, id, XCB_ATOM_WM_TRANSIENT_FOR);
        xcb_flush(connection_);
    }

    void check() {
        const std::vector<xcb_window_t> order = stackingOrder();
        const auto place = [&](xcb_window_t window) { return std::find(order.begin(), order.end(), window); };
        const xcb_window_t desktop = desktopWindow(order);
        for (auto& [id, kept] : kept_) {
            // Brought forward for the keyboard, it is an ordinary window
            // for the while, transient for nothing.
            if (!kept.window || place(id) == order.end()) continue;
            // A widget only follows the desktop's window as its transient.
            if (isKeptBelowWindows(*kept.window)) {
                setTransientFor(id, kept, desktop);
                continue;
            }
            if (!ofTheDesktopType(id)) continue;
            setTransientFor(id, kept, desktop);
            if (!desktop || place(id) > place(desktop)) continue;
            if (kept.mappedAbove != identity(desktop)) {
                kept.mappedAbove = identity(desktop);
                QWidget* window = kept.window;
                QTimer::singleShot(0, window, [this, window, id = id] {
                    // Unless it went off the screen or forward meanwhile.
                    if (window->isVisible() && ofTheDesktopType(id)) remapX11DesktopWindow(*window, connection_, true);
                });
                continue;
            }
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = id;
            event.type = restack_;
            event.data.data32[0] = 2;  // the source: a pager, which acts for the user
            event.data.data32[1] = desktop;
            event.data.data32[2] = XCB_STACK_MODE_ABOVE;
            xcb_send_event(connection_, 0, root_,
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
            xcb_flush(connection_);
        }
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_atom_t stacking_;
    xcb_atom_t type_;
    xcb_atom_t desktopType_;
    xcb_atom_t restack_;
    xcb_atom_t pid_;
    std::map<xcb_window_t, Kept> kept_;
    bool pending_ = false;
};

// The window manager's WM_STATE of `window` (ICCCM: 0 Withdrawn, 1 Normal,
// 3 Iconic); none while it does not manage the window.
std::optional<std::uint32_t> x11WmState(xcb_connection_t* connection, xcb_window_t window) {
    const xcb_atom_t wmState = x11::atom(connection, "WM_STATE");
    x11::Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, wmState, wmState, 0, 1), nullptr),
        &std::free);
    if (!reply || reply->format != 32 || reply->value_len != 1) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
}

// Whether the window manager has caught up with the last map or unmap of
// `window`: a window mapped, or asked to be (Qt shows it), stands on the
// screen or is iconic; one taken off it is no longer managed. A client
// that maps or unmaps a window again before that confuses the manager
// (ICCCM 4.1.4): openbox, handed the unmap of a window whose map it has
// not handled yet, takes the window's next map for a stale one and never
// manages it, and the window stays off the screen for good.
bool x11WindowSettled(xcb_connection_t* connection, const xcb_screen_t& screen, QWidget& window) {
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_get_window_attributes_cookie_t windowCookie = xcb_get_window_attributes(connection, id);
    const xcb_get_window_attributes_cookie_t rootCookie = xcb_get_window_attributes(connection, screen.root);
    x11::Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, windowCookie, nullptr), &std::free);
    x11::Reply<xcb_get_window_attributes_reply_t> root(xcb_get_window_attributes_reply(connection, rootCookie, nullptr),
                                                       &std::free);
    // Without a window manager (no one redirects the root window's maps) a
    // map or an unmap takes effect at once.
    if (!attributes || !root || !(root->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT)) return true;
    const std::optional<std::uint32_t> state = x11WmState(connection, id);
    constexpr std::uint32_t withdrawn = 0;
    constexpr std::uint32_t iconic = 3;
    if (window.isVisible()) return attributes->map_state != XCB_MAP_STATE_UNMAPPED || state == iconic;
    return attributes->map_state != XCB_MAP_STATE_UNMAPPED || !state || *state == withdrawn;
}

// Waits, a second at most, until the window manager has caught up with
// `window` (x11WindowSettled): a matter of the manager's next turn, a few
// milliseconds; a manager that hangs is not waited for longer.
void settleX11Window(xcb_connection_t* connection, QWidget& window) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (!x11WindowSettled(connection, *screen, window) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Takes a shown window of the desktop's type off the screen and maps it
// again as one of that type (`desktop`) or as an ordinary one: window
// managers read the type as they map a window, and some (openbox) only
// then. The window manager may drop the states of a window taken off the
// screen after the window set them again: they are asked for once more.
void remapX11DesktopWindow(QWidget& window, xcb_connection_t* connection, bool desktop) {
    settleX11Window(connection, window);
    window.hide();
    settleX11Window(connection, window);
    prepareX11DesktopWindow(window, DesktopLevel::desktop);
    if (!desktop) setX11DesktopType(window, connection, false);
    window.show();
    applyX11DesktopStates(window);
}

}  // namespace
#endif

bool prepareX11DesktopWindow(QWidget& window, DesktopLevel level) {
#ifdef OVELLIN_HAVE_XCB
    xcb_connection_t* connection = x11::applicationConnection();
    if (!connection) return false;
    window.setProperty(kLevelProperty, static_cast<int>(level));
    const auto id = static_cast<xcb_window_t>(window.winId());  // makes the native window
    if (level == DesktopLevel::desktop) setX11DesktopType(window, connection, true);
    x11::processFilter<X11DesktopKeeper>(connection).keep(window);
    // A widget takes the focus only when brought forward for the keyboard.
    if (level == DesktopLevel::belowWindows && !window.property(kForwardProperty).toBool())
        setX11TakesFocus(connection, id, false);
    expectX11Showing(window, connection);
    x11::Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr), &std::free);
    if (attributes && attributes->map_state == XCB_MAP_STATE_UNMAPPED) {
        // The states the window carries as it is mapped; those it has stay
        // (Qt keeps ours as it shows the window).
        const xcb_atom_t state = x11::atom(connection, "_NET_WM_STATE");
        std::vector<xcb_atom_t> atoms = x11StatesOf(connection, id, state);
        std::vector<const char*> names{"_NET_WM_STATE_STICKY", "_NET_WM_STATE_SKIP_TASKBAR",
                                       "_NET_WM_STATE_SKIP_PAGER"};
        if (level == DesktopLevel::belowWindows) names.push_back("_NET_WM_STATE_BELOW");
        for (const char* name : names) {
            const xcb_atom_t atom = x11::atom(connection, name);
            if (std::find(atoms.begin(), atoms.end(), atom) == atoms.end()) atoms.push_back(atom);
        }
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, state, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
        const std::uint32_t everyWorkspace = 0xFFFFFFFFu;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, x11::atom(connection, "_NET_WM_DESKTOP"),
                            XCB_ATOM_CARDINAL, 32, 1, &everyWorkspace);
    }
    xcb_flush(connection);
    return true;
#else
    (void)window;
    (void)level;
    return false;
#endif
}

bool applyX11DesktopStates(QWidget& window) {
#ifdef OVELLIN_HAVE_XCB
    xcb_connection_t* connection = x11::applicationConnection();
    if (!connection) return false;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return false;
    const xcb_atom_t state = x11::atom(connection, "_NET_WM_STATE");
    const xcb_atom_t desktop = x11::atom(connection, "_NET_WM_DESKTOP");
    constexpr std::uint32_t add = 1;
    // Two states per message at most. A window of the desktop's type is
    // below the others by its type.
    x11StatesSend(connection, screen->root, id, state, add, x11::atom(connection, "_NET_WM_STATE_STICKY"),
                  isOfTheDesktopType(window) ? 0 : x11::atom(connection, "_NET_WM_STATE_BELOW"));
    x11StatesSend(connection, screen->root, id, state, add, x11::atom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
                  x11::atom(connection, "_NET_WM_STATE_SKIP_PAGER"));
    // Every workspace.
    x11StatesSend(connection, screen->root, id, desktop, 0xFFFFFFFFu, 1, 0);
    x11::processFilter<X11DesktopKeeper>(connection).shown(window);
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
    xcb_connection_t* connection = x11::applicationConnection();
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
        const xcb_atom_t active = x11::atom(x->connection, "_NET_ACTIVE_WINDOW");
        std::uint32_t previous = 0;
        x11::Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(x->connection,
                                   xcb_get_property(x->connection, 0, x->root, active, XCB_ATOM_WINDOW, 0, 1), nullptr),
            &std::free);
        if (reply && reply->format == 32 && reply->type == XCB_ATOM_WINDOW && reply->value_len == 1)
            previous = *static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
        if (previous == x->id) previous = 0;
        constexpr std::uint32_t remove = 0;
        if (isOfTheDesktopType(window)) remapX11DesktopWindow(window, x->connection, false);
        // Before it is made active: a window that takes no focus gets none.
        if (isKeptBelowWindows(window)) {
            window.setProperty(kForwardProperty, true);
            setX11TakesFocus(x->connection, x->id, true);
        }
        x11StatesSend(x->connection, x->root, x->id, x11::atom(x->connection, "_NET_WM_STATE"), remove,
                      x11::atom(x->connection, "_NET_WM_STATE_BELOW"), 0);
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
        if (isOfTheDesktopType(window)) remapX11DesktopWindow(window, x->connection, true);
        else
            x11StatesSend(x->connection, x->root, x->id, x11::atom(x->connection, "_NET_WM_STATE"), add,
                          x11::atom(x->connection, "_NET_WM_STATE_BELOW"), 0);
        if (previous)
            x11StatesSend(x->connection, x->root, previous, x11::atom(x->connection, "_NET_ACTIVE_WINDOW"),
                          kPagerSource, XCB_CURRENT_TIME, 0);
        if (isKeptBelowWindows(window)) {
            window.setProperty(kForwardProperty, false);
            setX11TakesFocus(x->connection, x->id, false);
        }
        xcb_flush(x->connection);
        return;
    }
#else
    (void)previous;
#endif
    window.lower();
}

void settleDesktopWindow(QWidget& window) {
#ifdef OVELLIN_HAVE_XCB
    if (const std::optional<X11Window> x = x11Window(window)) settleX11Window(x->connection, window);
#else
    (void)window;
#endif
}

bool setX11SkipTaskbar(void* handle, std::uint32_t window, bool skip) {
#ifdef OVELLIN_HAVE_XCB
    auto* connection = static_cast<xcb_connection_t*>(handle);
    if (!connection || !window) return false;
    const xcb_atom_t state = x11::atom(connection, "_NET_WM_STATE");
    const xcb_atom_t skipTaskbar = x11::atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    x11::Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
        &std::free);
    x11::Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr), &std::free);
    if (!attributes || !geometry) return false;
    if (attributes->map_state != XCB_MAP_STATE_UNMAPPED) {
        // A mapped window's states belong to the window manager: ask it.
        x11StatesSend(connection, geometry->root, window, state, skip ? 1 : 0, skipTaskbar, 0);
    } else {
        // Before mapping, the window says itself; the other states stay.
        std::vector<xcb_atom_t> atoms = x11StatesOf(connection, window, state);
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
    xcb_connection_t* connection = x11::applicationConnection();
    if (!connection) return false;
    return setX11SkipTaskbar(connection, static_cast<std::uint32_t>(window.winId()), skip);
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
