/*
 * Acts as the user's hands and eyes on a ViewHost: it finds controls and drawn elements, then
 * clicks, types, scrolls, drags and reads focus through real Qt events. A look-up builds a new
 * list of what is visible, tests it against a Find and takes the match at the Find's index. Native
 * widgets mostly get their events directly, while drawn elements are reached through the host at
 * the centre of their frame. settle() runs around the input, so that rebuilds and deletions are
 * done before the next look-up. Actions that find no target record a test failure and return, so
 * the test goes on.
 */
#include "tests/support/ViewDriver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <cmath>
#include <QTest>
#include <vector>

#include "Platform/View/Qt/AccessibleViewHost.h"

namespace ovellin::testing {
namespace {

using view::AccessibilityElement;
using view::ViewHost;

// One thing a user can find on the host: a native widget (a control, or a
// button inside one such as a radio button) or a drawn element.
struct Candidate {
    // Either this or `element` is set, not both: users of a Candidate test one and then read the
    // other unchecked.
    QWidget* widget = nullptr;
    std::optional<AccessibilityElement> element;
    QAccessible::Role role = QAccessible::NoRole;
    // A child widget carries the identity of the control around it, so a search by id finds the
    // control first and its children at later indexes.
    std::string identity;
};

// An object without an accessible interface gets NoRole, so a search for a real role passes it by.
QAccessible::Role roleOf(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    return iface ? iface->role() : QAccessible::NoRole;
}

// Native controls first, then the drawn elements, each in tree order.
std::vector<Candidate> candidates(ViewHost& host) {
    std::vector<Candidate> found;
    for (const auto& [identity, widget] : host.controlWidgets()) {
        if (!widget->isVisible()) continue;
        found.push_back({widget, std::nullopt, roleOf(widget), identity});
        // findChildren looks through all descendants. Only buttons and widgets with an accessible
        // name of their own count, so that inner parts such as a scroll area's viewport take up no
        // index.
        for (QWidget* child : widget->findChildren<QWidget*>())
            if (child->isVisible() && (qobject_cast<QAbstractButton*>(child) || !child->accessibleName().isEmpty()))
                found.push_back({child, std::nullopt, roleOf(child), identity});
    }
    // The drawn elements, each with the role its interface gives a screen reader.
    const auto elements = host.allAccessibilityElements();
    // keys[i] belongs to elements[i], so the keys come from the whole list, before native ones are
    // skipped.
    const auto keys = ViewHost::accessibilityKeys(elements);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        // Native controls are in the list already; a second entry would shift the index of later
        // matches.
        if (elements[i].nativeControl()) continue;
        QAccessibleInterface* child = view::accessibleElementInterface(host, keys[i]);
        found.push_back({nullptr, elements[i], child ? child->role() : QAccessible::NoRole, elements[i].identity});
    }
    return found;
}

// Whether `id` is a whole segment of the path. For "row", "list/#row/2" and "list/#row.2" match,
// while "list/#rows" does not, because an "s" follows. A failed hit moves the search on by one
// character, so "a/#rows/#row" still matches at its second "#row". A "#row" at the very start does
// not count, as a "/" must stand before it.
bool hasIdSegment(const std::string& identity, const std::string& id) {
    const std::string segment = "#" + id;
    for (std::size_t at = identity.find(segment); at != std::string::npos; at = identity.find(segment, at + 1)) {
        const bool startsSegment = at > 0 && identity[at - 1] == '/';
        const std::size_t end = at + segment.size();
        const bool endsSegment = end == identity.size() || identity[end] == '/' || identity[end] == '.';
        if (startsSegment && endsSegment) return true;
    }
    return false;
}

bool matches(const Candidate& c, const Find& find) {
    switch (find.by) {
    case Find::By::text:
        if (c.widget) {
            const QString text = QString::fromStdString(find.value);
            if (c.widget->accessibleName() == text) return true;
            auto* button = qobject_cast<QAbstractButton*>(c.widget);
            // Button texts write a plain ampersand as "&&", so "Save && Close" is found as "Save &
            // Close". A single "&", which marks a shortcut letter, stays in the comparison.
            return button && QString(button->text()).replace("&&", "&") == text;
        }
        return c.element->label == find.value;
    case Find::By::role: return c.role == find.accessibleRole;
    case Find::By::id: return hasIdSegment(c.identity, find.value);
    }
    return false;
}

// Narrows a search before matches are counted, so that the index counts only candidates of the
// wanted kind.
enum class Looking { anything, widgets, elements };

std::optional<Candidate> locate(ViewHost& host, const Find& find, Looking looking = Looking::anything) {
    int seen = 0;
    for (Candidate& c : candidates(host)) {
        if (looking == Looking::widgets && !c.widget) continue;
        if (looking == Looking::elements && !c.element) continue;
        // `seen` goes up only on a match, because && stops early. With index 1 the first match
        // compares 0 and is passed over, the second compares 1 and is returned.
        if (matches(c, find) && seen++ == find.index) return c;
    }
    return std::nullopt;
}

// In the host's coordinates, rounded to whole pixels as QTest's mouse calls take them.
QPoint centre(const view::Rect& frame) {
    return QPointF(frame.x + frame.width / 2, frame.y + frame.height / 2).toPoint();
}

}  // namespace

