/*
 * Checks the error type for GitHub failures: the sentence shown to the user, the classification
 * callers act on, and equality. The later tests send hostile message texts through a real client
 * against a fake server and compare what comes out. There the client turns a refusal into a thrown
 * GitHubError, while GraphQL errors that arrive beside data come back in the response, and both
 * ways must give the same cleaned text. The HostileMessages fixture adds a client with its own
 * token, since redaction depends on the token in use.
 */
#include <gtest/gtest.h>

#include "OvellinCore/GitHub/GitHubError.h"

#include <functional>
#include <string>

#include "Platform/Foundation/OutsideText.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"

namespace ovellin {
namespace {

TEST(GitHubError, DescribesEveryCaseForTheUser) {
    // Statuses 502, 503 and 504 get the sentence that promises another try, while 500 and 501 on
    // either side are reported plainly. For GraphQL, blank messages are dropped before joining
    // with "; ", so {"first", ""} gives just "first". When nothing remains, the text for an
    // unreadable response stands in, so the sentence never ends after the colon.
    const struct {
        GitHubError error;
        const char* text;
    } cases[] = {
        {GitHubError::forbidden("Must have admin rights"), "GitHub refused access: Must have admin rights"},
        {GitHubError::notFound("/repos/acme/gone"), "Not found: /repos/acme/gone"},
        {GitHubError::rateLimited(std::nullopt), "GitHub rate limit reached."},
        {GitHubError::http(502, "bad gateway"),
         "GitHub took too long to answer (502 bad gateway). Ovellin tries again on the next refresh."},
        {GitHubError::http(503, "service unavailable"),
         "GitHub took too long to answer (503 service unavailable). Ovellin tries again on the next refresh."},
        {GitHubError::http(504, "gateway timed out"),
         "GitHub took too long to answer (504 gateway timed out). Ovellin tries again on the next refresh."},
        {GitHubError::http(500, "Server Error"), "GitHub returned 500: Server Error"},
        {GitHubError::http(501, "unimplemented"), "GitHub returned 501: unimplemented"},
        {GitHubError::graphQL({"first", "second"}), "GitHub query failed: first; second"},
        {GitHubError::graphQL({}), "GitHub query failed: GitHub sent a response Ovellin could not read."},
        {GitHubError::graphQL({"", " "}), "GitHub query failed: GitHub sent a response Ovellin could not read."},
        {GitHubError::graphQL({"first", ""}), "GitHub query failed: first"},
        {GitHubError::orgAccess("SAML enforcement"), "The organization blocks Ovellin: SAML enforcement"},
        {GitHubError::unauthorized(), "GitHub rejected the token. Sign in again."},
        {GitHubError::nothingSelected(),
         "No repositories are ticked. Pick at least one in Settings \u203A Repositories."},
        {GitHubError::invalidResponse(), "GitHub sent a response Ovellin could not read."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.errorDescription(), c.text);
        // what() has to carry the same sentence, because code that catches the error as a
        // std::exception sees nothing else.
        EXPECT_STREQ(c.error.what(), c.text);
    }
}

// The clock text depends on the time zone and format in use, so the test pins only what surrounds
// it. Second 1700000000 falls in November 2023 in every time zone, which makes "2023" a reliable
// sign that a date slipped in.
TEST(GitHubError, RateLimitWithATimeNamesTheTimeOfDay) {
    const std::string text = GitHubError::rateLimited(dateFromSeconds(1700000000)).errorDescription();
    EXPECT_TRUE(text.starts_with("GitHub rate limit reached until ")) << text;
    EXPECT_TRUE(text.ends_with(".")) << text;
    // An empty time would still pass the two checks above, so the text must be longer than the
    // bare frame.
    EXPECT_GT(text.size(), std::string("GitHub rate limit reached until .").size()) << text;
    EXPECT_EQ(text.find("2023"), std::string::npos) << "the date is left out: " << text;
}

TEST(GitHubError, ClassifiesAndComparesCases) {
    // The two flags are separate: unavailable holds for a refused or missing resource, transient
    // for the gateway statuses 502 to 504. The neighbours 500 and 505 fix the edges of that range.
    // A rate limit, an organization's refusal and a rejected token are neither.
    const struct {
        GitHubError error;
        bool unavailable;
        bool transient;
    } cases[] = {
        {GitHubError::forbidden("x"), true, false},
        {GitHubError::notFound("/x"), true, false},
        {GitHubError::http(502, "x"), false, true},
        {GitHubError::http(503, "x"), false, true},
        {GitHubError::http(504, "x"), false, true},
        {GitHubError::http(500, "x"), false, false},
        {GitHubError::http(505, "x"), false, false},
        {GitHubError::rateLimited(std::nullopt), false, false},
        {GitHubError::orgAccess("x"), false, false},
        {GitHubError::unauthorized(), false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.isUnavailable(), c.unavailable) << c.error.what();
        EXPECT_EQ(c.error.isTransient(), c.transient) << c.error.what();
    }

    // Equality covers the kind as well as its contents. A limit without a reset time differs from
    // one that resets at second 0, the order of GraphQL messages counts, and the same message
    // under forbidden and orgAccess makes two different errors.
    EXPECT_EQ(GitHubError::rateLimited(std::nullopt), GitHubError::rateLimited(std::nullopt));
    EXPECT_NE(GitHubError::rateLimited(std::nullopt), GitHubError::rateLimited(dateFromSeconds(0)));
    EXPECT_EQ(GitHubError::graphQL({"a", "b"}), GitHubError::graphQL({"a", "b"}));
    EXPECT_NE(GitHubError::graphQL({"a", "b"}), GitHubError::graphQL({"b", "a"}));
    EXPECT_NE(GitHubError::forbidden("m"), GitHubError::orgAccess("m"));
    EXPECT_NE(GitHubError::http(500, "m"), GitHubError::http(502, "m"));
}

// MARK: GitHub's texts through the client

// Whatever GitHub says in a refusal reaches the error (and so every card,
// stored snapshot and note made from it) as the program shows outside text:
// without the client's token, in a form of no GitHub's own, without the
// characters a terminal or a text view acts on or that take no place, on
// one line and of bounded length. A REST refusal's message, a GraphQL
// answer's errors without data and those beside data alike.
class HostileMessages : public testing::FakeGitHubTest {
protected:
    // Having none of GitHub's own token shapes, this value is blanked only if the client looks for
    // its own token, not just for known patterns.
    static constexpr const char* token = "own.Pasted+Token/0123456789";
    // Default member initializers run after the base class is constructed, so the fixture's server
    // and clock can already be used here. The clock's options keep waits virtual.
    std::unique_ptr<GitHubClient> own = std::make_unique<GitHubClient>(token, testing::url(github.baseURL()),
                                                                       time.options());
};

TEST_F(HostileMessages, ReachTheErrorAsTheProgramShowsThem) {
    using fakes::FakeResponse;
    using nlohmann::json;
    const std::string echo = token;
    // Only the control characters themselves go: the escape byte vanishes, but "[31m" stays behind
    // as harmless plain text. Characters without width and direction marks are dropped with
    // nothing in their place, while each line break or separator becomes one space, so words do
    // not run together. The 3000 letters are cut to maxCharacters - 1 plus an ellipsis, which
    // makes the total exactly maxCharacters.
    const struct {
        const char* name;
        std::string message;
        std::string shown;
    } messages[] = {
        {"the token", "Server error near " + echo + ".", "Server error near <redacted>."},
        {"terminal controls", "red\x1B[31m alert\x1B[0m\x07", "red[31m alert[0m"},
        {"C1 controls", "clear\u009B2J screen\u0090", "clear2J screen"},
        {"bidirectional controls", "\u202Egnp.exe\u202C \u2066x\u2069 \u200E\u200Fy\u061C", "gnp.exe x y"},
        {"zero-width characters", "to\u200Bk\u200Den\uFEFF", "token"},
        {"line breaks and separators", "one\ntwo\u2028three\u2029four", "one two three four"},
        {"a long message", std::string(3000, 'x'), std::string(OutsideText::maxCharacters - 1, 'x') + "\u2026"},
    };
    // Each row builds its answer from the message, so 4 refusals and 7 messages give 28
    // combinations. The prefix is the program's own wording and must stay untouched in front of
    // the cleaned text.
    const struct {
        const char* name;
        std::function<FakeResponse(const std::string&)> answer;
        bool graphQL;
        std::string prefix;  // of the description
    } refusals[] = {
        {"a REST 500", [](const std::string& m) { return FakeResponse::message(500, m); }, false,
         "GitHub returned 500: "},
        {"a REST 403", [](const std::string& m) { return FakeResponse::message(403, m); }, false,
         "GitHub refused access: "},
        {"a GraphQL 500", [](const std::string& m) { return FakeResponse::message(500, m); }, true,
         "GitHub returned 500: "},
        {"GraphQL errors without data", [](const std::string& m) { return FakeResponse::graphQLError("INTERNAL", m); },
         true, "GitHub query failed: "},
    };
    for (const auto& refusal : refusals) {
        for (const auto& message : messages) {
            SCOPED_TRACE(std::string(refusal.name) + ", " + message.name);
            // Both routes get the answer, though only one is called. The fake finds the GraphQL
            // answer by the operation name, so "Hostile" must match the name in the query below.
            github.answer("GET", "/repos/acme/api", refusal.answer(message.message));
            github.graphQLAnswer("Hostile", refusal.answer(message.message));
            try {
                if (refusal.graphQL) own->graphQL("query Hostile { viewer { login } }");
                else own->rest("repos/acme/api");
                // This failure is not fatal, so one combination that throws nothing does not hide
                // the results of the others.
                ADD_FAILURE() << "no error";
            } catch (const GitHubError& error) {
                EXPECT_EQ(error.errorDescription(), refusal.prefix + message.shown);
                EXPECT_STREQ(error.what(), (refusal.prefix + message.shown).c_str());
                // A GraphQL error keeps a list of messages and the other kinds a single one, so
                // the cleaned text is read from a different accessor. Checking it besides the
                // description shows that the stored message is clean too, not just the sentence
                // built from it.
                if (error.kind() == GitHubError::Kind::graphQL) EXPECT_EQ(error.messages(), std::vector{message.shown});
                else EXPECT_EQ(error.message(), message.shown);
            }
        }
    }

    // With data present and no restriction named, the call returns normally, so these texts never
    // pass through an exception and need their own check.
    for (const auto& message : messages) {
        SCOPED_TRACE(std::string("GraphQL errors beside data, ") + message.name);
        github.graphQLAnswer("Hostile",
                             FakeResponse::json({{"data", {{"viewer", {{"login", "octo"}}}}},
                                                 {"errors", json::array({{{"message", message.message}}})}}));
        EXPECT_EQ(own->graphQL("query Hostile { viewer { login } }").errors, std::vector{message.shown});
    }
}

}  // namespace
}  // namespace ovellin
