// The CI data load (runs, runners, billed minutes) and the mainline runs
// load, against the fake GitHub in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/ISODate.h"
#include "OvellinCore/Loaders/CIDataLoader.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin {
namespace ci_data_loader_tests {

using fakes::FakeRequest;
using fakes::FakeResponse;
using nlohmann::json;

// Dereferences the parse result without a check, so the text must be a valid ISO date; an offset
// such as -05:00 is allowed and read as that moment in time.
Date at(const char* text) { return *ISODate::parse(text); }

// The fixed moment the windows are measured from: 14 days back is March 1, the date the run query
// must carry, and 30 days back is February 13 at 12:00, where a repository stops counting as
// recent.
const Date now = at("2025-03-15T12:00:00Z");

// The default push is 36 hours before `now`, well inside the 30-day window, so a test that names
// no date gets a repository that is read. Passing std::nullopt makes one without a push date.
RepoInfo repo(const std::string& name, std::optional<Date> pushedAt = at("2025-03-14T00:00:00Z")) {
    RepoInfo r;
    r.name = name;
    r.pushedAt = pushedAt;
    r.hasDefaultBranch = true;
    return r;
}

// A run with the fields the loader needs to accept it. Tests change a single field at a time,
// mostly the event, so a dropped run can be put down to that field.
json run(long long id, const std::string& event = "push") {
    return {{"id", id},
            {"name", "CI"},
            {"event", event},
            {"status", "completed"},
            {"conclusion", "success"},
            {"created_at", "2025-03-10T08:00:00Z"}};
}

// Ids count up from firstID, so lists built from ranges that do not overlap stay distinct:
// runs(101, 100) covers 101 to 200. A count of 0 gives an empty list.
std::vector<json> runs(long long firstID, int count, const std::string& event = "push") {
    std::vector<json> list;
    for (int i = 0; i < count; ++i) list.push_back(run(firstID + i, event));
    return list;
}

std::vector<std::string> paths(const std::vector<FakeRequest>& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests) out.push_back(r.path);
    return out;
}

// Sorted, so expectations do not depend on the order in which the repositories' reads deliver.
// Duplicates stay in the list, so a run taken twice would fail the comparison.
std::vector<long long> ids(const WorkflowRuns& list) {
    std::vector<long long> out;
    for (const auto& r : list) out.push_back(r.id);
    std::sort(out.begin(), out.end());
    return out;
}

// MARK: CI data

class CIDataLoaderTest : public testing::FakeGitHubTest {
protected:
    // Both organisation reads succeed with nothing in them by default, which adds no note. A test
    // about runs can then expect exactly its own notes, and a test about runners or billing
    // replaces the answer for that path.
    void SetUp() override {
        github.answer("GET", "/orgs/acme/actions/runners", FakeResponse::json({{"total_count", 0}, {"runners", json::array()}}));
        github.answer("GET", "/organizations/acme/settings/billing/usage", FakeResponse::json({{"usageItems", json::array()}}));
    }
    // An empty repository list is a valid argument: the runs part is then skipped and the two
    // organisation reads still happen, which the runner and billing tests rely on.
    CIData load(const std::vector<RepoInfo>& repos, Date when = now) {
        return CIDataLoader::load(*client, "acme", repos, when);
    }
};

