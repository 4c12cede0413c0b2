// The delivery load against the fake GitHub: batches of the Delivery query,
// reading deployments and releases, the merged-pull-request search, and the
// deployment's derived states.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/Loaders/DeliveryLoader.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"
#include "tests/Core/Loaders/LoaderTestSupport.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin {
namespace delivery_loader_tests {

using fakes::FakeRequest;
using fakes::FakeResponse;
using testing::date;
using testing::json;

// Runs the delivery load through the client against a scripted GitHub server and checks both the
// requests it sends and the data it returns. A test sets blocks, errors and settings and then
// calls load. The Delivery handler reads the repository names out of the query text and answers
// each alias from blocks. The merged-pull-request search follows after the last batch, so a
// failing batch means that no search is sent. Times are measured from the one fixed instant
// declared here, which gives the 30-day window a known edge.
const Date now = date("2025-03-15T12:00:00Z");
// Exactly 30 days before now: 15 days back to 28 February and 15 more to 13 February. The edge
// itself lies outside the window, so the tests pair this instant with one a second later.
const std::string windowStart = "2025-02-13T12:00:00Z";

// The default push time is 36 hours before now and so counts as recent. Passing nullopt stands for
// a repository without any push time.
RepoInfo repo(const std::string& name, std::optional<Date> pushedAt = date("2025-03-14T00:00:00Z")) {
    RepoInfo r;
    r.name = name;
    r.pushedAt = pushedAt;
    return r;
}

// Both connections are present even when empty, because a block without a list of nodes is an
// invalid response. The name is a fixed "x", so a deployment reported for "api" must have got its
// repository from the alias position, not from the block.
json block(json deployments = json::array(), json releases = json::array()) {
    return {{"name", "x"}, {"deployments", {{"nodes", deployments}}}, {"releases", {{"nodes", releases}}}};
}

// The repository names of a Delivery request, by alias position.
std::vector<std::string> requestedNames(const FakeRequest& request) {
    // A body without a query yields an empty text and therefore no names.
    const std::string query = json::parse(request.body).value("query", "");
    // The pattern matches the query text literally, spacing included, so rewording the query in
    // the loader makes it find no names. The raw string needs the delimiter re because the pattern
    // itself contains a closing parenthesis followed by a quote.
    static const std::regex alias(R"re(r(\d+): repository\(owner: \$org, name: "([^"]*)"\))re");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(query.begin(), query.end(), alias); it != std::sregex_iterator(); ++it) {
        // The count of names gathered so far is the alias number expected next: r0 while the list
        // is empty, r1 after one name. The handler depends on this when it answers by index.
        EXPECT_EQ(std::stoul((*it)[1]), names.size()) << "aliases r0, r1, ... in order";
        names.push_back((*it)[2]);
    }
    return names;
}

// Adds to the plain search hit what marks it as merged. A bare prNode has no mergedAt and serves
// as the unmerged counterpart.
json mergedPR(const std::string& repo, long long number, const std::string& mergedAt) {
    json node = testing::prNode(repo, number);
    node["state"] = "MERGED";
    node["mergedAt"] = mergedAt;
    node["baseRefName"] = "main";
    return node;
}

class DeliveryLoaderTest : public testing::FakeGitHubTest {
protected:
    // Tests may change this between loads, since load passes the current value each time.
    OvellinSettings settings = testing::settingsFor("acme");
    // Blocks by repository name; a name without an entry gets an empty block.
    std::map<std::string, json> blocks;
    // Messages sent as GraphQL errors beside the data, so one answer can hold both usable blocks
    // and errors.
    std::vector<std::string> errors;

