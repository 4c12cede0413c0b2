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

void collect(const Node& n, bool insideInteractive, std::vector<AccessibilityElement>& out) {
    if (n.accessibilityHidden) return;
    if (n.accessibilityCombine || (n.isInteractive() && !insideInteractive)) {
        std::vector<std::string> texts;
        collectTexts(n, texts);
        out.push_back({ovellin::Unicode::joined(texts, ", "), n.frame, n.isInteractive()});
        if (n.accessibilityCombine) return;
        for (const auto& child : n.children) collect(*child, true, out);
        return;
    }
    if (n.as<TextData>() && !insideInteractive) {
        const std::string t = n.text();
        if (!t.empty()) out.push_back({t, n.frame, false});
    }
    for (const auto& child : n.children) collect(*child, insideInteractive, out);
}

}  // namespace

std::vector<AccessibilityElement> accessibilityElements(const Node& root) {
    std::vector<AccessibilityElement> out;
    collect(root, false, out);
    return out;
}

}  // namespace ovellin::view