TEST_F(CIDataLoaderTest, ReadsRecentRepositoriesThenRunnersThenBilling) {
    // Three different events in one page, all expected back: this load does not filter by event,
    // unlike the mainline load tested further down.
    github.paged("/repos/acme/api/actions/runs", {{run(1), run(2, "pull_request"), run(3, "schedule")}}, "workflow_runs");
    // The second item has text where the id should be. It is dropped by itself, and run 4 from the
    // same page still counts.
    github.paged("/repos/acme/web/actions/runs", {{run(4), json{{"id", "not a number"}}}}, "workflow_runs");
    github.paged("/repos/acme/pushed-a-second-later/actions/runs", {json::array()}, "workflow_runs");
    // The two repositories around the limit differ by one second: 2592000 seconds is exactly 30
    // days and already too old, 2591999 is still recent. With api and web that makes three
    // repositories read; the one without a push date is left out.
    const CIData data = load({repo("api"), repo("web"),
                              repo("exactly-30-days", addingSeconds(now, -2592000)),
                              repo("never-pushed", std::nullopt), repo("pushed-a-second-later", addingSeconds(now, -2591999))});

    // Runs of every event, the rejected item skipped.
    EXPECT_EQ(ids(data.runs), (std::vector<long long>{1, 2, 3, 4}));
    // The repository that answered with an empty page counts as checked too, so the number tells
    // how many were asked, not how many had runs.
    EXPECT_EQ(data.checkedRepos, 3);
    EXPECT_TRUE(data.unreadableRepos.empty());
    EXPECT_TRUE(data.unreadRepos.empty());
    EXPECT_TRUE(data.notes.empty()) << ::testing::PrintToString(data.notes);
    // A list that was read and is empty differs from a list that could not be read: the first is
    // present with no elements, the second is absent. The same goes for 0.0 billed minutes against
    // no value.
    ASSERT_TRUE(data.runners);
    EXPECT_TRUE(data.runners->empty());
    EXPECT_EQ(data.billedMinutes, 0.0);

    // The last two requests are compared by position, because runners and then billing must follow
    // the run reads. The requests before them go into a set, since their order among themselves is
    // not part of the expectation.
    const auto log = paths(github.requests());
    const std::set<std::string> runPaths(log.begin(), log.end() - 2);
    EXPECT_EQ(runPaths, (std::set<std::string>{"/repos/acme/api/actions/runs", "/repos/acme/web/actions/runs",
                                               "/repos/acme/pushed-a-second-later/actions/runs"}));
    EXPECT_EQ(log[log.size() - 2], "/orgs/acme/actions/runners");
    EXPECT_EQ(log.back(), "/organizations/acme/settings/billing/usage");

    // The whole query is compared, so an extra parameter fails too. The date is `now` minus 14
    // days, cut to the day, and there is no event filter.
    const auto query = github.requests("/repos/acme/api/actions/runs").front().queryItems();
    EXPECT_EQ(query, (std::map<std::string, std::string>{{"created", ">=2025-03-01"}, {"per_page", "100"}}));
    EXPECT_EQ(github.requests("/orgs/acme/actions/runners").front().queryItems(),
              (std::map<std::string, std::string>{{"per_page", "100"}}));
}

// One repository is too old and the other has no push date, so no run request goes out. Having
// nothing to check is not a failure, but the organisation reads do not depend on it and must still
// run.
TEST_F(CIDataLoaderTest, NoRecentRepositoryStillReadsRunnersAndBilling) {
    const CIData data = load({repo("old", at("2024-01-01T00:00:00Z")), repo("never", std::nullopt)});
    EXPECT_TRUE(data.runs.empty());
    EXPECT_EQ(data.checkedRepos, 0);
    EXPECT_EQ(paths(github.requests()),
              (std::vector<std::string>{"/orgs/acme/actions/runners", "/organizations/acme/settings/billing/usage"}));
}

TEST_F(CIDataLoaderTest, ABusyRepositoryContributesTwoPagesAndIsNamed) {
    // 205 runs in pages of 100, 100 and 5. The load stops after the second page, so the last five
    // are not requested and the note tells the reader that the count is cut off at 200.
    github.paged("/repos/acme/api/actions/runs", {runs(1, 100), runs(101, 100), runs(201, 5)}, "workflow_runs");
    const CIData data = load({repo("api")});
    EXPECT_EQ(data.runs.size(), 200u);
    EXPECT_EQ(data.notes, (std::vector<std::string>{"Only the latest 200 runs of the last 14 days are counted in api"}));
    EXPECT_EQ(github.requests("/repos/acme/api/actions/runs").size(), 2u);
}

// Room for the runs read, not for the most the reads could give (200 a
// repository, 376 bytes each: 72 MiB at 1,000 repositories).
TEST_F(CIDataLoaderTest, TheRunListHoldsRoomForTheRunsReadOnly) {
    // Repository i has i % 3 runs, so the list mixes repositories with none, one and two. Over 40
    // repositories that is 39 runs, where room for the maximum would be 8,000.
    std::vector<RepoInfo> repos;
    std::vector<long long> expected;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "repo" + std::to_string(i);
        repos.push_back(repo(name));
        // json(...) turns the vector into one JSON array, which makes it a single page. Ids start
        // at 10 * i and at most two are used, so repositories cannot share an id, and `expected`
        // is built in ascending order as ids() returns it.
        github.paged("/repos/acme/" + name + "/actions/runs", {json(runs(10 * i, i % 3))}, "workflow_runs");
        for (int j = 0; j < i % 3; ++j) expected.push_back(10 * i + j);
    }
    const CIData data = load(repos);
    EXPECT_EQ(ids(data.runs), expected);
    // Equality, not just a small capacity: a list that grew by doubling while runs were appended
    // could end with spare room, for example 64 places for 39 runs.
    EXPECT_EQ(data.runs.capacity(), data.runs.size());
}

