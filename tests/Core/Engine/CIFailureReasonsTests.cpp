// CI failure reasons of the user's pull requests, read from workflow jobs
// and the tails of their logs on the fake GitHub: which checks qualify, the
// budget of fetches, what is cached, and a settings change mid-request.
#include <gtest/gtest.h>

#include "OvellinCore/Engine/FailingChecks.h"
#include "tests/Core/Engine/EngineTestSupport.h"

namespace ovellin {
namespace ci_failure_reasons_tests {

using fakes::FakeResponse;
using nlohmann::json;

// Drives engine refreshes of the "me" tier against a scripted GitHub and checks which reason each
// failed check is given. The helpers build pull requests and checks, the fixture hands them to the
// engine through its loader, and the tests then read the returned snapshots, the stored cache and
// the log of requests. Cache entries are keyed by repository and job, as in "api:11", so a check
// without a job ID has no entry. Pull requests and job answers have to be in place before a
// refresh, because the engine asks for them while it runs.
CheckContext checkRun(const std::string& name, const std::string& conclusion, std::optional<std::int64_t> job) {
    CheckContext check;
    check.name = name;
    check.status = "COMPLETED";
    check.conclusion = conclusion;
    check.jobID = job;
    return check;
}

// Leaves jobID unset, so the description is the only text beyond the name that a reason could be
// drawn from.
CheckContext statusContext(const std::string& name, const std::string& description) {
    CheckContext check;
    check.name = name;
    check.status = "COMPLETED";
    check.conclusion = "FAILURE";
    check.isStatusContext = true;
    check.description = description;
    return check;
}

// The state is passed separately from the checks, so a test can pair failed checks with a state
// that does not qualify. The author equals the viewer reported by the fixture's loader.
PullRequest pullRequest(const std::string& repo, std::int64_t number, std::vector<CheckContext> checks,
                        std::string checkState = "FAILURE") {
    PullRequest pr;
    pr.repo = repo;
    pr.number = number;
    pr.author = "octo";
    pr.checkState = std::move(checkState);
    pr.checks = std::move(checks);
    return pr;
}

// Tests fill `authored` and script the job answers, then refresh. The helpers rely on the acme/api
// paths that the repository name "api" leads to.
class CIFailureReasonsTest : public testing::EngineTest {
protected:
    std::vector<PullRequest> authored;

    void SetUp() override {
        EngineTest::SetUp();
        // Reads `authored` at the time of the call, not during SetUp, so a test can assign it
        // later, even between two refreshes.
        loaders.myWork = [this](auto&&...) {
            MyWork work;
            work.viewer = "octo";
            work.authored = authored;
            return work;
        };
    }

    // A job whose failing step is "Run tests" and whose log says so.
    void scriptJob(std::int64_t job, const std::string& log = "FAIL src/app.test.ts\nTests: 3 failed, 10 passed\n") {
        // The log path is the job path plus "/logs", and each has its own answer. A test can
        // therefore replace one of them after calling this, and the other stays as scripted.
        const std::string path = "/repos/acme/api/actions/jobs/" + std::to_string(job);
        github.answer("GET", path,
                      FakeResponse::json({{"steps", json::array({{{"name", "Checkout"}, {"conclusion", "success"}},
                                                                 {{"name", "Run tests"}, {"conclusion", "failure"}}})}}));
        github.answer("GET", path + "/logs", FakeResponse::text(log));
    }