    void SetUp() override {
        // The handler captures the fixture and reads blocks and errors when a request arrives.
        // Changing them between two loads is enough; it need not be registered again.
        github.graphQL("Delivery", [this](const FakeRequest& request) {
            json data = json::object();
            const auto names = requestedNames(request);
            for (std::size_t i = 0; i < names.size(); ++i) {
                // Three cases: no entry gives an empty block, a null entry leaves the alias out of
                // the data altogether, and anything else is sent as it stands, malformed blocks
                // included.
                const auto found = blocks.find(names[i]);
                if (found == blocks.end()) data["r" + std::to_string(i)] = block();
                else if (!found->second.is_null()) data["r" + std::to_string(i)] = found->second;
            }
            // Sits in the same object as the aliases r0, r1 and so on.
            data["rateLimit"] = {{"cost", 1}, {"remaining", 4999}, {"resetAt", "2025-03-15T13:00:00Z"}};
            json body{{"data", data}};
            // The key comes into being with the first message, as push_back turns the null member
            // into an array. Without messages the answer has no errors key at all.
            for (const auto& message : errors) body["errors"].push_back({{"message", message}});
            return FakeResponse::json(body);
        });
        // Default for tests that are not about pull requests: one empty page with no next one.
        // Registering SearchPRs again replaces it.
        github.graphQL("SearchPRs", testing::searchPages({json::array()}));
    }
    DeliveryData load(const std::vector<RepoInfo>& repos) { return DeliveryLoader::load(*client, settings, repos, now); }
    // One inner list per request in the order of the log, so a comparison covers the batch sizes,
    // the order of names and the number of requests together.
    std::vector<std::vector<std::string>> deliveryBatches() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& r : github.graphQLRequests("Delivery")) out.push_back(requestedNames(r));
        return out;
    }
};

TEST_F(DeliveryLoaderTest, NoRecentRepositoryOnlySearches) {
    // The first repository was pushed exactly at the window's start, which is already too old; the
    // second has no push time. Neither is worth a Delivery request, yet the search still runs.
    const DeliveryData data = load({repo("old", date("2025-02-13T12:00:00Z")), repo("never", std::nullopt)});
    EXPECT_TRUE(github.graphQLRequests("Delivery").empty());
    EXPECT_TRUE(data.repos.empty());
    EXPECT_TRUE(data.deployments.empty());
    EXPECT_TRUE(data.releases.empty());
    const auto searches = github.graphQLRequests("SearchPRs");
    ASSERT_EQ(searches.size(), 1u);
    // The search text carries only the day, so it also finds merges between midnight and noon of
    // 13 February, before the window opens. The loader has to drop those itself, which
    // MergedPullRequests checks.
    EXPECT_EQ(searches[0].graphQLVariables["q"],
              "org:acme is:pr is:merged archived:false merged:>=2025-02-13 sort:updated-desc");
    EXPECT_EQ(searches[0].graphQLVariables["pageSize"], 50);
}

TEST_F(DeliveryLoaderTest, RecentRepositoriesGoInBatchesOfTen) {
    std::vector<RepoInfo> repos;
    // 25 recent repositories make batches of 10, 10 and 5; i / 10 sends 9 to the first, 10 to the
    // second and 24 to the third.
    std::vector<std::vector<std::string>> expected(3);
    for (int i = 0; i < 25; ++i) {
        const std::string name = "repo" + std::to_string(i);
        repos.push_back(repo(name));
        expected[i / 10].push_back(name);
    }
    // Placed inside the first ten to show that filtering comes before batching. Cut the other way
    // round, the first batch would hold only nine names and end at repo8.
    repos.insert(repos.begin() + 3, repo("stale", date("2025-01-01T00:00:00Z")));
    settings.rules.productionEnvironments = {};
    const DeliveryData data = load(repos);

    EXPECT_EQ(deliveryBatches(), expected);
    EXPECT_EQ(data.repos.size(), 25u);
    // The stale entry stood at index 3, so finding repo3 there shows that it was removed and the
    // order of the others kept.
    EXPECT_EQ(data.repos[3].name, "repo3");
    const auto log = github.requests();
    // Request i is sent after i answers have come back, so no two requests overlap.
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].answeredBefore, i) << "one request at a time";
    EXPECT_EQ(log.back().graphQLOperation, "SearchPRs");
    // The whole object is compared: without production environments the variable is still sent, as
    // an empty list.
    EXPECT_EQ(log.front().graphQLVariables, (json{{"org", "acme"}, {"envs", json::array()}}));

    settings.rules.productionEnvironments = {"prod", "live"};
    // Drops the logged requests but keeps the handlers, so front() below belongs to the second
    // load.
    github.clearLog();
    load({repo("api")});
    EXPECT_EQ(github.graphQLRequests("Delivery").front().graphQLVariables["envs"], json::array({"prod", "live"}));
}

