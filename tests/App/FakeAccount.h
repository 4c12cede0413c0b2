// The account the whole-program tests sign in as on the fake GitHub: "octo",
// an active member of one organization, "acme" ("Acme"), which lets the
// application read it.
#pragma once
#include <nlohmann/json.hpp>

#include "tests/Core/Loaders/LoaderTestSupport.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin::testing {

// Scripts what a sign-in and the access check read: the viewer's
// organizations, the memberships and the access to "acme".
inline void scriptAccount(fakes::FakeGitHub& github) {
    using fakes::FakeResponse;
    using nlohmann::json;
    github.graphQLAnswer(
        "ViewerOrgs",
        FakeResponse::json(
            {{"data",
              {{"viewer",
                {{"login", "octo"},
                 {"organizations",
                  {{"nodes", json::array({{{"login", "acme"}, {"name", "Acme"}, {"avatarUrl", nullptr}}})}}}}}}}}));
    github.answer("GET", "/user/memberships/orgs",
                  FakeResponse::json(json::array({{{"organization", {{"login", "acme"}}}, {"state", "active"}}})));
    github.graphQLAnswer("Access", FakeResponse::json({{"data",
                                                        {{"organization",
                                                          {{"login", "acme"},
                                                           {"viewerIsAMember", true},
                                                           {"repositories", {{"totalCount", 2}}},
                                                           {"membersWithRole", {{"totalCount", 2}}}}}}}}));
}

// The account's own pull requests: the `authored` ones, none waiting for its
// review and none assigned to it.
inline fakes::FakeResponse myWorkAnswer(const nlohmann::json& authored) {
    using nlohmann::json;
    return fakes::FakeResponse::json({{"data",
                                       {{"viewer", {{"login", "octo"}}},
                                        {"reviewRequested", connection(json::array(), false, "")},
                                        {"authored", connection(authored, false, "")},
                                        {"assigned", connection(json::array(), false, "")}}}});
}

}  // namespace ovellin::testing