    std::size_t jobRequests() const {
        std::size_t count = 0;
        for (const auto& request : github.requests()) {
            // Log paths also contain "/actions/jobs/", so they are excluded by their ending. A job
            // read together with its log counts once.
            if (request.path.find("/actions/jobs/") != std::string::npos && !request.path.ends_with("/logs")) ++count;
        }
        return count;
    }
};

TEST(FailingChecks, QualifyingStatesConclusionsAndSteps) {
    // The pull requests here carry no checks, so the verdict comes from the state alone. It is
    // case-sensitive: "failure" does not qualify, while the conclusions below are accepted in
    // either case, such as "timed_out".
    EXPECT_TRUE(FailingChecks::hasFailingChecks(pullRequest("api", 1, {}, "ERROR")));
    EXPECT_FALSE(FailingChecks::hasFailingChecks(pullRequest("api", 1, {}, "failure")));
    EXPECT_FALSE(FailingChecks::hasFailingChecks(pullRequest("api", 1, {}, "PENDING")));
    for (const char* conclusion : {"FAILURE", "timed_out", "STARTUP_FAILURE", "error", "ACTION_REQUIRED"}) {
        EXPECT_TRUE(FailingChecks::isFailedConclusion(std::string(conclusion))) << conclusion;
    }
    for (const char* conclusion : {"CANCELLED", "SUCCESS", "NEUTRAL"}) {
        EXPECT_FALSE(FailingChecks::isFailedConclusion(std::string(conclusion))) << conclusion;
    }
    EXPECT_FALSE(FailingChecks::isFailedConclusion(std::nullopt));

    // An empty step means no name could be given. Unlike the check conclusions above, step
    // conclusions must be lower case to match.
    const struct {
        const char* name;
        const char* job;
        std::optional<std::string> step;
    } jobs[] = {
        {"first failing step", R"({"steps":[{"name":"a","conclusion":"success"},{"name":"b","conclusion":"failure"},{"name":"c","conclusion":"failure"}]})", "b"},
        {"first failing step without a name hides later ones", R"({"steps":[{"conclusion":"failure"},{"name":"c","conclusion":"failure"}]})", std::nullopt},
        {"conclusion compared exactly", R"({"steps":[{"name":"a","conclusion":"FAILURE"}]})", std::nullopt},
        {"steps not an array", R"({"steps":{}})", std::nullopt},
        {"not an object", R"([1])", std::nullopt},
    };
    for (const auto& c : jobs) {
        EXPECT_EQ(FailingChecks::failingStep(JSON::parse(c.job)), c.step) << c.name;
    }
}

TEST_F(CIFailureReasonsTest, ClassifiesFromJobsAndLogsAndCachesTheResult) {
    scriptJob(11);
    // Only jobs 11 and 12 should reach the cache. 13 and 14 have conclusions that are not
    // failures, and 21 belongs to a pull request whose lower-case state does not qualify, although
    // its check failed.
    authored = {pullRequest("api", 1, {checkRun("build", "FAILURE", 11), checkRun("slow", "timed_out", 12),
                                       checkRun("ok", "SUCCESS", 13), checkRun("gone", "CANCELLED", 14)}),
                pullRequest("api", 2, {checkRun("build", "FAILURE", 21)}, "failure")};
    const auto engine = makeEngine();
    ASSERT_EQ(engine->refresh(Tier::me, now).size(), 2u);

    const auto cache = store.state().ciFailureCache;
    ASSERT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.at("api:11").reason, CIFailureReason::tests);
    EXPECT_EQ(cache.at("api:11").classifiedAt, now);
    // A timed-out check gets its reason from the conclusion, with the check name as detail. Job 12
    // has no scripted answer because none is needed.
    EXPECT_EQ(cache.at("api:12").reason, CIFailureReason::timeout);
    EXPECT_EQ(cache.at("api:12").detail, "slow");
    EXPECT_EQ(jobRequests(), 1u) << "only the job that needed its log was asked for";
    const auto logs = github.requests("/repos/acme/api/actions/jobs/11/logs");
    ASSERT_EQ(logs.size(), 1u);

