// The settings tabs on a model of the test fixture: laid out as view trees
// with the fixed text measurer in the environment the settings window
// gives them, and the few model values the tabs read that no operation of
// the model sets in a test, written in one place.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Ovellin/Settings/SettingsEnvironment.h"
#include "Platform/View/ViewTree.h"
#include "tests/App/Tray/TrayTestSupport.h"

namespace ovellin::testing {

class SettingsFixture : public TrayFixture {
protected:
    // Every write of a model field the tests make goes through here.
    template <class F>
    void writeModel(F change) {
        change(*model);
    }

    std::unique_ptr<view::ViewTree> tab(view::View content) {
        view::EnvironmentValues environment = hostEnvironment();
        auto tree = std::make_unique<view::ViewTree>(std::move(content), std::make_shared<view::FixedTextMeasurer>(),
                                                     environment);
        tree->layout({600.0, 540.0});
        tree->appear();
        return tree;
    }
    // Lays the tree out again after a change, and runs new appear actions.
    static void relayout(view::ViewTree& tree) {
        tree.setNeedsRebuild();
        tree.layout({600.0, 540.0});
        tree.appear();
    }

    static std::vector<std::string> texts(const view::ViewTree& tree) { return tree.root()->texts(); }
    static bool shows(const view::ViewTree& tree, std::string_view text) {
        return tree.root()->findText(text) != nullptr;
    }

    // The accessibility element named `label`; fails the test when there is none.
    static view::AccessibilityElement element(const view::ViewTree& tree, std::string_view label, int index = 0) {
        for (const auto& e : tree.accessibilityElements())
            if (e.label == label && index-- == 0) return e;
        std::string all;
        for (const auto& e : tree.accessibilityElements()) all += e.label + "\n";
        throw std::runtime_error("no element \"" + std::string(label) + "\" among\n" + all);
    }
    static bool hasElement(const view::ViewTree& tree, std::string_view label) {
        for (const auto& e : tree.accessibilityElements())
            if (e.label == label) return true;
        return false;
    }
    // Presses the element named `label` as a click would.
    static void press(view::ViewTree& tree, std::string_view label, int index = 0) {
        ASSERT_TRUE(tree.activate(element(tree, label, index).identity)) << label;
    }
    // The control node named `label`.
    static const view::ControlData& control(const view::ViewTree& tree, std::string_view label) {
        const view::Node* n = tree.root()->find([&](const view::Node& node) {
            const auto* c = node.as<view::ControlData>();
            return c && c->label == label;
        });
        if (!n) throw std::runtime_error("no control \"" + std::string(label) + "\" in\n" + tree.root()->dump());
        return *n->as<view::ControlData>();
    }
};

}  // namespace ovellin::testing