TEST_F(CIDataLoaderTest, FailedRunReadsAreNamedAndCounted) {
    // Status 403 and 404 count as "not visible" and share one note. Other failures get a note of
    // their own with the error's text, including a 200 answer that lacks its run list, which must
    // not pass for a repository without runs.
    const struct {
        const char* name;
        FakeResponse answer;
        bool unreadable;   // refused or not found
        std::string note;  // the failure note, when not unreadable
    } cases[] = {
        {"forbidden", FakeResponse::message(403, "Resource not accessible by integration"), true, ""},
        {"not found", FakeResponse::message(404, "Not Found"), true, ""},
        {"server error", FakeResponse::message(500, "boom"), false, "CI runs for api: "},
        {"page without its list", FakeResponse::json({{"total_count", 3}}), false, "CI runs for api: "},
        {"broken connection", FakeResponse::json({{"workflow_runs", runs(1, 3)}}), false, "CI runs for api: "},
    };
    for (const auto& c : cases) {
        // A new client for each case, so that nothing the previous client kept from a failed or
        // broken exchange can influence the next one.
        client = makeClient(github.baseURL());
        FakeResponse answer = c.answer;
        // The body would be three good runs, but the connection ends after five bytes. None of
        // those runs may show up in the result.
        if (std::string(c.name) == "broken connection") answer.dropAfterBytes = 5;
        github.answer("GET", "/repos/acme/api/actions/runs", answer);
        github.paged("/repos/acme/web/actions/runs", {json::array({run(7)})}, "workflow_runs");
        const CIData data = load({repo("api"), repo("web")});

        // One repository's failure must not take the others with it: web's run 7 arrives in each
        // case.
        EXPECT_EQ(ids(data.runs), (std::vector<long long>{7})) << c.name;
        // A failed repository still counts as checked. The reader learns from unreadRepos that it
        // contributed nothing, whichever kind of failure it was; unreadableRepos holds just the
        // refused or missing ones.
        EXPECT_EQ(data.checkedRepos, 2) << c.name;
        EXPECT_EQ(data.unreadRepos, (std::vector<std::string>{"api"})) << c.name << ": nothing was read from it";
        if (c.unreadable) {
            EXPECT_EQ(data.unreadableRepos, (std::vector<std::string>{"api"})) << c.name;
            EXPECT_EQ(data.notes, (std::vector<std::string>{"CI runs are not visible to this account in api"})) << c.name;
        } else {
            EXPECT_TRUE(data.unreadableRepos.empty()) << c.name;
            ASSERT_EQ(data.notes.size(), 1u) << c.name;
            // rfind with position 0 is a prefix test: it yields 0 if the note starts with the text
            // and npos otherwise. The rest of the note is left open, except that it must not be
            // empty.
            EXPECT_EQ(data.notes[0].rfind(c.note, 0), 0u) << c.name << ": " << data.notes[0];
            EXPECT_GT(data.notes[0].size(), c.note.size()) << c.name << ": the error's description follows";
        }
    }
}