std::string Find::describe() const {
    switch (by) {
    case By::text: return "the control or view reading \"" + value + "\" (#" + std::to_string(index) + ")";
    case By::role: return "the control or view of role " + std::to_string(accessibleRole) + " (#" + std::to_string(index) + ")";
    case By::id: return "the view with id \"" + value + "\"";
    }
    return {};
}

// Keyboard focus exists only in an active window, so key input and focused() depend on this wait.
// If it fails, the failure is recorded and the driver is still built.
ViewDriver::ViewDriver(ViewHost& host) : host_(host) {
    QWidget* window = host_.window();
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) ADD_FAILURE() << "the host's window did not become active";
    settle();
}

// processEvents() leaves objects given to deleteLater() alive, so their deletion is sent by hand;
// the second round handles what the deletions posted. It does not wait for timers that are not yet
// due.
void ViewDriver::settle() {
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

// Null, with no failure recorded, when nothing matches or the match is only drawn; the caller
// reports it. The pointer may dangle once later events rebuild the view.
QWidget* ViewDriver::widget(const Find& find) {
    settle();
    const auto c = locate(host_, find, Looking::widgets);
    return c ? c->widget : nullptr;
}

// A copy from the moment of the look-up: it does not follow later changes of the view.
std::optional<AccessibilityElement> ViewDriver::element(const Find& find) {
    settle();
    const auto c = locate(host_, find, Looking::elements);
    return c ? c->element : std::nullopt;
}

void ViewDriver::tap(const Find& find) {
    settle();
    const auto c = locate(host_, find);
    if (!c) {
        ADD_FAILURE() << "nothing to tap: no " << find.describe() << "\n" << host_.tree().root()->dump();
        return;
    }
    // QTest hands the click to the widget it is given, without asking what lies on top. For a
    // drawn element the host must work out from the point what was hit.
    if (c->widget) QTest::mouseClick(c->widget, Qt::LeftButton, Qt::NoModifier, c->widget->rect().center());
    else QTest::mouseClick(&host_, Qt::LeftButton, Qt::NoModifier, centre(c->element->frame));
    settle();
}

// Adds to what the field holds: End drops any selection and puts the cursor last, so "bc" typed
// into "a" gives "abc".
void ViewDriver::type(const Find& field, std::string_view text) {
    auto* edit = widget<QLineEdit>(field);
    if (!edit) {
        ADD_FAILURE() << "nothing to type into: no field " << field.describe();
        return;
    }
    if (!edit->hasFocus()) edit->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    settle();
}

void ViewDriver::clear(const Find& field) {
    auto* edit = widget<QLineEdit>(field);
    if (!edit) {
        ADD_FAILURE() << "nothing to clear: no field " << field.describe();
        return;
    }
    if (!edit->hasFocus()) edit->setFocus(Qt::OtherFocusReason);
    // Goes through keys rather than setText(), so that the field reports an edit by the user
    // (textEdited).
    QTest::keySequence(edit, QKeySequence::SelectAll);
    QTest::keyClick(edit, Qt::Key_Backspace);
    settle();
}

void ViewDriver::submit(const Find& field) {
    auto* edit = widget<QLineEdit>(field);
    if (!edit) {
        ADD_FAILURE() << "nothing to submit: no field " << field.describe();
        return;
    }
    if (!edit->hasFocus()) edit->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(edit, Qt::Key_Return);
    settle();
}

// A combo box is searched by its items, any other control by the buttons inside it, such as those
// of a radio group. The title must match in full, case included.
void ViewDriver::choose(const Find& picker, std::string_view option) {
    QWidget* control = widget(picker);
    const QString title = QString::fromUtf8(option.data(), static_cast<qsizetype>(option.size()));
    if (auto* combo = qobject_cast<QComboBox*>(control)) {
        const int target = combo->findText(title);
        if (target < 0) {
            ADD_FAILURE() << "no option \"" << option << "\" in " << picker.describe();
            return;
        }
        // Opens the pop-up, moves to the option and takes it with Return.
        combo->setFocus(Qt::TabFocusReason);
        combo->showPopup();
        QAbstractItemView* list = combo->view();
        // This only highlights the row in the pop-up; the combo box takes it over on Return and
        // then reports a user's choice.
        list->setCurrentIndex(combo->model()->index(target, combo->modelColumn()));
        QTest::keyClick(list, Qt::Key_Return);
        settle();
        return;
    }
    if (control) {
        for (auto* button : control->findChildren<QAbstractButton*>())
            if (QString(button->text()).replace("&&", "&") == title) {
                QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, button->rect().center());
                settle();
                return;
            }
    }
    ADD_FAILURE() << "no option \"" << option << "\" in " << picker.describe();
}

