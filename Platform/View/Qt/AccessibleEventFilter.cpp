#include "Platform/View/Qt/AccessibleEventFilter.h"

#include <QAccessible>

namespace ovellin::view {
namespace {

QAccessible::UpdateHandler& eventFilterBridge() {
    static QAccessible::UpdateHandler handler = nullptr;
    return handler;
}

// Whether `event` goes on to the bridge: not Qt's second telling of a
// window's activation.
bool isNewsToScreenReaders(QAccessibleEvent& event) {
    if (event.type() != QAccessible::StateChanged) return true;
    QAccessible::State active;
    active.active = true;
    return static_cast<QAccessibleStateChangeEvent&>(event).changedStates() != active;
}

void filterAccessibleEvent(QAccessibleEvent* event) {
    if (!isNewsToScreenReaders(*event)) return;
    // On to the bridge (or whoever listened before), as without the filter.
    const QAccessible::UpdateHandler filter = QAccessible::installUpdateHandler(eventFilterBridge());
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filter);
}

}  // namespace

void installAccessibleEventFilter() {
    static const bool installed = [] {
        eventFilterBridge() = QAccessible::installUpdateHandler(filterAccessibleEvent);
        return true;
    }();
    (void)installed;
}

}  // namespace ovellin::view
