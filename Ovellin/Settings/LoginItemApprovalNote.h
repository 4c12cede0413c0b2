// A small notice, shown only while the system waits for the user to approve
// the open-at-login item, with a button that opens the system's list of
// login items (OpenLoginItemsKey). Takes the model from the environment and
// takes no space otherwise.
#pragma once
#include "Platform/View/View.h"

namespace ovellin {

struct LoginItemApprovalNote {
    view::View body(view::ViewContext& context) const;
};

}  // namespace ovellin
