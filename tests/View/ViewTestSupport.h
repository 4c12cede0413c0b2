// Helpers for view tests: a tree laid out with the fixed text measurer
// (a 10-point character is 5 wide, ascent 8, descent 2, no leading).
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/ViewTree.h"
#include "tests/support/GeometryPrinters.h"

namespace ovellin::view::testing {

inline std::unique_ptr<ViewTree> laidOut(View view, ProposedSize proposal, EnvironmentValues env = {}) {
    auto tree = std::make_unique<ViewTree>(std::move(view), std::make_shared<FixedTextMeasurer>(), std::move(env));
    tree->layout(proposal);
    return tree;
}

// A 10-point text: each character 5 points wide, lines 10 points high.
inline Text text10(std::string s) { return Text(std::move(s)).font(Font::system(10)); }

inline const Node& textNode(const ViewTree& tree, std::string_view text) {
    const Node* n = tree.root() ? tree.root()->findText(text) : nullptr;
    if (!n) throw std::runtime_error("no text node \"" + std::string(text) + "\" in\n" + (tree.root() ? tree.root()->dump() : ""));
    return *n;
}

}  // namespace ovellin::view::testing
