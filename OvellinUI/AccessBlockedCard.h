// Takes the place of the watcher cards while the organization access check
// blocks watching: names the problem, explains it, holds the host's actions
// and says that watching is paused.
#pragma once
#include <functional>
#include <string>

#include "OvellinCore/Model/OrgAccess.h"
#include "Platform/View/View.h"

namespace ovellin::ui {

struct AccessBlockedCard {
    enum class Style { glance, compact, full };

    OrgAccess access;
    Style style;
    view::View actions;  // built once, when the card is made

    AccessBlockedCard(OrgAccess accessValue, Style styleValue, const std::function<view::View()>& actionsValue)
        : access(std::move(accessValue)), style(styleValue), actions(actionsValue ? actionsValue() : view::View()) {}
    AccessBlockedCard(OrgAccess accessValue, Style styleValue) : access(std::move(accessValue)), style(styleValue) {}

    view::View body() const;

    // The symbol image of an access state (always drawn orange).
    static std::string stateSymbol(OrgAccess::State state);
};

}  // namespace ovellin::ui
