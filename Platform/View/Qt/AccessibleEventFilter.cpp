#include "Platform/View/Qt/AccessibleEventFilter.h"

#include <QAccessible>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace ovellin::view {
namespace {

QAccessible::UpdateHandler& eventFilterBridge() {
    static QAccessible::UpdateHandler handler = nullptr;
    return handler;
}

QuietWidgets*& innermostQuietWidgets() {
    static QuietWidgets* current = nullptr;
    return current;
}

// Whether `event` is about a widget kept quiet now.
bool aboutQuietWidget(QAccessibleEvent& event) {
    if (!innermostQuietWidgets()) return false;
    QObject* object = event.object();
    if (!object)
        if (QAccessibleInterface* iface = event.accessibleInterface()) object = iface->object();
    const auto* widget = qobject_cast<const QWidget*>(object);
    return widget && innermostQuietWidgets()->holds(widget, event.type());
}

// Whether `event` goes on to the bridge: not about a widget kept quiet,
// not a selection dropped by a field the focus left, and not Qt's second
// telling of a window's activation.
bool isNewsToScreenReaders(QAccessibleEvent& event) {
    if (aboutQuietWidget(event)) return false;
    // A field that lost the focus drops its selection: the user left it,
    // nothing was unselected for them.
    if (event.type() == QAccessible::TextSelectionChanged)
        if (const auto* widget = qobject_cast<const QWidget*>(event.object()); widget && !widget->hasFocus())
            return false;
    if (event.type() != QAccessible::StateChanged) return true;
    QAccessible::State active;
    active.active = true;
    return static_cast<QAccessibleStateChangeEvent&>(event).changedStates() != active;
}

int& eventsInTheBridge() {
    static int depth = 0;
    return depth;
}

void filterAccessibleEvent(QAccessibleEvent* event) {
    if (!isNewsToScreenReaders(*event)) return;
    // On to the bridge (or whoever listened before), as without the filter.
    // What the bridge's questions set off meanwhile reaches it unfiltered:
    // hosts leave their widgets alone until it is done.
    const QAccessible::UpdateHandler filter = QAccessible::installUpdateHandler(eventFilterBridge());
    ++eventsInTheBridge();
    QAccessible::updateAccessibility(event);
    --eventsInTheBridge();
    QAccessible::installUpdateHandler(filter);
}

}  // namespace

QuietWidgets::QuietWidgets(std::vector<QAccessible::Event> types)
    : types_(std::move(types)), outer_(innermostQuietWidgets()) {
    innermostQuietWidgets() = this;
}

QuietWidgets::~QuietWidgets() { innermostQuietWidgets() = outer_; }

bool QuietWidgets::holds(const QWidget* widget, QAccessible::Event type) const {
    for (const QuietWidgets* scope = this; scope; scope = scope->outer_) {
        if (!scope->types_.empty() &&
            std::find(scope->types_.begin(), scope->types_.end(), type) == scope->types_.end())
            continue;
        for (const QPointer<QWidget>& quiet : scope->widgets_)
            if (quiet && (quiet == widget || quiet->isAncestorOf(widget))) return true;
    }
    return false;
}

bool bridgeIsBeingTold() { return eventsInTheBridge() > 0; }

void installAccessibleEventFilter() {
    static const bool installed = [] {
        eventFilterBridge() = QAccessible::installUpdateHandler(filterAccessibleEvent);
        return true;
    }();
    (void)installed;
}

}  // namespace ovellin::view
