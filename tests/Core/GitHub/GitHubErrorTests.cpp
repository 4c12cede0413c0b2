#include <gtest/gtest.h>

#include "OvellinCore/GitHub/GitHubError.h"

namespace ovellin {
namespace {

TEST(GitHubError, DescribesEveryCaseForTheUser) {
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
        EXPECT_STREQ(c.error.what(), c.text);
    }
}

TEST(GitHubError, RateLimitWithATimeNamesTheTimeOfDay) {
    const std::string text = GitHubError::rateLimited(dateFromSeconds(1700000000)).errorDescription();
    EXPECT_TRUE(text.starts_with("GitHub rate limit reached until ")) << text;
    EXPECT_TRUE(text.ends_with(".")) << text;
    EXPECT_GT(text.size(), std::string("GitHub rate limit reached until .").size()) << text;
    EXPECT_EQ(text.find("2023"), std::string::npos) << "the date is left out: " << text;
}

TEST(GitHubError, ClassifiesAndComparesCases) {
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

    EXPECT_EQ(GitHubError::rateLimited(std::nullopt), GitHubError::rateLimited(std::nullopt));
    EXPECT_NE(GitHubError::rateLimited(std::nullopt), GitHubError::rateLimited(dateFromSeconds(0)));
    EXPECT_EQ(GitHubError::graphQL({"a", "b"}), GitHubError::graphQL({"a", "b"}));
    EXPECT_NE(GitHubError::graphQL({"a", "b"}), GitHubError::graphQL({"b", "a"}));
    EXPECT_NE(GitHubError::forbidden("m"), GitHubError::orgAccess("m"));
    EXPECT_NE(GitHubError::http(500, "m"), GitHubError::http(502, "m"));
}

}  // namespace
}  // namespace ovellin
