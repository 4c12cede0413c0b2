/*
 * Searches GitHub's messages for fixed phrases and maps the first phrase found to an access state.
 */
#include "OvellinCore/GitHub/OrgRestriction.h"

#include <string_view>
#include <utility>

#include "Platform/Foundation/Unicode.h"

namespace ovellin::OrgAccessChecker {

std::optional<OrgAccess::State> restriction(const std::vector<std::string>& messages) {
    if (messages.empty()) return std::nullopt;
    // The line feed keeps a phrase from forming across the end of one message and the start of the
    // next.
    const std::string text = Unicode::lowercased(Unicode::joined(messages, "\n"));

    // Needles must be lower-case to match. Their order ranks them over all messages: "ip allow
    // list" in the first message and "saml sso" in the second give ssoRequired.
    static const std::pair<std::string_view, OrgAccess::State> needles[] = {
        {"oauth app access restrictions", OrgAccess::State::awaitingApproval},
        {"oauth application access restrictions", OrgAccess::State::awaitingApproval},
        {"saml enforcement", OrgAccess::State::ssoRequired},
        {"saml sso", OrgAccess::State::ssoRequired},
        {"single sign-on", OrgAccess::State::ssoRequired},
        {"ip allow list", OrgAccess::State::ipBlocked},
    };
    for (const auto& [needle, state] : needles) {
        if (text.find(needle) != std::string::npos) return state;
    }
    return std::nullopt;
}

}  // namespace ovellin::OrgAccessChecker
