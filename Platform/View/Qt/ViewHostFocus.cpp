// The host's keyboard focus chain: every element a user can act on, drawn
// or native, in reading order, and the keys that move along it.
#include "Platform/View/Qt/ViewHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <algorithm>

namespace ovellin::view {

std::string ViewHost::focusedKey() const { return hasFocus() ? focusedKey_ : std::string(); }

std::vector<ViewHost::FocusStop> ViewHost::focusStops() {
    const auto elements = allAccessibilityElements();
    const auto keys = accessibilityKeys(elements);
    std::vector<FocusStop> stops;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const AccessibilityElement& e = elements[i];
        if (!e.focusable() || !(e.frame.width > 0) || !(e.frame.height > 0)) continue;
        QWidget* widget = nullptr;
        if (e.nativeControl()) {
            widget = nativeWidget(e.identity);
            if (!widget || !widget->isVisibleTo(this) || !widget->isEnabled()) continue;
        }
        stops.push_back({keys[i], e, widget});
    }
    return stops;
}

int ViewHost::currentStop(const std::vector<FocusStop>& stops) const {
    const QWidget* focus = QApplication::focusWidget();
    if (!focus) return -1;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const FocusStop& stop = stops[i];
        const bool current = stop.widget ? stop.widget == focus || stop.widget->isAncestorOf(focus)
                                         : focus == this && stop.key == focusedKey_;
        if (current) return static_cast<int>(i);
    }
    return -1;
}

namespace {

// The widget of a native control that takes the focus: the control, or
// for a group of buttons its chosen (else first) button.
QWidget* focusTarget(QWidget* widget) {
    if (widget->focusPolicy() != Qt::NoFocus) return widget;
    QWidget* first = nullptr;
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (child->focusPolicy() == Qt::NoFocus || !child->isVisibleTo(widget)) continue;
        if (auto* button = qobject_cast<QAbstractButton*>(child); button && button->isChecked()) return button;
        if (!first) first = child;
    }
    return first ? first : widget;
}

}  // namespace

void ViewHost::focusStop(const FocusStop& stop, Qt::FocusReason reason) {
    if (stop.widget) {
        focusedKey_.clear();
        focusTarget(stop.widget)->setFocus(reason);
        update();
        return;
    }
    focusedKey_ = stop.key;
    focusChain_.clear();
    for (const FocusStop& in : focusStops()) focusChain_.push_back(in.key);
    if (tree_->scrollToReveal(stop.element.identity)) {
        controlsStale_ = true;
        layoutForSize();
    }
    if (!hasFocus()) {
        settingFocus_ = true;
        setFocus(reason);
        settingFocus_ = false;
    }
    update();
    announceFocus();
}

bool ViewHost::focusFirst(bool last) {
    const auto stops = focusStops();
    if (stops.empty()) return false;
    focusStop(last ? stops.back() : stops.front(), last ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    return true;
}

bool ViewHost::focusElement(const std::string& key) {
    for (const FocusStop& stop : focusStops())
        if (stop.key == key) {
            focusStop(stop, Qt::OtherFocusReason);
            return true;
        }
    return false;
}

QWidget* ViewHost::outsideNeighbour(bool next) const {
    QWidget* w = const_cast<ViewHost*>(this);
    for (;;) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == this) return nullptr;
        if (isAncestorOf(w) || w->window() != window() || w->focusProxy()) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(window()) && w->isEnabled()) return w;
    }
}

bool ViewHost::focusNextPrevChild(bool next) {
    const auto stops = focusStops();
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    const int count = static_cast<int>(stops.size());
    const int current = currentStop(stops);
    if (count == 0) return QWidget::focusNextPrevChild(next);
    if (current < 0) {
        focusStop(stops[next ? 0 : count - 1], reason);
        return true;
    }
    const int target = current + (next ? 1 : -1);
    if (target >= 0 && target < count) {
        focusStop(stops[static_cast<std::size_t>(target)], reason);
        return true;
    }
    // Past the end: the window's next widget, else round again.
    if (QWidget* outside = outsideNeighbour(next)) {
        outside->setFocus(reason);
        return true;
    }
    focusStop(stops[next ? 0 : static_cast<std::size_t>(count - 1)], reason);
    return true;
}

namespace {

bool isActivationKey(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    return modifiers == Qt::NoModifier &&
           (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter || event.key() == Qt::Key_Space);
}

// Shift+F10, the keyboard's other way to a context menu beside the Menu key.
bool isContextMenuKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_F10 && (event.modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier;
}

}  // namespace

