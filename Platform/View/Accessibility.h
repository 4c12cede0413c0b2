// The accessibility elements of an arranged tree, in tree order: each
// button, link and combined view is one element whose label joins the
// texts inside it (nothing inside it makes an element of its own), each
// other text is an element, each control is an element named by its label
// (a toggle a check box with its value, a text field with its text), and
// hidden views are left out. An accessibility label replaces the texts. A
// group is an element of its own followed by the elements inside it, which
// name it as their parent; a heading joins its texts (a button or control
// beside its title stays an element of its own, after it), and so does an
// alert (an error that appears while the user waits). A row of a list
// that can be selected or moved is one item named by its texts. The elements a
// user can act on are the focus chain, in this (reading) order. Hosts hand
// them to the platform's screen readers.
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
    group,
    heading,
    alert,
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
    std::string description;           // read after the name (a row's severity)
    int parent = -1;                   // the index of the group it lies in; -1: none
    std::string list;                  // the identity of the list whose row it is in, if any
    std::size_t row = 0;               // that row's offset in its list
    bool movable = false;              // a row that can be moved up and down its list

    bool interactive() const {
        return role == AccessibilityRole::button || role == AccessibilityRole::link ||
               role == AccessibilityRole::checkBox || role == AccessibilityRole::listItem ||
               role == AccessibilityRole::menuButton;
    }
    // Made by a native control or a selectable text, which a host's toolkit widget stands for.
    bool nativeControl() const { return native; }
    // In the focus chain: an enabled button, link, menu, row or control
    // (not a progress indicator, a text or a group).
    bool focusable() const {
        if (!enabled) return false;
        switch (role) {
        case AccessibilityRole::staticText:
        case AccessibilityRole::progressIndicator:
        case AccessibilityRole::group:
        case AccessibilityRole::heading:
        case AccessibilityRole::alert: return false;
        default: return true;
        }
    }
};

std::vector<AccessibilityElement> accessibilityElements(const Node& root);

// The elements without those native widgets speak for, their parents
// counted among the ones left (a group's own widgets go with it).
std::vector<AccessibilityElement> drawnElements(std::vector<AccessibilityElement> elements);

}  // namespace ovellin::view
