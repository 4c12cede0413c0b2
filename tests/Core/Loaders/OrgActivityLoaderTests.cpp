// The organization activity load: repository listing (adaptive pages and
// picked repositories), the pull-request searches, push activity and how the
// parts fail together, through the real client against the fake GitHub.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/Loaders/OrgActivityLoader.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"
#include "tests/Core/Loaders/LoaderTestSupport.h"
#include "tests/Foundation/TestSupport.h"

namespace ovellin {
namespace org_activity_loader_tests {

using fakes::FakeHandler;
using fakes::FakeRequest;
using fakes::FakeResponse;
using nlohmann::json;
using testing::activityItem;
using testing::connection;
using testing::date;
using testing::daysBefore;
using testing::prNode;
using testing::prNodes;
using testing::repoNode;
using testing::searchPages;
using testing::settingsFor;

// Keeps the order of the repositories, so a comparison with its result also checks how the load
// sorted them.
std::vector<std::string> repoNames(const std::vector<RepoInfo>& repos) {
    std::vector<std::string> names;
    for (const auto& repo : repos) names.push_back(repo.name);
    return names;
}

// IDs join repository name and number, as in "web#7". They come back in the load's order and
// repeats are kept, so a test can count duplicates.
std::vector<std::string> prIDs(const std::vector<PullRequest>& list) {
    std::vector<std::string> ids;
    for (const auto& pr : list) ids.push_back(pr.id());
    return ids;
}

// Sends the recent search (updated:>=) to one handler and the idle search to another.
FakeHandler searches(FakeHandler recent, FakeHandler idle) {
    // Both handlers are captured by value, because the returned handler outlives this call.
    return [recent, idle](const FakeRequest& request) {
        const std::string q = request.graphQLVariables["q"];
        // The idle search carries "updated:<" without the equals sign, so it doesn't match here
        // and falls to the second handler.
        return q.find("updated:>=") != std::string::npos ? recent(request) : idle(request);
    };
}

// Runs each test against the fake server `github` with a real `client`. A test registers its
// answers, adjusts `settings` if needed, calls load() or loadError(), and then reads the server's
// request log.
class OrgActivityLoaderTest : public testing::FakeGitHubTest {
protected:
    // The load's idea of the present, passed in as an argument. At 01:00 UTC, 14 days back is
    // 2025-03-01T01:00:00Z, the start time the listing sends, while the searches use only the day,
    // 2025-03-01.
    Date now = date("2025-03-15T01:00:00Z");
    OvellinSettings settings = settingsFor("acme");

    void SetUp() override {
        // The transport holds parallel requests to a host back until the
        // first answer tells whether the host multiplexes; one answered
        // request beforehand lets the tests' parallel requests go at once.
        github.answer("GET", "/warm-up", FakeResponse::json(json::object()));
        client->rest("warm-up");
        // Drops the warm-up from the log; otherwise RefusesSettingsBeforeAnyRequest would find a
        // request in it.
        github.clearLog();
        // Both searches find nothing unless a test registers its own answer, so tests of the
        // listing or of push activity need not mention pull requests.
        github.graphQL("SearchPRs", searchPages({json::array()}));
    }

    // Counts back from `now`, not from the machine's clock: pushed(29) is 2025-02-14T01:00:00Z on
    // any day the test runs.
    std::string pushed(double days) const { return daysBefore(now, days); }

    // `count` repositories p0, p1, ... pushed `days` ago (past the push-activity window by default).
    std::vector<json> repos(const std::string& prefix, std::size_t count, double days = 40) const {
        // The default of 40 days also lies inside the 60 days after which the listing stops
        // paging, so these repositories neither cause push-activity requests nor end the listing
        // early.
        std::vector<json> nodes;
        for (std::size_t i = 0; i < count; ++i) nodes.push_back(repoNode(prefix + std::to_string(i), pushed(days)));
        return nodes;
    }

    OrgActivity load() const { return OrgActivityLoader::load(*client, settings, now); }

    // Turns the expected exception into a value that can be compared. If the load succeeds, the
    // failure is recorded before the return, so a case that expects invalidResponse() can't pass
    // by way of the fallback value.
    GitHubError loadError() const {
        try {
            load();
        } catch (const GitHubError& error) {
            return error;
        }
        ADD_FAILURE() << "the load did not fail";
        return GitHubError::invalidResponse();
    }

