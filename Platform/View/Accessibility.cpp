#include "Platform/View/Accessibility.h"

#include "Platform/Foundation/Unicode.h"

namespace ovellin::view {
namespace {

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
    return AccessibilityRole::staticText;
}

void collect(const Node& n, std::vector<AccessibilityElement>& out) {
    if (n.accessibilityHidden) return;
    if (n.accessibilityCombine || n.isInteractive()) {
        // One element for the view and everything inside it: a combined
        // row inside a link is the link, read once.
        std::vector<std::string> texts;
        collectTexts(n, texts);
        AccessibilityElement element{Unicode::joined(texts, ", "), n.frame,
                                     roleOf(n), n.identity};
        if (element.label.empty() && element.interactive() && n.tooltip) element.label = *n.tooltip;
        out.push_back(std::move(element));
        return;
    }
    if (n.as<TextData>()) {
        const std::string t = n.text();
        if (!t.empty()) out.push_back({t, n.frame, AccessibilityRole::staticText, n.identity});
    }
    for (const auto& child : n.children) collect(*child, out);
}

}  // namespace

std::vector<AccessibilityElement> accessibilityElements(const Node& root) {
    std::vector<AccessibilityElement> out;
    collect(root, out);
    return out;
}

}  // namespace ovellin::view
