// Recognises an organization's restrictions on outside apps in the English
// text of GitHub's error messages. The request validation, the GraphQL call
// and the organization access check all ask here.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/Model/OrgAccess.h"

namespace ovellin {

// The access state that the messages name, or nothing. The messages are
// joined with line feeds and lower-cased (locale-independent); the first
// needle found decides: "oauth app access restrictions" and "oauth
// application access restrictions" give awaitingApproval, "saml enforcement",
// "saml sso" and "single sign-on" give ssoRequired, "ip allow list" gives
// ipBlocked.
std::optional<OrgAccess::State> orgRestriction(const std::vector<std::string>& messages);

}  // namespace ovellin