    // Values of one variable from the logged requests of an operation, taken from the fixture's
    // own server.
    std::vector<json> sent(const std::string& operation, const std::string& variable) const {
        return sent(operation, variable, github);
    }
    // Takes the server as an argument because ShrinksThePageAfterGatewayErrors starts a new one
    // for each case.
    static std::vector<json> sent(const std::string& operation, const std::string& variable,
                                  const fakes::FakeGitHub& server) {
        std::vector<json> values;
        // The request is const here, and nlohmann's const operator[] doesn't insert a missing key,
        // so every request of the operation must carry `variable`, if only as null.
        for (const auto& request : server.graphQLRequests(operation)) values.push_back(request.graphQLVariables[variable]);
        return values;
    }
};

// MARK: - Paged search

TEST_F(OrgActivityLoaderTest, SearchPRsPagesUpToItsLimit) {
    // With pages of 50, a limit of 4 gives 200 pull requests. A limit of 0 or less still reports
    // truncation: nothing was asked, so the empty result can't be taken for the complete one.
    const struct {
        const char* name;
        std::size_t pagesAvailable;
        bool endless;
        int maxPages;
        std::size_t requests;
        std::size_t pullRequests;
        bool truncated;
    } cases[] = {
        {"stops at the limit while more remain", 5, true, 4, 4, 200, true},
        {"ends at the last page", 2, false, 4, 2, 100, false},
        {"a limit of 0 sends nothing", 2, false, 0, 0, 0, true},
        {"a negative limit sends nothing", 2, false, -3, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        github.clearLog();
        std::vector<json> pages;
        // Numbers run on from page to page (1 to 50, 51 to 100 and so on), so no pull request
        // occurs twice and the expected sizes are plain sums.
        for (std::size_t p = 0; p < c.pagesAvailable; ++p) pages.push_back(prNodes("api", 1 + 50 * p, 50));
        github.graphQL("SearchPRs", searchPages(pages, c.endless));

        const auto result = OrgActivityLoader::searchPRs(*client, "org:acme is:pr", c.maxPages, 50);
        EXPECT_EQ(result.pullRequests.size(), c.pullRequests);
        EXPECT_EQ(result.truncated, c.truncated);
        const auto requests = github.graphQLRequests("SearchPRs");
        ASSERT_EQ(requests.size(), c.requests);
        // Each request must pass on the cursor of the page before it: null first, then "c1" for
        // the second request and "c2" for the third.
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].graphQLVariables,
                      (json{{"q", "org:acme is:pr"}, {"after", i == 0 ? json(nullptr) : json("c" + std::to_string(i))},
                            {"pageSize", 50}}));
        }
    }
}

// One bad part spoils the whole search: hits already read from the same answer are not returned as
// a partial result.
TEST_F(OrgActivityLoaderTest, SearchPRsRefusesMalformedPages) {
    // A valid hit, put into most of the answers so that the defect named by the case is what
    // causes the error.
    const json hit = prNode("api", 1);
    const struct {
        const char* name;
        json answer;
        GitHubError error;
    } cases[] = {
        {"errors beside data", {{"data", {{"search", connection(json::array({hit}), false, "")}}}, {"errors", {{{"message", "m"}}}}},
         GitHubError::graphQL({"m"})},
        {"no search", {{"data", {{"other", 1}}}}, GitHubError::invalidResponse()},
        {"no nodes", {{"data", {{"search", {{"pageInfo", {{"hasNextPage", false}}}}}}}}, GitHubError::invalidResponse()},
        {"a hit that is no pull request", {{"data", {{"search", connection({hit, {{"number", 2}}}, false, "")}}}},
         GitHubError::invalidResponse()},
        {"no page info", {{"data", {{"search", {{"nodes", json::array({hit})}}}}}}, GitHubError::invalidResponse()},
        {"hasNextPage that is no boolean",
         {{"data", {{"search", {{"nodes", json::array({hit})}, {"pageInfo", {{"hasNextPage", 1}}}}}}}},
         GitHubError::invalidResponse()},
        {"a next page without a cursor",
         {{"data", {{"search", {{"nodes", json::array({hit})}, {"pageInfo", {{"hasNextPage", true}}}}}}}},
         GitHubError::invalidResponse()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        github.graphQLAnswer("SearchPRs", FakeResponse::json(c.answer));
        try {
            OrgActivityLoader::searchPRs(*client, "q", 4, 50);
            // Reached only if searchPRs returned normally. Without it a case that raises no error
            // would pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const GitHubError& error) {
            EXPECT_EQ(error, c.error);
        }
    }
}

// MARK: - Organization searches

TEST_F(OrgActivityLoaderTest, SearchesFromTheUTCDayFourteenDaysBack) {
    // Already March 15 in Tokyo at 23:30 UTC on March 14: the day stays UTC.
    const testing::ScopedTimeZone zone("Asia/Tokyo");
    // The second case tells UTC from local time. 14 days before 23:30 UTC on March 14 is February
    // 28 in UTC, but in Tokyo the clock already shows March 15, which would lead to March 1.
    const struct {
        const char* now;
        const char* day;
    } cases[] = {{"2025-03-15T01:00:00Z", "2025-03-01"}, {"2025-03-14T23:30:00Z", "2025-02-28"}};
    github.graphQL("OrgRepos", testing::orgRepos({repoNode("api", "2024-01-01T00:00:00Z")}));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now);
        github.clearLog();
        // Called directly because load() would pass the fixture's fixed `now`.
        OrgActivityLoader::load(*client, settings, date(c.now));
        // The searches meet at the same day, one with >= and one with <, so their date ranges
        // neither overlap nor leave a gap. The sort orders matter when a page limit cuts a search
        // short: the recent one keeps the newest updates, the idle one the longest idle.
        EXPECT_EQ(sent("SearchPRs", "q"),
                  (std::vector<json>{
                      "org:acme is:pr archived:false updated:>=" + std::string(c.day) + " sort:updated-desc",
                      "org:acme is:pr is:open archived:false updated:<" + std::string(c.day) + " sort:updated-asc"}));
    }
}

