/*
 * Checks the rules a login or repository name must meet before it becomes part of a REST path. Two
 * tables settle which names the predicates accept, by character set, length and, for repositories,
 * the special names "." and "..". The path builders must then join accepted names unchanged and
 * throw a notFound error for a refused one instead of returning a path.
 */
#include <gtest/gtest.h>

#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/GitHubNames.h"

using namespace ovellin;

// Older accounts keep hyphens where newer ones may not have them (doubled,
// first or last), so only the character set and the length are checked.
TEST(GitHubNames, LoginsFollowGitHubsRules) {
    struct Case { std::string login; bool valid; };
    // The limit is 39 characters. Thirty-eight letters and two hyphens make 40, so that login
    // fails by its length and not by its hyphens.
    const std::vector<Case> cases = {
        {"acme", true}, {"Acme-Corp", true}, {"a", true}, {"a1-b2-c3", true},
        {std::string(39, 'x'), true}, {std::string(40, 'x'), false},
        {"ac--me", true}, {"old---org", true}, {"-acme", true}, {"acme-", true}, {"-", true},
        {std::string(39, '-'), true}, {std::string(38, 'x') + "--", false},
        {"", false}, {"ac_me", false}, {"ac.me", false}, {"../x", false}, {"x?next=", false}, {"a b", false},
        {"acm%65", false}, {"ac/me", false}, {"ä", false},
    };
    for (const auto& c : cases) EXPECT_EQ(GitHubNames::isValidLogin(c.login), c.valid) << c.login;
}

TEST(GitHubNames, RepositoryNamesFollowGitHubsRules) {
    struct Case { std::string name; bool valid; };
    // Dots are allowed inside a name, but "." and ".." alone are refused, since in a path they
    // mean the current and the parent directory. A percent sign is refused as well, so "a%2Fb"
    // cannot bring in an encoded slash.
    const std::vector<Case> cases = {
        {"web", true}, {"web.site", true}, {"_private-repo", true}, {".github", true}, {"a..b", true},
        {std::string(100, 'r'), true}, {std::string(101, 'r'), false},
        {"", false}, {".", false}, {"..", false}, {"a/b", false}, {"a%2Fb", false}, {"a b", false},
        {"a#b", false}, {"a?b", false}, {"ré", false},
    };
    for (const auto& c : cases) EXPECT_EQ(GitHubNames::isValidRepoName(c.name), c.valid) << c.name;
}

TEST(GitHubNames, PathsRefuseNamesThatCannotExist) {
    EXPECT_EQ(GitHubNames::orgPath("acme"), "orgs/acme");
    EXPECT_EQ(GitHubNames::repoPath("acme", "web.site"), "repos/acme/web.site");
    EXPECT_EQ(GitHubNames::orgPath("old--org"), "orgs/old--org");
    EXPECT_EQ(GitHubNames::repoPath("-old-", "web"), "repos/-old-/web");
    // The error is caught by hand because its contents matter: path() holds the refused name
    // alone, not the joined "repos/..." path.
    try {
        GitHubNames::repoPath("acme", "../../user");
        FAIL() << "no error";
    } catch (const GitHubError& e) {
        EXPECT_EQ(e.kind(), GitHubError::Kind::notFound);
        EXPECT_EQ(e.path(), "../../user");
    }
    EXPECT_THROW(GitHubNames::orgPath("acme/../x"), GitHubError);
}