// One key press for each step: 3 presses Up three times, -3 presses Down three times, 0 only moves
// the focus.
void ViewDriver::step(const Find& stepper, int count) {
    auto* spin = widget<QAbstractSpinBox>(stepper);
    if (!spin) {
        ADD_FAILURE() << "no stepper " << stepper.describe();
        return;
    }
    spin->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < std::abs(count); ++i) QTest::keyClick(spin, count > 0 ? Qt::Key_Up : Qt::Key_Down);
    settle();
}

void ViewDriver::slide(const Find& target, double fraction) {
    auto* slider = widget<QSlider>(target);
    if (!slider) {
        ADD_FAILURE() << "no slider " << target.describe();
        return;
    }
    QStyleOptionSlider option;
    // initFrom() fills in only what all widgets share. The style needs the range and position too,
    // or it would place the handle elsewhere than the slider shows it.
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    // The handle's centre can travel the groove's width less one handle. With a groove of 100 from
    // 0 and a handle of 10 the span is 90, so fraction 0 aims at 5, 0.5 at 50 and 1 at 95. Widths
    // are used, so this is for horizontal sliders.
    const int span = groove.width() - handle.width();
    const QPoint from = handle.center();
    const QPoint to(groove.left() + handle.width() / 2 + static_cast<int>(std::lround(fraction * span)), from.y());
    // QSlider follows the pointer only after a press on its handle, and keeps the grabbed spot
    // under it. Grabbing the centre makes the centre end at `to`.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), slider->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(slider, &move);
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, to);
    settle();
}

void ViewDriver::wheel(const Find& over, int notches) {
    settle();
    const auto c = locate(host_, over);
    if (!c) {
        ADD_FAILURE() << "nothing to turn the wheel over: no " << over.describe();
        return;
    }
    // As a real wheel turns: the widget under the pointer gets it first,
    // and what it leaves goes on to its parents (for events from the window
    // system only, which this one claims to be).
    const QPoint at = c->widget ? c->widget->mapTo(&host_, c->widget->rect().center()) : centre(c->element->frame);
    QWidget* target = host_.childAt(at);
    // childAt() gives null where no child widget lies, as over a drawn element; the host itself
    // takes the event there.
    if (!target) target = &host_;
    const QPointF local = target->mapFrom(&host_, QPointF(at));
    // Qt counts 120 for one notch, negative for turning towards the user: 2 notches give -240 and
    // scroll down, -1 gives 120 and scrolls up.
    QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);  // sendEvent would take the claim back
    settle();
}

// All events go to the host, even where a native widget lies under the pointer. `below` chooses
// the end of the target to drop at: for one from y 100 to 140 that is 139, otherwise 101, both
// just inside it.
void ViewDriver::drag(const Find& from, const Find& onto, bool below) {
    settle();
    const auto source = locate(host_, from);
    const auto target = locate(host_, onto);
    if (!source || !target) {
        ADD_FAILURE() << "nothing to drag: no " << (source ? onto : from).describe();
        return;
    }
    auto frameOf = [&](const Candidate& c) {
        if (c.element) return c.element->frame;
        // Drawn frames are in host coordinates already; a widget's rectangle has to be mapped to
        // them.
        const QRect r(c.widget->mapTo(&host_, QPoint(0, 0)), c.widget->size());
        return view::Rect(r.x(), r.y(), r.width(), r.height());
    };
    const view::Rect a = frameOf(*source), b = frameOf(*target);
    const QPoint start = centre(a);
    const QPoint end(static_cast<int>(b.midX()), static_cast<int>(below ? b.maxY() - 1 : b.minY() + 1));
    QTest::mousePress(&host_, Qt::LeftButton, Qt::NoModifier, start);
    // In a few steps, past the distance at which a press becomes a drag.
    for (int step = 1; step <= 4; ++step) {
        // Goes 25, 50, 75 and 100 percent of the way, so the last move is on the drop point before
        // the button is released.
        const QPointF at = QPointF(start) + (QPointF(end) - QPointF(start)) * (step / 4.0);
        QMouseEvent move(QEvent::MouseMove, at, host_.mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&host_, &move);
    }
    QTest::mouseRelease(&host_, Qt::LeftButton, Qt::NoModifier, end);
    settle();
}

