/*
 * Tests how an organization's access answer becomes a state and a detail text, at two levels. The
 * first test hands parsed data and error messages straight to the classifier. The fixture tests
 * run the whole check through a client that talks HTTP to a fake GitHub, so refused requests,
 * broken bodies and cancellation are covered too. Each fixture test scripts the "Access" answer
 * first and then runs the check, whose result carries the login and time it was given. In the
 * failure cases here the check returns an unknown state instead of throwing.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stop_token>

#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/OrgAccessChecker.h"
#include "OvellinCore/GitHub/Queries.h"
#include "OvellinCore/Coding/ISODate.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin {
namespace org_access_checker_tests {

using State = OrgAccess::State;
using fakes::FakeGitHub;
using fakes::FakeResponse;
using nlohmann::json;

// Both tables use this text. The HTTP table also has a variant with different capitals, so the
// match must ignore case.
const char* notResolved = "Could not resolve to an Organization with the login of 'acme'.";

// One row of the classifier table. When there are messages, the expected detail is the first of
// them, even if a later one decides the state.
struct Classification {
    const char* name;
    // Borrowed JSON text, parsed in the loop. Whatever it points to must outlive the table.
    const char* data;
    std::vector<std::string> errors;
    State state;
    // Empty when the row has no messages.
    std::optional<std::string> detail;
};

// The rows fix an order of precedence. A known restriction in any message decides first, and an
// unresolved login counts as not found only if the organization is missing too. Other messages
// give unknown. Without messages, a missing or null organization is not found, false membership
// wins over the repository count, and a count below one means no repositories. Values of the wrong
// type give unknown.
TEST(OrgAccessClassify, AnswersBecomeStates) {
    // Needs a name of its own because several rows keep its c_str() pointer.
    const std::string member = R"({"organization": {"login": "acme", "viewerIsAMember": true,
                                   "repositories": {"totalCount": 12}, "membersWithRole": {"totalCount": 3}}})";
    const Classification cases[] = {
        {"a member who sees repositories", member.c_str(), {}, State::ok, std::nullopt},
        {"no repository visible", R"({"organization": {"viewerIsAMember": true, "repositories": {"totalCount": 0}}})",
         {}, State::noRepositories, std::nullopt},
        {"a count below one", R"({"organization": {"viewerIsAMember": true, "repositories": {"totalCount": 0.5}}})",
         {}, State::noRepositories, std::nullopt},
        {"not a member, whatever the repositories",
         R"({"organization": {"viewerIsAMember": false, "repositories": {"totalCount": 12}}})", {}, State::notMember,
         std::nullopt},
        {"no organization member", R"({})", {}, State::notFound, std::nullopt},
        {"a null organization", R"({"organization": null})", {}, State::notFound, std::nullopt},
        {"data that is not an object", R"([1])", {}, State::notFound, std::nullopt},
        {"an organization that is not an object", R"({"organization": "acme"})", {}, State::unknown, std::nullopt},
        {"membership as text", R"({"organization": {"viewerIsAMember": "true", "repositories": {"totalCount": 1}}})",
         {}, State::unknown, std::nullopt},
        {"no membership", R"({"organization": {"repositories": {"totalCount": 1}}})", {}, State::unknown,
         std::nullopt},
        {"a member without repositories", R"({"organization": {"viewerIsAMember": true}})", {}, State::unknown,
         std::nullopt},
        {"a count as text", R"({"organization": {"viewerIsAMember": true, "repositories": {"totalCount": "3"}}})", {},
         State::unknown, std::nullopt},
        {"messages win over data", member.c_str(), {"Something odd", "Another"}, State::unknown, "Something odd"},
        {"a restriction in a later message", R"({"organization": null})",
         {"first", "Resource protected by organization SAML enforcement."}, State::ssoRequired, "first"},
        {"an IP allow list", member.c_str(), {"The `acme` organization has an IP allow list enabled"}, State::ipBlocked,
         "The `acme` organization has an IP allow list enabled"},
        {"OAuth restrictions", R"({"organization": null})",
         {"the `acme` organization has enabled OAuth App access restrictions"}, State::awaitingApproval,
         "the `acme` organization has enabled OAuth App access restrictions"},
        // GitHub's answer for an unknown login: a null organization and NOT_FOUND.
        {"an unresolved login", R"({"organization": null})", {"warning", notResolved}, State::notFound, "warning"},
        {"an unresolved login beside an organization", member.c_str(), {notResolved}, State::unknown, notResolved},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [state, detail] = OrgAccessChecker::classify(JSON::parse(c.data), c.errors);
        EXPECT_EQ(OrgAccessStates::rawValue(state), OrgAccessStates::rawValue(c.state));
        // Compared as optionals, so no detail and an empty detail are different results.
        EXPECT_EQ(detail, c.detail);
    }
}

// The check against a real HTTP server playing GitHub.
class OrgAccessCheck : public ::testing::Test {
protected:
    // The server and the sleeper are already constructed when this body runs, so their address and
    // pointer can go into the client.
    OrgAccessCheck() {
        GitHubClient::Options options;
        options.sleeper = sleeper;  // retries never really wait
        client = std::make_unique<GitHubClient>("token-1", *URL::parse(github.baseURL()), options);
    }

    // Uses a fixed login and time. The default token has no stop source behind it, so such a check
    // cannot be cancelled.
    OrgAccess check(std::stop_token token = {}) { return OrgAccessChecker::check(*client, "acme", now, token); }

    // The table test calls this once per row and relies on the newest answer being the one served.
    void answer(FakeResponse response) { github.graphQLAnswer("Access", std::move(response)); }

    // Builds a whole response body. Callers that need only the inner part, to combine it with
    // errors, take its "data" member.
    static json organization(bool member, int repositories) {
        return {{"data",
                 {{"organization",
                   {{"login", "acme"},
                    {"viewerIsAMember", member},
                    {"repositories", {{"totalCount", repositories}}},
                    {"membersWithRole", {{"totalCount", 4}}}}},
                  {"rateLimit", {{"cost", 1}, {"remaining", 4999}, {"resetAt", "2024-05-01T11:00:00Z"}}}}}};
    }

    // Each error gets the same type, so rows such as the unresolved login differ from the
    // restrictions only by their message. Passing nullptr as data produces a JSON null.
    static json failure(json data, std::vector<std::string> messages) {
        // Created as an array so that an empty message list would still be written as [] and not
        // as null.
        json errors = json::array();
        for (auto& message : messages) errors.push_back({{"type", "FORBIDDEN"}, {"message", message}});
        return {{"data", std::move(data)}, {"errors", std::move(errors)}};
    }

    // Declared before the client, so it is destroyed after it and the client never outlives its
    // server.
    FakeGitHub github;
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    std::unique_ptr<GitHubClient> client;
    const Date now = *ISODate::parse("2024-05-01T10:00:00Z");
};

// Calls the checker directly because the fixture's helper fixes the login. The capitals and the
// hyphen would show any normalizing, both in the variables sent and in the result.
TEST_F(OrgAccessCheck, SendsTheAccessQueryForTheLoginUnchanged) {
    answer(FakeResponse::json(organization(true, 12)));
    OrgAccess access = OrgAccessChecker::check(*client, "Acme-Labs", now);
    EXPECT_EQ(access, (OrgAccess{"Acme-Labs", State::ok, std::nullopt, now}));

    auto requests = github.graphQLRequests("Access");
    // Stops the test here on a mismatch, since the next lines index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].graphQLVariables, (json{{"org", "Acme-Labs"}}));
    EXPECT_EQ(json::parse(requests[0].body)["query"], Queries::access());
}

// The same restriction can arrive as an error inside an answer or as a refused HTTP request. Both
// routes must end in the same state with the same detail.
TEST_F(OrgAccessCheck, ClassifiesGitHubsAnswers) {
    struct Case {
        const char* name;
        FakeResponse response;
        State state;
        std::optional<std::string> detail;
        bool describedByTheFailure = false;  // the detail is the failure's own text
    };
    // The detail is compared whole, so these three texts must stay equal to what the fake's
    // ready-made refusals send.
    const std::string sso =
        "Resource protected by organization SAML enforcement. You must grant your OAuth token access to this "
        "organization.";
    const std::string ipList =
        "Although you appear to have the correct authorization credentials, the `acme` organization has an IP allow "
        "list enabled, and your IP address is not permitted to access this resource.";
    const std::string oauth =
        "Although you appear to have the correct authorization credentials, the `acme` organization has enabled "
        "OAuth App access restrictions, meaning that data access to third-parties is limited.";
    // Some rows carry data that would give another state by itself. The approval row has a member
    // with 0 repositories, which alone means no repositories, and the "Timeout" row has 12, which
    // alone means ok. The empty object gives unknown here, whereas the classifier reads an empty
    // data object as not found.
    const std::vector<Case> cases = {
        {"member", FakeResponse::json(organization(true, 12)), State::ok, std::nullopt},
        {"not a member", FakeResponse::json(organization(false, 12)), State::notMember, std::nullopt},
        {"no repositories", FakeResponse::json(organization(true, 0)), State::noRepositories, std::nullopt},
        {"not found", FakeResponse::json(failure({{"organization", nullptr}}, {notResolved})), State::notFound,
         notResolved},
        {"not found without data", FakeResponse::json(failure(nullptr, {"Oops", "could NOT resolve to an organization"})),
         State::notFound, "Oops"},
        {"SSO in the answer", FakeResponse::json(failure({{"organization", nullptr}}, {sso})), State::ssoRequired, sso},
        {"SSO refused over HTTP", FakeResponse::samlEnforcement(), State::ssoRequired, sso},
        {"IP allow list over HTTP", FakeResponse::ipAllowList("acme"), State::ipBlocked, ipList},
        {"IP allow list in the answer", FakeResponse::json(failure(nullptr, {ipList})), State::ipBlocked, ipList},
        {"awaiting approval", FakeResponse::json(failure(organization(true, 0)["data"], {oauth})),
         State::awaitingApproval, oauth},
        {"awaiting approval over HTTP", FakeResponse::oauthRestrictions("acme"), State::awaitingApproval, oauth},
        {"other messages with data", FakeResponse::json(failure(organization(true, 12)["data"], {"Timeout"})),
         State::unknown, "Timeout"},
        {"other messages without data", FakeResponse::json(failure(nullptr, {"Something went wrong"})),
         State::unknown, "Something went wrong"},
        {"no data and no messages", FakeResponse::json(json::object()), State::unknown, std::nullopt},
        {"a rejected token", FakeResponse::message(401, "Bad credentials"), State::unknown,
         "GitHub rejected the token. Sign in again."},
        {"a server error", FakeResponse::message(500, "Server Error"), State::unknown,
         "GitHub returned 500: Server Error"},
        {"a body that is not JSON", FakeResponse::raw("<html>", 200, "text/html"), State::unknown, std::nullopt, true},
    };
    // All rows share one client and one server, so each must set its answer before it checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answer(c.response);
        OrgAccess access = check();
        EXPECT_EQ(access.org, "acme");
        EXPECT_EQ(access.checkedAt, now);
        EXPECT_EQ(OrgAccessStates::rawValue(access.state), OrgAccessStates::rawValue(c.state));
        // The parser words this failure itself, so only the presence of a text is required.
        if (c.describedByTheFailure) {
            EXPECT_TRUE(access.detail && !access.detail->empty());
        } else {
            EXPECT_EQ(access.detail, c.detail);
        }
    }
}

TEST_F(OrgAccessCheck, AnUnreachableServerIsUnknownWithTheTransportDescription) {
    // Answer with a dropped connection on every attempt.
    FakeResponse dropped = FakeResponse::json(organization(true, 12));
    // The answer describes a healthy organization, so an ok state would mean that a cut-off
    // response had been believed.
    dropped.dropAfterBytes = 3;
    answer(dropped);
    OrgAccess access = check();
    EXPECT_EQ(access.state, State::unknown);
    ASSERT_TRUE(access.detail);
    EXPECT_FALSE(access.detail->empty());
    EXPECT_EQ(access.checkedAt, now);
    // Exact equality fixes the number, length and order of the waits, so a changed retry schedule
    // shows up here.
    EXPECT_EQ(sleeper->waits(), (std::vector<double>{2, 5}));  // retried, without really waiting
}

TEST_F(OrgAccessCheck, ACancelledCheckComesBackUnknownWithoutThrowing) {
    answer(FakeResponse::json(organization(true, 12)));
    std::stop_source stop;
    // Stopping before the check starts keeps the test free of timing. The scripted answer alone
    // would have given ok.
    stop.request_stop();
    OrgAccess access = check(stop.get_token());
    EXPECT_EQ(access.state, State::unknown);
    EXPECT_FALSE(access.isBlocking());
    EXPECT_EQ(access.checkedAt, now);
}

}  // namespace org_access_checker_tests
}  // namespace ovellin