void ViewHost::keyPressEvent(QKeyEvent* event) {
    if (isContextMenuKey(*event)) {
        // What the Menu key does: a context menu event for the focused
        // widget (this host, or a control in it that left the key to it),
        // at the point Qt gives the Menu key's.
        QWidget* target = QApplication::focusWidget();
        if (!target || !isAncestorOf(target)) target = this;
        const QPoint at = target->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at), event->modifiers());
        QApplication::sendEvent(target, &menu);
        event->accept();
        return;
    }
    const auto stops = focusStops();
    const int current = currentStop(stops);
    if (current < 0 || stops[static_cast<std::size_t>(current)].widget) return QWidget::keyPressEvent(event);
    const AccessibilityElement focused = stops[static_cast<std::size_t>(current)].element;
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool up = event->key() == Qt::Key_Up;
    if (isActivationKey(*event)) {
        // Held down, the key acts once.
        if (focused.interactive() && !event->isAutoRepeat()) {
            activatingFromKeyboard_ = true;
            tree_->activate(focused.identity);
            activatingFromKeyboard_ = false;
        }
        event->accept();
        return;
    }
    if ((up || event->key() == Qt::Key_Down) && modifiers == Qt::AltModifier && focused.movable) {
        moveAccessibilityElement(stops[static_cast<std::size_t>(current)].key, up ? -1 : 1);
        event->accept();
        return;
    }
    if ((up || event->key() == Qt::Key_Down) && modifiers == Qt::NoModifier && !focused.list.empty()) {
        // To the first stop of the row above or below, in the same list.
        const int step = up ? -1 : 1;
        int target = -1;
        for (int i = current + step; i >= 0 && i < static_cast<int>(stops.size()); i += step) {
            const AccessibilityElement& e = stops[static_cast<std::size_t>(i)].element;
            if (e.list != focused.list) continue;
            if (target >= 0 && e.row != stops[static_cast<std::size_t>(target)].element.row) break;
            if (e.row != focused.row) {
                target = i;
                if (!up) break;
            }
        }
        if (target >= 0) focusStop(stops[static_cast<std::size_t>(target)], Qt::OtherFocusReason);
        event->accept();
        return;
    }
    if ((up || event->key() == Qt::Key_Down) && modifiers == Qt::NoModifier) {
        // Rows drawn one below the other (a card's, a long list's): to the
        // first drawn element of the nearest line above or below, in the
        // same group.
        const Rect& at = focused.frame;
        int target = -1;
        for (std::size_t i = 0; i < stops.size(); ++i) {
            const AccessibilityElement& e = stops[i].element;
            if (stops[i].widget || e.parent != focused.parent) continue;
            const bool beyond = up ? e.frame.maxY() <= at.minY() + 1 : e.frame.minY() >= at.maxY() - 1;
            if (!beyond) continue;
            if (target < 0) {
                target = static_cast<int>(i);
                continue;
            }
            const Rect& best = stops[static_cast<std::size_t>(target)].element.frame;
            // Nearer lines win; on the same line, the one read first.
            const bool sameLine = e.frame.minY() < best.maxY() && best.minY() < e.frame.maxY();
            const bool nearer = up ? e.frame.maxY() > best.maxY() : e.frame.minY() < best.minY();
            if (nearer && !sameLine) target = static_cast<int>(i);
        }
        if (target >= 0) {
            focusStop(stops[static_cast<std::size_t>(target)], Qt::OtherFocusReason);
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

bool ViewHost::takesActivationKey(const QKeyEvent& key) {
    if (focusedKey_.empty() || !isActivationKey(key)) return false;
    // The focused element takes Return before the window's default button.
    const auto stops = focusStops();
    const int current = currentStop(stops);
    return current >= 0 && !stops[static_cast<std::size_t>(current)].widget;
}

void ViewHost::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (settingFocus_) return;
    // Qt tells screen readers that the host itself took the focus once this
    // returns, after anything said here: what takes the focus is announced
    // on the next turn instead, so that it is the last thing they hear.
    enteringFocus_ = true;
    enterFocus(event->reason());
    enteringFocus_ = false;
    if (!announceQueued_) {
        announceQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                announceQueued_ = false;
                announceEnteredFocus();
            },
            Qt::QueuedConnection);
    }
}

void ViewHost::enterFocus(Qt::FocusReason reason) {
    const auto stops = focusStops();
    if (stops.empty()) return;
    switch (reason) {
    case Qt::TabFocusReason: focusStop(stops.front(), Qt::TabFocusReason); return;
    case Qt::BacktabFocusReason: focusStop(stops.back(), Qt::BacktabFocusReason); return;
    default: break;
    }
    // Back from a menu or another window: where it was, while that is there.
    for (const FocusStop& stop : stops)
        if (!stop.widget && stop.key == focusedKey_) {
            update();
            return;
        }
    focusStop(stops.front(), reason);
}

void ViewHost::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void ViewHost::keepFocus() {
    if (!hasFocus()) return;
    const auto stops = focusStops();
    for (const FocusStop& stop : stops)
        if (!stop.widget && stop.key == focusedKey_) return;
    // Where the user was: the nearest element before it in the chain as it
    // was then that is still there (the field whose button was disabled
    // while its action runs), else the chain's first.
    const auto gone = std::find(focusChain_.begin(), focusChain_.end(), focusedKey_);
    focusedKey_.clear();
    for (auto before = gone; gone != focusChain_.end() && before != focusChain_.begin();) {
        --before;
        for (const FocusStop& stop : stops)
            if (stop.key == *before) return focusStop(stop, Qt::OtherFocusReason);
    }
    if (!stops.empty()) focusStop(stops.front(), Qt::OtherFocusReason);
}

}  // namespace ovellin::view