TEST_F(OrgActivityLoaderTest, MergesRecentAndIdlePullRequestsOnce) {
    // Written with a capital on purpose: the pull request comes from "skip", so the deny list has
    // to match without regard to letter case.
    settings.repoDenyList = {"Skip"};
    github.graphQL("OrgRepos", testing::orgRepos(repos("r", 1)));
    // 48 pull requests plus the two added below fill one page of 50.
    json recentFirst = prNodes("api", 1, 48);
    recentFirst.push_back(prNode("skip", 99));
    recentFirst.push_back(prNode("web", 7, "2025-03-12T00:00:00Z"));
    std::vector<json> recent{recentFirst, prNodes("api", 101, 50), prNodes("api", 201, 50), prNodes("api", 301, 50)};
    // The idle search finds web#7 again (an older copy) and a pull request twice.
    json idleFirst = prNodes("old", 1, 48);
    // The copy from the recent search has to win. It is read first and carries the later update
    // time, March 12 against February 1.
    idleFirst.push_back(prNode("web", 7, "2025-02-01T00:00:00Z"));
    idleFirst.push_back(prNode("old", 1));
    // Passing true makes the last page of each search report a further one, so it is the loader's
    // page limit that ends the search and produces the truncation notes.
    github.graphQL("SearchPRs", searches(searchPages(recent, true), searchPages({idleFirst, prNodes("old", 49, 50)}, true)));

    const auto activity = load();
    // The null in the middle marks the start of the idle search: four recent pages are read to the
    // end before its two pages are asked for.
    EXPECT_EQ(sent("SearchPRs", "after"), (std::vector<json>{nullptr, "c1", "c2", "c3", nullptr, "c1"}));
    // By page: 48 from api and web#7 (skip#99 is dropped), then three full recent pages, then 48
    // from old (web#7 and the second old#1 are dropped), then old#49 to old#98. That makes 297.
    EXPECT_EQ(activity.pullRequests.size(), 49u + 150u + 48u + 50u);
    const auto ids = prIDs(activity.pullRequests);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "web#7"), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "old#1"), 1);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "skip#99"), 0);
    const auto web = std::find(ids.begin(), ids.end(), "web#7") - ids.begin();
    EXPECT_EQ(activity.pullRequests[static_cast<std::size_t>(web)].updatedAt, date("2025-03-12T00:00:00Z"));
    // The notes speak of the hits read, 4 and 2 pages of 50, not of the 297 pull requests left
    // after the deny list and the removal of duplicates.
    EXPECT_EQ(activity.notes, (std::vector<std::string>{
                                  "Only the 200 most recently updated PRs of the last 14 days are counted",
                                  "Only the 100 longest-idle open PRs older than 14 days are counted"}));
}

TEST_F(OrgActivityLoaderTest, RetriesARejectedSearchWithoutRepositoryQualifiers) {
    settings.repoDenyList = {"secret"};
    github.graphQL("OrgRepos", testing::orgRepos(repos("r", 1)));
    // Rejects any query that names a repository. The plain query gets the same two hits in both
    // searches, including one from the deny-listed repository.
    github.graphQL("SearchPRs", [](const FakeRequest& request) {
        const std::string q = request.graphQLVariables["q"];
        if (q.find("-repo:") != std::string::npos)
            return FakeResponse::json({{"data", nullptr}, {"errors", {{{"message", "bad qualifier"}}}}});
        return FakeResponse::json({{"data", {{"search", connection({prNode("api", 1), prNode("secret", 2)}, false, "")}}}});
    });

    const auto activity = load();
    // Each search makes its own attempt with the qualifier and then its own retry without it; the
    // idle search doesn't take over what the recent one learned.
    EXPECT_EQ(sent("SearchPRs", "q"),
              (std::vector<json>{
                  "org:acme -repo:acme/secret is:pr archived:false updated:>=2025-03-01 sort:updated-desc",
                  "org:acme is:pr archived:false updated:>=2025-03-01 sort:updated-desc",
                  "org:acme -repo:acme/secret is:pr is:open archived:false updated:<2025-03-01 sort:updated-asc",
                  "org:acme is:pr is:open archived:false updated:<2025-03-01 sort:updated-asc"}));
    // Without the qualifier the server no longer leaves out "secret", so the loader has to apply
    // the deny list to the hits itself. api#1, found by both searches, is kept once.
    EXPECT_EQ(prIDs(activity.pullRequests), std::vector<std::string>{"api#1"});
}

// MARK: - Repository listing

