// Redirects as the session follows them: which hops keep the credential,
// which are refused, and what becomes of a method and its body. Against the
// fake GitHub on loopback, through the client as every caller uses it.
#include <gtest/gtest.h>

#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/HTTP/HTTPSession.h"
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

class HTTPSessionTest : public testing::FakeGitHubTest {};

TEST_F(HTTPSessionTest, RedirectsKeepTheTokenOnlyOnTheSameOrigin) {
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
        {"relative with dot segments", "sub/.." + blob, &github, true},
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

TEST_F(HTTPSessionTest, RedirectRules) {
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

// A read's deadline is the whole read's: each hop gets what the hops
// before it left, and a read with none left ends as a time-out without
// another hop.
TEST(HTTPSessionRedirects, TheHopsShareOneDeadline) {
    const struct {
        const char* name;
        std::vector<double> hopsTook;           // seconds each redirect took
        std::vector<double> deadlinesExpected;  // of each request sent
        bool timesOut;
    } cases[] = {
        {"one hop", {45}, {60, 15}, false},
        {"two hops", {20, 30}, {60, 40, 10}, false},
        {"the first hop takes it all", {60}, {60}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto transport = std::make_shared<ScriptedTransport>();
        for (double took : c.hopsTook) {
            transport->then([took](const HTTPRequest& request, std::stop_token) {
                HTTPResponse moved = httpResponse(302, {}, HTTPHeaders{{"Location", "/next"}});
                moved.url = request.url;
                moved.elapsed = took;
                return moved;
            });
        }
        transport->thenAnswer(httpResponse(200, "done"));
        const HTTPSession session(transport);
        HTTPRequest request;
        request.url = url("https://api.example.test/start");
        request.deadline = 60;
        try {
            EXPECT_EQ(session.perform(request, {}).body, "done");
            EXPECT_FALSE(c.timesOut);
        } catch (const TransportError& error) {
            EXPECT_TRUE(c.timesOut);
            EXPECT_EQ(error.code(), TransportError::Code::timedOut);
        }
        std::vector<double> deadlines;
        for (const HTTPRequest& sent : transport->requests()) deadlines.push_back(sent.deadline);
        EXPECT_EQ(deadlines, c.deadlinesExpected);
    }
}

TEST(HTTPSessionRedirects, AChangeOfSchemeDropsTheToken) {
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

}  // namespace
}  // namespace ovellin
