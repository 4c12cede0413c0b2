// Requests, validation and retries of the GitHub client, against the fake
// GitHub on loopback.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/HTTP/CurlTransport.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"
#include "tests/fakes/FakeGitHub.h"
#include "tests/fakes/ScriptedTransport.h"

namespace ovellin {
namespace {

using fakes::FakeGitHub;
using fakes::FakeResponse;
using fakes::ScriptedTransport;
using testing::VirtualTime;
using testing::httpResponse;
using testing::url;

class GitHubRequestTest : public testing::FakeGitHubTest {};

TEST_F(GitHubRequestTest, SendsTheClientsHeadersAndASortedQuery) {
    const struct {
        const char* basePath;
        const char* path;
        GitHubClient::Query query;
        const char* sentPath;
        const char* sentQuery;
    } cases[] = {
        {"", "repos/acme/api/actions/runs", {{"per_page", "100"}, {"page", "2"}}, "/repos/acme/api/actions/runs",
         "page=2&per_page=100"},
        {"", "orgs/acme/repos", {}, "/orgs/acme/repos", ""},
        {"/api/v3", "orgs/acme/repos", {{"type", "all"}}, "/api/v3/orgs/acme/repos", "type=all"},
        {"", "repos/acme/api/branches/fix#1 now", {{"q", "a b&c=d"}}, "/repos/acme/api/branches/fix%231%20now",
         "q=a%20b%26c%3Dd"},
        // A '%' is part of the name, never the start of an escape.
        {"", "repos/acme/api/branches/50%off", {}, "/repos/acme/api/branches/50%25off", ""},
        {"", "repos/acme/api/branches/fix%20x", {}, "/repos/acme/api/branches/fix%2520x", ""},
    };
    for (const auto& c : cases) {
        github.clearLog();
        github.fallback([](const fakes::FakeRequest&) { return FakeResponse::json({{"ok", true}}); });
        auto base = makeClient(github.baseURL() + c.basePath);
        EXPECT_EQ(base->rest(c.path, c.query)["ok"].boolValue(), true) << c.path;

        const auto requests = github.requests();
        ASSERT_EQ(requests.size(), 1u) << c.path;
        const auto& r = requests[0];
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.path, c.sentPath);
        EXPECT_EQ(r.query, c.sentQuery);
        EXPECT_EQ(r.header("Authorization"), "Bearer test-token");
        EXPECT_EQ(r.header("Accept"), "application/vnd.github+json");
        EXPECT_EQ(r.header("X-GitHub-Api-Version"), "2022-11-28");
        EXPECT_EQ(r.header("User-Agent"), "Ovellin");
        EXPECT_EQ(r.header("If-None-Match"), std::nullopt);
    }
}

TEST_F(GitHubRequestTest, MapsRefusalsToErrors) {
    const std::string samlMessage =
        "Resource protected by organization SAML enforcement. You must grant your OAuth token access to this organization.";
    const Date now = time.wallNow();
    const struct {
        const char* name;
        FakeResponse answer;
        GitHubError expected;
        RateStatus recorded = {};  // a spent budget is recorded, with nothing spent
    } cases[] = {
        {"401", FakeResponse::message(401, "Bad credentials"), GitHubError::unauthorized()},
        {"403, spent budget, body not JSON",
         FakeResponse::text("<html>no</html>", 403)
             .withHeader("x-ratelimit-remaining", "0")
             .withHeader("x-ratelimit-reset", "1700003600"),
         GitHubError::budgetSpent(dateFromSeconds(1700003600)),
         RateStatus{.restRemaining = 0, .restResetAt = dateFromSeconds(1700003600)}},
        {"429, spent budget: its reset time, not a minute",
         FakeResponse::message(429, "Too Many Requests")
             .withHeader("x-ratelimit-remaining", "0")
             .withHeader("x-ratelimit-reset", "1700003600"),
         GitHubError::budgetSpent(dateFromSeconds(1700003600)),
         RateStatus{.restRemaining = 0, .restResetAt = dateFromSeconds(1700003600)}},
        // GitHub's reset is a time of its clock, 4 s behind this one.
        {"403, spent budget, GitHub's clock behind",
         FakeResponse::rateLimitExhausted(1700003600).withHeader("Date", "Tue, 14 Nov 2023 22:13:16 GMT"),
         GitHubError::budgetSpent(dateFromSeconds(1700003604)),
         RateStatus{.restRemaining = 0, .restLimit = 5000, .restResetAt = dateFromSeconds(1700003604)}},
        {"403, remaining 00 is not spent; the status phrase stands in for the message",
         FakeResponse::text("nope", 403).withHeader("x-ratelimit-remaining", "00"),
         GitHubError::forbidden("forbidden")},
        // A secondary limit lasts as long as GitHub asks, at least a minute when it does not say; it
        // holds the refused read's route.
        {"403, secondary limit with Retry-After", FakeResponse::secondaryRateLimit(30),
         GitHubError::routeLimit(addingSeconds(now, 30))},
        {"429, secondary Rate Limit message without Retry-After",
         FakeResponse::message(429, "You have exceeded a secondary Rate Limit."),
         GitHubError::routeLimit(addingSeconds(now, 60))},
        {"403, Retry-After outweighs a spent budget",
         FakeResponse::rateLimitExhausted(1700003600).withHeader("Retry-After", "90"),
         GitHubError::budgetSpent(addingSeconds(now, 90))},
        {"403, rate limit message while the budget is not spent",
         FakeResponse::message(403, "API rate limit exceeded for 192.0.2.1."),
         GitHubError::routeLimit(addingSeconds(now, 60))},
        {"403, Retry-After that does not read",
         FakeResponse::message(403, "slow down").withHeader("Retry-After", "soon"),
         GitHubError::routeLimit(addingSeconds(now, 60))},
        {"403, reset time unreadable", FakeResponse::rateLimitExhausted(0).withHeader("x-ratelimit-reset", "soon"),
         GitHubError::budgetSpent(std::nullopt), RateStatus{.restRemaining = 0, .restLimit = 5000}},
        {"429, restriction wins over a spent budget",
         FakeResponse::oauthRestrictions("acme", 429).withHeader("x-ratelimit-remaining", "0"),
         GitHubError::orgAccess("Although you appear to have the correct authorization credentials, the `acme` "
                                "organization has enabled OAuth App access restrictions, meaning that data access "
                                "to third-parties is limited.")},
        {"403, SAML", FakeResponse::samlEnforcement(), GitHubError::orgAccess(samlMessage)},
        {"403, plain refusal", FakeResponse::message(403, "Must have admin rights to Repository."),
         GitHubError::forbidden("Must have admin rights to Repository.")},
        {"404", FakeResponse::message(404, "Not Found"), GitHubError::notFound("/repos/acme/gone")},
        {"410", FakeResponse::message(410, "Gone"), GitHubError::notFound("/repos/acme/gone")},
        {"422, message not a text", FakeResponse::raw(R"({"message": 5})", 422),
         GitHubError::http(422, "unprocessable entity")},
        {"400, body a list", FakeResponse::raw("[]", 400), GitHubError::http(400, "bad request")},
        {"500 is not retried", FakeResponse::message(500, "Server Error"), GitHubError::http(500, "Server Error")},
        {"300 without a Location", FakeResponse::empty(300), GitHubError::http(300, "multiple choices")},
    };
    for (const auto& c : cases) {
        client = makeClient(github.baseURL());
        github.clearLog();
        github.answer("GET", "/repos/acme/gone", c.answer);
        try {
            client->rest("repos/acme/gone");
            ADD_FAILURE() << c.name << ": no error";
        } catch (const GitHubError& error) {
            EXPECT_EQ(error, c.expected) << c.name << ": got " << error.what();
        }
        EXPECT_EQ(github.requests().size(), 1u) << c.name;
        EXPECT_EQ(client->rate().status(), c.recorded) << c.name;
    }
    EXPECT_TRUE(time.sleeper->waits().empty());
}

TEST_F(GitHubRequestTest, TooManyRequestsIsALimitWhateverItsBodySays) {
    // A 403 is a limit only when it asks for a wait or speaks of a limit; a
    // 429 always is. A limit holds the read's route, so the next read of the
    // same fan-out fails at once instead of reaching GitHub.
    const Date now = time.wallNow();
    const GitHubError minute = GitHubError::routeLimit(addingSeconds(now, 60));
    const struct {
        const char* name;
        FakeResponse answer;  // its status is set per case
        GitHubError on403;    // without Retry-After
        GitHubError on429;
    } bodies[] = {
        {"secondary limit wording", FakeResponse::message(0, "You have exceeded a secondary rate limit."), minute, minute},
        {"rate limit wording", FakeResponse::message(0, "API rate limit exceeded for 192.0.2.1."), minute, minute},
        {"no limit wording", FakeResponse::message(0, "Too Many Requests"), GitHubError::forbidden("Too Many Requests"),
         minute},
        {"no message", FakeResponse::raw("{}", 0), GitHubError::forbidden("forbidden"), minute},
        {"not JSON", FakeResponse::text("<html><body>Too many requests</body></html>", 0),
         GitHubError::forbidden("forbidden"), minute},
    };
    for (const auto& body : bodies) {
        for (const int status : {403, 429}) {
            for (const bool retryAfter : {false, true}) {
                const std::string name =
                    std::to_string(status) + ", " + body.name + (retryAfter ? ", Retry-After 30" : "");
                FakeResponse answer = body.answer;
                answer.status = status;
                if (retryAfter) answer.withHeader("Retry-After", "30");
                const GitHubError expected = retryAfter      ? GitHubError::routeLimit(addingSeconds(now, 30))
                                             : status == 403 ? body.on403
                                                             : body.on429;
                client = makeClient(github.baseURL());
                github.clearLog();
                github.answer("GET", "/repos/acme/api/pulls", answer);
                github.answer("GET", "/repos/acme/web/pulls", FakeResponse::json({{"ok", true}}));
                try {
                    client->rest("repos/acme/api/pulls");
                    ADD_FAILURE() << name << ": no error";
                } catch (const GitHubError& error) {
                    EXPECT_EQ(error, expected) << name << ": got " << error.what();
                }
                if (expected.kind() == GitHubError::Kind::rateLimited) {
                    try {
                        client->rest("repos/acme/web/pulls");
                        ADD_FAILURE() << name << ": the next read was not held";
                    } catch (const GitHubError& error) {
                        EXPECT_EQ(error, expected) << name << ": got " << error.what();
                    }
                    EXPECT_EQ(github.requests().size(), 1u) << name;
                } else {
                    EXPECT_EQ(client->rest("repos/acme/web/pulls")["ok"].boolValue(), true) << name;
                }
            }
        }
    }
    EXPECT_TRUE(time.sleeper->waits().empty());
}

TEST_F(GitHubRequestTest, RetriesGatewayFailuresTwiceAfterTwoAndFiveSeconds) {
    const auto gatewayError = [](int status) {
        return FakeResponse::message(status, "upstream trouble").withRateLimit(1, 5000, 1700000000);
    };
    const auto ok = FakeResponse::json({{"ok", true}}).withRateLimit(4321, 5000, 1700000000);
    const struct {
        const char* name;
        std::vector<FakeResponse> answers;
        std::optional<GitHubError> error;
        std::size_t requests;
        std::vector<double> waits;
    } cases[] = {
        {"503 three times", {gatewayError(503)}, GitHubError::http(503, "upstream trouble"), 3, {2, 5}},
        {"503 then 200", {gatewayError(503), ok}, std::nullopt, 2, {2}},
        {"502, 504, then 200", {gatewayError(502), gatewayError(504), ok}, std::nullopt, 3, {2, 5}},
        {"500 is final", {gatewayError(500)}, GitHubError::http(500, "upstream trouble"), 1, {}},
        {"429 is final",
         {FakeResponse::secondaryRateLimit(30, 429)},
         GitHubError::routeLimit(dateFromSeconds(VirtualTime::wallStart + 30)),
         1,
         {}},
    };
    for (const auto& c : cases) {
        VirtualTime fresh;
        time = fresh;
        client = makeClient(github.baseURL());
        github.clearLog();
        github.answerSequence("GET", "/orgs/acme", c.answers);
        try {
            const JSON json = client->rest("orgs/acme");
            EXPECT_FALSE(c.error) << c.name;
            EXPECT_EQ(json["ok"].boolValue(), true) << c.name;
            // Budgets come from the attempt that succeeded, recorded once.
            EXPECT_EQ(client->rate().status().restSpent, 1) << c.name;
            EXPECT_EQ(client->rate().status().restRemaining, 4321) << c.name;
        } catch (const GitHubError& error) {
            ASSERT_TRUE(c.error) << c.name << ": " << error.what();
            EXPECT_EQ(error, *c.error) << c.name;
            EXPECT_EQ(client->rate().status(), RateStatus()) << c.name;
        }
        EXPECT_EQ(github.requests("/orgs/acme").size(), c.requests) << c.name;
        EXPECT_EQ(time.sleeper->waits(), c.waits) << c.name;
    }
}

TEST_F(GitHubRequestTest, RetriesBrokenConnections) {
    // The first answer breaks off after 10 of its bytes.
    FakeResponse broken = FakeResponse::json({{"padding", std::string(200, 'x')}});
    broken.dropAfterBytes = 10;
    github.answerSequence("GET", "/orgs/acme", {broken, FakeResponse::json({{"ok", true}})});
    EXPECT_EQ(client->rest("orgs/acme")["ok"].boolValue(), true);
    EXPECT_EQ(time.sleeper->waits(), std::vector<double>{2});

    // Nobody listens on a port whose server has ended: three attempts, then
    // the transport error itself, whose text never repeats the address.
    int closedPort = 0;
    {
        FakeGitHub gone;
        closedPort = gone.port();
    }
    VirtualTime fresh;
    GitHubClient refused("test-token", url("http://127.0.0.1:" + std::to_string(closedPort)), fresh.options());
    try {
        refused.rest("orgs/acme", {{"secret", "s3cr3t"}});
        ADD_FAILURE() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.code(), TransportError::Code::cannotConnectToHost);
        EXPECT_EQ(std::string(error.what()).find("s3cr3t"), std::string::npos);
        EXPECT_EQ(std::string(error.what()).find("127.0.0.1"), std::string::npos);
    }
    EXPECT_EQ(fresh.sleeper->waits(), (std::vector<double>{2, 5}));
}

