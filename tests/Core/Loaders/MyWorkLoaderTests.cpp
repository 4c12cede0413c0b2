// The my-work loader and the search qualifiers of the repository selection,
// through the real client against the fake GitHub.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/Loaders/MyWorkLoader.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"
#include "tests/Core/Loaders/LoaderTestSupport.h"

namespace ovellin {
namespace my_work_loader_tests {

using fakes::FakeRequest;
using fakes::FakeResponse;
using nlohmann::json;
using testing::connection;
using testing::prNode;
using testing::prNodes;
using testing::settingsFor;

// Checks how a repository selection and a login become search texts, how the three pull-request
// lists are read page by page, and how cut-off lists are reported. The first tests call single
// functions directly. The load tests fill a MyWorkFake, install it on the fake server, run the
// loader and compare the logged variables with the returned lists. The opening MyWork request
// brings the first page of all three lists, and MyWorkPage requests fetch the rest by cursor. The
// last test covers the coded form of the result.
std::vector<std::string> names(const std::vector<PullRequest>& list) {
    std::vector<std::string> ids;
    for (const auto& pr : list) ids.push_back(pr.id());
    return ids;
}

// Counts from zero: numbered("d", 12) ends at d11.
std::vector<std::string> numbered(const std::string& prefix, int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i));
    return out;
}

// MARK: - Qualifiers

