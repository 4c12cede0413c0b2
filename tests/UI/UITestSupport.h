// Helpers for card view tests: cards laid out with the fixed text measurer
// (a character is half the point size wide; lines are the point size high),
// queries over the arranged tree, and a fixed "now".
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "OvellinCore/Model/Snapshot.h"
#include "Platform/View/Layout/TextMeasurer.h"
#include "Platform/View/Node/Node.h"
#include "Platform/View/ViewTree.h"
#include "tests/support/GeometryPrinters.h"

namespace ovellin::ui::testing {

using view::Node;

// A fixed "now" for every test: 2025-03-01T09:30:00Z.
inline const Date kNow = dateFromSeconds(1740821400);

// Runs one layout pass before returning, so callers can read frames straight away. The default
// proposal fixes the width at 320 and leaves the height open.
inline std::unique_ptr<view::ViewTree> laidOut(view::View v, view::ProposedSize proposal = {320.0, std::nullopt},
                                               view::EnvironmentValues env = {}) {
    auto tree = std::make_unique<view::ViewTree>(std::move(v), std::make_shared<view::FixedTextMeasurer>(), std::move(env));
    tree->layout(proposal);
    return tree;
}

// Throws with a dump of the tree instead of returning null, which fails the test with the cause in
// view. The reference points into the tree, so the tree must outlive it.
inline const Node& requireText(const Node& root, std::string_view text) {
    const Node* n = root.findText(text);
    if (!n) throw std::runtime_error("no text \"" + std::string(text) + "\" in\n" + root.dump());
    return *n;
}

inline const Node& requireImage(const Node& root, std::string_view name) {
    const Node* n = root.findImage(name);
    if (!n) throw std::runtime_error("no image " + std::string(name) + " in\n" + root.dump());
    return *n;
}

// Reads the first run's style. Throws if the text has no runs or if that style is not a plain
// colour; the node itself must be a text node.
inline view::Color textColor(const Node& textNode) {
    return std::get<view::Color>(textNode.as<view::TextData>()->runs.at(0).style);
}
inline view::Color imageColor(const Node& imageNode) {
    return std::get<view::Color>(imageNode.as<view::ImageData>()->style);
}
inline double pointSize(const Node& textNode) { return textNode.as<view::TextData>()->runs.at(0).font.pointSize; }

// Leaves the url, subtitle, chips and other fields at their defaults, so a test sets just those it
// checks.
inline WatchItem item(std::string id, Severity severity = Severity::info, std::string title = "Title") {
    WatchItem i;
    i.id = std::move(id);
    i.severity = severity;
    i.title = std::move(title);
    return i;
}

// Generated at kNow by default, so its age is zero and no stale badge replaces the headline. Tests
// look for the headline "All quiet" literally.
inline WatcherSnapshot snapshot(WatcherKind kind, std::vector<WatchItem> items = {}, Date generatedAt = kNow) {
    WatcherSnapshot s;
    s.kind = kind;
    s.org = "acme";
    s.generatedAt = generatedAt;
    s.headline = "All quiet";
    s.items = std::move(items);
    return s;
}

// The size check comes first because the loop indexes both lists. ASSERT_EQ leaves this helper but
// not the calling test.
inline void expectPointsNear(const std::vector<view::Point>& actual, const std::vector<view::Point>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9) << "point " << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9) << "point " << i;
    }
}

}  // namespace ovellin::ui::testing
