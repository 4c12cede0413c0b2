/*
 * Turns the result of an organization access check into display texts, GitHub links and a JSON
 * record. The state drives nearly everything: the text methods switch on it and, where a template
 * has placeholders, fill in the organization's name. OrgAccessStates gives each state a fixed
 * name, which encode() writes and decode() looks up again. A new state therefore needs an entry in
 * the case list, the name switch and each text switch.
 */
#include "OvellinCore/Model/OrgAccess.h"

#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/StoredDate.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "Platform/Foundation/L10n.h"

namespace ovellin {

namespace {

// These notes go to L10n along with the texts, to tell a translator what a placeholder stands for
// or which words must stay in English.
constexpr std::string_view kOrgPlaceholderComment = "The placeholder is a GitHub organization name";
constexpr std::string_view kSettingsPathComment =
    "The placeholder is a GitHub organization name. GitHub's settings path (Organization settings \u203A "
    "Third-party access \u203A OAuth app policy) names GitHub's English-only UI; keep it in English.";
constexpr std::string_view kCannotReadComment = "Explains why Ovellin can't read the organization.";

// GitHub's web host followed by `path`.
URL gitHubPage(const std::string& path) {
    // When no URL can be made from the path, the link falls back to the web host's own address, so
    // callers get a URL in either case.
    if (auto url = GitHubHosts::webPage(path)) return std::move(*url);
    return GitHubHosts::current().web;
}

}  // namespace

// MARK: - State

const std::array<OrgAccess::State, 8>& OrgAccessStates::allCases() {
    using S = OrgAccess::State;
    // fromRaw() searches this list, so a state left out could still be encoded but its record
    // would no longer decode. The size is fixed at 8 and must grow with the enum; with too few
    // entries the rest would silently be value-initialized.
    static constexpr std::array<S, 8> cases{S::ok,        S::awaitingApproval, S::noRepositories, S::ssoRequired,
                                            S::ipBlocked, S::notMember,        S::notFound,       S::unknown};
    return cases;
}

// These names end up in encoded records. Changing one makes records that hold the old name fail in
// decode(), so they must stay as they are even if an enumerator is renamed.
std::string_view OrgAccessStates::rawValue(OrgAccess::State state) {
    switch (state) {
        case OrgAccess::State::ok: return "ok";
        case OrgAccess::State::awaitingApproval: return "awaitingApproval";
        case OrgAccess::State::noRepositories: return "noRepositories";
        case OrgAccess::State::ssoRequired: return "ssoRequired";
        case OrgAccess::State::ipBlocked: return "ipBlocked";
        case OrgAccess::State::notMember: return "notMember";
        case OrgAccess::State::notFound: return "notFound";
        case OrgAccess::State::unknown: return "unknown";
    }
    // Reached only by a value outside the enumerators. It still yields a name that fromRaw()
    // accepts.
    return "unknown";
}

// Inverts rawValue() by trying each state's name, so the names live in one place. The match is
// exact and case-sensitive: "ssoRequired" is found, "SSORequired" is not.
std::optional<OrgAccess::State> OrgAccessStates::fromRaw(std::string_view text) {
    for (OrgAccess::State state : allCases()) {
        if (rawValue(state) == text) return state;
    }
    // Unrecognized text gives nothing, not State::unknown, so that callers can tell it from a
    // stored "unknown".
    return std::nullopt;
}

// An unanswered check is no proof of a refusal, so unknown does not block. The test names the
// exceptions, which means a newly added state blocks until it is listed here.
bool OrgAccessStates::isBlocking(OrgAccess::State state) {
    return state != OrgAccess::State::ok && state != OrgAccess::State::unknown;
}

// MARK: - Texts

bool OrgAccess::isBlocking() const { return OrgAccessStates::isBlocking(state); }

// Leaves out the organization's name, unlike title(), so the label stays short however long the
// name is.
std::string OrgAccess::shortTitle() const {
    switch (state) {
        case State::ok:
            return L10n::text("Connected", "Org access status, short: Ovellin can read the organization");
        case State::awaitingApproval:
            return L10n::text("Awaiting approval",
                              "Org access status, short: the org has not approved the Ovellin OAuth app yet");
        case State::noRepositories: return L10n::text("No repos visible", "Org access status, short");
        case State::ssoRequired:
            return L10n::text("SSO needed", "Org access status, short: SAML single sign-on is required");
        case State::ipBlocked:
            return L10n::text("Network blocked", "Org access status, short: the org allows only listed IP addresses");
        case State::notMember:
            return L10n::text("Not a member", "Org access status, short: the user is not in the organization");
        case State::notFound: return L10n::text("Org not found", "Org access status, short");
        case State::unknown: return L10n::text("Can't check access", "Org access status, short");
    }
    return {};
}

std::string OrgAccess::title() const {
    // Every title has exactly one placeholder, so a single helper can fill in the name.
    // Translations may move it within the sentence, which is why the name is not simply appended.
    const auto titled = [&](std::string_view key) { return L10n::format(key, kOrgPlaceholderComment, {org}); };
    switch (state) {
        case State::ok: return titled("Connected to %@");
        case State::awaitingApproval: return titled("Waiting for %@ to approve Ovellin");
        case State::noRepositories: return titled("Ovellin can't see any repositories in %@");
        case State::ssoRequired: return titled("%@ needs single sign-on");
        case State::ipBlocked: return titled("%@ blocks access from this network");
        case State::notMember: return titled("You're not a member of %@");
        case State::notFound: return titled("Can't find %@");
        case State::unknown: return titled("Can't check access to %@");
    }
    return {};
}

// Each argument list must match the number of placeholders in its template, and the wording tells
// the user what to do next where there is something to do.
std::string OrgAccess::explanation() const {
    switch (state) {
        case State::ok: return L10n::format("Ovellin can read %@.", kOrgPlaceholderComment, {org});
        // The template names the organization twice, so the name is passed twice.
        case State::awaitingApproval:
            return L10n::format(
                "%@ only lets approved apps read its private data, so Ovellin would see nothing yet. An owner of %@ "
                "approves it under Organization settings \u203A Third-party access \u203A OAuth app policy. Ovellin "
                "checks every two minutes and starts on its own.",
                kSettingsPathComment, {org, org});
        // An empty repository list has more than one possible cause, so the text covers both the
        // organization's app policy and a token without the repo scope.
        case State::noRepositories:
            return L10n::format(
                "Usually %@ restricts outside apps and hasn't approved Ovellin yet: an owner approves it under "
                "Organization settings \u203A Third-party access \u203A OAuth app policy. If you signed in with a "
                "token, it needs the repo scope. Ovellin checks every two minutes and starts on its own.",
                kSettingsPathComment, {org});
        case State::ssoRequired:
            return L10n::format(
                "%@ requires you to sign in through its identity provider before apps can read its data. Authorize "
                "the session, and Ovellin continues on its own.",
                "The placeholder is a GitHub organization name.", {org});
        case State::ipBlocked:
            return L10n::format(
                "%@ only allows GitHub access from approved IP addresses. Ask an owner to allow this network.",
                "The placeholder is a GitHub organization name.", {org});
        // This text and the two below have no placeholder, so they go through L10n::text() and not
        // L10n::format().
        case State::notMember:
            return L10n::text("Ovellin watches organizations you belong to. Pick another one, or ask to be added.",
                              kCannotReadComment);
        case State::notFound:
            return L10n::text(
                "The organization was renamed or deleted, or this account can't see it. Pick another one.",
                kCannotReadComment);
        case State::unknown:
            return L10n::text("GitHub didn't answer the access check. Ovellin keeps trying.", kCannotReadComment);
    }
    return {};
}

// The link comes from the caller and is shown as given; this method does not call
// ownerApprovalURL() itself. The arguments follow the placeholders: the name first, then the
// address.
std::string OrgAccess::ownerRequest(const URL& approvalURL) const {
    return L10n::format(
        "Hi! Could you approve the Ovellin app for %@? It only reads pull requests, checks and Actions runs, and "
        "never writes. You can approve it here: %@ (Organization settings \u203A Third-party access \u203A OAuth app "
        "policy). Thanks!",
        "A message the user copies and sends to an org owner. Placeholders: organization name, then an approval "
        "URL. GitHub's settings path (Organization settings \u203A Third-party access \u203A OAuth app policy) names "
        "GitHub's English-only UI; keep it in English.",
        {org, approvalURL.string()});
}

// MARK: - Addresses

URL OrgAccess::ownerApprovalURL(std::string_view org) {
    // The name is percent-encoded before it joins the path, so a character with a special meaning
    // in URLs stays part of the name. For "acme-labs" the path is
    // /organizations/acme-labs/settings/oauth_application_policy.
    return gitHubPage("/organizations/" + URL::percentEncode(org) + "/settings/oauth_application_policy");
}

// Here the path starts with /orgs/, not /organizations/ as above: "acme-labs" gives
// /orgs/acme-labs/sso.
URL OrgAccess::ssoURL(std::string_view org) { return gitHubPage("/orgs/" + URL::percentEncode(org) + "/sso"); }

// MARK: - Coding

JSON OrgAccess::encode() const {
    // The keys must stay the same as those decode() reads.
    JSON::Object object;
    object["org"] = JSON(org);
    object["state"] = JSON(OrgAccessStates::rawValue(state));
    coding::put(object, "detail", detail);
    object["checkedAt"] = StoredDate::encode(checkedAt);
    return JSON(std::move(object));
}

OrgAccess OrgAccess::decode(const JSON& json) {
    // Checked first because JSON's accessors read a value of another kind as null; an array, say,
    // would otherwise look like a record without its "org".
    coding::requireObject(json, "access record");
    OrgAccess access;
    access.org = coding::requiredString(json, "org");
    const std::string state = coding::requiredString(json, "state");
    const auto found = OrgAccessStates::fromRaw(state);
    // An unlisted name rejects the whole record and is quoted in the error. Reading it as
    // State::unknown would pass it off as a check that got no answer.
    if (!found) throw DecodingError("\"state\" names no known access state: " + state);
    access.state = *found;
    // Of the four fields, only this one may be absent.
    access.detail = coding::optionalString(json, "detail");
    access.checkedAt = coding::requiredDate(json, "checkedAt");
    return access;
}

}  // namespace ovellin