TEST(RepoQualifiers, FollowTheSelection) {
    // Two more than the ten names a search text takes from the deny list, so d10 and d11 must be
    // missing.
    const auto twelve = numbered("d", 12);
    // One unusable picked name gives up all of them, because a search without it would miss that
    // repository's pull requests. An unusable deny-list name can simply be skipped, as that only
    // leaves the search wider.
    const struct {
        const char* name;
        OvellinSettings settings;
        std::string qualifiers;
        // Picked names stand alone, without org:acme, while deny-list names are added after it.
        // Empty qualifiers leave just the organization.
        std::string scope;
    } cases[] = {
        {"picked names are trimmed and named one by one",
         settingsFor("acme", RepoSelectionMode::picked, {" api\n", "web"}),
         "repo:acme/api repo:acme/web", "repo:acme/api repo:acme/web"},
        {"a picked name with a blank inside searches the organization",
         settingsFor("acme", RepoSelectionMode::picked, {"api", "my repo"}), "", "org:acme"},
        {"a picked name with a slash searches the organization",
         settingsFor("acme", RepoSelectionMode::picked, {"other/api"}), "", "org:acme"},
        {"a picked name GitHub cannot hold searches the organization",
         settingsFor("acme", RepoSelectionMode::picked, {"caf\xC3\xA9"}), "", "org:acme"},
        {"26 picked names search the organization",
         settingsFor("acme", RepoSelectionMode::picked, numbered("r", 26)), "", "org:acme"},
        {"an empty allow list searches the organization", settingsFor("acme", RepoSelectionMode::picked), "",
         "org:acme"},
        {"the first ten valid deny-list names are left out",
         settingsFor("acme", RepoSelectionMode::all, {}, twelve),
         "-repo:acme/d0 -repo:acme/d1 -repo:acme/d2 -repo:acme/d3 -repo:acme/d4 -repo:acme/d5 -repo:acme/d6 "
         "-repo:acme/d7 -repo:acme/d8 -repo:acme/d9",
         "org:acme -repo:acme/d0 -repo:acme/d1 -repo:acme/d2 -repo:acme/d3 -repo:acme/d4 -repo:acme/d5 "
         "-repo:acme/d6 -repo:acme/d7 -repo:acme/d8 -repo:acme/d9"},
        {"invalid deny-list names are skipped", settingsFor("acme", RepoSelectionMode::all, {}, {"bad name", " ok "}),
         "-repo:acme/ok", "org:acme -repo:acme/ok"},
        {"an empty deny list", settingsFor("acme"), "", "org:acme"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string qualifiers = repoQualifiers(c.settings);
        EXPECT_EQ(qualifiers, c.qualifiers);
        // Feeds the computed qualifiers on, so the second column checks the two functions in
        // sequence, as a search text is built.
        EXPECT_EQ(searchScope(c.settings.org, qualifiers), c.scope);
    }

    // 25 names are the most that are still listed one by one; the table above shows 26 falling
    // back to the organization.
    const std::string twentyFive = repoQualifiers(settingsFor("acme", RepoSelectionMode::picked, numbered("r", 25)));
    EXPECT_TRUE(twentyFive.starts_with("repo:acme/r0 repo:acme/r1 "));
    EXPECT_TRUE(twentyFive.ends_with(" repo:acme/r24"));
}

TEST(RepoQualifiers, RefuseAnOrganizationLoginThatCouldCarryQualifiers) {
    EXPECT_THROW(searchScope("acme is:closed", ""), GitHubError);
    // An empty login is refused even though the qualifiers alone would make a usable text.
    EXPECT_THROW(searchScope("", "-repo:acme/x"), GitHubError);
    // The login goes into each repository qualifier as well, so this function has to check it too
    // and not leave that to searchScope.
    EXPECT_THROW(repoQualifiers(settingsFor("acme org:other", RepoSelectionMode::all, {}, {"api"})), GitHubError);
    // Looks only at the kind of error; the first expectation of this test already fails if nothing
    // is thrown.
    try {
        searchScope("acme is:closed", "");
    } catch (const GitHubError& error) {
        EXPECT_EQ(error.kind(), GitHubError::Kind::notFound);
    }
}

// MARK: - Search pages

TEST(MyWorkSearchPage, ReadsNodesAndTheNextCursor) {
    const json good = prNode("api", 1);
    // Paging details are read leniently: a missing pageInfo or a hasNextPage that is no boolean
    // means the last page. A promised next page without a cursor is an error, since it could not
    // be requested. Nodes are read strictly, and one bad hit fails the whole page.
    const struct {
        const char* name;
        json connection;
        // When set, parsing must throw and the cursor column is not looked at.
        bool invalid;
        std::optional<std::string> cursor;
    } cases[] = {
        {"nodes and a next page", connection(json::array({good}), true, "c1"), false, "c1"},
        {"no next page", connection(json::array({good}), false, ""), false, std::nullopt},
        {"no page info", json{{"nodes", json::array({good})}}, false, std::nullopt},
        {"hasNextPage not a boolean", json{{"nodes", json::array()}, {"pageInfo", {{"hasNextPage", "true"}}}}, false,
         std::nullopt},
        {"a next page without a cursor", json{{"nodes", json::array()}, {"pageInfo", {{"hasNextPage", true}}}}, true,
         std::nullopt},
        {"not an object", json::array(), true, std::nullopt},
        {"an empty object", json::object(), true, std::nullopt},
        {"no nodes array", json{{"nodes", json::object()}}, true, std::nullopt},
        {"a node that is no pull request", json{{"nodes", json::array({good, json{{"number", 2}}})}}, true,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Goes through text to turn the test library's json into the JSON type that the parser
        // takes.
        const JSON value = JSON::parse(c.connection.dump());
        if (c.invalid) {
            EXPECT_THROW(MyWorkLoader::parseSearchPage(value), GitHubError);
            continue;
        }
        const auto page = MyWorkLoader::parseSearchPage(value);
        EXPECT_EQ(page.nextCursor, c.cursor);
    }
}

// MARK: - Loads

// Answers MyWork with one connection per list and MyWorkPage by the list its
// search text names, each list's pages given in order.
struct MyWorkFake {
    // The outer vector holds the pages, and each page is an array of hits. The default of one
    // empty page means no hits and no next page.
    std::vector<json> review{json::array()};
    std::vector<json> authored{json::array()};
    std::vector<json> assigned{json::array()};
    // A null here makes the whole viewer null in the answer, not just its login.
    json viewer = "octo";
    // Answers with an error message when a search text contains this.
    std::string rejectText;

    // The assigned search also contains "-author:", so looking for "author:" before "assignee:"
    // would hand it the wrong list. Authored is therefore what remains after the other two.
    const std::vector<json>& pagesFor(const std::string& q) const {
        if (q.find("review-requested:") != std::string::npos) return review;
        if (q.find("assignee:") != std::string::npos) return assigned;
        return authored;
    }

    // Page 0 of four carries the cursor "c1", which requestedPage reads back as index 1. An index
    // past the end gives an empty page without a next one.
    static json page(const std::vector<json>& pages, std::size_t index) {
        return connection(index < pages.size() ? pages[index] : json::array(), index + 1 < pages.size(),
                          "c" + std::to_string(index + 1));
    }

    // Searches the dump of all variables, so a match in one of the three search texts rejects the
    // whole request.
    json errors(const json& variables) const {
        // The empty text needs its own check, because find reports an empty string as present in
        // any text.
        if (rejectText.empty() || variables.dump().find(rejectText) == std::string::npos) return json::array();
        return json::array({{{"message", "The listed repositories cannot be searched"}}});
    }

    void install(fakes::FakeGitHub& github) const {
        // The handler holds its own copy of the fake, so the local object may go out of scope
        // before the load runs. Changes made after install have no effect.
        github.graphQL("MyWork", [self = *this](const FakeRequest& request) {
            json data{{"viewer", self.viewer.is_null() ? json(nullptr) : json{{"login", self.viewer}}},
                      {"reviewRequested", page(self.review, 0)},
                      {"authored", page(self.authored, 0)},
                      {"assigned", page(self.assigned, 0)}};
            // The errors key is sent even when its list is empty, so the loader must not take its
            // mere presence for a failure. With rejectText set, the data still comes along beside
            // the message.
            return FakeResponse::json({{"data", data}, {"errors", self.errors(request.graphQLVariables)}});
        });
        github.graphQL("MyWorkPage", [self = *this](const FakeRequest& request) {
            const std::string q = request.graphQLVariables["q"];
            const json data{{"search", page(self.pagesFor(q), testing::requestedPage(request))}};
            return FakeResponse::json({{"data", data}, {"errors", self.errors(request.graphQLVariables)}});
        });
    }
};

class MyWorkLoaderTest : public testing::FakeGitHubTest {};

TEST_F(MyWorkLoaderTest, SearchesTheThreeListsInOneRequest) {
    MyWorkFake fake;
    fake.review = {json::array({prNode("api", 1)})};
    fake.authored = {json::array({prNode("web", 2)})};
    // Differs from the login passed to load, to show that the given login wins over the one the
    // server reports.
    fake.viewer = "someone-else";
    fake.install(github);

    const auto work = MyWorkLoader::load(*client, settingsFor("acme"), std::string("alice"));
    const auto requests = github.graphQLRequests("MyWork");
    ASSERT_EQ(requests.size(), 1u);
    // The assigned search leaves out the user's own pull requests, which the authored search
    // already covers.
    EXPECT_EQ(requests[0].graphQLVariables,
              (json{{"review", "is:pr is:open archived:false org:acme review-requested:alice sort:updated-desc"},
                    {"authored", "is:pr is:open archived:false org:acme author:alice sort:updated-desc"},
                    {"assigned",
                     "is:pr is:open archived:false org:acme assignee:alice -author:alice sort:updated-desc"}}));
    // Each list fits on the first page, so no follow-up request is needed.
    EXPECT_TRUE(github.graphQLRequests("MyWorkPage").empty());
    EXPECT_EQ(work.viewer, "alice");
    EXPECT_EQ(names(work.reviewRequested), std::vector<std::string>{"api#1"});
    EXPECT_EQ(names(work.authored), std::vector<std::string>{"web#2"});
    EXPECT_TRUE(work.assigned.empty());
    EXPECT_TRUE(work.truncated.empty());
    EXPECT_TRUE(work.notes({MyWorkList::reviewRequested, MyWorkList::authored, MyWorkList::assigned}).empty());
}

TEST_F(MyWorkLoaderTest, WithoutALoginSearchesForTheSignedInUser) {
    // With no login given, the searches use @me and the viewer's name comes from the answer. If
    // the answer has no viewer either, the name is "me".
    const struct {
        json viewer;
        std::string expected;
    } cases[] = {{"octo", "octo"}, {nullptr, "me"}};
    for (const auto& c : cases) {
        MyWorkFake fake;
        fake.viewer = c.viewer;
        fake.install(github);
        const auto work = MyWorkLoader::load(*client, settingsFor("acme"), std::nullopt);
        EXPECT_EQ(work.viewer, c.expected);
        // The log keeps growing over both cases, so the request of the current one is the last.
        const auto variables = github.graphQLRequests("MyWork").back().graphQLVariables;
        EXPECT_EQ(variables["assigned"],
                  "is:pr is:open archived:false org:acme assignee:@me -author:@me sort:updated-desc");
    }
}

TEST_F(MyWorkLoaderTest, ReadsAtMostThreePagesAListAndCountsWhatWasRead) {
    MyWorkFake fake;
    // Review requests: four full pages, so the third still announces a next one.
    fake.review = {prNodes("api", 1, 50), prNodes("api", 51, 50), prNodes("gone", 101, 50), prNodes("api", 151, 50)};
    // Authored: two pages; the second repeats a pull request of the first.
    fake.authored = {json::array({prNode("web", 7), prNode("web", 8)}), json::array({prNode("web", 9), prNode("web", 7)})};
    // Assigned: pages of 30 that never end.
    fake.assigned = {prNodes("api", 300, 30), prNodes("api", 330, 30), prNodes("api", 360, 30), prNodes("api", 390, 30)};
    fake.install(github);

    const auto work =
        MyWorkLoader::load(*client, settingsFor("acme", RepoSelectionMode::all, {}, {"gone"}), std::string("alice"));

    // Follow-up pages go list by list, with the list's own page size.
    std::vector<std::pair<std::string, json>> sent;
    for (const auto& request : github.graphQLRequests("MyWorkPage")) {
        const std::string q = request.graphQLVariables["q"];
        // "org:acme -repo:acme/gone " is 25 characters long, so this cuts out the nine that
        // follow. "review-requested:alice" becomes "review-re" and "author:alice" becomes
        // "author:al".
        sent.emplace_back(q.substr(q.find("org:acme -repo:acme/gone ") + 25, 9),
                          json{request.graphQLVariables["after"], request.graphQLVariables["pageSize"]});
    }
    // The first page came with MyWork, so a limit of three pages leaves two follow-ups each for
    // review requests and assigned ones. Authored ends after its second page.
    const std::vector<std::pair<std::string, json>> expected{
        {"review-re", json{"c1", 50}}, {"review-re", json{"c2", 50}}, {"author:al", json{"c1", 50}},
        {"assignee:", json{"c1", 30}}, {"assignee:", json{"c2", 30}}};
    EXPECT_EQ(sent, expected);

    // Counts are taken before the deny list removed the "gone" pull requests.
    EXPECT_EQ(work.truncated, (std::map<MyWorkList, std::int64_t>{{MyWorkList::reviewRequested, 150},
                                                                   {MyWorkList::assigned, 90}}));
    // Three pages of 50 were read, and the 50 pull requests of "gone" are taken out: 150 - 50 =
    // 100.
    EXPECT_EQ(work.reviewRequested.size(), 100u);
    EXPECT_EQ(work.assigned.size(), 90u);
    // web#7 appears on both pages and is kept once, at its first position.
    EXPECT_EQ(names(work.authored), (std::vector<std::string>{"web#7", "web#8", "web#9"}));
    // The notes follow the order of the lists asked for, not that of the searches. Authored was
    // read to its end and adds none.
    EXPECT_EQ(work.notes({MyWorkList::assigned, MyWorkList::authored, MyWorkList::reviewRequested}),
              (std::vector<std::string>{"Assigned PRs: only the 90 most recently updated are checked",
                                        "Review requests: only the 150 most recently updated PRs are checked"}));
}

TEST_F(MyWorkLoaderTest, RetriesOnceWithoutRepositoryQualifiers) {
    MyWorkFake fake;
    // Matches the search that names repositories but not the retry, which says only org:acme.
    fake.rejectText = "repo:acme/";
    // The retry searches the whole organization and so brings in "other", which was not picked.
    // The loader has to apply the selection to the hits itself.
    fake.review = {json::array({prNode("api", 1), prNode("other", 2), prNode("Web", 3)})};
    fake.install(github);

    const auto work = MyWorkLoader::load(*client, settingsFor("acme", RepoSelectionMode::picked, {"api", "web"}),
                                         std::string("alice"));
    const auto requests = github.graphQLRequests("MyWork");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].graphQLVariables["authored"],
              "is:pr is:open archived:false repo:acme/api repo:acme/web author:alice sort:updated-desc");
    EXPECT_EQ(requests[1].graphQLVariables["authored"],
              "is:pr is:open archived:false org:acme author:alice sort:updated-desc");
    // "Web" matches the picked "web" regardless of case and keeps the spelling GitHub sent.
    EXPECT_EQ(names(work.reviewRequested), (std::vector<std::string>{"api#1", "Web#3"}));
}

