// Asks GitHub whether the signed-in account can read an organization, and
// why not when it cannot.
#pragma once
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/GitHub/OrgRestriction.h"
#include "OvellinCore/Model/OrgAccess.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

class GitHubClient;

namespace OrgAccessChecker {

// Sends the Access query for `org` and turns the answer, or the failure,
// into a state; `checkedAt` is `now`. Never throws: every failure becomes a
// state, with GitHub's first message or the failure's description as detail.
//
// A stopped `token` therefore also comes back as `unknown`: a caller whose
// token was stopped must drop the result instead of storing or showing it.
OrgAccess check(const GitHubClient& client, const std::string& org, Date now, std::stop_token token = {});

// The state of one GraphQL answer: its `data` member and its error messages.
// Messages win over data: a restriction they name, else `unknown` with the
// first message as detail, except that a null organization with a message
// that it could not be resolved is `notFound` (GitHub's answer for an unknown
// login). Without messages the organization object decides (null: notFound;
// not a member: notMember; no visible repository: noRepositories; anything
// unreadable: unknown).
std::pair<OrgAccess::State, std::optional<std::string>> classify(const JSON& data,
                                                                 const std::vector<std::string>& errors);

// restriction(messages), the rule shared with the client, is declared in
// OrgRestriction.h.

}  // namespace OrgAccessChecker

}  // namespace ovellin
