// Hit-testing an arranged tree: which views lie under a point, and which of
// them reacts (the innermost button or link), shows a tooltip or anchors a
// popover. A view is hit on its drawn content (text, symbols, filled
// shapes, an outline on its line) or, with a content shape, anywhere in its
// frame; empty stack space is not.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "Platform/View/Node/Node.h"

namespace ovellin::view {

struct HitResult {
    std::vector<const Node*> chain;       // root first, innermost hit last
    const Node* interactive = nullptr;    // innermost button or link
    const Node* tooltip = nullptr;        // innermost view with a tooltip

    bool hit() const { return !chain.empty(); }
};

HitResult hitTest(const Node& root, Point point);

}  // namespace ovellin::view