TEST_F(MyWorkLoaderTest, FailuresEndTheLoad) {
    // Repeating the load only helps when GraphQL errors may come from the repository qualifiers.
    // Settings with the deny-list name "x" do have such a qualifier, so a count of 1 there shows
    // that this kind of failure is not retried.
    const struct {
        const char* name;
        OvellinSettings settings;
        std::function<void(fakes::FakeGitHub&)> script;
        GitHubError::Kind kind;
        // The number of opening requests shows the retry: 0 means nothing was sent, 1 a single
        // attempt and 2 a repeated one.
        std::size_t myWorkRequests;
    } cases[] = {
        {"picked mode without names sends nothing", settingsFor("acme", RepoSelectionMode::picked),
         [](fakes::FakeGitHub&) {}, GitHubError::Kind::nothingSelected, 0},
        {"errors beside data without qualifiers are not retried", settingsFor("acme"),
         [](fakes::FakeGitHub& server) {
             MyWorkFake fake;
             // Found in each of the three searches. There are no repository qualifiers to take
             // away, so a second attempt would send the same text.
             fake.rejectText = "org:acme";
             fake.install(server);
         },
         GitHubError::Kind::graphQL, 1},
        {"errors on a follow-up page, also after the retry", settingsFor("acme", RepoSelectionMode::all, {}, {"x"}),
         [](fakes::FakeGitHub& server) {
             MyWorkFake fake;
             // The second page is there only to make the loader ask for a follow-up.
             fake.authored = {json::array({prNode("api", 1)}), json::array()};
             fake.install(server);
             // Must come after install, which registers its own MyWorkPage handler. The retry
             // starts over with MyWork and fails on the same page again, hence two opening
             // requests.
             server.graphQLAnswer("MyWorkPage", FakeResponse::json({{"data", {{"search", nullptr}}},
                                                                    {"errors", {{{"message", "boom"}}}}}));
         },
         GitHubError::Kind::graphQL, 2},
        {"a hit that is no pull request is not retried", settingsFor("acme", RepoSelectionMode::all, {}, {"x"}),
         [](fakes::FakeGitHub& server) {
             MyWorkFake fake;
             // The second hit lacks the fields of a pull request; the error lies in the data, and
             // a wider search would not cure it.
             fake.assigned = {json::array({prNode("api", 1), json{{"number", 3}}})};
             fake.install(server);
         },
         GitHubError::Kind::invalidResponse, 1},
        {"an HTTP failure passes unchanged", settingsFor("acme", RepoSelectionMode::all, {}, {"x"}),
         [](fakes::FakeGitHub& server) { server.graphQLAnswer("MyWork", FakeResponse::message(500, "oops")); },
         GitHubError::Kind::http, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server for each case keeps the handlers and the request log of one case out of the
        // next.
        fakes::FakeGitHub server;
        const auto caseClient = makeClient(server.baseURL());
        c.script(server);
        try {
            MyWorkLoader::load(*caseClient, c.settings, std::string("alice"));
            ADD_FAILURE() << "no error";
        } catch (const GitHubError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
        // Checked after the catch, so it also holds for the case that fails before anything is
        // sent.
        EXPECT_EQ(server.graphQLRequests("MyWork").size(), c.myWorkRequests);
    }
}

TEST_F(MyWorkLoaderTest, RefusesALoginThatCouldCarryQualifiers) {
    MyWorkFake fake;
    fake.install(github);
    // The blank would let "is:closed" act as a qualifier of its own. The login and the
    // organization are both checked before the first request, as the empty log below confirms.
    EXPECT_THROW(MyWorkLoader::load(*client, settingsFor("acme"), std::string("alice is:closed")), GitHubError);
    EXPECT_THROW(MyWorkLoader::load(*client, settingsFor("acme org:other"), std::string("alice")), GitHubError);
    EXPECT_TRUE(github.requests().empty());
}

// MARK: - Record

TEST(MyWork, CodesTruncationAsAlternatingNamesAndCounts) {
    MyWork work;
    work.viewer = "alice";
    work.authored.push_back(*PullRequest::fromJSON(JSON::parse(prNode("api", 4).dump())));
    // Given with assigned first, but the map orders its keys by enum value, so the coded list
    // starts with reviewRequested.
    work.truncated = {{MyWorkList::assigned, 90}, {MyWorkList::reviewRequested, 150}};

    const JSON coded = work.encode();
    // Names and counts alternate in one flat array, so a valid list has an even length.
    EXPECT_EQ(coded["truncated"], JSON::parse(R"(["reviewRequested",150,"assigned",90])"));
    EXPECT_EQ(MyWork::decode(JSON::parse(coded.serialized())), work);

    // In turn: a name without its count, an unknown list name, a count in the place of the name,
    // and a count that is no whole number.
    for (const char* truncated : {R"(["authored"])", R"(["mine",1])", R"([1,"authored"])", R"(["authored",1.5])"}) {
        SCOPED_TRACE(truncated);
        // The rest of the record is valid, so a decoding error can only come from the truncated
        // list.
        const std::string text = R"({"viewer":"a","reviewRequested":[],"authored":[],"assigned":[],"truncated":)" +
                                 std::string(truncated) + "}";
        EXPECT_THROW(MyWork::decode(JSON::parse(text)), DecodingError);
    }
    EXPECT_EQ(MyWorkLists::fromRaw("assigned"), MyWorkList::assigned);
    // Raw names are matched exactly, case included, unlike repository names.
    EXPECT_EQ(MyWorkLists::fromRaw("Assigned"), std::nullopt);
}

}  // namespace my_work_loader_tests
}  // namespace ovellin
