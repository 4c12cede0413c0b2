// The security load (three alert sources, members, outside collaborators)
// against the fake GitHub, the alert reader and the narrowing to the
// watched repositories.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OvellinCore/Coding/ISODate.h"
#include "OvellinCore/Loaders/SecurityLoader.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin {
namespace security_loader_tests {

using fakes::FakeResponse;
using nlohmann::json;
using Source = SecurityAlert::Source;

// Runs SecurityLoader::load on scripted REST and GraphQL answers and checks that a step which
// fails leaves its list absent and adds a note while the other steps go on; a 429 instead ends the
// load with an exception. The helpers build the answers, and the fixture registers a good one for
// every step, so a test replaces just the one it is about before calling load(). The later tests
// need no GitHub: they check how one alert is parsed, how loaded data is narrowed and how it
// survives encoding. Throughout, an absent list is different from an empty one.
json alert(long long number, const std::string& repo = "api") {
    return {{"number", number},
            {"created_at", "2025-03-01T10:00:00Z"},
            {"repository", {{"name", repo}}},
            {"html_url", "https://github.com/acme/" + repo + "/security/" + std::to_string(number)}};
}

// Numbers run on from first, so successive pages can be built without repeats: alerts(101, 100)
// gives 101 to 200. The vector converts to a JSON array where a page is expected.
std::vector<json> alerts(long long first, int count) {
    std::vector<json> list;
    for (int i = 0; i < count; ++i) list.push_back(alert(first + i));
    return list;
}

// Numbering starts at 0 on each call, so two calls with the same prefix return the same logins.
json logins(int count, const std::string& prefix = "u") {
    json list = json::array();
    for (int i = 0; i < count; ++i) list.push_back({{"login", prefix + std::to_string(i)}});
    return list;
}

// The two counts are separate so that an answer can claim more members than it carries:
// members(100, 101) has 100 nodes and a total of 101.
json members(int nodes, long long totalCount) {
    return {{"data", {{"organization", {{"membersWithRole", {{"totalCount", totalCount}, {"nodes", logins(nodes, "m")}}}}}}}};
}

class SecurityLoaderTest : public testing::FakeGitHubTest {
protected:
    // This baseline loads without notes: no alerts, members m0 and m1, and collaborator c0. A test
    // that registers a route again replaces the answer given here.
    void SetUp() override {
        github.paged("/orgs/acme/dependabot/alerts", {json::array()});
        github.paged("/orgs/acme/code-scanning/alerts", {json::array()});
        github.paged("/orgs/acme/secret-scanning/alerts", {json::array()});
        github.graphQLAnswer("OrgMembers", FakeResponse::json(members(2, 2)));
        github.paged("/orgs/acme/outside_collaborators", {logins(1, "c")});
    }
    // The client is looked up at each call, so a test may replace it between loads.
    SecurityData load() { return SecurityLoader::load(*client, "acme"); }
};

TEST_F(SecurityLoaderTest, ReadsEverythingOneRequestAfterAnother) {
    github.paged("/orgs/acme/dependabot/alerts", {alerts(1, 2), alerts(3, 1)});
    const SecurityData data = load();
    // These lists are optional and are dereferenced below, so the test has to stop here if one is
    // absent.
    ASSERT_TRUE(data.dependabot && data.codeScanning && data.secretScanning);
    EXPECT_EQ(data.dependabot->size(), 3u);
    EXPECT_EQ((*data.dependabot)[2].number, 3) << "GitHub's order across pages";
    // Present but empty: the source answered and has no open alerts.
    EXPECT_TRUE(data.codeScanning->empty());
    // An absent list never equals a vector, so this also checks that the members were loaded.
    EXPECT_EQ(data.members, (std::vector<std::string>{"m0", "m1"}));
    EXPECT_EQ(data.outsideCollaborators, (std::vector<std::string>{"c0"}));
    EXPECT_TRUE(data.notes.empty()) << ::testing::PrintToString(data.notes);

    std::vector<std::string> paths;
    for (const auto& r : github.requests()) paths.push_back(r.path);
    // Dependabot appears twice because its answer has two pages. Both are read before the next
    // source starts.
    EXPECT_EQ(paths, (std::vector<std::string>{"/orgs/acme/dependabot/alerts", "/orgs/acme/dependabot/alerts",
                                               "/orgs/acme/code-scanning/alerts", "/orgs/acme/secret-scanning/alerts",
                                               "/graphql", "/orgs/acme/outside_collaborators"}));
    const auto log = github.requests();
    // Request i must arrive when exactly i earlier ones have been answered. If the loader sent two
    // at once, the later one would see a smaller number.
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].answeredBefore, i) << "one request at a time";
    // The whole query is compared, so any additional parameter on the first request fails here
    // too.
    EXPECT_EQ(github.requests("/orgs/acme/code-scanning/alerts").front().queryItems(),
              (std::map<std::string, std::string>{{"per_page", "100"}, {"state", "open"}}));
    // No cursor is sent: members come from a single page, which is why the Members test expects a
    // limit of 100.
    EXPECT_EQ(github.graphQLRequests("OrgMembers").front().graphQLVariables, (json{{"org", "acme"}}));
}