// An answer that arrived whole over HTTP but whose body is not JSON (cut
// short on the way, or a proxy's page) is asked for once more, as a broken
// connection is. A second one ends the read with a plain sentence; the
// parser's detail goes to the log, never to the user.
TEST_F(GitHubRequestTest, AnUnreadableAnswerIsAskedForOnceMore) {
    const FakeResponse cutShort = FakeResponse::raw(R"({"data": {"organization": {"login": "ac)");
    const FakeResponse proxyPage = FakeResponse::raw("<html>Service Unavailable</html>", 200, "text/html");
    const FakeResponse gateway = FakeResponse::message(503, "upstream trouble");
    const FakeResponse whole = FakeResponse::json({{"data", {{"organization", {{"login", "acme"}}}}}});
    const struct {
        const char* name;
        std::vector<FakeResponse> answers;
        bool readable;
        std::size_t requests;
        std::vector<double> waits;
    } cases[] = {
        {"cut short, then whole", {cutShort, whole}, true, 2, {2}},
        {"a proxy's page, then whole", {proxyPage, whole}, true, 2, {2}},
        {"a gateway failure, cut short, then whole", {gateway, cutShort, whole}, true, 3, {2, 5}},
        {"cut short twice", {cutShort, cutShort, whole}, false, 2, {2}},
    };
    for (const bool graphQL : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(graphQL ? "GraphQL, " : "REST, ") + c.name);
            VirtualTime fresh;
            time = fresh;
            client = makeClient(github.baseURL());
            github.clearLog();
            if (graphQL) github.graphQLSequence("Access", c.answers);
            else github.answerSequence("GET", "/orgs/acme", c.answers);
            ::testing::internal::CaptureStderr();
            try {
                const JSON data = graphQL ? client->graphQL("query Access { organization(login: \"acme\") { login } }").data
                                          : client->rest("orgs/acme")["data"];
                EXPECT_TRUE(c.readable);
                EXPECT_EQ(data["organization"]["login"].stringValue(), "acme");
            } catch (const JSONDecodingError& error) {
                EXPECT_FALSE(c.readable);
                EXPECT_STREQ(error.what(), "GitHub sent an answer that could not be read.");
            }
            const std::string log = ::testing::internal::GetCapturedStderr();
            EXPECT_EQ(graphQL ? github.graphQLRequests("Access").size() : github.requests("/orgs/acme").size(),
                      c.requests);
            EXPECT_EQ(time.sleeper->waits(), c.waits);
            if (!c.readable) {
                EXPECT_NE(log.find("line 1, column"), std::string::npos) << log;
            }
        }
    }
}

