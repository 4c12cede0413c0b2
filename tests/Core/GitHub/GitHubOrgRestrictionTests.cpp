/*
 * Checks how GitHub's error messages are turned into the reason an organization withholds access.
 * Each case hands a list of messages to OrgAccessChecker::restriction and compares the state it
 * returns. Matching ignores case, and when two phrases fit, their order in the checker's table
 * decides, not the order of the messages.
 */
#include <gtest/gtest.h>

#include "OvellinCore/GitHub/OrgRestriction.h"

namespace ovellin {
namespace github_org_restriction_tests {

using State = OrgAccess::State;

struct RestrictionCase {
    const char* name;
    std::vector<std::string> messages;
    // Empty when no known phrase occurs, which is also the result for an empty list; an ordinary
    // 403 about missing admin rights must not be taken for a restriction.
    std::optional<State> expected;
};

TEST(GitHubOrgRestriction, NamesTheStateOfTheFirstNeedleFound) {
    // In the case with both, the SAML message stands first in the list and the OAuth one second,
    // yet the result is awaitingApproval.
    const RestrictionCase cases[] = {
        {"oauth app, mixed case", {"the `acme` organization has enabled OAuth App Access Restrictions, meaning..."},
         State::awaitingApproval},
        {"oauth application", {"OAuth application access restrictions apply"}, State::awaitingApproval},
        {"both saml and oauth: table order wins",
         {"Resource protected by organization SAML enforcement.", "Also OAuth App access restrictions."},
         State::awaitingApproval},
        {"saml enforcement", {"Resource protected by organization SAML enforcement. You must grant your token."},
         State::ssoRequired},
        {"saml sso", {"Re-authorize via SAML SSO"}, State::ssoRequired},
        {"single sign-on in capitals", {"AUTHORIZE WITH SINGLE SIGN-ON FIRST"}, State::ssoRequired},
        {"ip allow list", {"the `acme` organization has an IP allow list enabled"}, State::ipBlocked},
        {"needle in a later message", {"Something else", "IP allow list"}, State::ipBlocked},
        // Messages are joined with a line feed, so a needle never spans two of them.
        {"needle split across messages", {"protected by SAML", "enforcement"}, std::nullopt},
        {"no needle", {"Must have admin rights to Repository."}, std::nullopt},
        {"empty list", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OrgAccessChecker::restriction(c.messages), c.expected) << c.name;
    }
}

}  // namespace github_org_restriction_tests
}  // namespace ovellin