TEST_F(SecurityLoaderTest, AlertSourceFailures) {
    const struct {
        const char* name;
        FakeResponse answer;
        std::string note;
    } cases[] = {
        {"not enabled", FakeResponse::message(404, "Not Found"),
         "Code scanning: not enabled, or the account lacks access"},
        {"forbidden", FakeResponse::message(403, "Resource not accessible"),
         "Code scanning: not enabled, or the account lacks access"},
        // Other failures say what went wrong instead of blaming the setup.
        {"server error", FakeResponse::message(500, "boom"), "Code scanning: "},
    };
    for (const auto& c : cases) {
        // Each case starts with a new client, so nothing the previous one kept after a failed
        // answer can affect this load.
        client = makeClient(github.baseURL());
        github.answer("GET", "/orgs/acme/code-scanning/alerts", c.answer);
        const SecurityData data = load();
        EXPECT_FALSE(data.codeScanning) << c.name;
        EXPECT_TRUE(data.dependabot && data.secretScanning && data.members && data.outsideCollaborators)
            << c.name << ": the other steps still run";
        ASSERT_EQ(data.notes.size(), 1u) << c.name;
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // test for a prefix.
        EXPECT_EQ(data.notes[0].rfind(c.note, 0), 0u) << c.name << ": " << data.notes[0];
        // Only the server error's expected note ends in a space, because its remaining text is
        // left open. The actual note must go on after that prefix and must not claim that the
        // feature is not enabled.
        if (c.note.back() == ' ') {
            EXPECT_GT(data.notes[0].size(), c.note.size()) << c.name;
            EXPECT_EQ(data.notes[0].find("not enabled"), std::string::npos) << c.name;
        }
    }
}

// A 429 is GitHub's secondary limit, not a missing feature: it holds the
// alerts' route and ends the load, and the other sources never reach GitHub.
TEST_F(SecurityLoaderTest, TooManyRequestsEndsTheLoad) {
    github.answer("GET", "/orgs/acme/dependabot/alerts", FakeResponse::message(429, "Too Many Requests"));
    try {
        load();
        ADD_FAILURE() << "loaded";
    } catch (const GitHubError& error) {
        // The route is held for 60 seconds from the fixture's clock. The exact comparison works
        // because that clock reads the same after the load as when the 429 came in.
        EXPECT_EQ(error, GitHubError::routeLimit(addingSeconds(time.wallNow(), 60)));
    }
    // Dependabot is the first source, so a single request means that it was not retried and that
    // no later step was sent.
    EXPECT_EQ(github.requests().size(), 1u);
}