TEST_F(GitHubRequestTest, StopsRetryingWhenCancelled) {
    // Stopped during the wait: the wait ends with cancellation.
    std::stop_source duringWait;
    time.sleeper->onSleep = [&](double) { duringWait.request_stop(); };
    github.answer("GET", "/orgs/acme", FakeResponse::message(503, "busy"));
    EXPECT_THROW(client->rest("orgs/acme", {}, duringWait.get_token()), CancellationError);
    EXPECT_EQ(github.requests("/orgs/acme").size(), 1u);
}

TEST(GitHubRetryRule, ScriptedTransportCases) {
    // Cases a real server cannot stage: an answer that arrives just after the
    // caller was cancelled, and time-outs.
    const URL base = url("https://api.example.test");
    {
        VirtualTime time;
        auto transport = std::make_shared<ScriptedTransport>();
        std::stop_source source;
        transport->then([&](const HTTPRequest&, std::stop_token) {
            source.request_stop();
            return httpResponse(502, R"({"message":"Bad Gateway"})");
        });
        GitHubClient client("t", base, time.options(transport));
        try {
            client.rest("orgs/acme", {}, source.get_token());
            ADD_FAILURE() << "no error";
        } catch (const GitHubError& error) {
            EXPECT_EQ(error, GitHubError::http(502, "Bad Gateway"));
        }
        EXPECT_TRUE(time.sleeper->waits().empty());
        EXPECT_EQ(transport->requests().size(), 1u);
    }
    {
        VirtualTime time;
        auto transport = std::make_shared<ScriptedTransport>();
        transport->thenFail(TransportError::Code::timedOut);
        transport->thenFail(TransportError::Code::timedOut);
        transport->thenAnswer(httpResponse(200, R"({"third":true})"));
        GitHubClient client("t", base, time.options(transport));
        EXPECT_EQ(client.rest("orgs/acme")["third"].boolValue(), true);
        EXPECT_EQ(time.sleeper->waits(), (std::vector<double>{2, 5}));
    }
    {
        VirtualTime time;
        auto transport = std::make_shared<ScriptedTransport>();
        transport->thenFail(TransportError::Code::cannotFindHost);
        GitHubClient client("t", base, time.options(transport));
        EXPECT_THROW(client.rest("orgs/acme"), TransportError);
        EXPECT_TRUE(time.sleeper->waits().empty());
    }
}

