// A QWidget that shows a view tree: lays it out for the widget's size,
// paints it, and handles clicks (buttons, links), tooltips (always plain
// text), the pointing cursor over clickable views and popovers, which open
// as popup windows while their binding is true. Screen readers see its
// accessibility elements (Qt/AccessibleViewHost.h).
//
// Native form controls (toggles, progress indicators, text fields,
// pickers, steppers, sliders) are child widgets placed at the frames of
// their nodes and kept by node identity across re-renders, so focus and
// what is being typed survive; a control shows its binding, and what the
// user does writes it and draws the tree again. A scrolling area scrolls
// with the wheel and its scroll bar and keeps its position across
// re-renders; the controls in it sit in a viewport that clips them, and a
// control that takes the focus scrolls into view. The rows of a list that
// can move are dragged to their new place, a line showing where they land.
// A menu's label or a right-click opens a native QMenu. Keyboard shortcuts
// of buttons (Return for the default button, Escape for a cancel button)
// work anywhere in the host's window. A text that can be selected is a
// plain-text QLabel at its frame. The tree's appear actions run when the host is shown and when
// views enter it.
#pragma once
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/View/Qt/NativeControls.h"
#include "Platform/View/ViewTree.h"

namespace ovellin::view {

class ViewHost : public QWidget {
public:
    explicit ViewHost(View root, EnvironmentValues environment = {}, QWidget* parent = nullptr);
    ~ViewHost() override;

    void setRoot(View root);
    // Renders the same root again, for values its views read that changed.
    void rebuild();
    void setEnvironment(EnvironmentValues environment);
    ViewTree& tree() { return *tree_; }

    // The accessibility elements of what the host draws, in its coordinates
    // (native controls are reported by their own widgets).
    std::vector<AccessibilityElement> accessibilityElements();
    // Runs the element's button or opens its link, as a click would.
    bool activateAccessibilityElement(const std::string& identity);
    // The menu the host shows now (a menu's or a context menu), if any.
    QMenu* openMenu() const { return openMenu_.data(); }
    // The widget shown for the control of view `identity`, if any.
    QWidget* controlWidget(const std::string& identity) const;
    // Every control widget with its view's identity, in tree order.
    std::vector<std::pair<std::string, QWidget*>> controlWidgets();

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Lays the tree out for the widget's size unless it already is, and
    // places the control widgets now or (while painting) on the next turn.
    void layoutForSize(bool placeControls = true);
    Node* layoutFor(ProposedSize proposal) const;
    void invalidated();
    // On the next turn of the event loop: popovers, controls and appear actions.
    void scheduleSync();
    void syncPopovers();
    // Makes, updates, places and removes the native control widgets.
    void syncControls();
    ControlEvents controlEvents(const std::string& identity);
    // The user scrolled the area `identity` (by its bar or the wheel).
    void scrolled(const std::string& identity, double offset);
    // Keeps one QShortcut for every button with a keyboard shortcut.
    void syncShortcuts();
    // Opens a native menu of `items` at `at` (global coordinates).
    void showMenu(const std::vector<MenuItem>& items, QPoint at);
    // Scrolls the control that holds `focused` into view.
    void revealFocus(QWidget* focused);
    // The user changed the control of view `identity`: `write` gets its data
    // (unless the view is gone or disabled), then the tree is drawn again.
    void controlChanged(const std::string& identity, const std::function<void(const ControlData&)>& write);

    std::unique_ptr<ViewTree> tree_;
    mutable std::optional<ProposedSize> laidOutFor_;
    std::map<std::string, QPointer<QWidget>> popovers_;  // open popovers by their identity
    std::map<std::string, QPointer<QWidget>> controls_;  // control widgets by their view's identity
    // A scrolling area's widgets: a viewport that clips the controls in it
    // (clicks on its empty parts go on to the host) and its scroll bar.
    struct ScrollArea {
        QPointer<QWidget> viewport;
        QPointer<QScrollBar> bar;
    };
    std::map<std::string, ScrollArea> areas_;  // by the area's identity
    QPointer<QMenu> openMenu_;
    std::map<std::string, QPointer<QShortcut>> shortcuts_;  // by the identity of their button
    std::map<std::string, QPointer<QLabel>> texts_;         // selectable texts by their view's identity
    std::string pressedIdentity_;
    QPointF pressedAt_;
    std::optional<ViewTree::RowDrag> rowDrag_;  // a press on a row that can be dragged
    std::optional<std::size_t> dropOffset_;     // while it is dragged: where it would land
    bool syncScheduled_ = false;
    bool controlsStale_ = true;
    bool syncingControls_ = false;
};

}  // namespace ovellin::view