TEST_F(SecurityLoaderTest, AlertPageLimitsAndUnreadableAlerts) {
    json badDate = alert(2);
    badDate["created_at"] = "yesterday";
    // Too many alerts and unreadable alerts end differently. A fourth page keeps the first 300 and
    // adds a note, while one alert without a readable date drops the whole source, including the
    // good alert beside it.
    const struct {
        const char* name;
        std::vector<json> pages;
        std::optional<std::size_t> count;
        std::vector<std::string> notes;
    } cases[] = {
        {"exactly 300", {alerts(1, 100), alerts(101, 100), alerts(201, 100)}, 300, {}},
        {"a fourth page announced",
         {alerts(1, 100), alerts(101, 100), alerts(201, 100), alerts(301, 1)},
         300,
         {"Dependabot alerts: only the first 300 alerts were checked"}},
        {"one alert without a date", {{alert(1), badDate}}, std::nullopt,
         {"Dependabot alerts: GitHub returned incomplete alert data"}},
    };
    for (const auto& c : cases) {
        github.paged("/orgs/acme/dependabot/alerts", c.pages);
        const SecurityData data = load();
        // Mapping to an optional size keeps an absent list apart from an empty one: the first
        // gives nullopt, the second 0.
        EXPECT_EQ(data.dependabot ? std::optional(data.dependabot->size()) : std::nullopt, c.count) << c.name;
        EXPECT_EQ(data.notes, c.notes) << c.name;
    }
}

TEST_F(SecurityLoaderTest, Members) {
    json withError = members(2, 2);
    // The data is complete here, with 2 of 2 members, and the error alone makes the list absent.
    // RepoList accepts the same combination.
    withError["errors"] = {{{"message", "Something went wrong"}}};
    // Unlike alerts, members are all or nothing: 100 nodes with a total of 101 give no list rather
    // than the first 100, and one node without a login discards its neighbors as well.
    const struct {
        const char* name;
        json answer;
        std::optional<std::size_t> count;
        std::vector<std::string> notes;
    } cases[] = {
        {"100 of 100", members(100, 100), 100, {}},
        {"100 of 101", members(100, 101), std::nullopt, {"Organization members: only the first 100 are available"}},
        {"an error beside data", withError, std::nullopt,
         {"Organization members: not visible, or GitHub did not return a complete list"}},
        {"no organization", {{"data", {{"organization", nullptr}}}}, std::nullopt,
         {"Organization members: not visible, or GitHub did not return a complete list"}},
        {"a count that is text",
         {{"data", {{"organization", {{"membersWithRole", {{"totalCount", "2"}, {"nodes", logins(2)}}}}}}}},
         std::nullopt,
         {"Organization members: not visible, or GitHub did not return a complete list"}},
        {"a node without a login",
         {{"data", {{"organization", {{"membersWithRole", {{"totalCount", 2}, {"nodes", {{{"login", "a"}}, {{"id", 1}}}}}}}}}}},
         std::nullopt,
         {"Organization members: not visible, or GitHub did not return a complete list"}},
    };
    for (const auto& c : cases) {
        github.graphQLAnswer("OrgMembers", FakeResponse::json(c.answer));
        const SecurityData data = load();
        EXPECT_EQ(data.members ? std::optional(data.members->size()) : std::nullopt, c.count) << c.name;
        EXPECT_EQ(data.notes, c.notes) << c.name;
    }
}

