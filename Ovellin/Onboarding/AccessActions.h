// What the user can do about an organization that blocks watching: per
// access state the steps that can unblock it (authorize single sign-on, make
// sure the OAuth app's access was requested, copy a message for an owner),
// then "Check again", "Use a token instead" (OAuth-app tokens waiting for
// approval) and "Watch a different org". Records which problem was shown and
// which action was taken. The model comes from the view environment
// (AppModelKey); without one the view is empty.
#pragma once
#include "OvellinCore/Model/OrgAccess.h"
#include "Platform/View/View.h"

namespace ovellin {

struct AccessActions {
    OrgAccess access;

    explicit AccessActions(OrgAccess accessValue) : access(std::move(accessValue)) {}
    view::View body(view::ViewContext& context) const;
};

}  // namespace ovellin
