// One placed widget on the desktop: a small frameless window at the
// desktop level (below other windows, on every workspace, out of the task
// bar) that draws the widget's entry. Links and buttons act as the entry
// says; a click elsewhere opens the entry's tap address; dragging it from
// anywhere but a link or button moves it; its context menu changes the
// widget's parameters or removes it. From the keyboard (the Menu key or
// Shift+F10) the menu opens below the focused element with its first entry
// chosen, as a screen reader reads it.
#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/View/Qt/ViewHost.h"
#include "Platform/Widgets/Qt/WidgetHost.h"

namespace ovellin::widgethost {

class WidgetWindowRound;

class WidgetWindow : public view::ViewHost {
public:
    // `open` opens an address of the entry (a link, a tap); nothing: the application.
    WidgetWindow(WidgetHost& host, PlacedWidget widget, std::function<void(const std::optional<URL>&)> open);

    // Draws `entry`; the window is named after the cards it shows
    // ("Ovellin widget: CI health"), so screen readers tell widgets apart.
    void setEntry(std::shared_ptr<const WidgetEntry> entry, const PlacedWidget& widget);
    const PlacedWidget& placed() const { return widget_; }
    const std::shared_ptr<const WidgetEntry>& entry() const { return entry_; }

    // Where a window of `size` without a stored place first stands: the
    // first free spot of `area` that overlaps none of `taken`, filling
    // columns from the right edge down, then leftwards. Where none is free,
    // the place in `area` that covers the least of `taken`; at the top right
    // when `taken` is empty.
    static QPoint firstPlace(const QSize& size, const QRect& area, const std::vector<QRect>& taken);

    // The round of widgets the keyboard goes through, which the window tells
    // of Tab past its ends, Escape and the activation; nothing: none.
    void setRound(WidgetWindowRound* round) { round_ = round; }
    // Whether the keyboard focus is on the last (or first) element of the
    // window's chain, or the chain is empty.
    bool focusAtEnd(bool last);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

public:
    // Showing also marks the window as one of the desktop level, under every
    // other window (view::prepareX11DesktopWindow), and then asks the window
    // manager for the desktop states.
    void setVisible(bool visible) override;

private:
    bool onInteractiveView(QPointF point);
    void nameAfterCards();

    WidgetHost& host_;
    PlacedWidget widget_;
    std::function<void(const std::optional<URL>&)> open_;
    std::shared_ptr<const WidgetEntry> entry_;
    std::optional<QPoint> dragFrom_;  // global press point on a spot no link or button takes
    QPoint windowFrom_;
    bool dragged_ = false;
    WidgetWindowRound* round_ = nullptr;
};

// The placed widgets' windows as a keyboard user works them, once the
// application asked for them: brought forward together, above the other
// windows, the first one active with the focus on its first element. Tab
// past a widget's last element goes on to the next widget's first
// (Shift+Tab before the first, to the previous one's last), round again.
// Escape sends them all back below the other windows and the activation
// back to the window that had it; so does, without the activation, a
// window that is none of them taking it. UI thread only.
class WidgetWindowRound {
public:
    // `windows`: the windows in the keyboard's order, as they are now.
    explicit WidgetWindowRound(std::function<std::vector<WidgetWindow*>()> windows);

    void bringForward();
    void sendBack(bool handBack);
    bool isForward() const { return forward_; }

    // From the windows: Tab went past `from`'s end (false: it stays in `from`).
    bool pass(WidgetWindow& from, bool next);
    void activated(WidgetWindow& window);
    void deactivated(WidgetWindow& window);

private:
    std::function<std::vector<WidgetWindow*>()> windows_;
    bool forward_ = false;
    bool passing_ = false;        // the activation is on its way to another widget
    std::uint32_t previous_ = 0;  // the window active before
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ovellin::widgethost