TEST_F(SecurityLoaderTest, OutsideCollaborators) {
    json badItem = logins(2, "c");
    badItem.push_back({{"id", 7}});
    // The three full pages carry the same logins, u0 to u99, and still count as 300, so repeats
    // are not merged. A fourth page makes the list absent, where the alert sources would keep
    // their first 300.
    const struct {
        const char* name;
        std::vector<json> pages;
        std::optional<std::size_t> count;
        std::vector<std::string> notes;
    } cases[] = {
        {"none", {json::array()}, 0, {}},
        {"three full pages", {logins(100), logins(100), logins(100)}, 300, {}},
        {"a fourth page", {logins(100), logins(100), logins(100), logins(1)}, std::nullopt,
         {"Outside collaborators: only the first 300 are available"}},
        {"an item without a login", {badItem}, std::nullopt, {"Outside collaborators: unavailable or incomplete"}},
    };
    for (const auto& c : cases) {
        github.paged("/orgs/acme/outside_collaborators", c.pages);
        const SecurityData data = load();
        EXPECT_EQ(data.outsideCollaborators ? std::optional(data.outsideCollaborators->size()) : std::nullopt, c.count)
            << c.name;
        EXPECT_EQ(data.notes, c.notes) << c.name;
    }
    // This replaces the pages of the last case. A refused request gives the same note as an item
    // without a login.
    github.answer("GET", "/orgs/acme/outside_collaborators", FakeResponse::message(403, "Must be an owner"));
    EXPECT_EQ(load().notes, (std::vector<std::string>{"Outside collaborators: unavailable or incomplete"}));
}

