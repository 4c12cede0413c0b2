// A QWidget that shows a view tree: lays it out for the widget's size,
// paints it, and handles clicks (buttons, links), tooltips (always plain
// text), the pointing cursor over clickable views and popovers, which open
// as popup windows while their binding is true (taking the keyboard focus,
// which Escape gives back). Screen readers see its accessibility elements
// (Qt/AccessibleViewHost.h) and its open popovers.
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
// A menu's label or a right-click opens a native QMenu; the Menu key or
// Shift+F10 opens the focused element's context menu. Keyboard shortcuts
// of buttons (Return for the default button, Escape for a cancel button)
// work anywhere in the host's window. A text that can be selected is a
// plain-text QLabel at its frame. The tree's appear actions run when the host is shown and when
// views enter it.
//
// The keyboard focus moves along one chain of every element a user can act
// on, drawn or native, in reading order: Tab and Shift+Tab move it (on to
// the window's other widgets past either end, else round again), Return or
// Space acts on a drawn element as a click would, Up and Down move between
// the rows of a list and Alt+Up or Alt+Down move a row that can be moved.
// A ring that stands out on any background shows the focused element,
// drawn or native.
// Screen readers hear what takes the focus last, also when the focus comes
// from outside the host (after the toolkit has announced the host itself).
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

class QPainter;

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
    // Moves the row of the element of key `key` one place up (-1) or down (1) its list.
    bool moveAccessibilityElement(const std::string& key, int by);
    // The menu the host shows now (a menu's or a context menu), if any.
    QMenu* openMenu() const { return openMenu_.data(); }
    // The widget shown for the control of view `identity`, if any.
    QWidget* controlWidget(const std::string& identity) const;
    // Every control widget with its view's identity, in tree order.
    std::vector<std::pair<std::string, QWidget*>> controlWidgets();

    // Every accessibility element, native ones too, in reading order, and
    // their keys: the identity of each one's view and its place among the
    // elements of that identity, which stay the same while the tree is drawn again.
    std::vector<AccessibilityElement> allAccessibilityElements();
    static std::vector<std::string> accessibilityKeys(const std::vector<AccessibilityElement>& elements);
    // The widget that stands for a native element (a control or a selectable text), if any.
    QWidget* nativeWidget(const std::string& identity) const;
    // Whether the host made `widget` itself (a control, a selectable text,
    // a scrolling area's viewport or scroll bar), and the scroll bars it shows.
    bool madeWidget(const QWidget* widget) const;
    std::vector<QWidget*> scrollBars() const;
    // The popovers open now, in the order of their views' identities.
    std::vector<QWidget*> popovers() const;
    // The key of the drawn element that has the keyboard focus; empty when
    // the host does not have it or a native control does.
    std::string focusedKey() const;
    // Gives the keyboard focus to the first element of the chain (or the
    // last); false when there is none.
    bool focusFirst(bool last = false);
    // Gives it to the element of key `key`; false when it is not in the chain.
    bool focusElement(const std::string& key);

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
    void setVisible(bool visible) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Draws the focus ring around the element that has the keyboard focus,
    // drawn or native, in the tree as last laid out; nothing while the
    // focus is elsewhere. For hosts that paint the tree their own way.
    void drawFocusRing(QPainter& painter);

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
    // Opens a native menu of `items` at `at` (global coordinates); opened
    // from the keyboard (or by a screen reader), with its first entry chosen.
    void showMenu(const std::vector<MenuItem>& items, QPoint at, bool fromKeyboard);
    static void installPopoverAccessibility();
    // Closes the open popovers as the host goes.
    void closePopovers();
    // Scrolls the control that holds `focused` into view.
    void revealFocus(QWidget* focused);
    // The user changed the control of view `identity`: `write` gets its data
    // (unless the view is gone or disabled), then the tree is drawn again.
    void controlChanged(const std::string& identity, const std::function<void(const ControlData&)>& write);

    // One place in the focus chain: a drawn element, or a native one with its widget.
    struct FocusStop {
        std::string key;
        AccessibilityElement element;
        QWidget* widget = nullptr;
    };
    std::vector<FocusStop> focusStops();
    // The stop that has the focus now; -1 for none.
    int currentStop(const std::vector<FocusStop>& stops) const;
    void focusStop(const FocusStop& stop, Qt::FocusReason reason);
    // Whether the drawn element that has the focus takes `key` (Return or
    // Space) before the window's shortcuts do.
    bool takesActivationKey(const QKeyEvent& key);
    // The nearest widget of the window outside the host that Tab reaches.
    QWidget* outsideNeighbour(bool next) const;
    // Gives the focus that came to the host from outside to one of its stops.
    void enterFocus(Qt::FocusReason reason);
    // Tells screen readers which drawn element has the focus (not while
    // the focus is entering the host: see announceEnteredFocus).
    void announceFocus();
    // Tells them what has the focus after it entered the host: the drawn
    // element, or the native control inside it.
    void announceEnteredFocus();
    // After a redraw, while the host has the focus: a drawn element that is
    // gone or disabled (or none) leaves it to the nearest element before it
    // that is still there, else to the chain's first.
    void keepFocus();
    // After a redraw: tells screen readers of each alert that appeared, or
    // whose text changed, while the host shows.
    void announceAlerts();

    std::unique_ptr<ViewTree> tree_;
    QMetaObject::Connection focusWatch_;  // scrolls a focused control into view
    QMetaObject::Connection ringWatch_;   // draws the ring again as the focus moves among the controls
    std::string focusedKey_;
    std::vector<std::string> focusChain_;        // the chain's keys when a drawn element last took the focus
    std::map<std::string, std::string> alerts_;  // the alerts shown at the last redraw, by key, with their texts
    bool settingFocus_ = false;
    bool enteringFocus_ = false;  // in focusInEvent
    bool announceQueued_ = false;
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
    bool activatingFromKeyboard_ = false;       // while the keyboard or a screen reader acts on an element
    bool syncScheduled_ = false;
    bool controlsStale_ = true;
    bool syncingControls_ = false;
};

}  // namespace ovellin::view
