// The banner that says sample data is shown and offers to sign in or to
// leave sample-data mode. It is there only while the model (from the view
// environment) is in sample-data mode; otherwise it takes no space.
// `willAct` runs before either button does its work (the menu-bar panel
// closes itself there).
#pragma once
#include <functional>

#include "Platform/View/View.h"

namespace ovellin {

struct DemoBanner {
    std::function<void()> willAct;

    explicit DemoBanner(std::function<void()> willActValue = [] {}) : willAct(std::move(willActValue)) {}
    view::View body(view::ViewContext& context) const;
};

}  // namespace ovellin