    // The next refresh takes both from the cache.
    github.clearLog();
    ASSERT_EQ(engine->refresh(Tier::me, addingSeconds(now, 180)).size(), 2u);
    EXPECT_TRUE(github.requests().empty()) << "no job or log request";
}

TEST_F(CIFailureReasonsTest, SpendsAtMostEightFetchesPerRefresh) {
    std::vector<CheckContext> checks;
    for (std::int64_t job = 1; job <= 9; ++job) {
        scriptJob(job);
        checks.push_back(checkRun("check " + std::to_string(job), "FAILURE", job));
    }
    // Nine jobs are split five and four, so the limit is reached inside the second pull request.
    // This shows that the budget is shared by the whole refresh: 5 + 3 = 8, which leaves job 9
    // over.
    authored = {pullRequest("api", 1, {checks.begin(), checks.begin() + 5}),
                pullRequest("api", 2, {checks.begin() + 5, checks.end()})};
    const auto engine = makeEngine();
    ASSERT_EQ(engine->refresh(Tier::me, now).size(), 2u);
    EXPECT_EQ(jobRequests(), 8u);
    EXPECT_EQ(store.state().ciFailureCache.size(), 8u);
    EXPECT_FALSE(store.state().ciFailureCache.contains("api:9"));

    github.clearLog();
    ASSERT_EQ(engine->refresh(Tier::me, addingSeconds(now, 180)).size(), 2u);
    // The eight cached jobs cost nothing now, so the budget is free for the one left behind.
    EXPECT_EQ(jobRequests(), 1u);
    EXPECT_EQ(github.requests("/repos/acme/api/actions/jobs/9").size(), 1u);
    EXPECT_TRUE(store.state().ciFailureCache.contains("api:9"));
}

TEST_F(CIFailureReasonsTest, AFailedLogRequestStillClassifiesAndSpendsItsFetch) {
    github.answer("GET", "/repos/acme/api/actions/jobs/5",
                  FakeResponse::json({{"steps", json::array({{{"name", "Lint"}, {"conclusion", "failure"}}})}}));
    github.answer("GET", "/repos/acme/api/actions/jobs/5/logs", FakeResponse::message(410, "Gone"));
    authored = {pullRequest("api", 1, {checkRun("ci", "FAILURE", 5)})};
    ASSERT_EQ(makeEngine()->refresh(Tier::me, now).size(), 2u);
    // With no log to read, the failing step's name, "Lint", still yields the reason.
    EXPECT_EQ(store.state().ciFailureCache.at("api:5").reason, CIFailureReason::lint);
}

// GitHub rejecting the token while a failure is looked into ends the "me"
// refresh there: no further read, nothing written, both cards show why.
TEST_F(CIFailureReasonsTest, ARejectedTokenEndsTheRefreshAtTheJobOrItsLog) {
    for (const char* refused : {"/repos/acme/api/actions/jobs/5", "/repos/acme/api/actions/jobs/5/logs"}) {
        SCOPED_TRACE(refused);
        // Scripted anew in each round, so that in the second round job 5 answers normally again
        // and only its log is refused. The refusal has to be set after this, as it replaces one of
        // these answers.
        scriptJob(5);
        scriptJob(6);
        github.answer("GET", refused, FakeResponse::message(401, "Bad credentials"));
        // Without this, the second round would also see the requests of the first.
        github.clearLog();
        authored = {pullRequest("api", 1, {checkRun("a", "FAILURE", 5), checkRun("b", "FAILURE", 6)})};
        const auto engine = makeEngine();
        const auto snapshots = engine->refresh(Tier::me, now);
        ASSERT_EQ(snapshots.size(), 2u);
        for (const auto& snapshot : snapshots) EXPECT_EQ(snapshot.error, GitHubError::unauthorized().errorDescription());
        EXPECT_TRUE(engine->takeTokenRejected());
        EXPECT_EQ(github.requests().back().path, refused) << "nothing asked after the refusal";
        EXPECT_TRUE(github.requests("/repos/acme/api/actions/jobs/6").empty());
        EXPECT_FALSE(hasStateFile());
        EXPECT_FALSE(store.snapshot(WatcherKind::myActions));
    }
}

// Checks without a job are known only by name: they are neither fetched
// nor shared between pull requests through the map or the cache.
TEST_F(CIFailureReasonsTest, ChecksWithoutAJobStayWithTheirPullRequest) {
    // Both pull requests have a check named "ci/lint" with different descriptions, so a result
    // shared by name would give one of them the other's reason. The e2e check has failed but has
    // no job either.
    authored = {pullRequest("api", 1, {statusContext("ci/lint", "eslint found 3 problems")}),
                pullRequest("api", 2, {statusContext("ci/lint", "Tests failed"), checkRun("e2e", "TIMED_OUT", {})})};
    const auto engine = makeEngine();
    const auto snapshots = engine->refresh(Tier::me, now);
    ASSERT_EQ(snapshots.size(), 2u);
    EXPECT_TRUE(store.state().ciFailureCache.empty());
    EXPECT_EQ(jobRequests(), 0u);
}

TEST_F(CIFailureReasonsTest, ASettingsChangeDuringALogRequestDropsTheResultButKeepsTheCache) {
    scriptJob(1);
    scriptJob(2);
    // Set after scriptJob(2) to replace its log answer. The request then hangs until it is
    // released, which holds the refresh at a known point.
    github.answer("GET", "/repos/acme/api/actions/jobs/2/logs", FakeResponse::text("Tests: 1 failed").stalled());
    authored = {pullRequest("api", 1, {checkRun("a", "FAILURE", 1), checkRun("b", "FAILURE", 2)})};
    const auto engine = makeEngine();
    auto refresh = background([&] { return engine->refresh(Tier::me, now); });
    // Once the log request of job 2 hangs, job 1 has already been classified, so the update below
    // falls between the two results.
    ASSERT_TRUE(github.waitForStalled(1));
    OvellinSettings changed = settings;
    changed.rules.oversizedPRLines = 5000;
    engine->update(changed, std::nullopt);
    github.releaseStalled();
    EXPECT_TRUE(refresh.get().empty());
    EXPECT_FALSE(hasStateFile());
    // Read from the engine's memory, since the dropped refresh wrote no state file.
    const auto cache = engine->probe().state.ciFailureCache;
    EXPECT_TRUE(cache.contains("api:1")) << "classified before the change, kept in memory";
    EXPECT_FALSE(cache.contains("api:2"));
}

}  // namespace ci_failure_reasons_tests
}  // namespace ovellin
