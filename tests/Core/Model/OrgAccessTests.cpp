/*
 * Pins the result of an organization access check: which states block, how the record is stored,
 * and what the user reads and which pages open for it. The coding tests write and read the same
 * JSON form, in which only the detail may be absent. The text tests give the wording for every
 * state, with the organization's login inserted. The link tests show that the login is escaped, so
 * that it stays a single path segment on github.com.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/Model/OrgAccess.h"

namespace ovellin {
namespace {

using namespace std::chrono;
using S = OrgAccess::State;

// Whole seconds, because the stored date has no fraction and the round trips compare complete
// records. It is written as 2025-03-01T09:30:00Z.
const Date kChecked = Date{sys_days{year{2025} / 3 / 1}} + hours{9} + minutes{30};

TEST(OrgAccess, OnlyOkAndUnknownDoNotBlock) {
    ASSERT_EQ(OrgAccessStates::allCases().size(), 8u);
    for (S state : OrgAccessStates::allCases()) {
        // An unknown state means that the check got no answer, which isn't a refusal, so it
        // doesn't block.
        const bool open = state == S::ok || state == S::unknown;
        EXPECT_EQ(OrgAccessStates::isBlocking(state), !open) << OrgAccessStates::rawValue(state);
        // The record's own method must agree with the function on the bare state.
        EXPECT_EQ((OrgAccess{"acme", state, std::nullopt, kChecked}.isBlocking()), !open);
    }
}

TEST(OrgAccessCoding, EveryStateRoundTripsWithAndWithoutDetail) {
    for (S state : OrgAccessStates::allCases()) {
        // Covers both forms of the optional for every state, since the key is written only when
        // there is a detail.
        for (const std::optional<std::string>& detail : {std::optional<std::string>{}, std::optional<std::string>{"HTTP 403"}}) {
            const OrgAccess access{"acme-labs", state, detail, kChecked};
            const JSON json = JSON::parse(access.encode().serialized(true));
            EXPECT_EQ(json["state"].stringValue(), std::string(OrgAccessStates::rawValue(state)));
            EXPECT_EQ(json["checkedAt"].stringValue(), "2025-03-01T09:30:00Z");
            // An absent detail leaves the key out entirely; it isn't written as null.
            EXPECT_EQ(json.object().count("detail"), detail ? 1u : 0u);
            EXPECT_EQ(OrgAccess::decode(json), access);
        }
    }
}

TEST(OrgAccessCoding, OptionalDetailReadsAsAbsent) {
    // A missing key and an explicit null both read as no detail, and writing the record again
    // drops the key in either case.
    for (const char* text : {
             R"({"org": "acme", "state": "ok", "checkedAt": "2025-03-01T09:30:00Z"})",
             R"({"org": "acme", "state": "ok", "checkedAt": "2025-03-01T09:30:00Z", "detail": null})",
         }) {
        const OrgAccess access = OrgAccess::decode(JSON::parse(text));
        EXPECT_EQ(access, (OrgAccess{"acme", S::ok, std::nullopt, kChecked}));
        EXPECT_FALSE(access.encode().object().contains("detail"));
    }
}

TEST(OrgAccessCoding, MissingOrBadRequiredKeyFailsTheRecord) {
    // All the texts are valid JSON, so the error comes from decode and not from parsing. A
    // required key fails when it is missing, null or of the wrong type. State names are matched
    // exactly, so "OK" fails where "ok" passes, and a date with a fraction of a second is refused
    // like one given as a number. Being optional doesn't excuse a detail of the wrong type: 403
    // fails the whole record.
    for (const char* text : {
             R"({"state": "ok", "checkedAt": "2025-03-01T09:30:00Z"})",
             R"({"org": null, "state": "ok", "checkedAt": "2025-03-01T09:30:00Z"})",
             R"({"org": 7, "state": "ok", "checkedAt": "2025-03-01T09:30:00Z"})",
             R"({"org": "acme", "checkedAt": "2025-03-01T09:30:00Z"})",
             R"({"org": "acme", "state": "pending", "checkedAt": "2025-03-01T09:30:00Z"})",
             R"({"org": "acme", "state": "OK", "checkedAt": "2025-03-01T09:30:00Z"})",
             R"({"org": "acme", "state": "ok"})",
             R"({"org": "acme", "state": "ok", "checkedAt": "yesterday"})",
             R"({"org": "acme", "state": "ok", "checkedAt": "2025-03-01T09:30:00.5Z"})",
             R"({"org": "acme", "state": "ok", "checkedAt": 1740821400})",
             R"({"org": "acme", "state": "ok", "checkedAt": "2025-03-01T09:30:00Z", "detail": 403})",
             R"(["acme"])",
         }) {
        EXPECT_THROW(OrgAccess::decode(JSON::parse(text)), DecodingError) << text;
    }
}

TEST(OrgAccessTexts, ShortTitlesAndTitles) {
    struct Case {
        S state;
        const char* shortTitle;
        const char* title;
    };
    // One row for each of the eight states. The short title never names the organization, while
    // the full title does.
    const std::vector<Case> cases{
        {S::ok, "Connected", "Connected to acme-labs"},
        {S::awaitingApproval, "Awaiting approval", "Waiting for acme-labs to approve Ovellin"},
        {S::noRepositories, "No repos visible", "Ovellin can't see any repositories in acme-labs"},
        {S::ssoRequired, "SSO needed", "acme-labs needs single sign-on"},
        {S::ipBlocked, "Network blocked", "acme-labs blocks access from this network"},
        {S::notMember, "Not a member", "You're not a member of acme-labs"},
        {S::notFound, "Org not found", "Can't find acme-labs"},
        {S::unknown, "Can't check access", "Can't check access to acme-labs"},
    };
    for (const auto& c : cases) {
        const OrgAccess access{"acme-labs", c.state, std::nullopt, kChecked};
        EXPECT_EQ(access.shortTitle(), c.shortTitle);
        EXPECT_EQ(access.title(), c.title);
    }
}

TEST(OrgAccessTexts, ExplanationsInsertTheOrganization) {
    // Builds a record without a detail, so the text can depend only on the state and the login.
    const auto explain = [](S state) { return OrgAccess{"acme", state, std::nullopt, kChecked}.explanation(); };
    EXPECT_EQ(explain(S::ok), "Ovellin can read acme.");
    EXPECT_EQ(explain(S::awaitingApproval),
              "acme only lets approved apps read its private data, so Ovellin would see nothing yet. An owner of acme "
              "approves it under Organization settings \u203A Third-party access \u203A OAuth app policy. Ovellin "
              "checks every two minutes and starts on its own.");
    // Gives two possible causes, because an empty list of repositories alone doesn't tell an
    // unapproved app from a token without the repo scope.
    EXPECT_EQ(explain(S::noRepositories),
              "Usually acme restricts outside apps and hasn't approved Ovellin yet: an owner approves it under "
              "Organization settings \u203A Third-party access \u203A OAuth app policy. If you signed in with a token, "
              "it needs the repo scope. Ovellin checks every two minutes and starts on its own.");
    EXPECT_EQ(explain(S::ssoRequired),
              "acme requires you to sign in through its identity provider before apps can read its data. Authorize "
              "the session, and Ovellin continues on its own.");
    EXPECT_EQ(explain(S::ipBlocked),
              "acme only allows GitHub access from approved IP addresses. Ask an owner to allow this network.");
    // This text and the two after it don't name the organization, so they read the same for any
    // login.
    EXPECT_EQ(explain(S::notMember), "Ovellin watches organizations you belong to. Pick another one, or ask to be added.");
    EXPECT_EQ(explain(S::notFound),
              "The organization was renamed or deleted, or this account can't see it. Pick another one.");
    EXPECT_EQ(explain(S::unknown), "GitHub didn't answer the access check. Ovellin keeps trying.");
}

TEST(OrgAccessTexts, OwnerRequestCarriesTheApprovalAddress) {
    const OrgAccess access{"acme", S::awaitingApproval, std::nullopt, kChecked};
    // The address is passed in by the caller, so the message has to carry it unchanged; here it is
    // the approval page of the same organization.
    EXPECT_EQ(access.ownerRequest(OrgAccess::ownerApprovalURL("acme")),
              "Hi! Could you approve the Ovellin app for acme? It only reads pull requests, checks and Actions runs, "
              "and never writes. You can approve it here: "
              "https://github.com/organizations/acme/settings/oauth_application_policy (Organization settings \u203A "
              "Third-party access \u203A OAuth app policy). Thanks!");
}

TEST(OrgAccessLinks, GitHubPagesOfTheOrganization) {
    EXPECT_EQ(OrgAccess::ssoURL("acme-labs").string(), "https://github.com/orgs/acme-labs/sso");
    EXPECT_EQ(OrgAccess::ownerApprovalURL("acme-labs").string(),
              "https://github.com/organizations/acme-labs/settings/oauth_application_policy");
    // Letters keep their case, and underscores, dots and digits pass through unescaped.
    EXPECT_EQ(OrgAccess::ssoURL("Acme_Labs.2").string(), "https://github.com/orgs/Acme_Labs.2/sso");
}

TEST(OrgAccessLinks, ALoginCannotLeaveItsPathSegment) {
    struct Case {
        const char* login;
        const char* sso;
    };
    // A slash becomes %2F, so "../../login" stays one segment and can't climb to another path.
    // Question mark and hash become %3F and %23; left as they are, they would start a query or a
    // fragment and cut off the rest of the path. An empty login isn't refused and leaves an empty
    // segment, seen as two slashes in a row.
    const std::vector<Case> cases{
        {"../../login", "https://github.com/orgs/..%2F..%2Flogin/sso"},
        {"x?next=https://evil.example#", "https://github.com/orgs/x%3Fnext%3Dhttps%3A%2F%2Fevil.example%23/sso"},
        {"@evil.example", "https://github.com/orgs/%40evil.example/sso"},
        {"a b", "https://github.com/orgs/a%20b/sso"},
        {"", "https://github.com/orgs//sso"},
    };
    for (const auto& c : cases) {
        const URL sso = OrgAccess::ssoURL(c.login);
        EXPECT_EQ(sso.string(), c.sso);
        EXPECT_EQ(sso.host(), "github.com");
        // The query is absent, not just empty, even for the login that contains "?next=".
        EXPECT_EQ(sso.query(), std::nullopt);
        const URL approval = OrgAccess::ownerApprovalURL(c.login);
        EXPECT_EQ(approval.host(), "github.com");
        // The fixed end of the path must survive, which shows that nothing in the login swallowed
        // what follows it.
        EXPECT_TRUE(approval.path().ends_with("/settings/oauth_application_policy")) << approval.string();
        EXPECT_EQ(approval.fragment(), std::nullopt);
    }
}

}  // namespace
}  // namespace ovellin
