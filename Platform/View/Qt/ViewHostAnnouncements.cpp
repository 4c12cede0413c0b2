// What the host tells screen readers: its accessibility elements, what has
// the focus, and the alerts that appear.
#include "Platform/View/Qt/ViewHost.h"

#include <QAccessible>
#include <QApplication>
#include <map>

#include "Platform/View/Qt/AccessibleViewHost.h"

namespace ovellin::view {

std::vector<AccessibilityElement> ViewHost::accessibilityElements() {
    // Native controls speak for themselves, as child widgets of the host.
    return drawnElements(allAccessibilityElements());
}

std::vector<AccessibilityElement> ViewHost::allAccessibilityElements() {
    // Layout comes first because the elements are read from the tree as last laid out; without it
    // they could describe an earlier size or state.
    layoutForSize();
    return tree_->accessibilityElements();
}

// Numbers the elements of each identity in list order: identities a, b, a give a#0, b#0, a#1. Pass
// the full list from allAccessibilityElements, since a filtered one could number the same element
// differently.
std::vector<std::string> ViewHost::accessibilityKeys(const std::vector<AccessibilityElement>& elements) {
    // The views point into the identities of `elements`, which outlive this map.
    std::map<std::string_view, int> seen;
    std::vector<std::string> keys;
    keys.reserve(elements.size());
    for (const AccessibilityElement& e : elements)
        keys.push_back(e.identity + "#" + std::to_string(seen[e.identity]++));
    return keys;
}

void ViewHost::announceEnteredFocus() {
    if (!QAccessible::isActive()) return;
    QWidget* focus = QApplication::focusWidget();
    if (focus == this) {
        announceFocus();
    } else if (focus && isAncestorOf(focus)) {
        // A native control took it on from the host.
        QAccessibleEvent event(focus, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
    }
}

void ViewHost::announceFocus() {
    // While enteringFocus_ is set this stays silent; announceEnteredFocus calls it for that case.
    if (enteringFocus_ || !QAccessible::isActive() || !hasFocus() || focusedKey_.empty()) return;
    if (QAccessibleInterface* element = accessibleElementInterface(*this, focusedKey_)) {
        QAccessibleEvent focus(element, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
}

void ViewHost::announceAlerts() {
    std::map<std::string, std::string> shown;
    const auto elements = allAccessibilityElements();
    const auto keys = accessibilityKeys(elements);
    for (std::size_t i = 0; i < elements.size(); ++i)
        if (elements[i].role == AccessibilityRole::alert) shown[keys[i]] = elements[i].label;
    std::vector<std::string> appeared;
    // A hidden host reports nothing but still records its alerts below, so one that appeared while
    // hidden is not told of later unless its text changes.
    if (isVisible())
        for (const auto& [key, label] : shown)
            if (const auto before = alerts_.find(key); before == alerts_.end() || before->second != label)
                appeared.push_back(key);
    // Stored before the check for a screen reader, so one that starts later does not hear old
    // alerts as new.
    alerts_ = std::move(shown);
    if (!QAccessible::isActive()) return;
    // Screen readers read out an alert that shows.
    for (const std::string& key : appeared)
        if (QAccessibleInterface* alert = accessibleElementInterface(*this, key)) {
            QAccessibleEvent event(alert, QAccessible::ObjectShow);
            QAccessible::updateAccessibility(&event);
        }
}

}  // namespace ovellin::view
