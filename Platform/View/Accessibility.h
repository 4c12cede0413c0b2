// The accessibility elements of an arranged tree, in tree order: each
// button, link and combined view is one element whose label joins the
// texts inside it (nothing inside it makes an element of its own), each
// other text is an element, a toggle is a check box with its label and
// value, a progress indicator an element of its own, and hidden views are
// left out. Hosts hand them to the platform's screen readers.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Platform/View/Node/Node.h"

namespace ovellin::view {

enum class AccessibilityRole { staticText, button, link, checkBox, progressIndicator };

struct AccessibilityElement {
    std::string label;  // the texts, joined by ", "; a button or link without text is named by its tooltip
    Rect frame;
    AccessibilityRole role = AccessibilityRole::staticText;
    std::string identity;  // of the view that makes the element; ViewTree::activate takes it
    std::optional<bool> checked;  // a check box's value
    bool enabled = true;          // false for a disabled button, link or control

    bool interactive() const {
        return role == AccessibilityRole::button || role == AccessibilityRole::link ||
               role == AccessibilityRole::checkBox;
    }
};

std::vector<AccessibilityElement> accessibilityElements(const Node& root);

}  // namespace ovellin::view
