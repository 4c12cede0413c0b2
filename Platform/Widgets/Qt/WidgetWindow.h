// One placed widget on the desktop: a small frameless window at the
// desktop level (below other windows, on every workspace, out of the task
// bar) that draws the widget's entry. Links and buttons act as the entry
// says; a click elsewhere opens the entry's tap address; dragging it from
// anywhere but a link or button moves it; its context menu changes the
// widget's parameters or removes it.
#pragma once
#include <QPoint>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/View/Qt/ViewHost.h"
#include "Platform/Widgets/Qt/WidgetHost.h"

namespace ovellin::widgethost {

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

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

public:
    // Showing also asks the window manager for the desktop states; it heeds
    // them only for a window it manages, so after the window is mapped.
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
};

}  // namespace ovellin::widgethost
