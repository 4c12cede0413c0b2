// The accessibility elements of an arranged tree, in tree order: each
// button, link and combined view is one element whose label joins the
// texts inside it (nothing inside it makes an element of its own), each
// other text is an element, each control is an element named by its label
// (a toggle a check box with its value, a text field with its text), and
// hidden views are left out. An accessibility label replaces the texts.
// Hosts hand them to the platform's screen readers.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Platform/View/Node/Node.h"

namespace ovellin::view {

enum class AccessibilityRole {
    staticText,
    button,
    link,
    checkBox,
    progressIndicator,
    textField,
    secureTextField,
    popUpButton,
    radioGroup,
    segmentedControl,
    stepper,
    slider,
    listItem,
    menuButton,
};

struct AccessibilityElement {
    std::string label;  // the texts, joined by ", "; a button or link without text is named by its tooltip
    Rect frame;
    AccessibilityRole role = AccessibilityRole::staticText;
    std::string identity;  // of the view that makes the element; ViewTree::activate takes it
    std::optional<bool> checked;        // a check box's value
    std::optional<std::string> value;  // a control's value as text (never a secure field's)
    std::optional<bool> expanded;      // a disclosure's title: whether its content shows
    std::optional<bool> selected;      // a selectable list row: whether it is the selection
    bool enabled = true;               // false for a disabled button, link or control
    bool native = false;               // a host shows it as a toolkit widget, which speaks for it

    bool interactive() const {
        return role == AccessibilityRole::button || role == AccessibilityRole::link ||
               role == AccessibilityRole::checkBox || role == AccessibilityRole::listItem ||
               role == AccessibilityRole::menuButton;
    }
    // Made by a native control or a selectable text, which a host's toolkit widget stands for.
    bool nativeControl() const { return native; }
};

std::vector<AccessibilityElement> accessibilityElements(const Node& root);

}  // namespace ovellin::view