// The menu must open without blocking in a loop of its own, or tap() would not return. Null if the
// tap opened none.
QMenu* ViewDriver::openMenu(const Find& label) {
    tap(label);
    return host_.openMenu();
}

QMenu* ViewDriver::openContextMenu(const Find& over) {
    settle();
    const auto c = locate(host_, over);
    if (!c) {
        ADD_FAILURE() << "nothing to right-click: no " << over.describe();
        return nullptr;
    }
    const QPoint at = c->widget ? c->widget->mapTo(&host_, c->widget->rect().center()) : centre(c->element->frame);
    // Sent to the host even over a native widget, with the point in the host's coordinates.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, host_.mapToGlobal(at));
    QApplication::sendEvent(&host_, &event);
    settle();
    return host_.openMenu();
}

// Needs a menu left open by openMenu() or openContextMenu(). It looks only at that menu's own
// entries, not into submenus, and takes the first that fits.
void ViewDriver::chooseMenuItem(std::string_view title) {
    QMenu* menu = host_.openMenu();
    if (!menu) {
        ADD_FAILURE() << "no menu is open";
        return;
    }
    const QString wanted = QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size()));
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || QString(action->text()).replace("&&", "&") != wanted) continue;
        menu->setActiveAction(action);
        QTest::keyClick(menu, Qt::Key_Return);
        settle();
        return;
    }
    ADD_FAILURE() << "no entry \"" << title << "\" in the open menu";
}

void ViewDriver::endEditing() {
    // Losing focus makes a line edit report that editing is finished, without a Return.
    if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
    settle();
}

QWidget* ViewDriver::focusTarget() {
    QWidget* focused = QApplication::focusWidget();
    // With nothing focused, keys go to the window, so that Tab and shortcuts still have somewhere
    // to start.
    return focused ? focused : host_.window();
}

void ViewDriver::press(const QKeySequence& keys) {
    settle();
    QTest::keySequence(focusTarget(), keys);
    settle();
}

std::string ViewDriver::focused() {
    settle();
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return {};
    // To Qt the host is one focused widget, whichever drawn element has the focus inside it; the
    // host's own key tells which. An empty key or an element without an interface gives an empty
    // name.
    if (auto* host = dynamic_cast<ViewHost*>(focus)) {
        const std::string key = host->focusedKey();
        QAccessibleInterface* element = key.empty() ? nullptr : view::accessibleElementInterface(*host, key);
        return element ? element->text(QAccessible::Name).toStdString() : std::string();
    }
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(focus);
    QString name = iface ? iface->text(QAccessible::Name) : QString();
    if (name.isEmpty())
        if (auto* button = qobject_cast<QAbstractButton*>(focus)) name = button->text().replace("&&", "&");
    return name.toStdString();
}

// The names in order of focus, the starting point last: from A, with B and C after it, the result
// is B, C, A.
std::vector<std::string> ViewDriver::tabWalk(bool backwards) {
    std::vector<std::string> seen;
    const QWidget* startWidget = QApplication::focusWidget();
    // Drawn elements share the host as their focus widget, so only widget and key together tell
    // that the walk is back at its start.
    const std::string startKey = host_.focusedKey();
    // The bound ends a walk that cannot return, such as one begun on something Tab does not reach.
    for (int i = 0; i < 500; ++i) {
        press(QKeySequence(backwards ? Qt::SHIFT | Qt::Key_Backtab : Qt::Key_Tab));
        seen.push_back(focused());
        if (QApplication::focusWidget() == startWidget && host_.focusedKey() == startKey) return seen;
    }
    ADD_FAILURE() << "Tab never came back to where it started";
    return seen;
}

// The field's real content, even where it shows placeholders for a password. Empty also when the
// field is missing, then with a failure recorded.
std::string ViewDriver::text(const Find& field) {
    auto* edit = widget<QLineEdit>(field);
    if (!edit) {
        ADD_FAILURE() << "no field " << field.describe();
        return {};
    }
    return edit->text().toStdString();
}

}  // namespace ovellin::testing