TEST_F(OrgActivityLoaderTest, ListsTheMostRecentlyPushedRepositories) {
    // A page holds 10 repositories, so a limit of 25 needs three pages and the last five of the 30
    // read are cut off. Limits below 1 are raised to 1, because an empty listing would count as an
    // error.
    const struct {
        const char* name;
        std::int64_t maxRepos;
        std::vector<json> listing;
        std::size_t requests;
        std::size_t listed;
    } cases[] = {
        {"25 of 30 take three pages", 25, repos("r", 30), 3, 25},
        {"a limit of 0 keeps one", 0, repos("r", 30), 1, 1},
        {"a negative limit keeps one", -5, repos("r", 30), 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        github.clearLog();
        settings.maxRepos = c.maxRepos;
        github.graphQL("OrgRepos", testing::orgRepos(c.listing));
        const auto activity = load();
        EXPECT_EQ(activity.repos.size(), c.listed);
        EXPECT_EQ(activity.repos.front().name, "r0");
        EXPECT_EQ(github.graphQLRequests("OrgRepos").size(), c.requests);
    }
    // The log holds the last case only, where one repository was wanted: the page size is 10 even
    // then. `since` lies 14 days back and `weekSince` 7 days.
    EXPECT_EQ(github.graphQLRequests("OrgRepos").front().graphQLVariables,
              (json{{"org", "acme"}, {"after", nullptr}, {"since", "2025-03-01T01:00:00Z"},
                    {"weekSince", "2025-03-08T01:00:00Z"}, {"pageSize", 10}}));
}

// The age of the last repository on a page decides whether the next page is read. It doesn't
// filter: r9 is kept at 61 days, and so are s0 and s1 at 70 days once their page has been read.
TEST_F(OrgActivityLoaderTest, StopsAtAPageEndingSixtyDaysBack) {
    const struct {
        double lastOfFirstPage;
        std::size_t requests;
    } cases[] = {{61, 1}, {59, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastOfFirstPage);
        github.clearLog();
        // Nine repositories pushed 40 days ago and r9 fill the first page exactly, which makes r9
        // the one whose age is looked at.
        auto listing = repos("r", 9);
        listing.push_back(repoNode("r9", pushed(c.lastOfFirstPage)));
        for (const auto& node : repos("s", 2, 70)) listing.push_back(node);
        github.graphQL("OrgRepos", testing::orgRepos(listing));
        EXPECT_EQ(load().repos.size(), c.requests == 1 ? 10u : 12u);
        EXPECT_EQ(github.graphQLRequests("OrgRepos").size(), c.requests);
    }
}

TEST_F(OrgActivityLoaderTest, ShrinksThePageAfterGatewayErrors) {
    // The client tries a request three times, waiting 2 and then 5 seconds, before the loader sees
    // the 503. So every three failures move the page size one step, from 10 to 5 to 3. In the
    // third case page one succeeds, requests 1 to 3 fail at "c10", and the listing goes on from
    // "c10" with pages of 5, keeping the ten repositories it already has.
    const struct {
        const char* name;
        std::size_t repositories;
        std::set<std::size_t> failing;  // requests answered with 503 (after the client's own retries), from 0
        std::vector<json> pageSizes;
        std::vector<json> cursors;
        std::vector<double> waits;      // the client's own retries
        bool fails;
    } cases[] = {
        {"the first page again at 5, and the next one too", 8, {0, 1, 2},
         {10, 10, 10, 5, 5}, {nullptr, nullptr, nullptr, nullptr, "c5"}, {2, 5}, false},
        {"down to 3", 8, {0, 1, 2, 3, 4, 5},
         {10, 10, 10, 5, 5, 5, 3, 3, 3}, {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "c3", "c6"},
         {2, 5, 2, 5}, false},
        {"a later page keeps its cursor", 25, {1, 2, 3},
         {10, 10, 10, 10, 5, 5, 5}, {nullptr, "c10", "c10", "c10", "c10", "c15", "c20"}, {2, 5}, false},
        {"a third time at 3 is the end", 8, {0, 1, 2, 3, 4, 5, 6, 7, 8},
         {10, 10, 10, 5, 5, 5, 3, 3, 3}, std::vector<json>(9, nullptr), {2, 5, 2, 5, 2, 5}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server and a clock of its own for each case, so the request log and the recorded waits
        // hold nothing from the case before. The client is declared after both and is therefore
        // destroyed before them.
        fakes::FakeGitHub server;
        testing::VirtualTime caseTime;
        const auto caseClient = std::make_unique<GitHubClient>("test-token", testing::url(server.baseURL()),
                                                               caseTime.options());
        // The empty search answer from SetUp belongs to the fixture's server, so this one needs
        // its own.
        server.graphQL("SearchPRs", searchPages({json::array()}));
        auto listing = testing::orgRepos(repos("r", c.repositories));
        // Shared, so that copies of the handler go on counting together, and atomic, because the
        // handler may run on a server thread.
        auto count = std::make_shared<std::atomic<std::size_t>>(0);
        server.graphQL("OrgRepos", [listing, count, failing = c.failing](const FakeRequest& request) {
            // fetch_add returns the count before adding, which makes it the request's index from
            // 0, as used in `failing`. A failing request doesn't reach the listing handler.
            if (failing.count(count->fetch_add(1))) return FakeResponse::message(503, "Service Unavailable");
            return listing(request);
        });
        try {
            const auto activity = OrgActivityLoader::load(*caseClient, settings, now);
            // Checked on both paths: a load that succeeds where it should fail is reported here,
            // and the opposite in the catch block.
            EXPECT_FALSE(c.fails);
            EXPECT_EQ(activity.repos.size(), c.repositories);
        } catch (const GitHubError& error) {
            EXPECT_TRUE(c.fails);
            // When the smallest page fails too, the caller gets the server's own 503.
            EXPECT_EQ(error, GitHubError::http(503, "Service Unavailable"));
        }
        EXPECT_EQ(sent("OrgRepos", "pageSize", server), c.pageSizes);
        EXPECT_EQ(sent("OrgRepos", "after", server), c.cursors);
        EXPECT_EQ(caseTime.sleeper->waits(), c.waits);
    }
}

// The last two cases look alike but differ in cause: repositories that exist but are all denied
// give nothingSelected(), while an organization that shows none gives an access error.
TEST_F(OrgActivityLoaderTest, ListingFailuresFailTheLoad) {
    // Wraps a value as the `organization` of an otherwise well-formed answer; null stands for an
    // organization that wasn't found.
    const auto page = [](json organization) { return FakeResponse::json({{"data", {{"organization", organization}}}}); };
    const json goodNodes = json::array({repoNode("api", "2025-01-01T00:00:00Z")});
    const struct {
        const char* name;
        FakeResponse answer;
        std::vector<std::string> deny;
        GitHubError error;
    } cases[] = {
        {"errors beside data",
         FakeResponse::json({{"data", {{"organization", {{"repositories", connection(goodNodes, false, "")}}}}},
                             {"errors", {{{"message", "partial"}}}}}),
         {}, GitHubError::graphQL({"partial"})},
        {"no organization", page(nullptr), {}, GitHubError::notFound("organization acme")},
        {"no repositories", page({{"login", "acme"}}), {}, GitHubError::invalidResponse()},
        {"a node without a name", page({{"repositories", connection(json::array({{{"isPrivate", true}}}), false, "")}}), {},
         GitHubError::invalidResponse()},
        {"no page info", page({{"repositories", {{"nodes", goodNodes}}}}), {}, GitHubError::invalidResponse()},
        {"a next page without a cursor",
         page({{"repositories", {{"nodes", goodNodes}, {"pageInfo", {{"hasNextPage", true}}}}}}), {},
         GitHubError::invalidResponse()},
        {"a server error at once", FakeResponse::message(500, "Server Error"), {}, GitHubError::http(500, "Server Error")},
        {"every repository deny-listed", page({{"repositories", connection(goodNodes, false, "")}}), {"API"},
         GitHubError::nothingSelected()},
        {"no repository at all", page({{"repositories", connection(json::array(), false, "")}}), {},
         GitHubError::orgAccess("No repositories in acme are visible to Ovellin")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        github.clearLog();
        // Set anew in each case, also to empty, because `settings` keeps its value through the
        // loop.
        settings.repoDenyList = c.deny;
        github.graphQLAnswer("OrgRepos", c.answer);
        EXPECT_EQ(loadError(), c.error);
        // None of these failures is tried again. In particular a 500 is final at once, unlike the
        // 503 that makes the client retry and the loader shrink its page.
        EXPECT_EQ(github.graphQLRequests("OrgRepos").size(), 1u);
    }
}

TEST_F(OrgActivityLoaderTest, RefusesSettingsBeforeAnyRequest) {
    const struct {
        const char* name;
        OvellinSettings settings;
        GitHubError error;
    } cases[] = {
        {"picked mode without names", settingsFor("acme", RepoSelectionMode::picked), GitHubError::nothingSelected()},
        {"a login that could carry search qualifiers", settingsFor("acme is:closed"),
         GitHubError::notFound("acme is:closed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings = c.settings;
        EXPECT_EQ(loadError(), c.error);
    }
    // Covers all cases together, since the log isn't cleared between them: neither a search nor a
    // listing may have been sent. The login must be refused before it is built into a search
    // query, where "is:closed" would act as a filter.
    EXPECT_TRUE(github.requests().empty());
}

// MARK: - Picked repositories

// PickedRepo answers by repository name: a node, or "missing" for GitHub's
// "could not resolve" answer.
FakeHandler pickedRepos(std::map<std::string, json> nodes) {
    return [nodes = std::move(nodes)](const FakeRequest& request) {
        const std::string name = request.graphQLVariables["repo"];
        // An exact lookup, so a request that spells a name differently from the map gets the
        // "could not resolve" answer.
        const auto found = nodes.find(name);
        if (found == nodes.end() || found->second == "missing") {
            return FakeResponse::json(
                {{"data", {{"repository", nullptr}}},
                 {"errors", {{{"message", "Could not resolve to a Repository with the name 'acme/" + name + "'."}}}}});
        }
        return FakeResponse::json({{"data", {{"repository", found->second}}}});
    };
}

TEST_F(OrgActivityLoaderTest, ReadsPickedRepositoriesOnceEach) {
    // "App" and "app" are one repository, asked for once in the spelling that came first. "gone"
    // isn't in the map, so it is asked for and then left out without failing the load.
    settings = settingsFor("acme", RepoSelectionMode::picked, {"App", "app", "lib", "gone"});
    settings.maxRepos = 1;  // picked repositories are not limited
    github.graphQL("PickedRepo", pickedRepos({{"App", repoNode("App", "2025-01-01T00:00:00Z")},
                                              {"lib", repoNode("lib", "2025-02-01T00:00:00Z")}}));

    const auto activity = load();
    // One batch: the requests run at once and arrive in any order.
    auto asked = sent("PickedRepo", "repo");
    // Sorted because arrival order is not fixed within a batch; capitals sort before small
    // letters.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<json>{"App", "gone", "lib"}));
    for (const auto& request : github.graphQLRequests("PickedRepo")) {
        if (request.graphQLVariables["repo"] != "App") continue;
        EXPECT_EQ(request.graphQLVariables, (json{{"org", "acme"}, {"repo", "App"}, {"since", "2025-03-01T01:00:00Z"},
                                                  {"weekSince", "2025-03-08T01:00:00Z"}}));
    }
    // The order is by push time, newest first, and not the order in which the names were picked:
    // lib was pushed in February, App in January.
    EXPECT_EQ(repoNames(activity.repos), (std::vector<std::string>{"lib", "App"}));
    EXPECT_TRUE(github.graphQLRequests("OrgRepos").empty());
}

TEST_F(OrgActivityLoaderTest, ReadsPickedRepositoriesFiveAtATime) {
    std::vector<std::string> names;
    std::map<std::string, json> nodes;
    for (int i = 0; i < 12; ++i) {
        names.push_back("r" + std::to_string(i));
        nodes[names.back()] = repoNode(names.back(), "2025-01-01T00:00:00Z");
    }
    settings = settingsFor("acme", RepoSelectionMode::picked, names);
    // Each answer waits until its whole batch has arrived.
    auto answer = pickedRepos(nodes);
    github.graphQL("PickedRepo", [this, answer](const FakeRequest& request) {
        // Twelve names make batches of 5, 5 and 2. A request that arrives after 0 or 5 answers
        // belongs to a full batch, one that arrives after 10 to the last two.
        const std::size_t batch = request.answeredBeforeOnRoute < 10 ? 5 : 2;
        // The number of requests that must have arrived before this one is answered: 0 + 5, 5 + 5
        // or 10 + 2. Holding the answers back keeps a quick one from changing the counts that the
        // rest of its batch sees.
        const std::size_t received = request.answeredBeforeOnRoute + batch;
        github.waitForGauge("PickedRepo", [received](const fakes::FakeGitHub::Gauge& g) {
            return g.inFlight + g.answered >= received;
        });
        return answer(request);
    });

    EXPECT_EQ(load().repos.size(), 12u);
    std::vector<std::size_t> answeredBefore;
    for (const auto& request : github.graphQLRequests("PickedRepo"))
        answeredBefore.push_back(request.answeredBeforeOnRoute);
    std::sort(answeredBefore.begin(), answeredBefore.end());
    // Every request of a batch started only after the previous batch was answered.
    EXPECT_EQ(answeredBefore, (std::vector<std::size_t>{0, 0, 0, 0, 0, 5, 5, 5, 5, 5, 10, 10}));
    // The peak has to be exactly 5: a lower one would mean the batch didn't run in parallel, a
    // higher one that batches overlapped.
    EXPECT_EQ(github.gauge("PickedRepo").maxInFlight, 5u);
}

TEST_F(OrgActivityLoaderTest, PickedRepositoryAnswers) {
    const auto errorsOnly = [](const std::string& message) {
        return FakeResponse::json({{"data", {{"repository", nullptr}}}, {"errors", {{{"message", message}}}}});
    };
    const struct {
        const char* name;
        FakeResponse other;  // the answer for "other"; "api" is always found
        std::optional<GitHubError> error;
        // In the expected order, which is newest push first. For equal times, Zed before api fits
        // a comparison by character code, where "Z" (90) comes before "a" (97).
        std::vector<std::string> repos;
    } cases[] = {
        {"could not resolve, in any letter case, skips the name",
         errorsOnly("COULD NOT RESOLVE TO A REPOSITORY with the name 'acme/other'."), {}, {"api"}},
        {"any other message fails the load", errorsOnly("Something went wrong"),
         GitHubError::graphQL({"Something went wrong"}), {}},
        {"errors beside a repository fail the load",
         FakeResponse::json({{"data", {{"repository", repoNode("other", "2025-03-01T00:00:00Z")}}},
                             {"errors", {{{"message", "partial"}}}}}),
         GitHubError::graphQL({"partial"}), {}},
        {"an archived repository is left out",
         FakeResponse::json({{"data", {{"repository", repoNode("other", "2025-03-01T00:00:00Z", true)}}}}), {}, {"api"}},
        {"no repository and no errors skips the name", FakeResponse::json({{"data", {{"repository", nullptr}}}}), {},
         {"api"}},
        {"a repository without a name", FakeResponse::json({{"data", {{"repository", {{"isArchived", false}}}}}}),
         GitHubError::invalidResponse(), {}},
        {"equal push times go by name", FakeResponse::json({{"data", {{"repository", repoNode("Zed", "2025-01-01T00:00:00Z")}}}}),
         {}, {"Zed", "api"}},
        {"no push time comes last", FakeResponse::json({{"data", {{"repository", repoNode("aaa", std::nullopt)}}}}), {},
         {"api", "aaa"}},
    };
    // "other" is picked first, yet api comes before "aaa" in the last case, so the order in which
    // the names were picked doesn't decide.
    settings = settingsFor("acme", RepoSelectionMode::picked, {"other", "api"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        github.graphQL("PickedRepo", [other = c.other](const FakeRequest& request) {
            if (request.graphQLVariables["repo"] == "other") return other;
            return FakeResponse::json({{"data", {{"repository", repoNode("api", "2025-01-01T00:00:00Z")}}}});
        });
        try {
            const auto activity = load();
            EXPECT_FALSE(c.error);
            EXPECT_EQ(repoNames(activity.repos), c.repos);
        } catch (const GitHubError& error) {
            // Must end the test when no error was expected, because the next line dereferences the
            // optional.
            ASSERT_TRUE(c.error);
            EXPECT_EQ(error, *c.error);
        }
    }

    // Nothing found at all.
    github.graphQL("PickedRepo", pickedRepos({{"api", repoNode("api", "2025-01-01T00:00:00Z", true)}}));
    // api is found but archived, and "other" can't be resolved. Each would merely be skipped
    // beside a good repository, but with none left the load fails instead of returning an empty
    // result.
    EXPECT_EQ(loadError(), GitHubError::nothingSelected());
}

// MARK: - Push activity

TEST_F(OrgActivityLoaderTest, ReadsPushActivityOfRecentlyPushedRepositories) {
    // The window is open at its far end: a push 29 days ago is inside, one exactly 30 days ago is
    // not. A repository without a push time is not asked about either.
    github.graphQL("OrgRepos",
                   testing::orgRepos({repoNode("fresh", pushed(29)), repoNode("edge", pushed(30)),
                                      repoNode("older", std::nullopt)}));
    github.paged("/repos/acme/fresh/activity", {json::array({activityItem(1, "2025-03-10T00:00:00Z")})});

    const auto activity = load();
    EXPECT_EQ(activity.activity.size(), 1u);
    // Skipping a repository for its age is normal and must not leave a note.
    EXPECT_TRUE(activity.notes.empty());
    std::vector<std::string> paths;
    for (const auto& request : github.requests()) {
        // GraphQL requests are sent by POST, so the method is enough to pick out the push-activity
        // requests.
        if (request.method == "GET") paths.push_back(request.path);
    }
    EXPECT_EQ(paths, std::vector<std::string>{"/repos/acme/fresh/activity"});
    EXPECT_EQ(github.requests("/repos/acme/fresh/activity")[0].queryItems(),
              (std::map<std::string, std::string>{{"per_page", "100"}, {"time_period", "month"}}));
}

TEST_F(OrgActivityLoaderTest, PushActivityFailuresBecomeNotes) {
    std::vector<json> listing;
    // a and b can be read, and "hidden" has no answer registered. The others fail or are cut short
    // in their own way, so one load shows that no such repository takes the events of the rest
    // with it.
    for (const char* name : {"a", "b", "hidden", "locked", "broken", "busy", "bad name"})
        listing.push_back(repoNode(name, pushed(1)));
    github.graphQL("OrgRepos", testing::orgRepos(listing));
    // Events of one time keep the order of their repositories.
    github.paged("/repos/acme/a/activity",
                 {json::array({activityItem(1, "2025-03-10T00:00:00Z"), activityItem(2, "2025-03-08T00:00:00Z"),
                               activityItem(5, "2025-03-09T00:00:00Z")})});
    // The entry whose id is no number is dropped by itself: b keeps its two other events and gets
    // no note.
    github.paged("/repos/acme/b/activity", {json::array({activityItem(3, "2025-03-09T00:00:00Z"),
                                                         activityItem(4, "2025-03-12T00:00:00Z"),
                                                         json{{"id", "not a number"}}})});
    github.answer("GET", "/repos/acme/locked/activity", FakeResponse::message(403, "Must have admin rights"));
    github.answer("GET", "/repos/acme/broken/activity", FakeResponse::message(500, "Server Error"));
    // Three pages are on offer, but the loader reads two, so event 12 must not turn up in the
    // result.
    github.paged("/repos/acme/busy/activity",
                 {json::array({activityItem(10, "2025-03-01T00:00:00Z")}),
                  json::array({activityItem(11, "2025-03-02T00:00:00Z")}),
                  json::array({activityItem(12, "2025-03-03T00:00:00Z")})});

    const auto activity = load();
    std::vector<std::pair<std::string, std::int64_t>> events;
    for (const auto& event : activity.activity) events.emplace_back(event.repo, event.id);
    // Newest first across all repositories. Events a/5 and b/3 share the time March 9, and a comes
    // first because it is listed before b.
    EXPECT_EQ(events, (std::vector<std::pair<std::string, std::int64_t>>{
                          {"b", 4}, {"a", 1}, {"a", 5}, {"b", 3}, {"a", 2}, {"busy", 11}, {"busy", 10}}));
    // Notes follow the order of the listing. The figure of 200 comes from two pages of up to 100
    // events, although the fake's pages hold one each.
    EXPECT_EQ(activity.notes,
              (std::vector<std::string>{
                  "Push activity for hidden is not visible to this account",
                  "Push activity for locked is not visible to this account",
                  "Push activity for broken: " + GitHubError::http(500, "Server Error").errorDescription(),
                  "Only the 200 newest push events for busy are counted",
                  "Push activity for bad name is not visible to this account"}));
    EXPECT_EQ(github.requests("/repos/acme/busy/activity").size(), 2u);
    // The name with a space is turned into a note before any request is made, so it never becomes
    // part of a path.
    for (const auto& request : github.requests()) EXPECT_EQ(request.path.find("bad"), std::string::npos);
}

// A 429 is GitHub's secondary limit of the push-activity route, not hidden
// activity: the load goes on without the push events and says until when
// they are held, rather than making it one repository's note.
TEST_F(OrgActivityLoaderTest, TooManyRequestsForPushActivityHoldsOnlyThePushEvents) {
    github.graphQL("OrgRepos", testing::orgRepos({repoNode("busy", pushed(1)), repoNode("calm", pushed(2))}));
    github.answer("GET", "/repos/acme/busy/activity", FakeResponse::text("Too many requests", 429));
    github.answer("GET", "/repos/acme/calm/activity", FakeResponse::json(json::array()));
    // Read from the fixture's clock, not from `now`, because the hold counts from the moment of
    // refusal. The exact comparison below relies on that clock standing still during the load.
    const Date refused = time.wallNow();
    const auto activity = load();
    EXPECT_TRUE(activity.pushActivityHeld);
    EXPECT_EQ(activity.pushActivityHeldUntil, addingSeconds(refused, 60));
    EXPECT_EQ(activity.repos.size(), 2u);
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(activity.notes.empty()) << activity.notes.front();
}

// MARK: - The load as a whole

TEST_F(OrgActivityLoaderTest, ReturnsEveryPartForTheGivenTime) {
    // web, pushed 50 days ago, is listed but lies outside the push-activity window, so only api
    // needs an answer on that route.
    github.graphQL("OrgRepos", testing::orgRepos({repoNode("api", pushed(2)), repoNode("web", pushed(50))}));
    github.graphQL("SearchPRs", searches(searchPages({json::array({prNode("api", 1)})}), searchPages({json::array()})));
    github.paged("/repos/acme/api/activity", {json::array({activityItem(5, "2025-03-13T00:00:00Z")})});

    const auto activity = load();
    EXPECT_EQ(activity.org, "acme");
    EXPECT_EQ(activity.fetchedAt, now);
    EXPECT_EQ(repoNames(activity.repos), (std::vector<std::string>{"api", "web"}));
    EXPECT_EQ(prIDs(activity.pullRequests), std::vector<std::string>{"api#1"});
    ASSERT_EQ(activity.activity.size(), 1u);
    // repo() returns a pointer into `repos` itself and not a copy, so it is valid only as long as
    // that vector is. The name must match in letter case; otherwise the result is null.
    EXPECT_EQ(activity.repo("web"), &activity.repos[1]);
    EXPECT_EQ(activity.repo("Web"), nullptr);

    // Goes through the serialized text, so a value that is lost or rounded in writing or parsing
    // would show as a difference.
    const OrgActivity decoded = OrgActivity::decode(JSON::parse(activity.encode().serialized()));
    EXPECT_EQ(decoded, activity);
    for (const char* key : {"org", "fetchedAt", "repos", "pullRequests", "activity", "notes"}) {
        SCOPED_TRACE(key);
        // Encoded afresh for each key, since the object is moved from below. Each of the six keys
        // is required when decoding; a missing one isn't replaced by a default.
        JSON::Object object = activity.encode().object();
        object.erase(key);
        EXPECT_THROW(OrgActivity::decode(JSON(std::move(object))), DecodingError);
    }
}

// The searches have already failed when the listing answers, so the load must hold their error
// back until the listing is known, and report it only if the listing is good.
TEST_F(OrgActivityLoaderTest, TheListingDecidesFirst) {
    const FakeResponse emptyListing =
        FakeResponse::json({{"data", {{"organization", {{"repositories", connection(json::array(), false, "")}}}}}});
    const FakeResponse goodListing = FakeResponse::json(
        {{"data", {{"organization", {{"repositories", connection(json::array({repoNode("api", "2025-01-01T00:00:00Z")}), false, "")}}}}}});
    const struct {
        const char* name;
        FakeResponse listing;
        GitHubError error;
    } cases[] = {
        {"the listing's error wins", FakeResponse::message(500, "Listing failed"), GitHubError::http(500, "Listing failed")},
        {"an empty listing wins", emptyListing, GitHubError::orgAccess("No repositories in acme are visible to Ovellin")},
        {"a good listing lets the search error through", goodListing, GitHubError::http(500, "Search failed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        github.clearLog();
        github.graphQLAnswer("SearchPRs", FakeResponse::message(500, "Search failed"));
        // The listing answers only after the search has failed.
        const std::size_t searchesBefore = github.gauge("SearchPRs").answered;
        github.graphQL("OrgRepos", [this, listing = c.listing, searchesBefore](const FakeRequest&) {
            github.waitForGauge("SearchPRs", [searchesBefore](const fakes::FakeGitHub::Gauge& g) {
                return g.answered > searchesBefore;
            });
            return listing;
        });
        EXPECT_EQ(loadError(), c.error);
    }
}

TEST_F(OrgActivityLoaderTest, AFailedListingStopsAStalledSearchAtOnce) {
    const FakeResponse noHits = FakeResponse::json({{"data", {{"search", connection(json::array(), false, "")}}}});
    // The first search hangs in the middle of its transfer. The second answer would be served at
    // once, so a retry or the idle search would show up in the request count at the end.
    github.graphQLSequence("SearchPRs", {FakeResponse(noHits).stalled(), noHits});
    github.graphQL("OrgRepos", [this](const FakeRequest&) {
        // The listing fails only once the search is stuck; failing earlier might end the load
        // before there was a transfer to cancel.
        github.waitForStalled(1);
        return FakeResponse::message(500, "Listing failed");
    });

    // Runs on its own thread so that the test can limit how long it waits for the load.
    auto outcome = std::async(std::launch::async, [this]() -> std::optional<GitHubError> {
        try {
            load();
        } catch (const GitHubError& error) {
            return error;
        }
        return std::nullopt;
    });
    // Without cancellation reaching the transfer, the load would wait for the
    // stalled search; the limit only keeps a broken build from hanging.
    const bool ended = outcome.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Checked before the release: the answer was still held back when the wait ended, so the load
    // can't have finished because the search did.
    EXPECT_EQ(github.stalledCount(), 1u);
    // Must come before the assertion. A failed ASSERT_TRUE leaves the test, and the destructor of
    // a future from std::async waits for its thread, which would hang if the load were still
    // waiting for the stalled answer.
    github.releaseStalled();
    ASSERT_TRUE(ended);
    EXPECT_EQ(outcome.get(), GitHubError::http(500, "Listing failed"));
    // The cancelled search is not tried again, and the idle search is not started after it.
    EXPECT_EQ(github.graphQLRequests("SearchPRs").size(), 1u);
}

}  // namespace org_activity_loader_tests
}  // namespace ovellin
