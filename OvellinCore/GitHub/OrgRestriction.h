// The one rule that recognises an organization's restrictions on outside
// apps in GitHub's messages. The request validation, the GraphQL call and
// the access check all ask here, so none of them needs the others.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/Model/OrgAccess.h"

namespace ovellin::OrgAccessChecker {

// Looks in the English text of GitHub's messages. The messages are joined
// with line feeds and lower-cased (locale-independent); the first needle
// found decides: "oauth app access restrictions" and "oauth application
// access restrictions" give awaitingApproval, "saml enforcement", "saml sso"
// and "single sign-on" give ssoRequired, "ip allow list" gives ipBlocked.
// Nothing when none is found.
std::optional<OrgAccess::State> restriction(const std::vector<std::string>& messages);

}  // namespace ovellin::OrgAccessChecker
