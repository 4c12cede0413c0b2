#include "Platform/View/Accessibility.h"

#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin::view {
namespace {

// Where the elements being collected go: the group around them and the row
// of a list they lie in.
struct Place {
    int parent = -1;
    const ListRowData* row = nullptr;
};

void collect(const Node& n, std::vector<AccessibilityElement>& out, Place place, bool withTexts = true);

void collectTexts(const Node& n, std::vector<std::string>& texts) {
    if (n.accessibilityHidden) return;
    if (n.as<TextData>()) {
        const std::string t = n.text();
        if (!t.empty()) texts.push_back(t);
    }
    for (const auto& child : n.children) collectTexts(*child, texts);
}

// A row's own texts: not those of the buttons, links and menus in it,
// which are read as elements of their own (unless they are all it has).
void collectOwnTexts(const Node& n, std::vector<std::string>& texts, bool top = true) {
    if (n.accessibilityHidden || (!top && n.isInteractive())) return;
    if (n.as<TextData>()) {
        const std::string t = n.text();
        if (!t.empty()) texts.push_back(t);
    }
    for (const auto& child : n.children) collectOwnTexts(*child, texts, false);
}

// Whether a view inside `n` is a button, link, menu or control.
bool holdsActionable(const Node& n) {
    return n.find([&n](const Node& m) {
        return &m != &n && !m.accessibilityHidden && (m.isInteractive() || m.as<ControlData>());
    }) != nullptr;
}

// The descriptions of a view and the views inside it, for the one element they make.
void collectDescriptions(const Node& n, std::vector<std::string>& out) {
    if (n.accessibilityHidden) return;
    if (n.accessibilityDescription && !n.accessibilityDescription->empty()) out.push_back(*n.accessibilityDescription);
    for (const auto& child : n.children) collectDescriptions(*child, out);
}

std::string descriptionOf(const Node& n) {
    std::vector<std::string> descriptions;
    collectDescriptions(n, descriptions);
    return Unicode::joined(descriptions, ", ");
}

// A click runs a button before it opens a link.
AccessibilityRole roleOf(const Node& n) {
    if (n.action) return AccessibilityRole::button;
    if (n.link) return AccessibilityRole::link;
    if (n.menu) return AccessibilityRole::menuButton;
    return AccessibilityRole::staticText;
}

AccessibilityElement element(std::string label, const Node& n, AccessibilityRole role, const Place& place) {
    AccessibilityElement e;
    e.label = std::move(label);
    e.frame = n.frame;
    e.role = role;
    e.identity = n.identity;
    e.enabled = !n.disabled;
    e.parent = place.parent;
    if (place.row) {
        e.list = place.row->list;
        e.row = place.row->index;
    }
    if (n.accessibilityDescription) e.description = *n.accessibilityDescription;
    return e;
}

AccessibilityElement controlElement(const Node& n, const ControlData& c, const Place& place) {
    AccessibilityElement e = element(n.accessibilityLabel.value_or(c.label), n, AccessibilityRole::progressIndicator,
                                     place);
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

void collect(const Node& n, std::vector<AccessibilityElement>& out, Place place, bool withTexts) {
    if (n.accessibilityHidden) return;
    if (n.accessibilityGroup) {
        // The group, then what lies in it.
        AccessibilityElement group = element(*n.accessibilityGroup, n, AccessibilityRole::group, place);
        out.push_back(std::move(group));
        place.parent = static_cast<int>(out.size() - 1);
    }
    if (const auto* row = n.as<ListRowData>(); row && (row->selection || row->move)) {
        // One item named by its texts, selected or not; its buttons and
        // controls stay elements of their own.
        place.row = row;
        std::vector<std::string> texts;
        collectOwnTexts(n, texts);
        if (texts.empty()) collectTexts(n, texts);
        AccessibilityElement e = element(n.accessibilityLabel.value_or(Unicode::joined(texts, ", ")), n,
                                         AccessibilityRole::listItem, place);
        if (row->selection) e.selected = row->selected;
        e.movable = row->move && !n.disabled;
        if (e.description.empty()) e.description = descriptionOf(n);
        out.push_back(std::move(e));
        for (const auto& child : n.children) collect(*child, out, place, false);
        return;
    }
    if (const auto* row = n.as<ListRowData>()) place.row = row;
    if (const auto* c = n.as<ControlData>()) {
        out.push_back(controlElement(n, *c, place));
        return;
    }
    if (n.accessibilityHeading && !n.accessibilityCombine && !n.isInteractive() && holdsActionable(n)) {
        // A heading with buttons or controls beside its title: its own texts,
        // then what acts, each an element of its own.
        std::vector<std::string> texts;
        collectOwnTexts(n, texts);
        AccessibilityElement e = element(n.accessibilityLabel.value_or(Unicode::joined(texts, ", ")), n,
                                         AccessibilityRole::heading, place);
        if (!e.label.empty()) out.push_back(std::move(e));
        for (const auto& child : n.children) collect(*child, out, place, false);
        return;
    }
    if (n.accessibilityAlert && !n.isInteractive()) {
        // An alert: its texts, then what acts in it, each an element of its own.
        std::vector<std::string> texts;
        collectOwnTexts(n, texts);
        AccessibilityElement e = element(n.accessibilityLabel.value_or(Unicode::joined(texts, ", ")), n,
                                         AccessibilityRole::alert, place);
        e.description = descriptionOf(n);
        if (!e.label.empty()) out.push_back(std::move(e));
        for (const auto& child : n.children) collect(*child, out, place, false);
        return;
    }
    if (n.accessibilityCombine || n.isInteractive() || n.accessibilityHeading) {
        // One element for the view and everything inside it: a combined
        // row inside a link is the link, read once.
        std::vector<std::string> texts;
        collectTexts(n, texts);
        const AccessibilityRole role = n.isInteractive()        ? roleOf(n)
                                       : n.accessibilityHeading ? AccessibilityRole::heading
                                                                : roleOf(n);
        AccessibilityElement e = element(n.accessibilityLabel.value_or(Unicode::joined(texts, ", ")), n, role, place);
        if (e.label.empty() && e.interactive() && n.tooltip) e.label = *n.tooltip;
        e.expanded = n.accessibilityExpanded;
        e.description = descriptionOf(n);
        if (role != AccessibilityRole::heading || !e.label.empty()) out.push_back(std::move(e));
        return;
    }
    if (const auto* text = n.as<TextData>(); text && withTexts) {
        const std::string t = n.accessibilityLabel.value_or(n.text());
        if (!t.empty()) {
            AccessibilityElement e = element(t, n, AccessibilityRole::staticText, place);
            e.native = text->selectable;
            out.push_back(std::move(e));
        }
    }
    for (const auto& child : n.children) collect(*child, out, place, withTexts);
}

}  // namespace

std::vector<AccessibilityElement> accessibilityElements(const Node& root) {
    std::vector<AccessibilityElement> out;
    collect(root, out, Place{});
    return out;
}

std::vector<AccessibilityElement> drawnElements(std::vector<AccessibilityElement> elements) {
    std::vector<int> newIndex(elements.size(), -1);
    std::vector<AccessibilityElement> kept;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i].nativeControl()) continue;
        newIndex[i] = static_cast<int>(kept.size());
        kept.push_back(std::move(elements[i]));
    }
    for (AccessibilityElement& e : kept)
        if (e.parent >= 0) e.parent = newIndex[static_cast<std::size_t>(e.parent)];
    return kept;
}

}  // namespace ovellin::view
