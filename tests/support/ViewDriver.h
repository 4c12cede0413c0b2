// Works a shown ViewHost the way a user does, for tests of views and
// windows: finds a control by the text on it, by its accessibility role or
// by the id its view was given, clicks it with the mouse, types into it key
// by key, submits it with Return and presses keyboard shortcuts. Controls
// are looked up afresh for every step, as the host draws them now.
#pragma once
#include <QAccessible>
#include <QKeySequence>
#include <QMenu>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/View/Accessibility.h"
#include "Platform/View/Qt/ViewHost.h"

namespace ovellin::testing {

// What to look for.
struct Find {
    enum class By { text, role, id };
    By by = By::text;
    std::string value;  // the text, or the id
    QAccessible::Role accessibleRole = QAccessible::NoRole;
    int index = 0;  // the n-th match, in tree order

    // A native control named `text` or showing it (a check box's or radio
    // button's title), or a drawn button, link, menu or text reading `text`.
    static Find text(std::string text, int index = 0) { return {By::text, std::move(text), QAccessible::NoRole, index}; }
    // The n-th control or element of `role` as a screen reader sees it.
    static Find role(QAccessible::Role role, int index = 0) { return {By::role, {}, role, index}; }
    // The view given `.id(id)` (or the control inside it).
    static Find id(std::string id) { return {By::id, std::move(id), QAccessible::NoRole, 0}; }

    std::string describe() const;
};

class ViewDriver {
public:
    // Shows the host's window and makes it the active one, as a user's click would.
    explicit ViewDriver(view::ViewHost& host);

    // Runs what the host left for the next turn of the event loop.
    void settle();

    // The native control widget found (a field, a check box, a radio
    // button...), or nothing.
    QWidget* widget(const Find& find);
    template <class W>
    W* widget(const Find& find) {
        return qobject_cast<W*>(widget(find));
    }
    // The drawn element found (a button, link, menu or text), or nothing.
    std::optional<view::AccessibilityElement> element(const Find& find);
    bool exists(const Find& find) { return widget(find) || element(find); }

    // Clicks the control or element at its centre. Fails the test when there is none.
    void tap(const Find& find);
    // Gives the field the focus (keeping its text) and types `text` at its end, key by key.
    void type(const Find& field, std::string_view text);
    // Selects all of the field's text and deletes it, with the keyboard.
    void clear(const Find& field);
    // Return in the field.
    void submit(const Find& field);
    // Takes the focus away from the focused widget, which ends its editing.
    void endEditing();
    // Chooses the option titled `option` of a picker: with the arrow keys in
    // a pop-up one, by clicking its button in a segmented or radio one.
    void choose(const Find& picker, std::string_view option);
    // Steps a stepper up (or down, for a negative count) with its arrow keys, once per step.
    void step(const Find& stepper, int count);
    // Drags a slider's handle from where it is to `fraction` of its groove (0 the left end, 1 the right).
    void slide(const Find& slider, double fraction);
    // Turns the mouse wheel by `notches` (positive: towards the user, which
    // scrolls down) over the centre of what `over` finds.
    void wheel(const Find& over, int notches);
    // Drags what `from` finds (a row of a list) with the mouse and drops it
    // on the upper half of what `onto` finds, so it lands before that row;
    // with `below`, on the lower half, so it lands after it.
    void drag(const Find& from, const Find& onto, bool below = false);
    // Opens the menu whose label `label` finds, with a click; its native
    // menu, or nothing.
    QMenu* openMenu(const Find& label);
    // Right-clicks what `over` finds; the context menu that opened, or nothing.
    QMenu* openContextMenu(const Find& over);
    // Takes the entry titled `title` of the menu the host shows, with the
    // keyboard (it moves to the entry and presses Return).
    void chooseMenuItem(std::string_view title);
    // Presses `keys` where the keyboard focus is (the host's window without one).
    void press(const QKeySequence& keys);
    // The text of a field.
    std::string text(const Find& field);
    // The name a screen reader gives what has the keyboard focus: a drawn
    // element's, or a widget's (a button's text when it has no name); empty
    // for nothing.
    std::string focused();
    // Presses Tab (Shift+Tab) until the focus comes back to where it was;
    // the names it reached on the way, in order, the start last.
    std::vector<std::string> tabWalk(bool backwards = false);

private:
    QWidget* focusTarget();

    view::ViewHost& host_;
};

}  // namespace ovellin::testing