TEST_F(CIDataLoaderTest, SevenUnreadableRepositoriesAreListedAsFiveAndAnEllipsis) {
    std::vector<RepoInfo> repos;
    // The names go in reversed and must come out sorted. No answer is scripted for their run
    // paths, and the reads end up as not visible.
    for (const char* name : {"g", "f", "e", "d", "c", "b", "a"}) repos.push_back(repo(name));
    const CIData data = load(repos);
    EXPECT_EQ(data.unreadableRepos, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
    // Just the note is shortened: with seven names it shows the first five and an ellipsis, while
    // unreadableRepos and unreadRepos keep the full seven.
    EXPECT_EQ(data.notes, (std::vector<std::string>{"CI runs are not visible to this account in a, b, c, d, e, \u2026"}));
    EXPECT_EQ(data.unreadRepos.size(), 7u);
    EXPECT_EQ(data.checkedRepos, 7);
}

TEST_F(CIDataLoaderTest, NotesComeInTheirFixedOrder) {
    // One repository for each kind of run note: a fails, b is missing, c has 201 runs and is cut
    // at 200. Both organisation reads are refused as well, which gives the five notes at once.
    github.answer("GET", "/repos/acme/a/actions/runs", FakeResponse::message(500, "boom"));
    github.answer("GET", "/repos/acme/b/actions/runs", FakeResponse::message(404, "Not Found"));
    github.paged("/repos/acme/c/actions/runs", {runs(1, 100), runs(101, 100), runs(201, 1)}, "workflow_runs");
    github.answer("GET", "/orgs/acme/actions/runners", FakeResponse::message(403, "Must have admin rights"));
    github.answer("GET", "/organizations/acme/settings/billing/usage", FakeResponse::message(404, "Not Found"));
    const CIData data = load({repo("a"), repo("b"), repo("c")});
    // An ASSERT, because the lines below index into the list and must not run if it is shorter.
    ASSERT_EQ(data.notes.size(), 5u);
    EXPECT_EQ(data.notes[0].rfind("CI runs for a: ", 0), 0u);
    EXPECT_EQ(data.notes[1], "CI runs are not visible to this account in b");
    EXPECT_EQ(data.notes[2], "Only the latest 200 runs of the last 14 days are counted in c");
    EXPECT_EQ(data.notes[3], "Self-hosted runners: needs org admin access");
    EXPECT_EQ(data.notes[4], "Actions billing: needs org owner or billing manager access");
    // Refused reads leave the value absent. An empty list or 0 minutes would wrongly say that
    // GitHub had answered.
    EXPECT_FALSE(data.runners);
    EXPECT_FALSE(data.billedMinutes);
    // The repository cut at 200 runs is not among the unread ones, since part of its runs did
    // arrive.
    EXPECT_EQ(data.unreadRepos, (std::vector<std::string>{"a", "b"}));
}

TEST_F(CIDataLoaderTest, RunnersAreReadOneElementAtATime) {
    // Five elements with growing damage. Labels without a usable name are dropped from their
    // runner, but the element itself stays, even if it is a string or an empty object.
    github.answer("GET", "/orgs/acme/actions/runners",
                  FakeResponse::json({{"runners",
                                       {{{"name", "r1"}, {"status", "online"}, {"busy", true},
                                         {"labels", {{{"name", "self-hosted"}}, "plain", json::object(), {{"name", "linux"}}}}},
                                        {{"name", "r2"}, {"status", "Online"}},
                                        {{"status", "offline"}, {"busy", "yes"}},
                                        "not an object",
                                        json::object()}}}));
    github.answer("GET", "/organizations/acme/settings/billing/usage", FakeResponse::message(403, "Forbidden"));
    const CIData data = load({});
    // Missing values fall back to the name "runner", offline, not busy and no labels. The
    // comparison is strict: "Online" with a capital is not online and the text "yes" is not busy.
    // Five elements in give five runners out, so the count stays right.
    const std::vector<RunnerInfo> expected{
        {"r1", true, true, {"self-hosted", "linux"}},
        {"r2", false, false, {}},
        {"runner", false, false, {}},
        {"runner", false, false, {}},
        {"runner", false, false, {}},
    };
    ASSERT_TRUE(data.runners);
    EXPECT_EQ(*data.runners, expected);
    EXPECT_EQ(data.notes, (std::vector<std::string>{"Actions billing: needs org owner or billing manager access"}));

    // A forbidden runners list with readable billing: one note, minutes present.
    github.answer("GET", "/orgs/acme/actions/runners", FakeResponse::message(403, "Must have admin rights"));
    github.answer("GET", "/organizations/acme/settings/billing/usage",
                  FakeResponse::json({{"usageItems", {{{"product", "actions"}, {"unitType", "minutes"}, {"quantity", 12}}}}}));
    // The two organisation reads are independent: the refused runners list comes first, and
    // billing is still read and counted after it.
    const CIData forbidden = load({});
    EXPECT_FALSE(forbidden.runners);
    EXPECT_EQ(forbidden.billedMinutes, 12.0);
    EXPECT_EQ(forbidden.notes, (std::vector<std::string>{"Self-hosted runners: needs org admin access"}));
}

TEST_F(CIDataLoaderTest, BilledMinutes) {
    // The first case adds 10.5 and 2 to 12.5. Another product, another unit, a quantity given as
    // text and an item that is not an object are each skipped without a note. No matching item
    // gives 0, which is a real answer, unlike an absent value.
    const struct {
        const char* name;
        json body;
        std::optional<double> minutes;
        std::vector<std::string> notes;
    } cases[] = {
        {"product and unit match ignoring case",
         {{"usageItems",
           {{{"product", "Actions"}, {"unitType", "MINUTES"}, {"quantity", 10.5}},
            {{"product", "actions"}, {"unitType", "minutes"}, {"quantity", 2}},
            {{"product", "packages"}, {"unitType", "minutes"}, {"quantity", 100}},
            {{"product", "actions"}, {"unitType", "GigabyteHours"}, {"quantity", 100}},
            {{"product", "actions"}, {"unitType", "minutes"}, {"quantity", "7"}},
            "not an object"}}},
         12.5,
         {}},
        {"nothing matching is 0", {{"usageItems", {{{"product", "copilot"}, {"unitType", "seats"}, {"quantity", 3}}}}}, 0.0,
         {}},
        {"no usage list is 0", json::object(), 0.0, {}},
        {"a total beyond the range of a number is not a number of minutes, and the card says so",
         {{"usageItems",
           {{{"product", "actions"}, {"unitType", "minutes"}, {"quantity", 1.7e308}},
            {{"product", "actions"}, {"unitType", "minutes"}, {"quantity", 1.7e308}}}}},
         std::nullopt,
         {"Actions billing: the minutes GitHub reported do not add up to a number"}},
    };
    for (const auto& c : cases) {
        github.answer("GET", "/organizations/acme/settings/billing/usage", FakeResponse::json(c.body));
        const CIData data = load({});
        // In the last case 1.7e308 twice exceeds the largest double, about 1.8e308, and becomes
        // infinity. The load must report no value and say so in a note, rather than hand infinity
        // on.
        EXPECT_EQ(data.billedMinutes, c.minutes) << c.name;
        EXPECT_EQ(data.notes, c.notes) << c.name;
        // JSON has no way to write infinity, so this would be the step to break if such a total
        // got through.
        EXPECT_NO_THROW(data.encode()) << c.name;
    }
}

TEST_F(CIDataLoaderTest, BillingAsksForTheUTCMonth) {
    // The month is sent without a leading zero, "1" and not "01". The last two cases have a local
    // date or hour that differs from UTC, and it is the UTC one that decides.
    const struct {
        const char* now;
        const char* year;
        const char* month;
    } cases[] = {
        {"2025-01-10T12:00:00Z", "2025", "1"},
        {"2025-12-31T23:59:59Z", "2025", "12"},
        {"2024-02-29T00:00:00-05:00", "2024", "2"},  // 05:00 on February 29 at UTC
        {"2024-03-01T01:00:00+02:00", "2024", "2"},  // Feb 29, 23:00 at UTC
    };
    for (const auto& c : cases) {
        // The log is emptied first so that front() below is this case's request and not one from
        // an earlier pass through the loop.
        github.clearLog();
        load({}, at(c.now));
        const auto query = github.requests("/organizations/acme/settings/billing/usage").front().queryItems();
        EXPECT_EQ(query, (std::map<std::string, std::string>{{"month", c.month}, {"year", c.year}})) << c.now;
    }
}

TEST(CIDataCodingTest, AbsentPartsAreLeftOut) {
    CIData data;
    data.notes = {"n"};
    const JSON encoded = data.encode();
    // Runners, billed minutes and an empty unreadRepos have no key at all, while the other parts
    // are written even when empty. The text is compared exactly, so the key order counts as well.
    EXPECT_EQ(encoded.serialized(), R"({"checkedRepos":0,"notes":["n"],"runs":[],"unreadableRepos":[]})");
    EXPECT_EQ(CIData::decode(encoded), data);

    // Now the optional parts are filled, and the round trip goes through text, so that values such
    // as 3.5 must survive being written and parsed and not just being copied.
    data.runners = std::vector<RunnerInfo>{{"r", true, false, {"x"}}};
    data.billedMinutes = 3.5;
    data.unreadRepos = {"api"};
    // The run helper builds the test library's JSON type while fromJSON takes the program's own,
    // so the value passes through text. The dereference needs fromJSON to accept the run.
    data.runs.push_back(*WorkflowRun::fromJSON(JSON::parse(run(1).dump()), "api"));
    EXPECT_EQ(CIData::decode(JSON::parse(data.encode().serialized())), data);
    // A missing checkedRepos is an error, whereas the missing unreadRepos, runners and minutes in
    // the first half decode without one.
    EXPECT_THROW(CIData::decode(JSON::parse(R"({"runs":[],"notes":[],"unreadableRepos":[]})")), DecodingError);
}

// MARK: Mainline runs

class MainlineRunsTest : public testing::FakeGitHubTest {
protected:
    // Answers each branch's pages from `pages[branch]`, page N at index N-1.
    void branchPages(const std::string& repoName, std::map<std::string, std::vector<json>> pages) {
        // The pages are captured by copy because the handler is called later, during the load,
        // when this function's argument is gone.
        github.route("GET", "/repos/acme/" + repoName + "/actions/runs", [pages](const FakeRequest& request) {
            const auto query = request.queryItems();
            // Both at() calls throw if the parameter is missing, so the handler depends on the
            // loader sending a branch and a page number with each request. Pages count from 1.
            const auto found = pages.find(query.at("branch"));
            // An unknown branch gets an empty list instead of an error, so tests can leave out
            // branches that have no runs. A page beyond the last one is answered the same way.
            if (found == pages.end()) return FakeResponse::json({{"workflow_runs", json::array()}});
            const std::size_t page = std::stoul(query.at("page"));
            if (page > found->second.size()) return FakeResponse::json({{"workflow_runs", json::array()}});
            return FakeResponse::json(found->second[page - 1]);
        });
    }
    MainlineRuns load(const std::vector<RepoInfo>& repos, const Rules& rules = {}) {
        return CIDataLoader::loadMainlineRuns(*client, "acme", repos, rules);
    }
    // Works on its own copy and returns it. The default branch is not added to the branch list, so
    // a test can check that it is read even when the list lacks it.
    static RepoInfo withBranches(RepoInfo r, std::string defaultBranch, std::vector<std::string> branches) {
        r.defaultBranch = std::move(defaultBranch);
        for (auto& name : branches) r.branches.push_back(BranchInfo{name});
        return r;
    }
    // Counts first pages only, so a branch appears once however many pages it took. A multiset, so
    // a branch that was read twice would appear twice and fail the comparison.
    std::multiset<std::string> requestedBranches(const std::string& repoName) const {
        std::multiset<std::string> out;
        for (const auto& r : github.requests("/repos/acme/" + repoName + "/actions/runs"))
            if (r.queryItems().at("page") == "1") out.insert(r.queryItems().at("branch"));
        return out;
    }
};

TEST_F(MainlineRunsTest, AnEmptyListReadsNothing) {
    // Unlike the CI data load, this one has no organisation reads, so without repositories there
    // is not a single request.
    const MainlineRuns result = load({});
    EXPECT_TRUE(result.runs.empty());
    EXPECT_TRUE(result.notes.empty());
    EXPECT_TRUE(github.requests().empty());
}

TEST_F(MainlineRunsTest, BranchesReadPerRepository) {
    Rules rules;
    rules.productionBranches = {"main", "release/*", "Prod"};
    branchPages("api", {});
    branchPages("web", {});
    branchPages("lib", {});
    load({withBranches(repo("api"), "main", {"main", "feature/x", "release/1.0", "release/*", "prod", "PROD"}),
          withBranches(repo("web", std::nullopt), "develop", {"develop", "topic"}),
          withBranches(repo("lib"), "main", {})},
         rules);
    // main is both the default branch and a production branch, yet it is read once.
    EXPECT_EQ(requestedBranches("api"), (std::multiset<std::string>{"main", "release/1.0", "prod", "PROD"}));
    // develop matches no pattern and is read because it is the default branch; topic is neither.
    // The repository has no push date, which would have excluded it from the CI data load.
    EXPECT_EQ(requestedBranches("web"), (std::multiset<std::string>{"develop"})) << "no push-date filter";
    EXPECT_EQ(requestedBranches("lib"), (std::multiset<std::string>{"main"}));
    EXPECT_EQ(github.requests("/repos/acme/lib/actions/runs").front().queryItems(),
              (std::map<std::string, std::string>{
                  {"branch", "main"}, {"exclude_pull_requests", "true"}, {"page", "1"}, {"per_page", "20"}}));
}

TEST_F(MainlineRunsTest, PagesStopWhenEnoughOrShortOrCrowded) {
    // Mainline runs come first and pull requests after them, with ids 1000 higher so the two
    // groups do not collide. The sum of both counts decides whether the page is full, which is 20
    // here.
    auto page = [](int mainline, int pullRequests, long long firstID) {
        std::vector<json> list = runs(firstID, mainline);
        for (const json& r : runs(firstID + 1000, pullRequests, "pull_request")) list.push_back(r);
        return json{{"workflow_runs", list}};
    };
    // Reading stops at ten or more mainline runs, at a page with fewer than 20 entries, or after
    // three pages. For example 5 + 5 reaches ten after two pages, while 3 + 3 + 3 stays at nine
    // after 60 entries and brings the note. Pages of an odd shape end the branch quietly and keep
    // what came before.
    const struct {
        const char* name;
        std::vector<json> pages;
        std::size_t requests;
        std::size_t runs;
        bool crowded;
    } cases[] = {
        {"a full first page with 12 mainline runs", {page(12, 8, 1)}, 1, 12, false},
        {"a short first page", {page(3, 0, 1)}, 1, 3, false},
        {"a short second page whatever was retained", {page(2, 18, 1), page(1, 6, 100)}, 2, 3, false},
        {"ten retained after two full pages", {page(5, 15, 1), page(5, 15, 100), page(20, 0, 200)}, 2, 10, false},
        {"three full pages with nine mainline runs", {page(3, 17, 1), page(3, 17, 100), page(3, 17, 200), page(20, 0, 300)}, 3, 9, true},
        {"a page without a run list ends the branch", {page(2, 18, 1), json{{"message", "odd"}}}, 2, 2, false},
        {"a page that is a list ends the branch", {json::array({run(1)})}, 1, 0, false},
    };
    for (const auto& c : cases) {
        client = makeClient(github.baseURL());
        // The request count below must cover this case alone. The extra page that some cases
        // script would raise it if the loader read on too far.
        github.clearLog();
        branchPages("api", {{"main", c.pages}});
        const MainlineRuns result = load({withBranches(repo("api"), "main", {})});
        EXPECT_EQ(github.requests("/repos/acme/api/actions/runs").size(), c.requests) << c.name;
        EXPECT_EQ(result.runs.size(), c.runs) << c.name;
        if (c.crowded)
            EXPECT_EQ(result.notes,
                      (std::vector<std::string>{
                          "Mainline CI may be incomplete: the latest 60 runs were mostly pull requests in api"}))
                << c.name;
        else
            EXPECT_TRUE(result.notes.empty()) << c.name;
    }
}

TEST_F(MainlineRunsTest, OnlyMainlineRunsOfTheSameRepositoryAreKept) {
    // Lays the extra keys over a run at the top level, replacing a key that exists. Both
    // parameters are copies, so the run passed in stays as it was.
    auto with = [](json r, json extra) {
        for (auto& [k, v] : extra.items()) r[k] = v;
        return r;
    };
    json noEvent = run(2);
    noEvent.erase("event");
    // The event must be a known mainline one, so a missing or unknown event drops the run. Then
    // the head repository is compared: ids decide if both are there, with 5 equal to 5.0, and
    // names ignoring case otherwise. If there is nothing to compare, the run is kept.
    const struct {
        const char* name;
        json run;
        bool kept;
    } cases[] = {
        {"push", run(1), true},
        {"pull request on the default branch", run(1, "pull_request"), false},
        {"no event", noEvent, false},
        {"unknown event", run(1, "pull_request_target"), false},
        {"every mainline event counts: dynamic", run(1, "dynamic"), true},
        {"null head repository", with(run(1), {{"head_repository", nullptr}}), true},
        {"empty head repository", with(run(1), {{"head_repository", json::object()}}), true},
        {"same ids", with(run(1), {{"head_repository", {{"id", 5}}}, {"repository", {{"id", 5.0}}}}), true},
        {"different ids with equal names",
         with(run(1), {{"head_repository", {{"id", 6}, {"full_name", "acme/api"}}},
                       {"repository", {{"id", 5}, {"full_name", "acme/api"}}}}),
         false},
        {"names differing only in case",
         with(run(1), {{"head_repository", {{"full_name", "Acme/API"}}}, {"repository", {{"full_name", "acme/api"}}}}), true},
        {"a fork's name",
         with(run(1), {{"head_repository", {{"full_name", "fork/api"}}}, {"repository", {{"full_name", "acme/api"}}}}), false},
        {"no repository name to compare", with(run(1), {{"head_repository", {{"full_name", "fork/api"}}}}), true},
        {"not an object", json("run"), false},
    };
    for (const auto& c : cases) {
        // One run on one short page, so the size of the result is a plain yes or no for that run.
        branchPages("api", {{"main", {json{{"workflow_runs", {c.run}}}}}});
        const MainlineRuns result = load({withBranches(repo("api"), "main", {})});
        EXPECT_EQ(result.runs.size(), c.kept ? 1u : 0u) << c.name;
    }
}

// Room for the runs read, not for 60 a branch: 452 MiB at 1,000
// repositories of 21 production branches.
TEST_F(MainlineRunsTest, TheRunListHoldsRoomForTheRunsReadOnly) {
    Rules rules;
    rules.productionBranches = {"main", "release/*"};
    std::vector<RepoInfo> repos;
    std::vector<long long> expected;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "repo" + std::to_string(i);
        std::vector<std::string> branches{"main"};
        std::map<std::string, std::vector<json>> pages;
        // Every fourth branch, starting with main, has no run: 6 of 21. The other 15 have one
        // each, so ten repositories give 150 runs, where room for 60 a branch would be 12,600.
        for (int b = 0; b < 21; ++b) {
            const std::string branch = b == 0 ? "main" : "release/" + std::to_string(b);
            if (b > 0) branches.push_back(branch);
            const long long id = 100 * i + b;
            // Skipped after the name went into the branch list, so the branch is still requested
            // and answers with an empty page.
            if (b % 4 == 0) continue;  // a branch without a run
            pages[branch] = {json{{"workflow_runs", {run(id)}}}};
            expected.push_back(id);
        }
        branchPages(name, pages);
        repos.push_back(withBranches(repo(name), "main", branches));
    }
    const MainlineRuns result = load(repos, rules);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids(result.runs), expected);
    EXPECT_EQ(result.runs.capacity(), result.runs.size());
}