TEST_F(DeliveryLoaderTest, ErrorMessagesAndMissingBlocks) {
    json deployment{{"createdAt", "2025-03-10T00:00:00Z"}, {"environment", "production"}};
    // In the second case "gone" has no entry and gets an empty block, so the messages alone cause
    // the failure. In the third its block is missing and no message explains why, which makes the
    // response invalid. In the last two only the "api" block is malformed.
    const struct {
        const char* name;
        std::vector<std::string> errors;
        std::map<std::string, json> blocks;
        // Empty when the load is expected to succeed in spite of the messages.
        std::optional<GitHubError> error;
    } cases[] = {
        {"an unresolvable repository is skipped",
         {"Could not resolve to a Repository with the name 'acme/gone'."},
         {{"gone", nullptr}, {"api", block(json::array({deployment}))}},
         std::nullopt},
        {"any other message fails the load with every message",
         {"Could not resolve to a repository with the name 'acme/gone'.", "Something went wrong"},
         {{"api", block(json::array({deployment}))}},
         GitHubError::graphQL(
             {"Could not resolve to a repository with the name 'acme/gone'.", "Something went wrong"})},
        {"a missing block without messages", {}, {{"gone", nullptr}}, GitHubError::invalidResponse()},
        {"deployments that are no list",
         {},
         {{"api", json{{"deployments", {{"nodes", 3}}}, {"releases", {{"nodes", json::array()}}}}}},
         GitHubError::invalidResponse()},
        {"releases missing",
         {},
         {{"api", json{{"deployments", {{"nodes", json::array()}}}}}},
         GitHubError::invalidResponse()},
    };
    for (const auto& c : cases) {
        // Both members are replaced as a whole, so nothing from the previous case remains.
        errors = c.errors;
        blocks = c.blocks;
        github.clearLog();
        if (c.error) {
            try {
                load({repo("gone"), repo("api")});
                // Records the failure without throwing a GitHubError, so the handler below does
                // not swallow it.
                ADD_FAILURE() << c.name << ": no error";
            } catch (const GitHubError& error) {
                // Compares the error as a whole, so for the GraphQL case the message about the
                // unresolvable repository must be kept beside the other one.
                EXPECT_EQ(error, *c.error) << c.name;
            }
            // The batches come first, and a failed one ends the load before the search.
            EXPECT_TRUE(github.graphQLRequests("SearchPRs").empty()) << c.name;
            continue;
        }
        const DeliveryData data = load({repo("gone"), repo("api")});
        ASSERT_EQ(data.deployments.size(), 1u) << c.name;
        EXPECT_EQ(data.deployments[0].repo, "api") << c.name;
        // The unresolvable repository contributes no deployments but stays in the list of
        // repositories.
        EXPECT_EQ(data.repos.size(), 2u) << c.name;
    }
}