// GraphQL, which every pass reads, is the one route whose limit holds the
// whole API.
TEST_F(GitHubRequestTest, AGraphQLSecondaryLimitHoldsEveryAPIRequestUntilItsTime) {
    github.answer("GET", "/orgs/acme", FakeResponse::json({{"ok", true}}));
    github.graphQLSequence("Viewer", {FakeResponse::secondaryRateLimit(30, 429),
                                      FakeResponse::raw(R"({"data":{"viewer":{"login":"me"}}})")});
    github.answer("GET", "/repos/acme/api/actions/jobs/7/logs", FakeResponse::text("log"));
    github.answer("GET", "/status.json", FakeResponse::raw(R"({"status":"good"})"));
    const GitHubError held = GitHubError::secondaryLimit(addingSeconds(time.wallNow(), 30));
    EXPECT_EQ(client->apiHoldEnd(), std::nullopt);

    EXPECT_THROW(client->graphQL("query Viewer { viewer { login } }"), GitHubError);
    EXPECT_EQ(client->apiHoldEnd(), held.resetAt());
    // Until then nothing more goes to the API: every read fails at once with
    // the same error, whatever it reads.
    const std::function<void()> reads[] = {
        [&] { client->rest("orgs/acme"); },
        [&] { client->rest("orgs/other"); },
        [&] { client->graphQL("query Viewer { viewer { login } }"); },
        [&] { client->text("repos/acme/api/actions/jobs/7/logs", 10); },
    };
    time.advance(29);
    for (const auto& read : reads) {
        try {
            read();
            ADD_FAILURE() << "no error";
        } catch (const GitHubError& error) {
            EXPECT_EQ(error, held) << error.what();
        }
    }
    EXPECT_EQ(github.requests().size(), 1u);
    EXPECT_EQ(client->apiHoldEnd(), held.resetAt());
    // A document on another origin is no API request.
    EXPECT_EQ(client->publicJSON(url(github.localhostBaseURL() + "/status.json"))["status"].stringValue(), "good");

    // Once the time has come, requests go again.
    time.advance(1);
    EXPECT_EQ(client->apiHoldEnd(), std::nullopt);
    EXPECT_EQ(client->rest("orgs/acme")["ok"].boolValue(), true);
    EXPECT_EQ(client->graphQL("query Viewer { viewer { login } }").data["viewer"]["login"].stringValue(), "me");
    EXPECT_TRUE(time.sleeper->waits().empty()) << "a held read neither waits nor retries";
}

