// A window's activation as screen readers hear it: once, as QApplication
// makes the window active or takes that from it (the platform's bridge
// tells that itself). Qt tells it a second time, in an accessibility event,
// each time the keyboard goes to another of the program's windows and back,
// a popup menu over the window included (which the bridge tells as the
// window's activation), and in the state the window had before: a screen
// reader read the window's name again over the menu's entry. Those events
// are kept from the bridge. So is what Qt tells of a widget while it is
// being made (its first name, state and showing), and of the widgets in a
// view host as the host shows or hides with them: screen readers read a
// new widget as they find it among its parent's children, and a page that
// shows as the page with what is on it. And the selection a
// text field drops as the focus leaves it ("Text unselected" to a reader
// that is already on its way elsewhere). Every other event goes on as it came.
#pragma once
#include <QAccessible>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace ovellin::view {

// Puts the filter between Qt and the platform's bridge (once per process).
void installAccessibleEventFilter();

// Whether the bridge is being told of an event now: what it asks meanwhile
// must not make or change widgets, whose events would reach it unfiltered.
bool bridgeIsBeingTold();

// While it lives, the events about the widgets added to it, and about what
// lies in them, are kept from the bridge: a widget made and set up for the
// first time, which no screen reader has seen yet, or one shown or hidden
// only as the widget it lies in is.
class QuietWidgets {
public:
    // Only the events of `types` are kept back; none given: every event.
    explicit QuietWidgets(std::vector<QAccessible::Event> types = {});
    ~QuietWidgets();
    QuietWidgets(const QuietWidgets&) = delete;
    QuietWidgets& operator=(const QuietWidgets&) = delete;

    void add(QWidget* widget) { widgets_.emplace_back(widget); }
    // Whether an event of `type` about `widget` is kept back: by this or an
    // enclosing one.
    bool holds(const QWidget* widget, QAccessible::Event type) const;

private:
    std::vector<QAccessible::Event> types_;
    std::vector<QPointer<QWidget>> widgets_;
    QuietWidgets* outer_ = nullptr;
};

}  // namespace ovellin::view
