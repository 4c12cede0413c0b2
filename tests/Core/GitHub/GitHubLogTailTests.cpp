// Log tails and public documents, against the fake GitHub on loopback.
#include <gtest/gtest.h>

#include "OvellinCore/GitHub/GitHubClient.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin {
namespace {

using fakes::FakeResponse;
using testing::url;

// The client takes this path without a leading slash, while the fake is told its answers under a
// path that starts with one. The tests add the slash when they set an answer and leave it out when
// they call the client.
constexpr const char* logPath = "repos/acme/api/actions/jobs/7/logs";

class GitHubLogTailTest : public testing::FakeGitHubTest {};

TEST_F(GitHubLogTailTest, KeepsTheLastBytes) {
    const std::string euro = "\xE2\x82\xAC";  // three bytes
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string big = std::string(3 * 1024 * 1024, 'x') + "the end";
    // "ab" + euro + "cd" is seven bytes. A tail of 4 starts at offset 3, on the euro sign's second
    // byte, so two stray bytes remain and each turns into its own U+FFFD: the result is longer
    // than the tail asked for. A tail of 5 starts on the first byte of the sign and keeps it
    // whole.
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
    // Appended in place: g++ 12 takes a moved "/" + logPath for an
    // out-of-bounds copy (-Warray-bounds).
    std::string answeredPath = "/";
    answeredPath += logPath;
    for (const auto& c : cases) {
        github.answer("GET", answeredPath, FakeResponse::text(c.body));
        EXPECT_EQ(client->text(logPath, c.tail), c.expected) << c.body.substr(0, 20) << " / " << c.tail;
    }
    // Each of the nine reads costs one request, including the tail of 0 and the empty body: the
    // client asks GitHub even when the result can only be empty.
    EXPECT_EQ(client->rate().status().restSpent, static_cast<std::int64_t>(std::size(cases)));
}

TEST_F(GitHubLogTailTest, FailsWithoutRetryOrCache) {
    // A log read keeps no cache entry, so a 304 has nothing to stand for and is an error like the
    // 404, although a JSON read would take it as an answer.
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
        // With the log emptied here, the size checked below counts this case's requests alone, and
        // a second one would be a retry.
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
    // The sleeper notes each wait, so an empty list shows that not even the 503 led to a pause
    // before giving up.
    EXPECT_TRUE(time.sleeper->waits().empty());
    // The five failures leave the tracker as a new one: a failed log read is not counted as spent.
    EXPECT_EQ(client->rate().status(), RateStatus());
    // A negative tail is a mistake of the caller, so it gets a standard exception instead of a
    // GitHubError.
    EXPECT_THROW(client->text(logPath, -1), std::invalid_argument);
}

TEST_F(GitHubLogTailTest, PublicDocumentsGoWithoutCredentials) {
    github.answer("GET", "/api/v2/components.json", FakeResponse::fixture("status/components.json"));
    // publicJSON takes a whole URL instead of a path below the API's base.
    const JSON document = client->publicJSON(url(github.url("/api/v2/components.json")));
    EXPECT_EQ(document["components"][0]["name"].stringValue(), "Actions");
    // at(0) throws if the request never reached the fake, which ends the test here instead of
    // reading past an empty list.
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
    // Public documents do not touch the API budget, whether they decode or not.
    EXPECT_EQ(client->rate().status(), RateStatus());
}

}  // namespace
}  // namespace ovellin