// However briefly GitHub asks to wait ("Retry-After: 0"), a refusal holds
// its route for a few seconds; secondary limits in a row hold it 60 s, then
// twice as long each time, up to the most frequent refresh's interval,
// unless GitHub asks for longer. The API's other routes wait as long as it
// asked; GraphQL's limit, one that asks for longer than a read may wait and
// a spent budget's hold the whole API, and end the pass. An answer that
// passes ends the run, and a spent budget's own wait is never drawn out.
// Each refusal's error names the hold's end.
TEST_F(GitHubRequestTest, SecondaryLimitsInARowHoldTheRouteLongerEachTime) {
    const FakeResponse passes = FakeResponse::json({{"ok", true}});
    const FakeResponse graphQLPasses = FakeResponse::raw(R"({"data":{"viewer":{"login":"me"}}})");
    const FakeResponse graphQLLimit =
        FakeResponse::raw(R"({"data":null,"errors":[{"message":"You have exceeded a secondary rate limit."}]})")
            .withHeader("Retry-After", "0");
    const FakeResponse spentWithRetryAfter =
        FakeResponse::rateLimitExhausted(1700003600).withHeader("Retry-After", "0");
    const FakeResponse again = FakeResponse::secondaryRateLimit(0);
    struct Step {
        FakeResponse answer;
        std::optional<double> hold;  // of the refused read's route; nothing: it passed
        double apiHold = 0;          // of every other read
        bool wholeAPI = false;
    };
    const struct {
        const char* name;
        std::vector<Step> steps;
        bool graphQL = false;
    } cases[] = {
        {"Retry-After 0, again and again",
         {{again, 5, 5},
          {again, 60, 5},
          {again, 120, 5},
          {FakeResponse::secondaryRateLimit(0, 429), 180, 5},
          {again, 180, 5},
          {passes, std::nullopt},
          {FakeResponse::secondaryRateLimit(1), 5, 5}}},
        {"a longer wait asked for wins",
         {{FakeResponse::secondaryRateLimit(300), 300, 300, true},
          {FakeResponse::secondaryRateLimit(30), 60, 30},
          {FakeResponse::secondaryRateLimitWithoutRetryAfter(), 120, 60}}},
        {"in a GraphQL answer's messages",
         {{graphQLLimit, 5, 5, true},
          {graphQLLimit, 60, 60, true},
          {graphQLPasses, std::nullopt},
          {graphQLLimit, 5, 5, true}},
         true},
        {"a spent budget's wait", {{spentWithRetryAfter, 5, 5, true}, {spentWithRetryAfter, 5, 5, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client = makeClient(github.baseURL());
        github.clearLog();
        std::vector<FakeResponse> answers;
        for (const Step& step : c.steps) answers.push_back(step.answer);
        if (c.graphQL) github.graphQLSequence("Viewer", answers);
        else github.answerSequence("GET", "/orgs/acme", answers);
        const auto read = [&] {
            if (c.graphQL) client->graphQL("query Viewer { viewer { login } }");
            else client->rest("orgs/acme");
        };
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("answer " + std::to_string(i + 1));
            const Step& step = c.steps[i];
            std::optional<GitHubError> refusal;
            try {
                read();
            } catch (const GitHubError& error) {
                refusal = error;
            }
            ASSERT_EQ(github.requests().size(), i + 1);
            if (!step.hold) {
                EXPECT_FALSE(refusal) << refusal->what();
                EXPECT_EQ(client->apiHoldEnd(), std::nullopt);
                continue;
            }
            const Date end = addingSeconds(time.wallNow(), *step.hold);
            ASSERT_TRUE(refusal);
            EXPECT_EQ(refusal->resetAt(), end);
            EXPECT_EQ(GitHubError::endsPass(*refusal), step.wholeAPI);
            EXPECT_EQ(client->apiHoldEnd(), addingSeconds(time.wallNow(), step.apiHold));
            time.advance(*step.hold - 0.5);
            EXPECT_THROW(read(), GitHubError) << "held to its end";
            time.advance(0.5);
        }
    }
}

// GitHub refuses every push-activity read ("Retry-After: 0") and nothing
// else. The route is held; the other routes wait only as long as the
// refusal asked, then one read finds that they answer, and from then on
// they go side by side again. A refusal of another route two hours later
// is a first one.
TEST_F(GitHubRequestTest, ARefusedRouteLeavesTheOtherRoutesAtTheirPace) {
    github.fallback([](const fakes::FakeRequest& request) {
        if (request.path.ends_with("/activity")) return FakeResponse::secondaryRateLimit(0);
        return FakeResponse::message(404, "Not Found");
    });
    github.answer("GET", "/orgs/acme", FakeResponse::json({{"ok", true}}));
    github.answer("GET", "/orgs/acme/teams", FakeResponse::json(nlohmann::json::array()).stalled());
    const auto limitOf = [](const std::function<void()>& read) -> std::optional<GitHubError> {
        try {
            read();
        } catch (const GitHubError& error) {
            return error;
        }
        return std::nullopt;
    };

    const GitHubError held = GitHubError::routeLimit(addingSeconds(time.wallNow(), 5));
    EXPECT_EQ(limitOf([&] { client->rest("repos/acme/api/activity"); }), held);
    EXPECT_FALSE(GitHubError::endsPass(held));
    EXPECT_EQ(limitOf([&] { client->rest("repos/acme/web/activity"); }), held);
    EXPECT_EQ(github.requests().size(), 1u) << "a held route's read reached GitHub";

    // Another route waits out the 5 s and answers.
    EXPECT_EQ(client->rest("orgs/acme")["ok"].boolValue(), true);
    EXPECT_EQ(time.sleeper->waits(), std::vector<double>{5});

    // Side by side again: a read goes while another one is out.
    struct LetGo {
        FakeGitHub& github;
        ~LetGo() { github.releaseStalled(); }
    } letGo{github};
    auto out = std::async(std::launch::async, [&] { return client->rest("orgs/acme/teams").array().size(); });
    ASSERT_TRUE(github.waitForStalled(1));
    EXPECT_EQ(client->rest("orgs/acme")["ok"].boolValue(), true);
    EXPECT_EQ(client->readsWaitingForTheProbe(), 0u);
    github.releaseStalled();
    EXPECT_EQ(out.get(), 0u);

    // Two hours on, another route is refused: 5 s, as a first refusal.
    time.advance(7200);
    github.answer("GET", "/orgs/acme/members", FakeResponse::secondaryRateLimit(0));
    EXPECT_EQ(limitOf([&] { client->rest("orgs/acme/members"); }),
              GitHubError::routeLimit(addingSeconds(time.wallNow(), 5)));
}

// Secondary limits count for their route. Reads sent together and refused
// together are one refusal, also one whose refusal comes back after the
// hold it belongs to has ended; an answer of the other API (GraphQL, while
// one REST route is refused) or of another route does not end the route's
// run, an answer of the route that refused does.
TEST_F(GitHubRequestTest, SecondaryLimitsCountOnceForReadsSentTogetherAndUntilTheirRouteAnswers) {
    // Every activity read is refused and asks for no wait; the first seven
    // are held until each has arrived, an eighth until the test lets it go
    // (eight are as many as go out at once).
    auto burst = std::make_shared<std::atomic<bool>>(true);
    github.fallback([burst](const fakes::FakeRequest& request) {
        if (!request.path.ends_with("/activity")) return FakeResponse::message(404, "Not Found");
        FakeResponse refusal = FakeResponse::secondaryRateLimit(0);
        if (burst->load()) refusal.stalled();
        return refusal;
    });
    std::promise<void> letLateGo;
    github.route("GET", "/repos/acme/late/activity",
                 [gate = letLateGo.get_future().share()](const fakes::FakeRequest&) {
                     gate.wait();
                     return FakeResponse::secondaryRateLimit(0);
                 });
    github.answer("GET", "/orgs/acme", FakeResponse::json({{"ok", true}}));
    github.answer("GET", "/repos/acme/quiet/activity", FakeResponse::json(nlohmann::json::array()));
    github.graphQLAnswer("Viewer", FakeResponse::raw(R"({"data":{"viewer":{"login":"me"}}})"));
    const auto refusalOf = [&](const std::string& repository) -> std::optional<Date> {
        try {
            client->rest("repos/acme/" + repository + "/activity");
        } catch (const GitHubError& error) {
            if (error.isSecondaryLimit()) return error.resetAt();
            ADD_FAILURE() << error.what();
        }
        return std::nullopt;
    };

    // Eight reads at once: seven refused together, one refused later.
    std::vector<std::future<std::optional<Date>>> together;
    for (int i = 0; i < 7; ++i) together.push_back(std::async(std::launch::async, refusalOf, "r" + std::to_string(i)));
    std::future<std::optional<Date>> late = std::async(std::launch::async, refusalOf, "late");
    ASSERT_TRUE(github.waitForStalled(7));
    ASSERT_TRUE(
        github.waitForGauge("/repos/acme/late/activity", [](const FakeGitHub::Gauge& g) { return g.inFlight == 1; }));
    burst->store(false);
    github.releaseStalled();
    const Date firstEnd = addingSeconds(time.wallNow(), 5);
    for (auto& refused : together) EXPECT_EQ(refused.get(), firstEnd) << "seven refusals counted as one";
    EXPECT_EQ(client->apiHoldEnd(), firstEnd);

    // The late refusal comes after the hold: the same refusal again.
    time.advance(5);
    letLateGo.set_value();
    EXPECT_EQ(late.get(), addingSeconds(time.wallNow(), 5)) << "the late refusal counted as a second one";
    EXPECT_EQ(github.requests().size(), 8u);

    // GraphQL and another REST route answer, the activity reads are
    // refused still: the second refusal in a row.
    time.advance(5);
    EXPECT_EQ(client->graphQL("query Viewer { viewer { login } }").data["viewer"]["login"].stringValue(), "me");
    EXPECT_EQ(client->rest("orgs/acme")["ok"].boolValue(), true);
    EXPECT_EQ(refusalOf("r0"), addingSeconds(time.wallNow(), 60)) << "another route's answer ended the run";

    // An activity read answers: the run ends, and the next refusal is the
    // first again.
    time.advance(60);
    EXPECT_TRUE(client->rest("repos/acme/quiet/activity").array().empty());
    EXPECT_EQ(refusalOf("r0"), addingSeconds(time.wallNow(), 5));
}

// After a secondary limit one read at a time goes to the API; the others
// wait for its answer. That turn lasts one attempt: a read whose answer
// never comes lets the others go when that attempt times out, not after its
// retries (the transport's clock is the test's).
TEST_F(GitHubRequestTest, AProbeWhoseAnswerNeverComesHoldsTheOthersForOneAttempt) {
    CurlTransport::Options options;
    options.idleTimeout = GitHubClient::sessionIdleTimeout;
    options.clock = time.clock();
    client = std::make_unique<GitHubClient>("test-token", url(github.baseURL()),
                                            time.options(std::make_shared<CurlTransport>(options)));
    github.answerSequence("GET", "/orgs/acme",
                          {FakeResponse::secondaryRateLimit(0), FakeResponse::json({{"ok", true}})});
    github.graphQLAnswer("Viewer", FakeResponse::raw(R"({"data":{"viewer":{"login":"me"}}})").stalled());
    EXPECT_THROW(client->rest("orgs/acme"), GitHubError);
    time.advance(5);

    // The GraphQL read is the probe; its answer never comes (until the
    // test's end, also when a check fails on the way).
    std::future<std::string> probe;
    std::future<bool> waiting;
    struct AnswerAtTheEnd {
        FakeGitHub& github;
        ~AnswerAtTheEnd() {
            github.graphQLAnswer("Viewer", FakeResponse::raw(R"({"data":{"viewer":{"login":"me"}}})"));
            github.releaseStalled();
        }
    } answerAtTheEnd{github};
    probe = std::async(std::launch::async, [&] {
        return client->graphQL("query Viewer { viewer { login } }").data["viewer"]["login"].stringValue().value_or("");
    });
    ASSERT_TRUE(github.waitForStalled(1));
    waiting = std::async(std::launch::async, [&] { return client->rest("orgs/acme")["ok"].boolValue() == true; });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (client->readsWaitingForTheProbe() < 1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    ASSERT_EQ(client->readsWaitingForTheProbe(), 1u);

    // Its first attempt times out: the waiting read goes, and its answer
    // ends the run, while the probe's retry is still out. The transport
    // starts an attempt's idle time when its loop takes the attempt up,
    // which on a busy machine can come after the clock first moved: the
    // clock goes on a second at a time, never as far as a retry's own
    // time-out.
    time.advance(GitHubClient::sessionIdleTimeout);
    bool answered = waiting.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    for (int second = 1; !answered && second < GitHubClient::sessionIdleTimeout; ++second) {
        time.advance(1);
        answered = waiting.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready;
    }
    ASSERT_TRUE(answered || waiting.wait_for(std::chrono::seconds(10)) == std::future_status::ready)
        << "the read waited for the probe's retries";
    EXPECT_TRUE(waiting.get());
    EXPECT_NE(probe.wait_for(std::chrono::seconds(0)), std::future_status::ready);
}

// A read that waits for the probe's turn waits no longer than a request
// may take, even when the probe's transport never gives up: it then fails
// as a request that timed out.
TEST_F(GitHubRequestTest, WaitingForTheProbesTurnEndsAtTheRequestDeadline) {
    auto transport = std::make_shared<ScriptedTransport>();
    GitHubClient scripted("test-token", url("https://api.github.com"), time.options(transport));
    transport->thenAnswer(httpResponse(403, R"({"message":"You have exceeded a secondary rate limit."})",
                                       HTTPHeaders{{"Retry-After", "0"}}));
    std::promise<void> answerProbe;
    std::promise<void> probeSent;
    std::future<void> probe;
    std::future<void> waiting;
    // The probe is answered at the test's end, also when a check fails.
    struct AnswerAtTheEnd {
        std::promise<void>& answer;
        ~AnswerAtTheEnd() { answer.set_value(); }
    } answerAtTheEnd{answerProbe};
    transport->then([&, gate = answerProbe.get_future().share()](const HTTPRequest& request, std::stop_token) {
        probeSent.set_value();
        gate.wait();
        HTTPResponse answer = httpResponse(200, R"({"data":{"viewer":{"login":"me"}}})");
        answer.url = request.url;
        return answer;
    });
    EXPECT_THROW(scripted.rest("orgs/acme"), GitHubError);
    time.advance(5);
    probe = std::async(std::launch::async, [&] { scripted.graphQL("query Viewer { viewer { login } }"); });
    probeSent.get_future().wait();

    waiting = std::async(std::launch::async, [&] { scripted.text("repos/acme/api/actions/jobs/7/logs", 10); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (scripted.readsWaitingForTheProbe() < 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    ASSERT_EQ(scripted.readsWaitingForTheProbe(), 1u);
    time.advance(GitHubClient::requestTimeout);
    ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "still waiting for its turn";
    try {
        waiting.get();
        ADD_FAILURE() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.code(), TransportError::Code::timedOut);
        EXPECT_STREQ(error.what(), "The request timed out.");
    }
    EXPECT_EQ(transport->requests().size(), 2u) << "the waiting read was sent";
}

// Limits are held per origin. A job log is served from another host (the
// API redirects there): that host's refusal, which names no wait, holds only
// the log reads for its minute; the API's own limit, which does, holds every
// API read exactly as long as it asks.
TEST_F(GitHubRequestTest, AnotherHostsLimitHoldsOnlyLogReadsAndTheAPIsItsOwnTime) {
    const std::string logPath = "/repos/acme/api/actions/jobs/7/logs";
    github.answer("GET", logPath, FakeResponse::redirect(github.localhostBaseURL() + "/blob/7"));
    github.answer("GET", "/blob/7", FakeResponse::text("Too many requests", 429));
    const FakeResponse viewer = FakeResponse::raw(R"({"data":{"viewer":{"login":"me"}}})");
    github.answer("GET", "/orgs/acme", FakeResponse::json({{"ok", true}}));
    github.graphQLSequence("Viewer", {viewer, FakeResponse::secondaryRateLimit(5, 429), viewer});
    const auto log = [&] { return client->text(logPath.substr(1), 100); };
    const auto limitOf = [](const std::function<void()>& read) -> std::optional<GitHubError> {
        try {
            read();
        } catch (const GitHubError& error) {
            return error;
        }
        return std::nullopt;
    };

    // The log host refuses: a minute's hold, for log reads only, and no
    // spent budget of the account.
    const std::optional<GitHubError> logLimit = limitOf([&] { log(); });
    ASSERT_TRUE(logLimit);
    EXPECT_EQ(*logLimit, GitHubError::rateLimited(addingSeconds(time.wallNow(), 60)));
    EXPECT_FALSE(GitHubError::endsPass(*logLimit));
    EXPECT_EQ(client->apiHoldEnd(), std::nullopt);
    EXPECT_EQ(client->rate().status(), RateStatus());
    EXPECT_EQ(client->rest("orgs/acme")["ok"].boolValue(), true);
    EXPECT_EQ(client->graphQL("query Viewer { viewer { login } }").data["viewer"]["login"].stringValue(), "me");
    EXPECT_EQ(limitOf([&] { log(); }), logLimit);
    EXPECT_EQ(github.requests(logPath).size(), 1u) << "a held log read reaches neither host";

    // The API asks for 5 s: held for 5 s to the second, not for the log
    // host's minute.
    const std::optional<GitHubError> apiLimit = limitOf([&] { client->graphQL("query Viewer { viewer { login } }"); });
    EXPECT_EQ(apiLimit, GitHubError::secondaryLimit(addingSeconds(time.wallNow(), 5)));
    EXPECT_TRUE(apiLimit && GitHubError::endsPass(*apiLimit)) << "the API's own limit ends the pass";
    time.advance(4.5);
    EXPECT_EQ(limitOf([&] { client->rest("orgs/acme"); }), apiLimit);
    time.advance(0.5);
    EXPECT_EQ(client->rest("orgs/acme")["ok"].boolValue(), true);
    EXPECT_EQ(client->graphQL("query Viewer { viewer { login } }").data["viewer"]["login"].stringValue(), "me");
    EXPECT_EQ(limitOf([&] { log(); }), logLimit) << "the log host's minute still holds its reads";
    EXPECT_EQ(github.requests(logPath).size(), 1u);

    // The log host's minute ends: log reads go again.
    time.advance(55);
    github.answer("GET", "/blob/7", FakeResponse::text("the end of the log"));
    EXPECT_EQ(log(), "the end of the log");
    EXPECT_TRUE(time.sleeper->waits().empty());
}

// The primary budget is spent and GitHub's clock is 20 s behind this one:
// the reset it names has passed here while it still refuses. At each retry
// after that reset the first read goes alone; when it is refused, the reads
// that waited for it fail with its refusal without reaching GitHub, and
// once it is answered, they follow.
TEST_F(GitHubRequestTest, AfterASpentBudgetsResetTheFirstReadGoesAlone) {
    constexpr double behind = 20;
    constexpr std::size_t reads = 8;
    const double resetAt = VirtualTime::wallStart - behind + 30;  // on GitHub's clock
    std::atomic<bool> held{false};
    std::atomic<int> refusals{0};
    github.fallback([&](const fakes::FakeRequest&) {
        if (secondsSince1970(time.wallNow()) - behind >= resetAt) return FakeResponse::json({{"ok", true}});
        // Answered once the others wait for it (or after a while, as the
        // code before this change would have them never wait).
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (held && client->readsWaitingForTheProbe() < reads - 1 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++refusals;
        return FakeResponse::rateLimitExhausted(static_cast<long long>(resetAt));
    });
    const auto pass = [&] {
        std::vector<std::future<bool>> answers;
        for (std::size_t i = 0; i < reads; ++i) {
            answers.push_back(std::async(std::launch::async, [&, i] {
                try {
                    return client->rest("repos/acme/r" + std::to_string(i) + "/pulls")["ok"].boolValue() == true;
                } catch (const GitHubError& error) {
                    EXPECT_TRUE(error.isBudgetSpent()) << error.what();
                    EXPECT_EQ(error.resetAt(), dateFromSeconds(resetAt));
                    return false;
                }
            }));
        }
        std::size_t answered = 0;
        for (auto& answer : answers) answered += answer.get() ? 1 : 0;
        return answered;
    };

    EXPECT_THROW(client->rest("repos/acme/first/pulls"), GitHubError);
    held = true;
    // The tier runs again a second after the reset named, then 5, 10 and
    // 20 s after each refusal.
    for (const double at : {11.0, 16.0, 26.0}) {
        SCOPED_TRACE(at);
        time.advance(at - static_cast<double>(time.microseconds->load()) / 1e6);
        refusals = 0;
        github.clearLog();
        EXPECT_EQ(pass(), 0u);
        EXPECT_EQ(refusals, 1);
        EXPECT_EQ(github.requests().size(), 1u);
    }
    time.advance(20);
    github.clearLog();
    EXPECT_EQ(pass(), reads);
    EXPECT_EQ(github.requests().size(), reads);
}

TEST_F(GitHubRequestTest, ASpentPrimaryBudgetIsRecordedForTheGate) {
    const Date reset = addingSeconds(time.wallNow(), 1800);
    const long long resetSeconds = static_cast<long long>(secondsSince1970(reset));
    // The last answer that passed left plenty of either budget.
    github.answer("GET", "/orgs/acme", FakeResponse::json({{"ok", true}}).withRateLimit(4000, 5000, resetSeconds));
    github.graphQLAnswer("Viewer", FakeResponse::raw(R"({"data":{}})").withRateLimit(4000, 5000, resetSeconds, "graphql"));
    client->rest("orgs/acme");
    client->graphQL("query Viewer { viewer { login } }");
    EXPECT_TRUE(client->rate().allows(Tier::slow, time.wallNow()));

    github.answer("GET", "/orgs/acme", FakeResponse::rateLimitExhausted(resetSeconds));
    EXPECT_THROW(client->rest("orgs/acme"), GitHubError);
    RateStatus status = client->rate().status();
    EXPECT_EQ(status.restRemaining, 0);
    EXPECT_EQ(status.restResetAt, reset);
    EXPECT_EQ(status.restSpent, 1) << "the refusal itself costs nothing";
    EXPECT_FALSE(client->rate().allows(Tier::me, time.wallNow()));
    EXPECT_TRUE(client->rate().allows(Tier::me, addingSeconds(reset, 1)));

    github.graphQLAnswer("Viewer", FakeResponse::message(403, "API rate limit exceeded").withRateLimit(0, 5000, resetSeconds, "graphql"));
    EXPECT_THROW(client->graphQL("query Viewer { viewer { login } }"), GitHubError);
    EXPECT_EQ(client->rate().status().graphQLRemaining, 0);

    // A primary limit holds nothing: the gate decides about the next refresh.
    github.answer("GET", "/orgs/acme", FakeResponse::json({{"ok", true}}));
    EXPECT_EQ(client->rest("orgs/acme")["ok"].boolValue(), true);
}

TEST_F(GitHubRequestTest, PacesRequestsPerMinute) {
    GitHubClient::Options options = time.options();
    options.pacing.restPointsPerMinute = 2;
    options.pacing.graphQLPointsPerMinute = 1;
    GitHubClient paced("test-token", url(github.baseURL()), options);
    github.fallback([](const fakes::FakeRequest&) { return FakeResponse::json({{"data", {{"ok", true}}}}); });

    paced.rest("a");
    paced.rest("b");
    paced.graphQL("query One { viewer { login } }");
    EXPECT_TRUE(time.sleeper->waits().empty());
    paced.rest("c");  // the third REST point of the minute waits for the first to age out
    EXPECT_EQ(time.sleeper->waits(), std::vector<double>{60});
    EXPECT_EQ(github.requests().size(), 4u);
}

}  // namespace
}  // namespace ovellin
