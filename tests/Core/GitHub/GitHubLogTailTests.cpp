// Log tails, public documents and redirects, against the fake GitHub on
// loopback.
#include <gtest/gtest.h>

#include "OvellinCore/GitHub/GitHubClient.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"
#include "tests/fakes/FakeGitHub.h"
#include "tests/fakes/ScriptedTransport.h"

namespace ovellin {
namespace {

using fakes::FakeGitHub;
using fakes::FakeRequest;
using fakes::FakeResponse;
using fakes::ScriptedTransport;
using testing::VirtualTime;
using testing::httpResponse;
using testing::url;

constexpr const char* logPath = "repos/acme/api/actions/jobs/7/logs";

class GitHubLogTailTest : public testing::FakeGitHubTest {};

TEST_F(GitHubLogTailTest, KeepsTheLastBytes) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string big = std::string(3 * 1024 * 1024, 'x') + "the end";
    const struct {
        std::string body;
        std::int64_t tail;
        std::string expected;
    } cases[] = {
        {"0123456789", 4, "6789"},
        {"0123456789", 10, "0123456789"},
        {"0123456789", 64, "0123456789"},
        {"0123456789", 0, ""},
        {"", 5, ""},
        // The tail starts inside a character: its stray bytes become U+FFFD.
        {"ab" + euro + "cd", 4, replacement + replacement + "cd"},
        {"ab" + euro + "cd", 5, euro + "cd"},
        {"bad \xFF byte", 64, "bad " + replacement + " byte"},
        {big, 7, "the end"},
    };
    for (const auto& c : cases) {
        github.answer("GET", std::string("/") + logPath, FakeResponse::text(c.body));
        EXPECT_EQ(client->text(logPath, c.tail), c.expected) << c.body.substr(0, 20) << " / " << c.tail;
    }
    EXPECT_EQ(client->rate().status().restSpent, static_cast<std::int64_t>(std::size(cases)));
}

TEST_F(GitHubLogTailTest, FailsWithoutRetryOrCache) {
    const struct {
        FakeResponse answer;
        GitHubError expected;
    } cases[] = {
        {FakeResponse::message(404, "Not Found"), GitHubError::notFound(logPath)},
        {FakeResponse::message(503, "busy"), GitHubError::http(503, "busy")},
        {FakeResponse::empty(304), GitHubError::http(304, "not modified")},
        {FakeResponse::message(401, "Bad credentials"), GitHubError::unauthorized()},
        // Only a successful body is cut to its tail: GitHub's message stays whole.
        {FakeResponse::message(403, "Must have admin rights to Repository."),
         GitHubError::forbidden("Must have admin rights to Repository.")},
    };
    for (const auto& c : cases) {
        github.clearLog();
        github.answer("GET", std::string("/") + logPath, c.answer);
        try {
            client->text(logPath, 4);
            ADD_FAILURE() << c.expected.what();
        } catch (const GitHubError& error) {
            EXPECT_EQ(error, c.expected) << error.what();
        }
        EXPECT_EQ(github.requests().size(), 1u);
    }
    EXPECT_TRUE(time.sleeper->waits().empty());
    EXPECT_EQ(client->rate().status(), RateStatus());
    EXPECT_THROW(client->text(logPath, -1), std::invalid_argument);
}

TEST_F(GitHubLogTailTest, RedirectsKeepTheTokenOnlyOnTheSameOrigin) {
    FakeGitHub otherPort;
    const std::string blob = "/blob/7";
    const auto answerBlob = [](const FakeRequest&) { return FakeResponse::raw(R"({"ok":true})"); };
    github.route("GET", blob, answerBlob);
    otherPort.route("GET", blob, answerBlob);
    // A hop that leaves and comes back: the token stays dropped.
    github.route("GET", "/hop", [&](const FakeRequest&) { return FakeResponse::redirect(github.url(blob)); });

    const struct {
        const char* name;
        std::string location;
        const FakeGitHub* finalServer;
        bool keepsToken;
    } cases[] = {
        {"relative, same origin", blob, &github, true},
        {"absolute, same origin", github.url(blob), &github, true},
        {"other host, same port", github.localhostBaseURL() + blob, &github, false},
        {"other port", otherPort.url(blob), &otherPort, false},
        {"away and back", github.localhostBaseURL() + "/hop", &github, false},
    };
    for (const auto& c : cases) {
        for (const bool logTail : {true, false}) {
            github.clearLog();
            otherPort.clearLog();
            github.answer("GET", "/start", FakeResponse::redirect(c.location));
            if (logTail) {
                EXPECT_EQ(client->text("start", 100), R"({"ok":true})") << c.name;
            } else {
                EXPECT_EQ(client->rest("start")["ok"].boolValue(), true) << c.name;
            }

            const auto arrived = c.finalServer->requests(blob);
            ASSERT_EQ(arrived.size(), 1u) << c.name;
            EXPECT_EQ(arrived[0].header("Authorization").has_value(), c.keepsToken) << c.name;
            EXPECT_EQ(arrived[0].header("User-Agent"), "Ovellin") << c.name;
            EXPECT_EQ(github.requests("/start").at(0).header("Authorization"), "Bearer test-token");
        }
    }
}

TEST_F(GitHubLogTailTest, RedirectRules) {
    // To a scheme other than http or https: refused.
    github.answer("GET", "/start", FakeResponse::redirect("ftp://127.0.0.1/log"));
    try {
        client->text("start", 10);
        ADD_FAILURE() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.code(), TransportError::Code::unsupportedURL);
    }
    // Round and round: refused after the hop limit.
    github.answer("GET", "/loop", FakeResponse::redirect("/loop"));
    try {
        client->text("loop", 10);
        ADD_FAILURE() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.code(), TransportError::Code::tooManyRedirects);
    }
    EXPECT_EQ(github.requests("/loop").size(), static_cast<std::size_t>(HTTPSession::defaultMaxRedirects + 1));

    // A GraphQL post keeps its method and body through a 307, and becomes a GET after a 303.
    github.graphQLAnswer("Moved", FakeResponse::redirect("/graphql2", 307));
    github.answer("POST", "/graphql2", FakeResponse::raw(R"({"data":{"moved":true}})"));
    EXPECT_EQ(client->graphQL("query Moved { x }").data["moved"].boolValue(), true);
    const auto moved = github.requests("/graphql2").at(0);
    EXPECT_EQ(nlohmann::json::parse(moved.body)["query"], "query Moved { x }");
    EXPECT_EQ(moved.header("Authorization"), "Bearer test-token");

    github.graphQLAnswer("Seen", FakeResponse::redirect("/answer", 303));
    github.answer("GET", "/answer", FakeResponse::raw(R"({"data":{"seen":true}})"));
    EXPECT_EQ(client->graphQL("query Seen { x }").data["seen"].boolValue(), true);
    EXPECT_EQ(github.requests("/answer").at(0).body, "");
}

