// The accessibility elements of an arranged tree: each text, button and
// link is an element, a combined view is one element whose label joins the
// texts inside it, and hidden views are left out.
#pragma once
#include <string>
#include <vector>

#include "Platform/View/Node/Node.h"

namespace ovellin::view {

struct AccessibilityElement {
    std::string label;
    Rect frame;
    bool interactive = false;
};

std::vector<AccessibilityElement> accessibilityElements(const Node& root);

}  // namespace ovellin::view