TEST_F(MainlineRunsTest, FailuresPerBranch) {
    // Forbidden on two branches names the repository once; a failure on one
    // branch gives one note while its other branch still delivers.
    github.answer("GET", "/repos/acme/secret/actions/runs", FakeResponse::message(403, "Resource not accessible"));
    // The handler looks at the branch because both reads go to the same path. main is read as the
    // default branch although the list names just prod.
    github.route("GET", "/repos/acme/api/actions/runs", [](const FakeRequest& request) {
        if (request.queryItems().at("branch") == "main") return FakeResponse::message(500, "Server Error");
        return FakeResponse::json({{"workflow_runs", {run(9)}}});
    });
    const MainlineRuns result = load({withBranches(repo("secret"), "main", {"main", "production"}),
                                      withBranches(repo("api"), "main", {"prod"})});
    EXPECT_EQ(ids(result.runs), (std::vector<long long>{9}));
    ASSERT_EQ(result.notes.size(), 2u);
    // The failure note comes before the note on repositories that are not visible, the same order
    // as in the CI data load, even though secret was listed first.
    EXPECT_EQ(result.notes[0].rfind("CI runs for api: ", 0), 0u) << result.notes[0];
    EXPECT_EQ(result.notes[1], "CI runs are not visible to this account in secret");
}

