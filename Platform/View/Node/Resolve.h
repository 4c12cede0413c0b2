// Turns a declarative View into resolved nodes: runs component bodies with
// their environment and state, applies environment modifiers, flattens
// groups into their stacks and attaches modifiers to the nodes they modify.
#pragma once
#include <memory>
#include <optional>
#include <string>

#include "Platform/View/Environment.h"
#include "Platform/View/Node/Node.h"
#include "Platform/View/State.h"
#include "Platform/View/View.h"

namespace ovellin::view {

struct ResolveScope {
    // Shared between scopes; a modifier that changes it makes a new one.
    std::shared_ptr<const EnvironmentValues> environment = std::make_shared<const EnvironmentValues>();
    std::string path = "r";          // identity of the view being resolved
    StateStore* store = nullptr;     // nothing: state lives only for one render
    std::optional<Axis> stackAxis;   // set for the direct children of a stack
};

// A view can resolve to several nodes (a group) or none (the empty view).
NodeList resolve(const View& view, const ResolveScope& scope);

}  // namespace ovellin::view
