// The result of checking whether the signed-in account can read one GitHub
// organization, with every user-facing text about it and the two GitHub
// pages the access guidance opens.
#pragma once
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

struct OrgAccess {
    enum class State {
        ok,
        awaitingApproval,
        noRepositories,
        ssoRequired,
        ipBlocked,
        notMember,
        notFound,
        unknown,
    };

    std::string org;
    State state = State::unknown;
    std::optional<std::string> detail;
    Date checkedAt{};

    // Watching stops in every state but ok and unknown.
    bool isBlocking() const;

    // Localized texts for the current state.
    std::string shortTitle() const;
    std::string title() const;
    std::string explanation() const;
    // The message the user sends an organization owner, with the page where
    // the owner approves the app.
    std::string ownerRequest(const URL& approvalURL) const;

    // https://github.com/organizations/<org>/settings/oauth_application_policy
    static URL ownerApprovalURL(std::string_view org);
    // https://github.com/orgs/<org>/sso
    // Both insert the login as one percent-encoded path segment, so a login
    // read from a hand-edited file can never lead elsewhere; real logins
    // (letters, digits, hyphens) are unchanged by it.
    static URL ssoURL(std::string_view org);

    // {"org", "state" (raw value), "detail" (only when present), "checkedAt"
    // (stored date form)}.
    JSON encode() const;
    // Strict: org, state and checkedAt are required; detail may be missing
    // or null; an unknown state text fails. Throws DecodingError.
    static OrgAccess decode(const JSON& json);

    friend bool operator==(const OrgAccess&, const OrgAccess&) = default;
};

namespace OrgAccessStates {

const std::array<OrgAccess::State, 8>& allCases();
// The case name ("awaitingApproval").
std::string_view rawValue(OrgAccess::State state);
// The state whose case name is exactly `text`.
std::optional<OrgAccess::State> fromRaw(std::string_view text);
bool isBlocking(OrgAccess::State state);

}  // namespace OrgAccessStates

}  // namespace ovellin