TEST(GitHubRedirects, AChangeOfSchemeDropsTheToken) {
    // The fake speaks no TLS, so the https hop is scripted.
    VirtualTime time;
    auto transport = std::make_shared<ScriptedTransport>();
    transport->thenAnswer(httpResponse(302, {}, {{"Location", "https://api.example.test/blob"}}));
    transport->thenAnswer(httpResponse(200, "log"));
    GitHubClient client("test-token", url("http://api.example.test"), time.options(transport));
    EXPECT_EQ(client.text("start", 10), "log");
    const auto requests = transport->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].headers.value("Authorization"), "Bearer test-token");
    EXPECT_EQ(requests[1].url.string(), "https://api.example.test/blob");
    EXPECT_FALSE(requests[1].headers.contains("Authorization"));
}

TEST_F(GitHubLogTailTest, PublicDocumentsGoWithoutCredentials) {
    github.answer("GET", "/api/v2/components.json", FakeResponse::fixture("status/components.json"));
    const JSON document = client->publicJSON(url(github.url("/api/v2/components.json")));
    EXPECT_EQ(document["components"][0]["name"].stringValue(), "Actions");
    const auto request = github.requests("/api/v2/components.json").at(0);
    EXPECT_EQ(request.header("User-Agent"), "Ovellin");
    EXPECT_FALSE(request.header("Authorization"));
    EXPECT_FALSE(request.header("X-GitHub-Api-Version"));
    EXPECT_FALSE(request.header("Accept"));

    // The status is not looked at: a JSON body is a document, anything else fails to decode.
    github.answer("GET", "/down.json", FakeResponse::raw(R"({"status":"major"})", 503));
    EXPECT_EQ(client->publicJSON(url(github.url("/down.json")))["status"].stringValue(), "major");
    github.answer("GET", "/down.html", FakeResponse::raw("<html>down</html>", 503, "text/html"));
    EXPECT_THROW(client->publicJSON(url(github.url("/down.html"))), JSONDecodingError);
    EXPECT_EQ(github.requests("/down.html").size(), 1u) << "no retry";
    EXPECT_EQ(client->rate().status(), RateStatus());
}

}  // namespace
}  // namespace ovellin