TEST_F(DeliveryLoaderTest, DeploymentsAreReadWithTheirStatusHistory) {
    // The status time and the creation time differ by an hour, so an expected value shows which of
    // the two was used.
    const std::string t = "2025-03-10T10:00:00Z";
    const std::string created = "2025-03-10T09:00:00Z";
    // Passing nullopt leaves the statuses key out, while an empty array sends a history with no
    // entries. The loader has to tell these apart, as the INACTIVE cases show.
    auto node = [&](json latest, std::optional<json> statuses) {
        json n{{"createdAt", created}, {"environment", "production"}, {"commitOid", "abc"}, {"latestStatus", latest}};
        if (statuses) n["statuses"] = {{"nodes", *statuses}};
        return n;
    };
    auto status = [](const char* state, const char* at) { return json{{"state", state}, {"createdAt", at}}; };
    // A fetched success gives succeededAt directly. Without one, ACTIVE falls back to the latest
    // status time and then to the creation time. INACTIVE falls back to the creation time only if
    // no history was fetched; a fetched history without a success leaves it empty.
    const struct {
        const char* name;
        json node;
        std::optional<std::string> state;
        // The earliest SUCCESS or ACTIVE entry. Of SUCCESS on the 12th, ACTIVE on the 11th and
        // PENDING on the 10th, the 11th is taken; the undated entry and the bare string are
        // skipped.
        std::optional<std::string> successAt;
        bool fetched;
        std::optional<std::string> succeededAt;
        // State names are compared with their case: FAILURE is finished and failed, "failure" is
        // neither.
        bool finished;
        bool failed;
    } cases[] = {
        {"inactive after a success",
         node(status("INACTIVE", "2025-03-11T00:00:00Z"),
              json{status("INACTIVE", "2025-03-11T00:00:00Z"), status("SUCCESS", t.c_str())}),
         "INACTIVE", t, true, t, true, false},
        {"inactive without a fetched success",
         node(status("INACTIVE", "2025-03-11T00:00:00Z"), json::array({status("INACTIVE", "2025-03-11T00:00:00Z")})),
         "INACTIVE", std::nullopt, true, std::nullopt, true, false},
        {"inactive without a status history", node(status("INACTIVE", "2025-03-11T00:00:00Z"), std::nullopt),
         "INACTIVE", std::nullopt, false, created, true, false},
        {"active without a fetched success", node(status("ACTIVE", t.c_str()), json::array()), "ACTIVE", std::nullopt,
         true, t, true, false},
        {"active without any time", node(json{{"state", "ACTIVE"}}, json::array()), "ACTIVE", std::nullopt, true,
         created, true, false},
        {"the earliest success counts",
         node(status("SUCCESS", "2025-03-12T00:00:00Z"),
              json{status("SUCCESS", "2025-03-12T00:00:00Z"), status("ACTIVE", "2025-03-11T00:00:00Z"),
                   status("PENDING", "2025-03-10T00:00:00Z"), json{{"state", "SUCCESS"}}, "odd"}),
         "SUCCESS", "2025-03-11T00:00:00Z", true, "2025-03-11T00:00:00Z", true, false},
        {"pending", node(status("PENDING", t.c_str()), json::array()), "PENDING", std::nullopt, true, std::nullopt,
         false, false},
        {"lower-case failure", node(status("failure", t.c_str()), json::array()), "failure", std::nullopt, true,
         std::nullopt, false, false},
        {"failure", node(status("FAILURE", t.c_str()), json::array()), "FAILURE", std::nullopt, true, std::nullopt,
         true, true},
        {"no latest status", node(nullptr, json::array()), std::nullopt, std::nullopt, true, std::nullopt, false,
         false},
    };
    for (const auto& c : cases) {
        // json::array keeps this a list of one; with some compilers json{c.node} is taken as a
        // plain copy of the node.
        blocks = {{"api", block(json::array({c.node}))}};
        const DeliveryData data = load({repo("api")});
        ASSERT_EQ(data.deployments.size(), 1u) << c.name;
        const Deployment& d = data.deployments[0];
        EXPECT_EQ(d.createdAt, date(created)) << c.name;
        EXPECT_EQ(d.environment, "production") << c.name;
        EXPECT_EQ(d.state, c.state) << c.name;
        EXPECT_EQ(d.successAt, c.successAt ? std::optional(date(*c.successAt)) : std::nullopt) << c.name;
        EXPECT_EQ(d.statusHistoryFetched, c.fetched) << c.name;
        EXPECT_EQ(d.succeededAt(), c.succeededAt ? std::optional(date(*c.succeededAt)) : std::nullopt) << c.name;
        EXPECT_EQ(d.isFinished(), c.finished) << c.name;
        EXPECT_EQ(d.failed(), c.failed) << c.name;
        // Passing through text checks each case's record, including those whose optional fields
        // are empty.
        EXPECT_EQ(Deployment::decode(JSON::parse(d.encode().serialized())), d) << c.name;
    }
}

TEST_F(DeliveryLoaderTest, TheWindowAndReleases) {
    // One deployment survives: the first lies on the window's edge, the third has an unreadable
    // date and the fourth is no object. Bad entries are skipped without failing the load. Of the
    // releases, the draft, the prerelease and the one on the edge go. v3 stays because its isDraft
    // is a string, not the boolean true.
    blocks = {{"api", block(json{{{"createdAt", windowStart}}, {{"createdAt", "2025-02-13T12:00:01Z"}},
                                  {{"createdAt", "not a date"}}, "not an object"},
                             json{{{"createdAt", "2025-03-01T00:00:00Z"}, {"tagName", "v1"}, {"isDraft", true}},
                                  {{"createdAt", "2025-03-02T00:00:00Z"}, {"tagName", "v2"}, {"isPrerelease", true}},
                                  {{"createdAt", "2025-03-03T00:00:00Z"}, {"tagName", "v3"}, {"isDraft", "true"}},
                                  {{"createdAt", "2025-03-04T00:00:00Z"}, {"isPrerelease", false}},
                                  {{"createdAt", windowStart}, {"tagName", "v0"}}})}};
    const DeliveryData data = load({repo("api")});
    ASSERT_EQ(data.deployments.size(), 1u);
    EXPECT_EQ(data.deployments[0].createdAt, date("2025-02-13T12:00:01Z"));
    // A missing environment becomes an empty string and does not cost the deployment its place;
    // the release without a tag is treated alike.
    EXPECT_EQ(data.deployments[0].environment, "");
    EXPECT_EQ(data.releases, (std::vector<Release>{{"api", date("2025-03-03T00:00:00Z"), "v3"},
                                                   {"api", date("2025-03-04T00:00:00Z"), ""}}));
}

