// The repository picker's list, through the real client against the fake GitHub.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/Loaders/RepoList.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"
#include "tests/Core/Loaders/LoaderTestSupport.h"

namespace ovellin {
namespace repo_list_tests {

using fakes::FakeRequest;
using fakes::FakeResponse;
using nlohmann::json;
using testing::connection;
using testing::date;

// Feeds RepoList::load scripted answers to the RepoList query and checks the repositories it
// returns and the requests it makes for them. The tests separate three outcomes: an unusable node
// is skipped, missing or oddly typed structure ends the list early, and a failed page throws away
// everything. A test first registers an answer or a handler on github, then loads through client
// and checks the result, the request log or the error. organizationOf supplies the handler where
// real paging is needed.
class RepoListTest : public testing::FakeGitHubTest {};

// An organization of `count` repositories named r0, r1, ..., 100 to a page.
fakes::FakeHandler organizationOf(std::size_t count) {
    // The handler runs after this function has returned, so count is captured by value; a
    // reference would dangle.
    return [count](const FakeRequest& request) {
        const std::size_t page = testing::requestedPage(request);
        json nodes = json::array();
        for (std::size_t i = page * 100; i < count && i < page * 100 + 100; ++i)
            nodes.push_back({{"name", "r" + std::to_string(i)}});
        // Pages count from 0. With 250 repositories, page 1 ends at 200 and announces more, while
        // page 2 holds r200 to r249 and ends the list. With exactly 1000, page 9 compares 1000 <
        // 1000 and announces nothing further.
        const bool more = (page + 1) * 100 < count;
        return FakeResponse::json(
            {{"data", {{"organization", {{"repositories", connection(nodes, more, "c" + std::to_string(page + 1))}}}}}});
    };
}

TEST_F(RepoListTest, ReadsEveryNodeWithAName) {
    // A node needs a name that is a string. The node without one, the one named 5 and the bare
    // string are skipped without an error, so two of the five remain.
    const json nodes = json::array({
        {{"name", "api"}, {"isPrivate", true}, {"isArchived", false}, {"pushedAt", "2025-03-01T10:00:00Z"},
         {"description", "The API"}},
        {{"isPrivate", true}},
        {{"name", "old"}, {"isArchived", true}, {"pushedAt", "last week"}},
        {{"name", 5}},
        "web",
    });
    // Errors beside a usable organization do not fail the load; in FailuresDropEverything the
    // organization itself is null.
    github.graphQLAnswer("RepoList",
                         FakeResponse::json({{"data", {{"organization", {{"repositories", connection(nodes, false, "")}}}}},
                                             {"errors", {{{"message", "Some descriptions are hidden"}}}}}));

    const auto repos = RepoList::load(*client, "acme");
    ASSERT_EQ(repos.size(), 2u);
    EXPECT_EQ(repos[0], (RepoSummary{"api", true, false, date("2025-03-01T10:00:00Z"), "The API"}));
    // An unreadable date costs only the date, not the repository, and a missing isPrivate reads as
    // false.
    EXPECT_EQ(repos[1], (RepoSummary{"old", false, true, std::nullopt, std::nullopt}));

    const auto requests = github.graphQLRequests("RepoList");
    ASSERT_EQ(requests.size(), 1u);
    // The first page sends after as an explicit null; the comparison would fail if the key were
    // left out.
    EXPECT_EQ(requests[0].graphQLVariables, (json{{"org", "acme"}, {"after", nullptr}}));
}

TEST_F(RepoListTest, PagesUpToTenTimes) {
    // With 1500 repositories page 9 still announces more, yet the load stops after 10 requests and
    // returns 1000 entries without an error.
    const struct {
        std::size_t repositories;
        std::size_t requests;
        std::size_t listed;
    } cases[] = {{0, 1, 0}, {250, 3, 250}, {1000, 10, 1000}, {1500, 10, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repositories);
        // Without this, the request counts below would include those of earlier cases.
        github.clearLog();
        github.graphQL("RepoList", organizationOf(c.repositories));
        const auto repos = RepoList::load(*client, "acme");
        EXPECT_EQ(repos.size(), c.listed);
        if (!repos.empty()) {
            // For 1500 repositories the last name must be r999, so the limit cuts off the end of
            // the list.
            EXPECT_EQ(repos.back().name, "r" + std::to_string(c.listed - 1));
        }
        const auto requests = github.graphQLRequests("RepoList");
        ASSERT_EQ(requests.size(), c.requests);
        if (c.requests > 1) {
            EXPECT_EQ(requests[1].graphQLVariables["after"], "c1");
        }
    }
}

TEST_F(RepoListTest, MissingPartsGiveFewerRepositories) {
    const struct {
        const char* name;
        json data;
        std::size_t listed;
    } cases[] = {
        {"no organization and no errors", {{"organization", nullptr}}, 0},
        {"repositories of another kind", {{"organization", {{"repositories", json::array()}}}}, 0},
        {"nodes of another kind", {{"organization", {{"repositories", {{"nodes", json::object()}}}}}}, 0},
        {"a next page without a cursor",
         {{"organization", {{"repositories", {{"nodes", json::array({{{"name", "a"}}})}, {"pageInfo", {{"hasNextPage", true}}}}}}}},
         1},
        {"hasNextPage that is no boolean",
         {{"organization",
           {{"repositories",
             {{"nodes", json::array({{{"name", "a"}}})}, {"pageInfo", {{"hasNextPage", "yes"}, {"endCursor", "c1"}}}}}}}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        github.clearLog();
        github.graphQLAnswer("RepoList", FakeResponse::json({{"data", c.data}}));
        EXPECT_EQ(RepoList::load(*client, "acme").size(), c.listed);
        // The last two cases depend on this: following the announced page would show up here as a
        // second request.
        EXPECT_EQ(github.graphQLRequests("RepoList").size(), 1u);
    }
}

TEST_F(RepoListTest, FailuresDropEverything) {
    // A missing organization that GitHub explains is an error, not an empty list.
    github.graphQLAnswer("RepoList", FakeResponse::json({{"data", {{"organization", nullptr}}},
                                                         {"errors", {{{"message", "Could not resolve to an Organization"}}}}}));
    try {
        RepoList::load(*client, "acme");
        // Without this line, a load that returns normally would pass the test.
        ADD_FAILURE() << "no error";
    } catch (const GitHubError& error) {
        EXPECT_EQ(error, GitHubError::graphQL({"Could not resolve to an Organization"}));
    }

    // The third page fails: nothing of the first two is returned.
    auto pages = organizationOf(1000);
    github.graphQL("RepoList", [pages](const FakeRequest& request) {
        // Pages count from 0, so 2 is the third.
        if (testing::requestedPage(request) == 2) return FakeResponse::message(500, "Server Error");
        return pages(request);
    });
    try {
        RepoList::load(*client, "acme");
        ADD_FAILURE() << "no error";
    } catch (const GitHubError& error) {
        EXPECT_EQ(error, GitHubError::http(500, "Server Error"));
    }
}

}  // namespace repo_list_tests
}  // namespace ovellin
