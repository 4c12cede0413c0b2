#include "Platform/View/Accessibility.h"

#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::view {
namespace {

void collect(const Node& n, std::vector<AccessibilityElement>& out, bool withTexts = true);

void collectTexts(const Node& n, std::vector<std::string>& texts) {
    if (n.accessibilityHidden) return;
    if (n.as<TextData>()) {
        const std::string t = n.text();
        if (!t.empty()) texts.push_back(t);
    }
    for (const auto& child : n.children) collectTexts(*child, texts);
}

// A click runs a button before it opens a link.
AccessibilityRole roleOf(const Node& n) {
    if (n.action) return AccessibilityRole::button;
    if (n.link) return AccessibilityRole::link;
    if (n.menu) return AccessibilityRole::menuButton;
    return AccessibilityRole::staticText;
}

AccessibilityElement element(std::string label, const Node& n, AccessibilityRole role) {
    AccessibilityElement e;
    e.label = std::move(label);
    e.frame = n.frame;
    e.role = role;
    e.identity = n.identity;
    e.enabled = !n.disabled;
    return e;
}

AccessibilityElement controlElement(const Node& n, const ControlData& c) {
    AccessibilityElement e = element(n.accessibilityLabel.value_or(c.label), n, AccessibilityRole::progressIndicator);
    e.native = true;
    switch (c.kind) {
    case ControlKind::toggle:
        e.role = AccessibilityRole::checkBox;
        e.checked = c.isOn.get();
        break;
    case ControlKind::progress: break;
    case ControlKind::textField:
        e.role = AccessibilityRole::textField;
        if (const auto* field = c.as<TextFieldControl>()) e.value = field->text.get();
        break;
    case ControlKind::secureField: e.role = AccessibilityRole::secureTextField; break;
    case ControlKind::menuPicker:
    case ControlKind::segmentedPicker:
    case ControlKind::radioGroup: {
        e.role = c.kind == ControlKind::menuPicker        ? AccessibilityRole::popUpButton
                 : c.kind == ControlKind::segmentedPicker ? AccessibilityRole::segmentedControl
                                                          : AccessibilityRole::radioGroup;
        if (const auto* picker = c.as<PickerControl>()) {
            const int chosen = picker->selection.get();
            if (chosen >= 0 && static_cast<std::size_t>(chosen) < picker->titles.size())
                e.value = picker->titles[static_cast<std::size_t>(chosen)];
        }
        break;
    }
    case ControlKind::stepper:
        e.role = AccessibilityRole::stepper;
        if (const auto* stepper = c.as<StepperControl>()) e.value = std::to_string(stepper->value.get());
        break;
    case ControlKind::slider:
        e.role = AccessibilityRole::slider;
        if (const auto* slider = c.as<SliderControl>()) e.value = Number::shortest(slider->value.get());
        break;
    }
    return e;
}

void collect(const Node& n, std::vector<AccessibilityElement>& out, bool withTexts) {
    if (n.accessibilityHidden) return;
    if (const auto* row = n.as<ListRowData>(); row && row->selection) {
        // One item named by its texts, selected or not; its buttons and
        // controls stay elements of their own.
        std::vector<std::string> texts;
        collectTexts(n, texts);
        AccessibilityElement e = element(n.accessibilityLabel.value_or(Unicode::joined(texts, ", ")), n,
                                         AccessibilityRole::listItem);
        e.selected = row->selected;
        out.push_back(std::move(e));
        for (const auto& child : n.children) collect(*child, out, false);
        return;
    }
    if (const auto* c = n.as<ControlData>()) {
        out.push_back(controlElement(n, *c));
        return;
    }
    if (n.accessibilityCombine || n.isInteractive()) {
        // One element for the view and everything inside it: a combined
        // row inside a link is the link, read once.
        std::vector<std::string> texts;
        collectTexts(n, texts);
        AccessibilityElement e = element(n.accessibilityLabel.value_or(Unicode::joined(texts, ", ")), n, roleOf(n));
        if (e.label.empty() && e.interactive() && n.tooltip) e.label = *n.tooltip;
        e.expanded = n.accessibilityExpanded;
        out.push_back(std::move(e));
        return;
    }
    if (const auto* text = n.as<TextData>(); text && withTexts) {
        const std::string t = n.accessibilityLabel.value_or(n.text());
        if (!t.empty()) {
            AccessibilityElement e = element(t, n, AccessibilityRole::staticText);
            e.native = text->selectable;
            out.push_back(std::move(e));
        }
    }
    for (const auto& child : n.children) collect(*child, out, withTexts);
}

}  // namespace

std::vector<AccessibilityElement> accessibilityElements(const Node& root) {
    std::vector<AccessibilityElement> out;
    collect(root, out);
    return out;
}

}  // namespace ovellin::view
