// GraphQL calls against the fake GitHub on loopback.
#include <gtest/gtest.h>

#include "OvellinCore/GitHub/GitHubClient.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin {
namespace {

using fakes::FakeResponse;
using testing::VirtualTime;
using testing::url;

// The operation name Access is the key under which the tests below register answers and look up
// requests. Renaming it here means renaming it there.
constexpr const char* accessQuery = "query Access($org: String!) { organization(login: $org) { login } }";

// The fixture supplies the fake server, a client pointed at it and a virtual clock, so no test
// waits in real time.
class GitHubGraphQLTest : public testing::FakeGitHubTest {};

TEST_F(GitHubGraphQLTest, PostsTheQueryAndVariables) {
    github.graphQLAnswer("Access", FakeResponse::json({{"data", {{"organization", {{"login", "acme"}}}}}}));
    const auto response = client->graphQL(accessQuery, {{"org", JSON("acme")}, {"first", JSON(50)}});
    EXPECT_EQ(response.data["organization"]["login"].stringValue(), "acme");
    EXPECT_TRUE(response.errors.empty());

    const auto requests = github.graphQLRequests("Access");
    // The count is asserted first because the next line indexes the list. It also shows that a
    // good answer is not asked for twice.
    ASSERT_EQ(requests.size(), 1u);
    const auto& r = requests[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Authorization"), "Bearer test-token");
    EXPECT_EQ(r.header("Accept"), "application/vnd.github+json");
    EXPECT_EQ(r.header("X-GitHub-Api-Version"), "2022-11-28");
    EXPECT_EQ(r.header("User-Agent"), "Ovellin");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    // Variables keep their JSON types: 50 has to arrive as a number, not as the string "50".
    EXPECT_EQ(r.graphQLVariables, (nlohmann::json{{"org", "acme"}, {"first", 50}}));
    EXPECT_EQ(nlohmann::json::parse(r.body)["query"], accessQuery);
    // The body is compact JSON on one line; a pretty-printed one would contain line breaks.
    EXPECT_EQ(r.body.find('\n'), std::string::npos);

    // A call without variables must read as an empty object on the server, not as null.
    github.graphQLAnswer("Viewer", FakeResponse::json({{"data", {{"viewer", {{"login", "me"}}}}}}));
    client->graphQL("query Viewer { viewer { login } }");
    EXPECT_EQ(github.graphQLRequests("Viewer").at(0).graphQLVariables, nlohmann::json::object());
}

TEST_F(GitHubGraphQLTest, ReadsAnswersInTheirOrder) {
    const std::string saml =
        "Resource protected by organization SAML enforcement. You must grant your Personal Access token access to "
        "this organization.";
    // A row sets either data or error, never both. The loop relies on this to tell whether
    // returning or throwing was expected.
    struct Outcome {
        std::optional<JSON> data;             // returned data, or
        std::vector<std::string> messages;    // the returned messages
        std::optional<GitHubError> error;     // the error thrown
    };
    // The rows pin the order of reading. HTTP failures come first, then the cost is counted, then
    // errors are judged: the first row throws orgAccess yet still spends 1 point. Errors naming no
    // restriction are fatal only without data, as "partial" beside {"x":1} shows. Entries without
    // a string message are skipped, so four errors leave just "real". A cost of 2.7 counts as 2,
    // and a missing cost as 0.
    const struct {
        const char* name;
        FakeResponse answer;
        Outcome expected;
        std::int64_t spent;
    } cases[] = {
        {"data plus a restriction error throws orgAccess, cost still counted",
         FakeResponse::fixture("graphql/saml-with-data.json"),
         {{}, {}, GitHubError::orgAccess(saml)},
         1},
        {"null data and two errors",
         FakeResponse::fixture("graphql/errors-only.json"),
         {{},
          {},
          GitHubError::graphQL({"Could not resolve to an Organization with the login of 'acme'.",
                                "Something went wrong while executing your query."})},
         0},
        // Refused for the budget, whatever is left of it: a query that costs
        // more than is left is refused as any query once nothing is.
        {"a rate-limit message without data",
         FakeResponse::fixture("graphql/rate-limited.json").withHeader("x-ratelimit-reset", "1700000000"),
         {{}, {}, GitHubError::budgetSpent(dateFromSeconds(1700000000))},
         0},
        {"the same with the budget at 0",
         FakeResponse::fixture("graphql/rate-limited.json").withRateLimit(0, 5000, 1700000000, "graphql"),
         {{}, {}, GitHubError::budgetSpent(dateFromSeconds(1700000000))},
         0},
        {"the same with 2 points left, fewer than the query costs",
         FakeResponse::fixture("graphql/rate-limited.json").withRateLimit(2, 5000, 1700000000, "graphql"),
         {{}, {}, GitHubError::budgetSpent(dateFromSeconds(1700000000))},
         0},
        {"a secondary limit's message without data holds the API for a minute",
         FakeResponse::raw(R"({"data":null,"errors":[{"message":"You have exceeded a secondary rate limit."}]})"),
         {{}, {}, GitHubError::secondaryLimit(dateFromSeconds(VirtualTime::wallStart + 60))},
         0},
        {"data with a cost and no errors",
         FakeResponse::raw(R"({"data":{"rateLimit":{"cost":1},"x":2}})"),
         {JSON::parse(R"({"rateLimit":{"cost":1},"x":2})"), {}, {}},
         1},
        {"data with errors that name no restriction",
         FakeResponse::raw(R"({"data":{"x":1},"errors":[{"message":"partial"}]})"),
         {JSON::parse(R"({"x":1})"), {"partial"}, {}},
         0},
        {"data that is not an object", FakeResponse::raw(R"({"data":5})"), {JSON(5), {}, {}}, 0},
        {"no data, no errors", FakeResponse::raw(R"({})"), {{}, {}, GitHubError::graphQL({})}, 0},
        {"errors without a text message are left out",
         FakeResponse::raw(R"({"data":null,"errors":[{"type":"X"},{"message":3},"m",{"message":"real"}]})"),
         {{}, {}, GitHubError::graphQL({"real"})},
         0},
        {"a fractional cost is truncated",
         FakeResponse::raw(R"({"data":{"rateLimit":{"cost":2.7}}})"),
         {JSON::parse(R"({"rateLimit":{"cost":2.7}})"), {}, {}},
         2},
        {"401", FakeResponse::message(401, "Bad credentials"), {{}, {}, GitHubError::unauthorized()}, 0},
        {"404 names the endpoint",
         FakeResponse::message(404, "Not Found"),
         {{}, {}, GitHubError::notFound("graphql")},
         0},
        {"a 304 is an ordinary failure here",
         FakeResponse::empty(304),
         {{}, {}, GitHubError::http(304, "not modified")},
         0},
        {"a 403 restriction",
         FakeResponse::ipAllowList("acme"),
         {{},
          {},
          GitHubError::orgAccess("Although you appear to have the correct authorization credentials, the `acme` "
                                 "organization has an IP allow list enabled, and your IP address is not permitted "
                                 "to access this resource.")},
         0},
    };
    for (const auto& c : cases) {
        // Spent points and the hold belong to the client, so each row gets a new client and clock.
        // With a shared one, the minute's hold from the secondary limit row would reach the rows
        // after it, and the spent counts would add up.
        VirtualTime fresh;
        GitHubClient graph("test-token", url(github.baseURL()), fresh.options());
        github.graphQLAnswer("Access", c.answer);
        try {
            const auto response = graph.graphQL(accessQuery, {{"org", JSON("acme")}});
            // A row that expects an error but gets an answer stops here, before the empty optional
            // is dereferenced. The assertion in the handler guards the opposite case.
            ASSERT_TRUE(c.expected.data) << c.name;
            EXPECT_EQ(response.data, *c.expected.data) << c.name;
            EXPECT_EQ(response.errors, c.expected.messages) << c.name;
        } catch (const GitHubError& error) {
            ASSERT_TRUE(c.expected.error) << c.name << ": " << error.what();
            EXPECT_EQ(error, *c.expected.error) << c.name << ": got " << error.what();
        }
        EXPECT_EQ(graph.rate().status().graphQLSpent, c.spent) << c.name;
        // GraphQL and REST have separate budgets, so a GraphQL call must leave the REST count at
        // 0.
        EXPECT_EQ(graph.rate().status().restSpent, 0) << c.name;
        // Only a secondary limit holds the whole API, here until 60 seconds after the clock's
        // start. A spent budget also carries a reset time, but must not set the hold.
        const bool holds = c.expected.error && c.expected.error->isSecondaryLimit();
        EXPECT_EQ(graph.apiHoldEnd(), holds ? c.expected.error->resetAt() : std::nullopt) << c.name;
    }
}

// A listing across organizations keeps what GitHub did show when some
// organization refuses; without any data the refusal is still the error.
TEST_F(GitHubGraphQLTest, AcrossOrganizationsARestrictionBesideDataIsOnlyAMessage) {
    const std::string saml =
        "Resource protected by organization SAML enforcement. You must grant your Personal Access token access to "
        "this organization.";
    // The same fixture makes the ordinary call throw orgAccess in the table above. Here its data
    // is returned and the refusal moves into the errors list.
    github.graphQLAnswer("Access", FakeResponse::fixture("graphql/saml-with-data.json"));
    const auto response = client->graphQLAcrossOrganizations(accessQuery);
    EXPECT_EQ(response.data["organization"]["login"].stringValue(), "acme");
    EXPECT_EQ(response.errors, std::vector<std::string>{saml});

    // The message is pasted into the JSON text unescaped, which works because it contains no
    // quotes or backslashes.
    github.graphQLAnswer("Access", FakeResponse::raw(R"({"data":null,"errors":[{"message":")" + saml + R"("}]})"));
    try {
        client->graphQLAcrossOrganizations(accessQuery);
        ADD_FAILURE() << "no error";
    } catch (const GitHubError& error) {
        EXPECT_EQ(error, GitHubError::orgAccess(saml));
    }
    // The previous answer had null data, so the fixture is registered again: the difference must
    // come from the method called, not from the answer.
    github.graphQLAnswer("Access", FakeResponse::fixture("graphql/saml-with-data.json"));
    EXPECT_THROW(client->graphQL(accessQuery), GitHubError) << "the ordinary call still refuses";
}

TEST_F(GitHubGraphQLTest, RecordsTheBudgetBeforeReadingTheAnswer) {
    // The sequence is used up in order: the first call takes one answer, the second takes both
    // unreadable ones, and the third gets the rate limit refusal. Changing how often the client
    // retries shifts the answers that later calls receive.
    github.graphQLSequence(
        "Access", {FakeResponse::raw(R"({"data":{"ok":true}})").withRateLimit(4000, 5000, 1700000000, "graphql"),
                   FakeResponse::raw("<html>oops</html>").withRateLimit(3999, 5000, 1700000000, "graphql"),
                   FakeResponse::raw("<html>oops</html>").withRateLimit(3998, 5000, 1700000000, "graphql"),
                   FakeResponse::fixture("graphql/rate-limited.json")});
    client->graphQL(accessQuery);
    EXPECT_EQ(client->rate().status().graphQLRemaining, 4000);

    // Asked for twice (the first could have been cut short on the way); the
    // budget is the one of the answer the call ended with.
    EXPECT_THROW(client->graphQL(accessQuery), JSONDecodingError);
    // The budget comes from the headers, so it is known even though the body could not be read. A
    // value of 3999 here would mean that the second answer's headers were ignored.
    EXPECT_EQ(client->rate().status().graphQLRemaining, 3998);

    // This answer has no reset header: the time recorded before applies.
    try {
        client->graphQL(accessQuery);
        ADD_FAILURE() << "no error";
    } catch (const GitHubError& error) {
        EXPECT_EQ(error, GitHubError::budgetSpent(dateFromSeconds(1700000000)));
    }
    // The headers name the graphql resource, so nothing may be recorded for REST, which stays
    // unknown rather than 0.
    EXPECT_EQ(client->rate().status().restRemaining, std::nullopt);
}

// The 502 is followed by one wait of 2 and a second request that succeeds. The wait is only
// recorded by the virtual sleeper. An empty data object is enough for success, since data is
// present.
TEST_F(GitHubGraphQLTest, RetriesGatewayFailures) {
    github.graphQLSequence("Access", {FakeResponse::message(502, "Bad Gateway"), FakeResponse::raw(R"({"data":{}})")});
    client->graphQL(accessQuery);
    EXPECT_EQ(github.graphQLRequests("Access").size(), 2u);
    EXPECT_EQ(time.sleeper->waits(), std::vector<double>{2});
}

}  // namespace
}  // namespace ovellin