TEST(SecurityAlertTest, Parse) {
    auto with = [](json base, json extra) {
        // A key in extra replaces the whole top-level value and is not merged into it. That is how
        // the case without a repository name loses the name that alert() had set.
        for (auto& [k, v] : extra.items()) base[k] = v;
        // The trip through text turns the test's json into the JSON type that parse takes.
        return JSON::parse(base.dump());
    };
    // An empty severityAndSummary means that parse must reject the alert. Severity and summary
    // fall back separately: an advisory severity of 3 is no string, so the vulnerability's "high"
    // is used, and the package name stands in for the missing summary. The number 1e19 is rejected
    // because a signed 64-bit integer ends near 9.22e18.
    const struct {
        const char* name;
        JSON json;
        Source source;
        std::optional<std::pair<std::string, std::string>> severityAndSummary;
    } cases[] = {
        {"advisory severity and summary",
         with(alert(1), {{"security_advisory", {{"severity", "critical"}, {"summary", "RCE"}}},
                         {"security_vulnerability", {{"severity", "low"}}}}),
         Source::dependabot, std::pair{"critical", "RCE"}},
        {"vulnerability severity, package name",
         with(alert(1), {{"security_advisory", {{"severity", 3}}},
                         {"security_vulnerability", {{"severity", "high"}}},
                         {"dependency", {{"package", {{"name", "lodash"}}}}}}),
         Source::dependabot, std::pair{"high", "lodash"}},
        {"dependency fallbacks", with(alert(1), {}), Source::dependabot, std::pair{"medium", "Vulnerable dependency"}},
        {"security level before rule severity",
         with(alert(1), {{"rule", {{"security_severity_level", "high"}, {"severity", "warning"}, {"description", "XSS"}}}}),
         Source::codeScanning, std::pair{"high", "XSS"}},
        {"rule severity", with(alert(1), {{"rule", {{"severity", "error"}}}}), Source::codeScanning,
         std::pair{"error", "Code scanning alert"}},
        {"secret without a type name", with(alert(1), {}), Source::secretScanning, std::pair{"high", "Exposed secret"}},
        {"secret type name", with(alert(1), {{"secret_type_display_name", "AWS key"}}), Source::secretScanning,
         std::pair{"high", "AWS key"}},
        {"no number", with(alert(1), {{"number", "1"}}), Source::dependabot, std::nullopt},
        {"a number beyond 64 bits", with(alert(1), {{"number", 1e19}}), Source::dependabot, std::nullopt},
        {"no date", with(alert(1), {{"created_at", nullptr}}), Source::dependabot, std::nullopt},
        {"no repository name", with(alert(1), {{"repository", {{"full_name", "acme/api"}}}}), Source::dependabot, std::nullopt},
        {"not an object", JSON::parse("[1]"), Source::dependabot, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto parsed = SecurityAlert::parse(c.json, c.source);
        ASSERT_EQ(parsed.has_value(), c.severityAndSummary.has_value()) << c.name;
        // Rejected alerts have no fields to compare; the assertion above has already confirmed
        // that rejection was expected.
        if (!parsed) continue;
        EXPECT_EQ(parsed->severity, c.severityAndSummary->first) << c.name;
        EXPECT_EQ(parsed->summary, c.severityAndSummary->second) << c.name;
        EXPECT_EQ(parsed->source, c.source) << c.name;
        EXPECT_EQ(parsed->repo, "api") << c.name;
    }
    // A fractional number is cut, not rounded, so 7.9 becomes 7. An unreadable link leaves url
    // empty but keeps the alert, unlike an unreadable date.
    const auto fraction = SecurityAlert::parse(with(alert(1), {{"number", 7.9}, {"html_url", "not a url"}}), Source::dependabot);
    ASSERT_TRUE(fraction);
    EXPECT_EQ(fraction->number, 7);
    EXPECT_FALSE(fraction->url);
    EXPECT_EQ(SecurityAlert::parse(JSON::parse(alert(4).dump()), Source::dependabot)->url->string(),
              "https://github.com/acme/api/security/4");
}

TEST(SecurityDataTest, SelectingRepositories) {
    auto make = [](const std::string& repo) {
        SecurityAlert a;
        a.repo = repo;
        return a;
    };
    SecurityData data;
    // One alert for each outcome: "API" matches the watched "api" despite its case, "web" matches
    // exactly, "secret" is watched but denied by "SECRET", and "elsewhere" is not watched.
    data.dependabot = std::vector<SecurityAlert>{make("API"), make("web"), make("secret"), make("elsewhere")};
    data.secretScanning = std::vector<SecurityAlert>{make("elsewhere")};
    data.members = std::vector<std::string>{"m"};
    data.notes = {"Code scanning: not enabled, or the account lacks access"};

    OvellinSettings settings;
    settings.repoDenyList = {"SECRET"};
    std::vector<RepoInfo> watched(3);
    watched[0].name = "api";
    watched[1].name = "web";
    watched[2].name = "secret";

    const SecurityData selected = data.selectingRepositories(settings, watched);
    ASSERT_TRUE(selected.dependabot);
    std::vector<std::string> repos;
    for (const auto& a : *selected.dependabot) repos.push_back(a.repo);
    // Kept alerts retain their own spelling and order; "API" does not become "api".
    EXPECT_EQ(repos, (std::vector<std::string>{"API", "web"}));
    // Narrowing must not turn a source that failed to load into an empty one, since its note is
    // still there to explain the gap.
    EXPECT_FALSE(selected.codeScanning);
    // The only alert was filtered out, which leaves a present, empty list.
    EXPECT_EQ(selected.secretScanning, std::vector<SecurityAlert>{});
    // Members belong to the organization and not to a repository, so the selection leaves them
    // alone.
    EXPECT_EQ(selected.members, data.members);
    EXPECT_EQ(selected.notes, data.notes);
}

TEST(SecurityDataTest, CodingLeavesAbsentListsOut) {
    SecurityData data;
    data.codeScanning = std::vector<SecurityAlert>{};
    data.notes = {"n"};
    const JSON encoded = data.encode();
    // An empty list is written as [] and an absent one has no key at all, which lets decoding tell
    // the two apart.
    EXPECT_EQ(encoded.serialized(), R"({"codeScanning":[],"notes":["n"]})");
    EXPECT_EQ(SecurityData::decode(encoded), data);

    // The alert is parsed as secret scanning but put in the dependabot list, so its source does
    // not follow from the list that holds it.
    data.dependabot = std::vector<SecurityAlert>{*SecurityAlert::parse(JSON::parse(alert(3).dump()), Source::secretScanning)};
    data.outsideCollaborators = std::vector<std::string>{"c"};
    // This round trip goes through serialized text, while the one above decodes the value in
    // memory.
    EXPECT_EQ(SecurityData::decode(JSON::parse(data.encode().serialized())), data);
}

}  // namespace security_loader_tests
}  // namespace ovellin