TEST_F(MainlineRunsTest, SevenUnreadableRepositories) {
    std::vector<RepoInfo> repos;
    // Each repository has just its default branch to read and no scripted answer. The names are
    // shuffled to show that the note sorts them and stops after five.
    for (const char* name : {"r7", "r1", "r6", "r2", "r5", "r3", "r4"}) repos.push_back(withBranches(repo(name), "main", {}));
    const MainlineRuns result = load(repos);
    EXPECT_EQ(result.notes,
              (std::vector<std::string>{"CI runs are not visible to this account in r1, r2, r3, r4, r5, \u2026"}));
}

TEST(RepoListTextTest, FiveNamesAndThenAnEllipsis) {
    // Exactly five names have no ellipsis; the sixth brings it and is not shown. The order is that
    // of std::set, by character code, so "B" comes before "a".
    const struct {
        std::set<std::string> names;
        std::string text;
    } cases[] = {
        {{"b", "a"}, "a, b"},
        {{"e", "d", "c", "b", "a"}, "a, b, c, d, e"},
        {{"f", "e", "d", "c", "b", "a"}, "a, b, c, d, e, \u2026"},
        {{"B", "a"}, "B, a"},
    };
    for (const auto& c : cases) EXPECT_EQ(CIDataLoader::repoListText(c.names), c.text);
    // With no names there is no note at all, rather than a sentence that ends in nothing.
    EXPECT_EQ(CIDataLoader::unreadableNote({}), std::nullopt);
}

}  // namespace ci_data_loader_tests
}  // namespace ovellin
