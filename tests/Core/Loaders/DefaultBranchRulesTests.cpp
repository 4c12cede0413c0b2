// The default-branch rules resolver: which repositories it reads, the
// request address, five reads at a time, and the summary of the rules.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "OvellinCore/Coding/ISODate.h"
#include "OvellinCore/Loaders/DefaultBranchRules.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin {
namespace default_branch_rules_tests {

using fakes::FakeRequest;
using fakes::FakeResponse;
using nlohmann::json;
using Summary = DefaultBranchRules::Summary;

// The result is dereferenced unchecked, so the text must be a valid ISO date.
Date at(const char* text) { return *ISODate::parse(text); }

// Handed to the resolver as the current time, so that the 30-day window has a fixed edge.
const Date now = at("2025-03-15T12:00:00Z");

// The defaults meet each condition for being read: a default branch, at least one ruleset and a
// push 36 hours ago. A test about skipping changes one of them and leaves the rest.
RepoInfo repo(const std::string& name, std::int64_t rulesets = 1, std::optional<Date> pushedAt = at("2025-03-14T00:00:00Z")) {
    RepoInfo r;
    r.name = name;
    r.pushedAt = pushedAt;
    r.hasDefaultBranch = true;
    r.defaultBranch = "main";
    r.rulesetCount = rulesets;
    return r;
}

// Folds the four optional fields into one value. None set means no summary, which differs from a
// summary that is all false. If some are set and others not, the expectation fails but the
// function goes on, and value_or keeps it from reading an empty field.
std::optional<Summary> summaryOf(const RepoInfo& r) {
    if (!r.effectiveRulesetTypes && !r.effectiveRulesetRequiresApprovingReviews &&
        !r.effectiveRulesetRequiresStatusChecks && !r.effectiveRulesetHasOtherUpdateGate)
        return std::nullopt;
    EXPECT_TRUE(r.effectiveRulesetTypes && r.effectiveRulesetRequiresApprovingReviews &&
                r.effectiveRulesetRequiresStatusChecks && r.effectiveRulesetHasOtherUpdateGate)
        << r.name << ": the four fields are written together";
    return Summary{r.effectiveRulesetTypes.value_or(std::set<std::string>{}),
                   r.effectiveRulesetRequiresApprovingReviews.value_or(false),
                   r.effectiveRulesetRequiresStatusChecks.value_or(false),
                   r.effectiveRulesetHasOtherUpdateGate.value_or(false)};
}

class DefaultBranchRulesTest : public testing::FakeGitHubTest {
protected:
    // The result is compared and indexed by position in the tests, so entry i belongs to repos[i].
    std::vector<RepoInfo> resolve(const std::vector<RepoInfo>& repos) {
        return DefaultBranchRules::resolve(*client, "acme", repos, now);
    }
    // Scripts the branch main only. Tests with another default branch must set up their own path.
    void rules(const std::string& name, json list) {
        github.answer("GET", "/repos/acme/" + name + "/rules/branches/main", FakeResponse::json(std::move(list)));
    }
};

TEST_F(DefaultBranchRulesTest, RulesURL) {
    // A branch is one path segment, so its slash becomes %2F and a percent sign %25, while + @ and
    // : stay as they are. Extra slashes and a query in the base are dropped, but its path is kept.
    // An owner or repository name that would change the path yields no address.
    const struct {
        const char* base;
        const char* org;
        const char* repo;
        const char* branch;
        std::optional<std::string> url;  // after the base
    } cases[] = {
        {"https://api.github.com", "acme", "api", "main", "/repos/acme/api/rules/branches/main?per_page=100"},
        {"https://api.github.com", "acme", "api", "release/1.0", "/repos/acme/api/rules/branches/release%2F1.0?per_page=100"},
        {"https://api.github.com", "acme", "api", "100%", "/repos/acme/api/rules/branches/100%25?per_page=100"},
        {"https://api.github.com", "acme", "api", "a?b#c", "/repos/acme/api/rules/branches/a%3Fb%23c?per_page=100"},
        {"https://api.github.com", "acme", "api", "a b", "/repos/acme/api/rules/branches/a%20b?per_page=100"},
        {"https://api.github.com", "acme", "api", "f\xC3\xBCr", "/repos/acme/api/rules/branches/f%C3%BCr?per_page=100"},
        {"https://api.github.com", "acme", "api", "v1+x@y:z", "/repos/acme/api/rules/branches/v1+x@y:z?per_page=100"},
        {"https://api.github.com", "acme", "api.js", "main", "/repos/acme/api.js/rules/branches/main?per_page=100"},
        {"https://ghe.example/api/v3/", "acme", "api", "main", "/api/v3/repos/acme/api/rules/branches/main?per_page=100"},
        {"https://ghe.example//api/v3", "acme", "api", "main", "/api/v3/repos/acme/api/rules/branches/main?per_page=100"},
        {"https://api.github.com?x=1", "acme", "api", "main", "/repos/acme/api/rules/branches/main?per_page=100"},
        {"https://api.github.com", "ac/me", "api", "main", std::nullopt},
        {"https://api.github.com", "acme", "../api", "main", std::nullopt},
        {"https://api.github.com", "acme", "..", "main", std::nullopt},
    };
    for (const auto& c : cases) {
        GitHubClient gitHub("t", testing::url(c.base));
        RepoInfo r = repo(c.repo);
        r.defaultBranch = c.branch;
        const auto url = DefaultBranchRules::rulesURL(gitHub, c.org, r);
        const std::string origin = testing::url(c.base).origin();
        // These rows must be refused, so there is no address to compare and the checks below would
        // dereference nothing.
        if (!c.url) {
            EXPECT_FALSE(url) << c.org << "/" << c.repo;
            continue;
        }
        ASSERT_TRUE(url) << c.base << " " << c.branch;
        // path() must still hold the escapes, or release%2F1.0 could not be told from a path with
        // one more segment. The host is not part of the comparison.
        EXPECT_EQ(url->path() + "?" + url->query().value_or(""), *c.url) << c.base << " " << c.branch;
    }
}

TEST_F(DefaultBranchRulesTest, EncodedBranchReachesGitHubAsOneSegment) {
    RepoInfo r = repo("api");
    r.defaultBranch = "release/1.0";
    // The route holds the escaped name. A request with a bare slash would have a different path
    // and miss this answer, and the summary would then not be the empty one expected below.
    github.answer("GET", "/repos/acme/api/rules/branches/release%2F1.0", FakeResponse::json(json::array()));
    const auto result = resolve({r});
    EXPECT_EQ(summaryOf(result[0]), (Summary{{}, false, false, false}));
}

TEST_F(DefaultBranchRulesTest, OnlyRecentRepositoriesWithRulesetsAreRead) {
    RepoInfo noDefault = repo("empty");
    noDefault.hasDefaultBranch = false;
    // The four fields are filled beforehand to show that a skipped repository keeps what it had.
    // That differs from a read that fails, which clears them.
    RepoInfo untouched = repo("old", 1, at("2025-01-01T00:00:00Z"));
    untouched.effectiveRulesetTypes = std::set<std::string>{"kept"};
    untouched.effectiveRulesetRequiresApprovingReviews = true;
    untouched.effectiveRulesetRequiresStatusChecks = true;
    untouched.effectiveRulesetHasOtherUpdateGate = true;
    // Five reasons to skip: no ruleset, no default branch, an old push, a push exactly 30 days ago
    // (2592000 seconds, already outside) and no push date.
    const std::vector<RepoInfo> input{repo("none", 0), noDefault, untouched,
                                      repo("exactly-30-days", 1, addingSeconds(now, -2592000)),
                                      repo("never", 1, std::nullopt)};
    // Compares whole repositories in order, so neither a changed field nor a moved or dropped
    // entry goes unnoticed.
    EXPECT_EQ(resolve(input), input);
    EXPECT_TRUE(github.requests().empty());
}

TEST_F(DefaultBranchRulesTest, Summaries) {
    // A gate counts if its own list, under its own type, has an entry; the same list under
    // merge_queue or "Workflows" does nothing. Approvals need a number above 0, so the text "2"
    // does not count, though the type is still listed. One malformed rule voids the summary, even
    // next to a valid one.
    const struct {
        const char* name;
        json rules;
        std::optional<Summary> summary;
    } cases[] = {
        {"no rules", json::array(), Summary{{}, false, false, false}},
        {"a review rule without approvals",
         {{{"type", "deletion"}}, {{"type", "pull_request"}, {"parameters", {{"required_approving_review_count", 0}}}}},
         Summary{{"deletion", "pull_request"}, false, false, false}},
        {"two approvals",
         {{{"type", "pull_request"}, {"parameters", {{"required_approving_review_count", 2}}}}},
         Summary{{"pull_request"}, true, false, false}},
        {"an approval count that is text",
         {{{"type", "pull_request"}, {"parameters", {{"required_approving_review_count", "2"}}}}},
         Summary{{"pull_request"}, false, false, false}},
        {"status checks without a check",
         {{{"type", "required_status_checks"}, {"parameters", {{"required_status_checks", json::array()}}}}},
         Summary{{"required_status_checks"}, false, false, false}},
        {"status checks naming a check",
         {{{"type", "required_status_checks"},
           {"parameters", {{"required_status_checks", {{{"context", "ci"}}}}}}}},
         Summary{{"required_status_checks"}, false, true, false}},
        {"required workflows",
         {{{"type", "workflows"}, {"parameters", {{"workflows", {{{"path", ".github/workflows/ci.yml"}}}}}}}},
         Summary{{"workflows"}, false, false, true}},
        {"required deployments",
         {{{"type", "required_deployments"}, {"parameters", {{"required_deployment_environments", json::array({"prod"})}}}}},
         Summary{{"required_deployments"}, false, false, true}},
        {"code scanning without tools",
         {{{"type", "code_scanning"}, {"parameters", {{"code_scanning_tools", json::array()}}}}},
         Summary{{"code_scanning"}, false, false, false}},
        {"a gate list under another type",
         {{{"type", "merge_queue"}, {"parameters", {{"workflows", json::array({"x"})}}}}},
         Summary{{"merge_queue"}, false, false, false}},
        {"types are case-sensitive",
         {{{"type", "Workflows"}, {"parameters", {{"workflows", json::array({"x"})}}}}},
         Summary{{"Workflows"}, false, false, false}},
        {"a rule without a text type", {{{"type", "deletion"}}, {{"type", 3}}}, std::nullopt},
        {"a rule that is not an object", {{{"type", "deletion"}}, "creation"}, std::nullopt},
    };
    for (const auto& c : cases) {
        rules("api", c.rules);
        EXPECT_EQ(summaryOf(resolve({repo("api")})[0]), c.summary) << c.name;
    }
}

TEST_F(DefaultBranchRulesTest, UnreadableRulesClearTheFields) {
    // Starts with a complete summary, so the test can tell fields that were cleared from fields
    // that had not been set.
    RepoInfo known = repo("api");
    known.effectiveRulesetTypes = std::set<std::string>{"deletion"};
    known.effectiveRulesetRequiresApprovingReviews = false;
    known.effectiveRulesetRequiresStatusChecks = false;
    known.effectiveRulesetHasOtherUpdateGate = false;
    // One rule on each page. Three pages are the most that is read, and a fourth makes the set
    // unreadable instead of cutting it short, since a partial summary could miss a gate.
    std::vector<json> fourPages(4, json::array({{{"type", "deletion"}}}));
    const struct {
        const char* name;
        std::function<void()> script;
    } cases[] = {
        {"not found",
         [&] { github.answer("GET", "/repos/acme/api/rules/branches/main", FakeResponse::message(404, "Not Found")); }},
        {"forbidden",
         [&] { github.answer("GET", "/repos/acme/api/rules/branches/main", FakeResponse::message(403, "Forbidden")); }},
        {"broken connection",
         [&] {
             // The body would be a valid empty list, which means "no rules". Cut off after one
             // byte it must count as unreadable, not as empty.
             FakeResponse r = FakeResponse::json(json::array());
             r.dropAfterBytes = 1;
             github.answer("GET", "/repos/acme/api/rules/branches/main", r);
         }},
        {"a fourth page", [&] { github.paged("/repos/acme/api/rules/branches/main", fourPages); }},
    };
    for (const auto& c : cases) {
        // A new client for each case, so a broken connection or a kept answer does not reach into
        // the next one.
        client = makeClient(github.baseURL());
        c.script();
        rules("web", json::array());
        const auto result = resolve({known, repo("web")});
        EXPECT_EQ(summaryOf(result[0]), std::nullopt) << c.name;
        EXPECT_EQ(summaryOf(result[1]), (Summary{{}, false, false, false})) << c.name << ": the others are filled";
    }
    // The same pages without the last are accepted. The types form a set, so three deletion rules
    // give one entry.
    github.paged("/repos/acme/api/rules/branches/main", {fourPages.begin(), fourPages.begin() + 3});
    EXPECT_EQ(summaryOf(resolve({repo("api")})[0]), (Summary{{"deletion"}, false, false, false})) << "three pages are read";
}

// A spent primary budget or a secondary limit is no unreadable rule set:
// every further read would be refused or held too, so it ends the
// resolution (and, for the spent budget, the pass).
TEST_F(DefaultBranchRulesTest, ASpentBudgetOrASecondaryLimitEndsTheResolution) {
    // Each error carries the time at which the limit ends: the reset time from the answer, or 20
    // seconds after the clock's current time. The latter is worked out when the table is built, so
    // the virtual clock must not move before that case runs.
    const struct {
        const char* name;
        FakeResponse answer;
        GitHubError error;
    } cases[] = {
        {"spent budget", FakeResponse::rateLimitExhausted(1741000000),
         GitHubError::budgetSpent(dateFromSeconds(1741000000))},
        {"secondary limit", FakeResponse::secondaryRateLimit(20),
         GitHubError::routeLimit(addingSeconds(time.wallNow(), 20))},
    };
    for (const auto& c : cases) {
        // Needed here because a client that met a limit would refuse or hold the next case's reads
        // as well.
        client = makeClient(github.baseURL());
        github.answer("GET", "/repos/acme/api/rules/branches/main", c.answer);
        // web could be read without trouble, so an exception can come from api alone.
        rules("web", json::array());
        try {
            resolve({repo("api"), repo("web")});
            // Reached if resolve returns normally, which would mean that the limit was treated
            // like an ordinary unreadable rule set.
            ADD_FAILURE() << c.name << ": resolved";
        } catch (const GitHubError& error) {
            EXPECT_EQ(error, c.error) << c.name;
        }
    }
}

// Each read waits (guarded by a time limit that only a fault reaches) until
// every read of its batch has arrived, so a batch really runs at once; each
// records how many reads had finished when it arrived, so a read that starts
// before the previous batch ended shows.
TEST_F(DefaultBranchRulesTest, ReadsFiveAtATimeEachBatchAfterThePrevious) {
    // Twelve reads make batches of 5, 5 and 2, so the last, smaller batch is covered too.
    constexpr std::size_t total = 12;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t arrived = 0;
    std::size_t finished = 0;
    std::vector<std::size_t> finishedOnArrival;
    std::size_t timedOut = 0;
    std::vector<RepoInfo> repos;
    for (std::size_t i = 0; i < total; ++i) {
        const std::string name = "r" + std::to_string(i);
        repos.push_back(repo(name));
        // The handler captures the counters by reference and may run on several threads at once,
        // so each access goes through the mutex. The counters outlive the reads because resolve is
        // called in this same function.
        github.route("GET", "/repos/acme/" + name + "/rules/branches/main", [&](const FakeRequest&) {
            std::unique_lock lock(mutex);
            finishedOnArrival.push_back(finished);
            // Taken before arrived goes up: arrivals 0 to 4 wait for 5, 5 to 9 for 10, and 10 and
            // 11 for 12. Without the min the last two would wait for 15 and time out.
            const std::size_t batchEnd = std::min(total, (arrived / 5 + 1) * 5);
            ++arrived;
            changed.notify_all();
            // Waiting releases the mutex, which lets the other reads of the batch arrive. A
            // timeout is counted instead of failing here, so the handler still answers and the
            // test can end.
            if (!changed.wait_for(lock, std::chrono::seconds(10), [&] { return arrived >= batchEnd; })) ++timedOut;
            ++finished;
            return FakeResponse::json(json::array({{{"type", "deletion"}}}));
        });
    }
    // The first request on a new client goes alone while the transport
    // learns whether the connection can carry several at once.
    github.answer("GET", "/warm-up", FakeResponse::json(json::object()));
    client->rest("warm-up");
    // The warm-up request must not count towards the maximum checked at the end.
    github.resetMaxInFlight();

    const auto result = resolve(repos);
    for (const RepoInfo& r : result) EXPECT_EQ(summaryOf(r), (Summary{{"deletion"}, false, false, false})) << r.name;
    EXPECT_EQ(timedOut, 0u) << "a batch's reads did not all run at once";
    ASSERT_EQ(finishedOnArrival.size(), total);
    // k is the order of arrival, not the repository's number. k / 5 * 5 rounds down to the start
    // of the batch: read 7 needs at least 5 finished reads before it, read 11 needs 10.
    for (std::size_t k = 0; k < total; ++k)
        EXPECT_GE(finishedOnArrival[k], k / 5 * 5) << "read " << k << " started before the previous batch ended";
    // Checks both directions: more than five would break the limit, and fewer would mean that the
    // reads did not overlap fully.
    EXPECT_EQ(github.maxInFlight(), 5u);
}

}  // namespace default_branch_rules_tests
}  // namespace ovellin