TEST_F(DeliveryLoaderTest, MergedPullRequests) {
    // The deny list says "Hidden" and the hit says "hidden", so names must match regardless of
    // case.
    settings = testing::settingsFor("acme", RepoSelectionMode::all, {}, {"Hidden"});
    json notMerged = testing::prNode("api", 5);
    github.graphQL("SearchPRs", testing::searchPages({json{mergedPR("api", 1, "2025-03-01T00:00:00Z"),
                                                           mergedPR("hidden", 2, "2025-03-01T00:00:00Z"),
                                                           // Same UTC day as the window's start, but before it.
                                                           mergedPR("api", 3, "2025-02-13T08:00:00Z"),
                                                           mergedPR("api", 4, "2025-02-13T12:00:01Z"), notMerged}}));
    const DeliveryData data = load({});
    std::vector<long long> numbers;
    for (const auto& pr : data.mergedPRs) numbers.push_back(pr.number);
    // Number 2 is on the deny list, 3 was merged four hours before the window opened and 5 has no
    // merge time. Number 4 was merged one second after the start and counts.
    EXPECT_EQ(numbers, (std::vector<long long>{1, 4}));
    EXPECT_TRUE(data.notes.empty());

    // Each page announces another one, so only the loader's own limit ends the search. Four pages
    // of 50 give the 200 in the note, even though these pages are empty.
    github.graphQL("SearchPRs", testing::searchPages({json::array(), json::array(), json::array(), json::array()}, true));
    // Without this the count of four below would include the request of the first load.
    github.clearLog();
    EXPECT_EQ(load({}).notes,
              (std::vector<std::string>{"Only the 200 most recent merged PRs of the last 30 days are counted"}));
    EXPECT_EQ(github.graphQLRequests("SearchPRs").size(), 4u);

    // The picked name also matches regardless of case, so "api" is kept and "web" is dropped.
    settings = testing::settingsFor("acme", RepoSelectionMode::picked, {"API"});
    github.graphQL("SearchPRs", testing::searchPages({json{mergedPR("api", 1, "2025-03-01T00:00:00Z"),
                                                           mergedPR("web", 2, "2025-03-01T00:00:00Z")}}));
    ASSERT_EQ(load({}).mergedPRs.size(), 1u);
}

TEST_F(DeliveryLoaderTest, SearchFailuresAndBadLoginsEndTheLoad) {
    // The Delivery batch succeeds here, but its data is not returned on its own: a failed search
    // fails the whole load.
    github.graphQLAnswer("SearchPRs", FakeResponse::message(502, "Bad Gateway"));
    EXPECT_THROW(load({repo("api")}), GitHubError);

    github.clearLog();
    // The login becomes part of the search text, where the blank would let "org:other" act as a
    // second qualifier.
    settings.org = "acme org:other";
    EXPECT_THROW(load({repo("api")}), GitHubError);
    // The search is the last request, yet the login has to be checked before the first batch goes
    // out.
    EXPECT_TRUE(github.requests().empty()) << "nothing is sent for a login GitHub cannot hold";
}

TEST(DeliveryDataCodingTest, RoundTrip) {
    DeliveryData data;
    // The four optional fields are left empty to show how they are coded.
    data.deployments = {{"api", date("2025-03-01T00:00:00Z"), "prod", std::nullopt, std::nullopt, std::nullopt, std::nullopt}};
    data.releases = {{"api", date("2025-03-02T00:00:00Z"), "v1"}};
    data.repos = {repo("api")};
    data.notes = {"n"};
    const JSON encoded = data.encode();
    // Empty optionals are left out, not written as null, and the keys come in alphabetical order.
    // The comparison is exact, so a new field that is always written changes this text.
    EXPECT_EQ(encoded["deployments"][0].serialized(), R"({"createdAt":"2025-03-01T00:00:00Z","environment":"prod","repo":"api"})");
    const DeliveryData decoded = DeliveryData::decode(JSON::parse(encoded.serialized()));
    EXPECT_EQ(decoded.deployments, data.deployments);
    EXPECT_EQ(decoded.releases, data.releases);
    EXPECT_EQ(decoded.repos, data.repos);
    EXPECT_EQ(decoded.notes, data.notes);
}

}  // namespace delivery_loader_tests
}  // namespace ovellin
