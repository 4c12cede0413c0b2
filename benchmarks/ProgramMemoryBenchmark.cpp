// The program's peak memory while it watches a large organization, two ways.
//
// BM_RunningProgram starts the program itself (the binary the build makes)
// as a user has it: signed in, its token in a keyring daemon on a session
// bus of its own, its tray, notifications and windows, GitHub at the fake
// (with GitHub's hourly budget of 5,000 REST reads, of which a 304 costs
// none), on Qt's offscreen platform or on an X server of its own (Xvfb), pacing
// its requests as it always does. Counters: peakRSS_MB (the process's
// VmHWM) and settledRSS_MB (its VmRSS a minute after the last card came),
// allCards_s (seconds from start until every card's snapshot was written),
// firstPassesCPU_s (the program's CPU seconds, user and system, until then),
// requests, cards and cardsWithErrors (a case with one fails). These are
// the figures a user feels; a case at the repository limit of 1,000 takes
// about five minutes, one at 2x scale runs on a 3840 by 2160 display.
//
// BM_CachedSecondPass runs the program the same way on until its second
// organization pass (a quarter of an hour after the first) and counts the
// REST reads since the first passes ended, those answered 304 from the
// response cache, and the program's CPU seconds meanwhile; beside the peak
// of the whole run, firstPassesPeak_MB (its VmHWM when every card was there)
// and secondPassPeak_MB (its highest RSS through the second organization
// pass alone).
//
// BM_ProgramPeak runs the same work inside this process, without pacing,
// under a heap profiler when wanted:
// the application model with the real watch engine and GitHub client, its
// store in a temporary folder, launched with a saved token and organization
// as the application launches, refreshing its three tiers against the fake
// GitHub on loopback. One pass of every tier ("me", then "org" two seconds
// later, then "slow"), then an hour of virtual time in which the loops run
// as they do in the program: "me" every three minutes, "org" every quarter
// of an hour and "slow" once more. Goals: peak RSS at most 100 MB on a
// 1,000-repository organization at the default settings (the hundred most
// recently pushed repositories) and at most 150 MB with the repository
// limit at 1,000.
//
// The organization: every repository pushed within the last three weeks,
// with up to 24 commits in two weeks, 3 to 14 branches, push activity of
// 5 to 24 events, 20 to 60 workflow runs in two weeks (40 on average, as a
// busy organization has; GitHub's full run objects), a ruleset on every
// third; 200 recently updated, 100 idle and 200 merged pull requests;
// deployments and releases on every fourth repository; 150 Dependabot, 30
// code scanning and 5 secret scanning alerts, 80 members and 10 outside
// collaborators; a billing usage answer of 1.8 MB (a day's Actions minutes
// of each of 500 repositories over 15 days). REST answers carry entity tags
// and answer 304 to a request that names the current one, as GitHub's do.
//
// Each case runs twice: the model alone, and with the application delegate
// and its windows beside it (the dashboard draws the cards) on Qt's
// offscreen platform, as the running program has them.
//
// Each case runs in a new process of its own (this program, started with
// "--case=REPOS,LIMIT[,windows]", which also serves a heap profiler), so one
// case's peak never counts in another's, and the fake GitHub runs in a child
// of that process, so its memory and work never count in the program's.
// Pacing is lifted so the passes measure work, not waiting; the tiers
// therefore run one after another rather than overlapping as they can when
// pacing stretches a pass.
//
// Counters: peakRSS_MB (getrusage ru_maxrss) and VmHWM_MB (/proc/self/status)
// of the case's process; firstPassPeak_MB, the VmHWM right after the first
// pass of the three tiers (what the running program's peak compares with:
// its run ends a minute after that pass); firstPassRSS_MB after that pass
// tiers and endRSS_MB at the end; endHeap_MB, the bytes malloc holds for the
// program at the end (mallinfo2), which shows what outlives the refreshes;
// firstPassCPU_s and laterPassesCPU_s, the process's CPU seconds (user and
// system, all threads) through the first pass and through the hour after it;
// secondOrgPassPeak_MB, its highest RSS from the end of the first pass to the
// end of the second organization pass;
// requests, the requests the fake answered; cards, the snapshots on show.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Ovellin/Model/AppModel.h"
#include "Ovellin/Model/WatchEngineAdapter.h"
#include "Ovellin/Services/CredentialDigest.h"
#include "Ovellin/Services/TokenKeychain.h"
#include "Ovellin/Shell/AllocatorArenas.h"
#include "Ovellin/Shell/AppDelegate.h"
#include "OvellinCore/Coding/ISODate.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "Platform/Runtime/ManualRuntime.h"
#include "Platform/System/Keychain.h"
#include "Platform/System/LinkOpener.h"
#include "benchmarks/ForkedFakeGitHub.h"
#include "tests/fakes/FakeGitHub.h"

namespace program_memory {

using nlohmann::json;
using ovellin::bench::conditionally;
using ovellin::bench::connection;
using ovellin::bench::pageIndex;
using ovellin::fakes::FakeRequest;
using ovellin::fakes::FakeResponse;

// The fake's "now": a fixed day for the model on virtual time, the clock's
// own for the real program, which reads the system clock.
ovellin::Date kNow = *ovellin::ISODate::parse("2025-03-15T12:00:00Z");
const std::string kOrg = "acme";
const std::string kToken = "ghp_benchmark";

std::string hoursBefore(double hours) { return ovellin::ISODate::string(ovellin::addingSeconds(kNow, -hours * 3600)); }

// A 40-digit hexadecimal object id made from `seed`.
std::string oid(std::size_t seed) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(40, '0');
    std::size_t value = seed * 2654435761u + 12345;
    for (char& c : text) {
        value = value * 6364136223846793005ull + 1442695040888963407ull;
        c = digits[(value >> 33) % 16];
    }
    return text;
}

std::string repoName(std::size_t i) {
    static const char* const words[] = {"api", "web", "billing", "search", "infra", "mobile", "docs", "auth"};
    return std::string(words[i % 8]) + "-service-" + std::to_string(i);
}

std::string login(std::size_t i) { return "dev" + std::to_string(i % 80); }

// GitHub's simple user object.
json user(const std::string& name, std::size_t id) {
    const std::string api = "https://api.github.com/users/" + name;
    return {{"login", name},
            {"id", 1000 + id},
            {"node_id", "MDQ6VXNlcj" + std::to_string(id)},
            {"avatar_url", "https://avatars.githubusercontent.com/u/" + std::to_string(1000 + id) + "?v=4"},
            {"gravatar_id", ""},
            {"url", api},
            {"html_url", "https://github.com/" + name},
            {"followers_url", api + "/followers"},
            {"following_url", api + "/following{/other_user}"},
            {"gists_url", api + "/gists{/gist_id}"},
            {"starred_url", api + "/starred{/owner}{/repo}"},
            {"subscriptions_url", api + "/subscriptions"},
            {"organizations_url", api + "/orgs"},
            {"repos_url", api + "/repos"},
            {"events_url", api + "/events{/privacy}"},
            {"received_events_url", api + "/received_events"},
            {"type", "User"},
            {"site_admin", false}};
}

// GitHub's minimal repository object, as runs and alerts carry it.
json repository(const std::string& name, std::size_t id) {
    const std::string api = "https://api.github.com/repos/" + kOrg + "/" + name;
    json repo = {{"id", 5000 + id},
                 {"node_id", "R_kgDO" + std::to_string(id)},
                 {"name", name},
                 {"full_name", kOrg + "/" + name},
                 {"private", id % 3 == 0},
                 {"owner", user(kOrg, 1)},
                 {"html_url", "https://github.com/" + kOrg + "/" + name},
                 {"description", "The " + name + " of Acme"},
                 {"fork", false},
                 {"url", api}};
    for (const char* part : {"forks",
                             "keys{/key_id}",
                             "collaborators{/collaborator}",
                             "teams",
                             "hooks",
                             "issues/events{/number}",
                             "events",
                             "assignees{/user}",
                             "branches{/branch}",
                             "tags",
                             "blobs{/sha}",
                             "git/tags{/sha}",
                             "git/refs{/sha}",
                             "git/trees{/sha}",
                             "statuses/{sha}",
                             "languages",
                             "stargazers",
                             "contributors",
                             "subscribers",
                             "subscription",
                             "commits{/sha}",
                             "git/commits{/sha}",
                             "comments{/number}",
                             "issues/comments{/number}",
                             "contents/{+path}",
                             "compare/{base}...{head}",
                             "merges",
                             "{archive_format}{/ref}",
                             "downloads",
                             "issues{/number}",
                             "pulls{/number}",
                             "milestones{/number}",
                             "notifications{?since,all,participating}",
                             "labels{/name}",
                             "releases{/id}",
                             "deployments"}) {
        std::string key(part);
        key = key.substr(0, key.find_first_of("{/"));
        if (key.empty()) key = "archive";
        repo[key + "_url"] = api + "/" + part;
    }
    return repo;
}

// A workflow run as GitHub lists it.
json workflowRun(const std::string& repo, std::size_t repoIndex, std::size_t n, double hoursAgo) {
    const std::size_t id = repoIndex * 1000 + n;
    const std::string api = "https://api.github.com/repos/" + kOrg + "/" + repo + "/actions/runs/" + std::to_string(id);
    const std::string sha = oid(id);
    const bool onMain = n % 3 != 2;
    return {{"id", id},
            {"name", n % 2 ? "CI" : "Lint"},
            {"node_id", "WFR_kwLO" + std::to_string(id)},
            {"head_branch", onMain ? "main" : "feature-" + std::to_string(n)},
            {"head_sha", sha},
            {"path", ".github/workflows/ci.yml"},
            {"display_title", "Change " + std::to_string(n) + " of " + repo},
            {"run_number", 100 + n},
            {"event", onMain ? "push" : "pull_request"},
            {"status", "completed"},
            {"conclusion", n % 7 == 3 ? "failure" : "success"},
            {"workflow_id", 7 + n % 2},
            {"check_suite_id", id * 3},
            {"check_suite_node_id", "CS_kwDO" + std::to_string(id)},
            {"url", api},
            {"html_url", "https://github.com/" + kOrg + "/" + repo + "/actions/runs/" + std::to_string(id)},
            {"pull_requests", json::array()},
            {"created_at", hoursBefore(hoursAgo)},
            {"updated_at", hoursBefore(hoursAgo - 0.2)},
            {"actor", user(login(n), n)},
            {"run_attempt", 1},
            {"referenced_workflows", json::array()},
            {"run_started_at", hoursBefore(hoursAgo)},
            {"triggering_actor", user(login(n), n)},
            {"jobs_url", api + "/jobs"},
            {"logs_url", api + "/logs"},
            {"check_suite_url",
             "https://api.github.com/repos/" + kOrg + "/" + repo + "/check-suites/" + std::to_string(id * 3)},
            {"artifacts_url", api + "/artifacts"},
            {"cancel_url", api + "/cancel"},
            {"rerun_url", api + "/rerun"},
            {"previous_attempt_url", nullptr},
            {"workflow_url", "https://api.github.com/repos/" + kOrg + "/" + repo + "/actions/workflows/7"},
            {"head_commit",
             {{"id", sha},
              {"tree_id", oid(id + 7)},
              {"message", "Change " + std::to_string(n) + "\n\nWith a body that explains the change."},
              {"timestamp", hoursBefore(hoursAgo + 0.1)},
              {"author", {{"name", "Dev " + std::to_string(n)}, {"email", login(n) + "@acme.example"}}},
              {"committer", {{"name", "GitHub"}, {"email", "noreply@github.com"}}}}},
            {"repository", repository(repo, repoIndex)},
            {"head_repository", repository(repo, repoIndex)}};
}

// The organization the fake serves.
struct Organization {
    std::size_t repos = 0;

    double pushedHoursAgo(std::size_t i) const { return 1 + static_cast<double>(i % 1000) * 0.5; }
    std::size_t commits(std::size_t i) const { return (i * 7) % 25; }
    std::size_t branches(std::size_t i) const { return 3 + i % 12; }
    std::size_t events(std::size_t i) const { return 5 + i % 20; }
    // 20 to 60 runs, 40 on average, as a busy organization's repositories have in two weeks.
    std::size_t runs(std::size_t i) const { return 20 + (i * 7) % 41; }

    json repoNode(std::size_t i) const {
        const std::string name = repoName(i);
        const double pushed = pushedHoursAgo(i);
        json history = json::array();
        for (std::size_t c = 0; c < commits(i); ++c) {
            history.push_back({{"oid", oid(i * 100 + c)},
                               {"committedDate", hoursBefore(pushed + static_cast<double>(c) * 9)},
                               {"messageHeadline", "Fix the handling of case " + std::to_string(c) + " in " + name},
                               {"url", "https://github.com/" + kOrg + "/" + name + "/commit/" + oid(i * 100 + c)},
                               {"author", {{"name", "Dev " + std::to_string(c)}, {"user", {{"login", login(c)}}}}}});
        }
        json refs = json::array();
        for (std::size_t b = 0; b < branches(i); ++b) {
            refs.push_back({{"name", b == 0 ? std::string("main") : "feature/change-" + std::to_string(b)},
                            {"associatedPullRequests", {{"totalCount", b == 0 ? 0 : 1}}},
                            {"target",
                             {{"committedDate", hoursBefore(pushed + static_cast<double>(b) * 20)},
                              {"author", {{"name", "Dev " + std::to_string(b)}, {"user", {{"login", login(b)}}}}}}}});
        }
        json protection = nullptr;
        if (i % 2 == 0) {
            protection = {{"pattern", "main"},
                          {"requiresApprovingReviews", true},
                          {"requiredApprovingReviewCount", 1},
                          {"requiresStatusChecks", true},
                          {"allowsForcePushes", false},
                          {"allowsDeletions", false},
                          {"isAdminEnforced", false}};
        }
        return {{"name", name},
                {"url", "https://github.com/" + kOrg + "/" + name},
                {"pushedAt", hoursBefore(pushed)},
                {"isPrivate", i % 3 == 0},
                {"defaultBranchRef",
                 {{"name", "main"},
                  {"branchProtectionRule", protection},
                  {"target",
                   {{"lastWeek", {{"totalCount", commits(i) / 2}}},
                    {"history", {{"totalCount", commits(i)}, {"nodes", history}}}}}}},
                {"refs", {{"totalCount", branches(i)}, {"nodes", refs}}},
                {"rulesets", {{"totalCount", i % 3 == 0 ? 1 : 0}}}};
    }

    json pullRequest(std::size_t n, const std::string& state, double updatedHoursAgo, bool checks) const {
        const std::string repo = repoName(n % repos);
        json pr = {
            {"number", n + 1},
            {"title", "Change " + std::to_string(n) + ": make the thing faster"},
            {"url", "https://github.com/" + kOrg + "/" + repo + "/pull/" + std::to_string(n + 1)},
            {"state", state},
            {"isDraft", n % 9 == 0},
            {"createdAt", hoursBefore(updatedHoursAgo + 48)},
            {"updatedAt", hoursBefore(updatedHoursAgo)},
            {"mergedAt", state == "MERGED" ? json(hoursBefore(updatedHoursAgo)) : json(nullptr)},
            {"closedAt", state == "OPEN" ? json(nullptr) : json(hoursBefore(updatedHoursAgo))},
            {"repository", {{"name", repo}}},
            {"author", {{"login", login(n)}}},
            {"mergedBy", state == "MERGED" ? json({{"login", login(n + 1)}}) : json(nullptr)},
            {"headRefName", "feature/change-" + std::to_string(n)},
            {"baseRefName", "main"},
            {"additions", 10 + n % 300},
            {"deletions", n % 120},
            {"changedFiles", 1 + n % 14},
            {"reviewDecision", n % 3 ? "APPROVED" : "REVIEW_REQUIRED"},
            {"mergeable", "MERGEABLE"},
            {"labels", {{"nodes", json::array({{{"name", "enhancement"}}, {{"name", "backend"}}})}}},
            {"reviewRequests",
             {{"nodes", json::array({{{"requestedReviewer", {{"__typename", "User"}, {"login", login(n + 2)}}}}})}}},
            {"reviews",
             {{"totalCount", 2},
              {"nodes", json::array({{{"author", {{"login", login(n + 3)}}},
                                      {"state", "COMMENTED"},
                                      {"submittedAt", hoursBefore(updatedHoursAgo + 5)}},
                                     {{"author", {{"login", login(n + 4)}}},
                                      {"state", "APPROVED"},
                                      {"submittedAt", hoursBefore(updatedHoursAgo + 1)}}})}}},
            {"firstCommit",
             {{"nodes", json::array({{{"commit", {{"committedDate", hoursBefore(updatedHoursAgo + 50)}}}}})}}},
            {"lastCommit",
             {{"nodes", json::array({{{"commit",
                                       {{"oid", oid(n + 77)},
                                        {"committedDate", hoursBefore(updatedHoursAgo + 2)},
                                        {"statusCheckRollup", {{"state", "SUCCESS"}}}}}}})}}}};
        if (checks) {
            json contexts = json::array();
            for (std::size_t c = 0; c < 5; ++c) {
                contexts.push_back(
                    {{"__typename", "CheckRun"},
                     {"name", "build (" + std::to_string(c) + ")"},
                     {"status", "COMPLETED"},
                     {"conclusion", "SUCCESS"},
                     {"databaseId", n * 10 + c},
                     {"detailsUrl",
                      "https://github.com/" + kOrg + "/" + repo + "/actions/runs/1/job/" + std::to_string(n * 10 + c)},
                     {"startedAt", hoursBefore(updatedHoursAgo + 2)},
                     {"completedAt", hoursBefore(updatedHoursAgo + 1.9)},
                     {"checkSuite", {{"workflowRun", {{"databaseId", n}, {"workflow", {{"name", "CI"}}}}}}}});
            }
            pr["checks"] = {
                {"nodes", json::array({{{"commit", {{"statusCheckRollup", {{"contexts", {{"nodes", contexts}}}}}}}}})}};
            pr["mergeStateStatus"] = "CLEAN";
            pr["latestOpinionatedReviews"] = {
                {"nodes", json::array({{{"author", {{"login", login(n + 4)}}},
                                        {"state", "APPROVED"},
                                        {"submittedAt", hoursBefore(updatedHoursAgo + 1)}}})}};
        }
        return pr;
    }

    // Repository index of a name this organization uses, or `repos` when it is not one.
    std::size_t indexOf(const std::string& name) const {
        const std::size_t dash = name.rfind('-');
        if (dash == std::string::npos) return repos;
        try {
            const std::size_t i = std::stoul(name.substr(dash + 1));
            return i < repos && repoName(i) == name ? i : repos;
        } catch (...) {
            return repos;
        }
    }
};

const json kRateLimit = {{"cost", 1}, {"remaining", 4900}, {"resetAt", "2025-03-15T13:00:00Z"}};

// The REST reads of single repositories: push activity, runs and rules.
FakeResponse repositoryAnswer(const Organization& org, const FakeRequest& request) {
    const std::string prefix = "/repos/" + kOrg + "/";
    if (!request.path.starts_with(prefix)) return FakeResponse::message(404, "Not Found");
    const std::string rest = request.path.substr(prefix.size());
    const std::string name = rest.substr(0, rest.find('/'));
    const std::size_t i = org.indexOf(name);
    if (i == org.repos) return FakeResponse::message(404, "Not Found");
    const std::string tail = rest.substr(name.size());

    if (tail == "/activity") {
        json events = json::array();
        for (std::size_t e = 0; e < org.events(i); ++e) {
            events.push_back({{"id", i * 100 + e + 1},
                              {"node_id", "PA_kwDO" + std::to_string(i * 100 + e)},
                              {"before", oid(i * 100 + e)},
                              {"after", oid(i * 100 + e + 1)},
                              {"ref", e % 3 ? "refs/heads/main" : "refs/heads/feature/change-" + std::to_string(e)},
                              {"timestamp", hoursBefore(org.pushedHoursAgo(i) + static_cast<double>(e) * 11)},
                              {"activity_type", e % 5 == 4 ? "pr_merge" : "push"},
                              {"actor", user(login(i + e), i + e)}});
        }
        return FakeResponse::json(events);
    }
    if (tail == "/actions/runs") {
        const auto items = request.queryItems();
        const auto branch = items.find("branch");
        json runs = json::array();
        for (std::size_t n = 0; n < org.runs(i); ++n) {
            json run = workflowRun(name, i, n, org.pushedHoursAgo(i) + static_cast<double>(n) * 5);
            if (branch != items.end() && run["head_branch"] != branch->second) continue;
            runs.push_back(std::move(run));
        }
        // One page of them, as GitHub pages: 30 by default, at most 100. No
        // Link header: no list here is longer than the 100 runs a read asks for.
        const std::size_t total = runs.size();
        const auto number = [&](const char* key, std::size_t fallback) {
            const auto item = items.find(key);
            return item == items.end() ? fallback : static_cast<std::size_t>(std::stoul(item->second));
        };
        const std::size_t perPage = std::min<std::size_t>(std::max<std::size_t>(number("per_page", 30), 1), 100);
        const std::size_t first = (std::max<std::size_t>(number("page", 1), 1) - 1) * perPage;
        json page = json::array();
        for (std::size_t n = first; n < total && n < first + perPage; ++n) page.push_back(std::move(runs[n]));
        return FakeResponse::json({{"total_count", total}, {"workflow_runs", std::move(page)}});
    }
    if (tail == "/rules/branches/main") {
        return FakeResponse::json(json::array({{{"type", "pull_request"},
                                                {"ruleset_source_type", "Organization"},
                                                {"ruleset_source", kOrg},
                                                {"ruleset_id", 42},
                                                {"parameters",
                                                 {{"required_approving_review_count", 1},
                                                  {"dismiss_stale_reviews_on_push", true},
                                                  {"require_code_owner_review", false},
                                                  {"require_last_push_approval", false},
                                                  {"required_review_thread_resolution", false}}}},
                                               {{"type", "required_status_checks"},
                                                {"ruleset_source_type", "Organization"},
                                                {"ruleset_source", kOrg},
                                                {"ruleset_id", 42},
                                                {"parameters",
                                                 {{"strict_required_status_checks_policy", false},
                                                  {"required_status_checks", json::array({{{"context", "CI"}}})}}}}}));
    }
    return FakeResponse::message(404, "Not Found");
}

json securityAlert(const std::string& kind, std::size_t n, std::size_t repos) {
    const std::string repo = repoName((n * 13) % repos);
    const std::string url = "https://github.com/" + kOrg + "/" + repo + "/security/" + kind + "/" +
                            std::to_string(n + 1);
    json alert = {{"number", n + 1},
                  {"state", "open"},
                  {"created_at", hoursBefore(24.0 * static_cast<double>(1 + n % 60))},
                  {"updated_at", hoursBefore(24.0)},
                  {"url", "https://api.github.com/repos/" + kOrg + "/" + repo + "/" + kind + "/alerts/" +
                              std::to_string(n + 1)},
                  {"html_url", url},
                  {"repository", repository(repo, (n * 13) % repos)}};
    if (kind == "dependabot") {
        alert["dependency"] = {{"package", {{"ecosystem", "npm"}, {"name", "package-" + std::to_string(n % 40)}}},
                               {"manifest_path", "package-lock.json"},
                               {"scope", "runtime"}};
        alert["security_advisory"] = {
            {"ghsa_id", "GHSA-" + oid(n).substr(0, 4) + "-" + oid(n).substr(4, 4) + "-" + oid(n).substr(8, 4)},
            {"cve_id", "CVE-2024-" + std::to_string(10000 + n)},
            {"summary", "Denial of service in package-" + std::to_string(n % 40)},
            {"description", std::string(600, 'x')},
            {"severity", n % 4 == 0   ? "critical"
                         : n % 4 == 1 ? "high"
                                      : "medium"},
            {"identifiers",
             json::array({{{"type", "GHSA"}, {"value", "GHSA-xxxx"}}, {{"type", "CVE"}, {"value", "CVE"}}})},
            {"references",
             json::array({{{"url", "https://nvd.nist.gov/vuln/detail/CVE-2024-" + std::to_string(10000 + n)}}})},
            {"published_at", hoursBefore(24.0 * 90)},
            {"updated_at", hoursBefore(24.0 * 30)},
            {"cvss", {{"score", 7.5}, {"vector_string", "CVSS:3.1/AV:N/AC:L/PR:N/UI:N/S:U/C:N/I:N/A:H"}}}};
        alert["security_vulnerability"] = {{"package",
                                            {{"ecosystem", "npm"}, {"name", "package-" + std::to_string(n % 40)}}},
                                           {"severity", n % 4 == 0 ? "critical" : "high"},
                                           {"vulnerable_version_range", "< 1.2.3"},
                                           {"first_patched_version", {{"identifier", "1.2.3"}}}};
    } else if (kind == "code-scanning") {
        alert["rule"] = {{"id", "js/sql-injection"},
                         {"severity", "error"},
                         {"security_severity_level", n % 2 ? "high" : "medium"},
                         {"description", "Database query built from user-controlled sources"}};
        alert["tool"] = {{"name", "CodeQL"}, {"version", "2.16.0"}};
        alert["most_recent_instance"] = {{"ref", "refs/heads/main"},
                                         {"state", "open"},
                                         {"location", {{"path", "src/db.js"}, {"start_line", 10 + n}}}};
    } else {
        alert["secret_type"] = "github_personal_access_token";
        alert["secret_type_display_name"] = "GitHub Personal Access Token";
        alert["validity"] = "active";
    }
    return alert;
}

// Pages of 100 with GitHub's Link header, as the org-wide lists answer.
void pagedList(ovellin::fakes::FakeGitHub& github, const std::string& path, const std::vector<json>& items) {
    std::vector<json> pages;
    for (std::size_t start = 0; start < items.size() || pages.empty(); start += 100) {
        json page = json::array();
        for (std::size_t i = start; i < items.size() && i < start + 100; ++i) page.push_back(items[i]);
        pages.push_back(std::move(page));
    }
    github.paged(path, pages);
}

// GitHub's hourly REST budget of 5,000 reads, counted from the first read.
// A read that names an entity tag costs nothing: the organization here never
// changes, so every tag named is current and answered 304, which GitHub
// does not count. Past the budget a read is refused as GitHub refuses it,
// 403 with no budget left until the hour ends.
void enforceHourlyBudget(ovellin::fakes::FakeGitHub& github) {
    struct Budget {
        std::mutex mutex;
        std::optional<std::chrono::system_clock::time_point> start;
        std::size_t spent = 0;
    };
    auto budget = std::make_shared<Budget>();
    github.intercept([budget](const FakeRequest& request) -> std::optional<FakeResponse> {
        // GraphQL has a budget of its own; the status page and the usage statistics are not the API.
        if (request.path == "/graphql" || request.path.starts_with("/api/v2/") || request.path == "/telemetry")
            return std::nullopt;
        if (request.header("If-None-Match")) return std::nullopt;
        const std::lock_guard lock(budget->mutex);
        const auto now = std::chrono::system_clock::now();
        if (!budget->start || now - *budget->start >= std::chrono::hours(1)) {
            budget->start = now;
            budget->spent = 0;
        }
        if (budget->spent >= 5000) {
            const auto reset = std::chrono::system_clock::to_time_t(*budget->start + std::chrono::hours(1));
            return FakeResponse::rateLimitExhausted(static_cast<long long>(reset));
        }
        ++budget->spent;
        return std::nullopt;
    });
}

// Everything the program asks of GitHub for the organization.
void serve(ovellin::fakes::FakeGitHub& github, const Organization& org) {
    github.graphQLAnswer(
        "ViewerOrgs",
        FakeResponse::json(
            {{"data",
              {{"viewer",
                {{"login", "octo"},
                 {"organizations",
                  {{"nodes", json::array({{{"login", kOrg}, {"name", "Acme"}, {"avatarUrl", nullptr}}})}}}}}}}}));
    github.answer("GET", "/user/memberships/orgs",
                  FakeResponse::json(json::array({{{"organization", {{"login", kOrg}}}, {"state", "active"}}})));
    github.graphQLAnswer("Access", FakeResponse::json({{"data",
                                                        {{"organization",
                                                          {{"login", kOrg},
                                                           {"viewerIsAMember", true},
                                                           {"repositories", {{"totalCount", org.repos}}},
                                                           {"membersWithRole", {{"totalCount", 80}}}}},
                                                         {"rateLimit", kRateLimit}}}}));
    github.graphQL("MyWork", [org](const FakeRequest&) {
        json review = json::array(), authored = json::array(), assigned = json::array();
        for (std::size_t n = 0; n < 5; ++n) review.push_back(org.pullRequest(9000 + n, "OPEN", 3 + n, true));
        for (std::size_t n = 0; n < 8; ++n) authored.push_back(org.pullRequest(9100 + n, "OPEN", 2 + n, true));
        for (std::size_t n = 0; n < 2; ++n) assigned.push_back(org.pullRequest(9200 + n, "OPEN", 5 + n, true));
        return FakeResponse::json({{"data",
                                    {{"viewer", {{"login", "octo"}}},
                                     {"reviewRequested", connection(review, false, "")},
                                     {"authored", connection(authored, false, "")},
                                     {"assigned", connection(assigned, false, "")},
                                     {"rateLimit", kRateLimit}}}});
    });
    github.graphQL("OrgRepos", [org](const FakeRequest& request) {
        const std::size_t offset = pageIndex(request);
        const std::size_t size = request.graphQLVariables.value("pageSize", 10);
        json nodes = json::array();
        for (std::size_t i = offset; i < org.repos && i < offset + size; ++i) nodes.push_back(org.repoNode(i));
        const std::size_t end = offset + nodes.size();
        return FakeResponse::json(
            {{"data",
              {{"organization", {{"repositories", connection(nodes, end < org.repos, "c" + std::to_string(end))}}},
               {"rateLimit", kRateLimit}}}});
    });
    github.graphQL("SearchPRs", [org](const FakeRequest& request) {
        const std::size_t page = pageIndex(request);
        const std::size_t size = request.graphQLVariables.value("pageSize", 50);
        const std::string q = request.graphQLVariables.value("q", std::string());
        // Merged in 30 days, updated in 14 days, open and idle: 200, 200, 100.
        const bool merged = q.find("is:merged") != std::string::npos;
        const bool idle = !merged && q.find("updated:<") != std::string::npos;
        const std::size_t total = idle ? 100 : 200;
        const std::size_t base = merged ? 20000 : idle ? 10000 : 0;
        json nodes = json::array();
        for (std::size_t n = page * size; n < total && n < (page + 1) * size; ++n) {
            const double updated = idle ? 24.0 * 20 + static_cast<double>(n) : 1 + static_cast<double>(n) * 1.5;
            nodes.push_back(org.pullRequest(base + n, merged ? "MERGED" : "OPEN", updated, false));
        }
        const bool more = (page + 1) * size < total;
        return FakeResponse::json(
            {{"data",
              {{"search",
                {{"issueCount", total},
                 {"pageInfo",
                  {{"hasNextPage", more}, {"endCursor", more ? json("c" + std::to_string(page + 1)) : json(nullptr)}}},
                 {"nodes", nodes}}},
               {"rateLimit", kRateLimit}}}});
    });
    github.graphQL("Delivery", [org](const FakeRequest& request) {
        // The repositories are named in the document itself: rN: repository(owner: $org, name: "...").
        const std::string document = json::parse(request.body).value("query", std::string());
        static const std::regex block(R"((r\d+): repository\(owner: \$org, name: \"([^\"]+)\"\))");
        json data = {{"rateLimit", kRateLimit}};
        for (std::sregex_iterator it(document.begin(), document.end(), block), end; it != end; ++it) {
            const std::string alias = (*it)[1], name = (*it)[2];
            const std::size_t i = org.indexOf(name);
            json deployments = json::array(), releases = json::array();
            if (i % 4 == 0) {
                for (std::size_t d = 0; d < 3; ++d) {
                    const std::string at = hoursBefore(24.0 * static_cast<double>(d * 3 + 1));
                    deployments.push_back(
                        {{"createdAt", at},
                         {"environment", "production"},
                         {"commitOid", oid(i + d)},
                         {"latestStatus", {{"state", "SUCCESS"}, {"createdAt", at}}},
                         {"statuses", {{"nodes", json::array({{{"state", "SUCCESS"}, {"createdAt", at}}})}}}});
                }
                for (std::size_t r = 0; r < 2; ++r) {
                    releases.push_back({{"createdAt", hoursBefore(24.0 * static_cast<double>(r * 7 + 2))},
                                        {"tagName", "v1." + std::to_string(r)},
                                        {"isPrerelease", false},
                                        {"isDraft", false}});
                }
            }
            data[alias] = {{"name", name},
                           {"deployments", {{"nodes", deployments}}},
                           {"releases", {{"nodes", releases}}}};
        }
        return FakeResponse::json({{"data", data}});
    });
    json members = json::array();
    for (std::size_t m = 0; m < 80; ++m) members.push_back({{"login", login(m)}});
    github.graphQLAnswer("OrgMembers",
                         FakeResponse::json(
                             {{"data",
                               {{"organization", {{"membersWithRole", {{"totalCount", 80}, {"nodes", members}}}}},
                                {"rateLimit", kRateLimit}}}}));
    const std::vector<std::pair<std::string, std::size_t>> alertLists = {{"dependabot", 150},
                                                                         {"code-scanning", 30},
                                                                         {"secret-scanning", 5}};
    for (const auto& [kind, count] : alertLists) {
        std::vector<json> alerts;
        for (std::size_t n = 0; n < count; ++n) alerts.push_back(securityAlert(kind, n, org.repos));
        pagedList(github, "/orgs/" + kOrg + "/" + kind + "/alerts", alerts);
    }
    std::vector<json> collaborators;
    for (std::size_t c = 0; c < 10; ++c) collaborators.push_back(user("contractor" + std::to_string(c), 900 + c));
    pagedList(github, "/orgs/" + kOrg + "/outside_collaborators", collaborators);
    github.answer("GET", "/orgs/" + kOrg + "/actions/runners",
                  FakeResponse::json({{"total_count", 2},
                                      {"runners", json::array({{{"id", 1},
                                                                {"name", "builder-1"},
                                                                {"os", "linux"},
                                                                {"status", "online"},
                                                                {"busy", false},
                                                                {"labels", json::array()}},
                                                               {{"id", 2},
                                                                {"name", "builder-2"},
                                                                {"os", "linux"},
                                                                {"status", "online"},
                                                                {"busy", true},
                                                                {"labels", json::array()}}})}}));
    // GitHub lists one item a day per repository and product.
    json usageItems = json::array();
    for (std::size_t day = 0; day < 15; ++day) {
        for (std::size_t r = 0; r < 500; ++r) {
            const double minutes = static_cast<double>(5 + (r * 31 + day * 7) % 400);
            usageItems.push_back({{"date", hoursBefore(24.0 * static_cast<double>(day)).substr(0, 10) + "T00:00:00Z"},
                                  {"product", "Actions"},
                                  {"sku", r % 5 == 0 ? "Actions Windows" : "Actions Linux"},
                                  {"quantity", minutes},
                                  {"unitType", "Minutes"},
                                  {"pricePerUnit", 0.008},
                                  {"grossAmount", minutes * 0.008},
                                  {"discountAmount", minutes * 0.008},
                                  {"netAmount", 0},
                                  {"organizationName", kOrg},
                                  {"repositoryName", kOrg + "/" + repoName(r % org.repos)}});
        }
    }
    github.answer("GET", "/organizations/" + kOrg + "/settings/billing/usage",
                  FakeResponse::json({{"usageItems", std::move(usageItems)}}));
    github.answer("GET", "/api/v2/components.json",
                  FakeResponse::json(
                      {{"components", json::array({{{"name", "Actions"}, {"status", "operational"}},
                                                   {{"name", "API Requests"}, {"status", "operational"}}})}}));
    github.fallback(
        [org](const FakeRequest& request) { return conditionally(request, repositoryAnswer(org, request)); });
}

// A saved token, as the keychain holds it at launch.
class SavedToken final : public ovellin::TokenStore {
public:
    ovellin::Task<ovellin::TokenRead> read(ovellin::KeychainPrompt) override {
        co_return ovellin::TokenRead{ovellin::TokenRead::Outcome::token, kToken, 0};
    }
    ovellin::Task<> save(std::string) override { co_return; }
    ovellin::Task<bool> deleteItem(ovellin::KeychainPrompt) override { co_return true; }
};

double statusMB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + std::string(field).size(), nullptr) / 1024.0;
    }
    return 0;
}

struct Result {
    double peakRSS = 0;
    double hwm = 0;
    double rssAfterFirstPass = 0;
    double peakAfterFirstPass = 0;
    double rssAtEnd = 0;
    double heapAtEnd = 0;
    double firstPassCPU = 0;
    double laterPassesCPU = 0;
    double secondOrgPassPeak = 0;
    double requests = 0;
    double cards = 0;
    bool ok = false;
};

// User and system CPU seconds of this process so far, all its threads.
double ownCPUSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One case, in the calling (child) process.
Result runCase(std::size_t repos, std::int64_t maxRepos, bool windows) {
    // As main() does first.
    ovellin::setUpAllocator();
    Result result;
    auto fake = std::make_unique<ovellin::bench::ForkedFakeGitHub>(
        [repos](ovellin::fakes::FakeGitHub& github) { serve(github, Organization{repos}); });
    const ovellin::URL base = *ovellin::URL::parse(fake->baseURL());
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("ovellin-program-memory-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    {
        ovellin::ManualRuntime runtime(kNow, 4);
        ovellin::GitHubHosts::setCurrent(ovellin::GitHubHosts{base, base});
        const ovellin::SharedStore store(root / "group");
        ovellin::OvellinSettings settings;
        settings.org = kOrg;
        settings.maxRepos = maxRepos;
        store.save(settings);
        // The account that signed in last time, so the launch keeps its organization.
        store.saveCredentialDigest(ovellin::tokenDigest(kToken));

        // Pacing would stretch the passes over minutes of waiting; this measures the work.
        ovellin::GitHubClient::Options clientOptions;
        clientOptions.pacing.restPointsPerMinute = 1000000;
        clientOptions.pacing.graphQLPointsPerMinute = 1000000;
        ovellin::WatchEngine::Options engineOptions;
        engineOptions.hosts = ovellin::GitHubHosts::current();
        engineOptions.statusComponentsURL = *ovellin::URL::parse(base.string() + "/api/v2/components.json");

        std::unique_ptr<QApplication> application;
        std::unique_ptr<ovellin::AppDelegate> delegate;
        std::unique_ptr<ovellin::AppModel> ownModel;
        ovellin::AppModel* model = nullptr;
        if (windows) {
            // The application's delegate and its windows (the dashboard draws
            // the cards), on Qt's offscreen platform.
            // Its folders in the case's own, and no session bus, so nothing
            // of the user's is read or changed.
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            for (const char* folder : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
                const std::filesystem::path path = root / folder;
                std::filesystem::create_directories(path);
                std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::replace);
                ::setenv(folder, path.c_str(), 1);
            }
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
            static int argc = 1;
            static char name[] = "ovellin";
            static char* argv[] = {name, nullptr};
            application = std::make_unique<QApplication>(argc, argv);
            ovellin::AppDelegate::Services services;
            services.arguments = {"/usr/bin/ovellin"};
            services.sharedStore = [store] { return store; };
            services.tokenStore = std::make_shared<SavedToken>();
            services.clientOptions = clientOptions;
            services.engineFactory = ovellin::watchEngineFactory(std::move(engineOptions));
            services.launcher = std::make_shared<ovellin::XdgOpenLauncher>("true");
            services.executablePath = root / "ovellin";
            services.buildNumber = "1";
            services.askOrganization = [](const ovellin::OrganizationPromptTexts&) { return std::nullopt; };
            delegate = std::make_unique<ovellin::AppDelegate>(std::move(services));
            delegate->applicationWillFinishLaunching();
            delegate->applicationDidFinishLaunching();
            model = &delegate->model();
        } else {
            ovellin::AppModel::Dependencies deps;
            deps.home.arguments = {"/usr/bin/ovellin"};
            deps.home.sharedStore = [store] { return store; };
            deps.home.tokenStore = std::make_shared<SavedToken>();
            deps.github.clientOptions = clientOptions;
            deps.github.engineFactory = ovellin::watchEngineFactory(std::move(engineOptions));
            deps.home.executablePath = root / "ovellin";
            deps.home.buildNumber = "1";
            deps.home.processID = ::getpid();
            deps.usage.track = [](std::string_view, ovellin::JSON) {};
            deps.usage.count = [](std::string_view, ovellin::Date) {};
            deps.desktop.openURL = [](const ovellin::URL&) {};
            deps.desktop.notify = [](const std::vector<ovellin::ModelEngine::Alert>&) {};
            deps.usage.settingsChangeEvents = [](const ovellin::OvellinSettings&, const ovellin::OvellinSettings&) {};
            deps.desktop.reloadWidgets = [] {};
            deps.desktop.setAppearance = [](ovellin::Appearance) {};
            deps.desktop.requestNotificationPermission = [] {};
            deps.desktop.notifyAccessApproved = [](const std::string&) {};
            deps.desktop.updateDesktop = [] {};
            deps.desktop.askOrganization = [](const ovellin::OrganizationPromptTexts&) { return std::nullopt; };
            ownModel = std::make_unique<ovellin::AppModel>(std::move(deps));
            model = ownModel.get();
            model->start();
        }

        const auto refreshedAfter = [model](ovellin::Tier tier, ovellin::Date after) {
            const auto& times = model->lastRefresh.get();
            const auto it = times.find(tier);
            return it != times.end() && it->second > after;
        };
        // Runs the model's turns, waiting for its refreshes to end and moving
        // virtual time on while none runs, until `done` or `limit` virtual seconds.
        const auto runUntil = [&](const std::function<bool()>& done, double limit, double step) {
            const double start = runtime.elapsed();
            const auto guard = std::chrono::steady_clock::now() + std::chrono::minutes(10);
            while (!(done() && model->refreshing.get().empty())) {
                if (std::chrono::steady_clock::now() > guard || runtime.elapsed() - start > limit) return false;
                runtime.executor().runUntil([&] { return done() && model->refreshing.get().empty(); },
                                            std::chrono::milliseconds(20));
                // The windows draw what changed.
                if (application) QCoreApplication::processEvents();
                if (model->refreshing.get().empty() && !done()) runtime.advance(step);
            }
            return true;
        };
        const ovellin::Date before = ovellin::addingSeconds(kNow, -1);
        const double cpuAtStart = ownCPUSeconds();
        const bool firstPass = runUntil(
            [&] {
                return refreshedAfter(ovellin::Tier::me, before) && refreshedAfter(ovellin::Tier::org, before) &&
                       refreshedAfter(ovellin::Tier::slow, before);
            },
            120, 1);
        result.rssAfterFirstPass = statusMB("VmRSS:");
        result.peakAfterFirstPass = statusMB("VmHWM:");
        const double cpuAfterFirstPass = ownCPUSeconds();
        result.firstPassCPU = cpuAfterFirstPass - cpuAtStart;
        const auto lastOf = [&](ovellin::Tier tier) {
            const auto& times = model->lastRefresh.get();
            return times.count(tier) ? times.at(tier) : kNow;
        };
        const ovellin::Date firstSlow = lastOf(ovellin::Tier::slow);
        // The second organization pass's own peak: "5" sets VmHWM to the current RSS.
        std::ofstream("/proc/self/clear_refs") << "5";
        const ovellin::Date firstOrg = lastOf(ovellin::Tier::org);
        const bool secondOrgPass = firstPass && runUntil([&] { return refreshedAfter(ovellin::Tier::org, firstOrg); },
                                                         ovellin::Tiers::interval(ovellin::Tier::org) + 120, 10);
        result.secondOrgPassPeak = statusMB("VmHWM:");
        const bool hour = secondOrgPass && runUntil([&] { return refreshedAfter(ovellin::Tier::slow, firstSlow); },
                                                    ovellin::Tiers::interval(ovellin::Tier::slow) + 120, 10);
        result.laterPassesCPU = ownCPUSeconds() - cpuAfterFirstPass;
        result.cards = static_cast<double>(model->snapshots.get().size());
        result.ok = firstPass && hour;
        result.requests = static_cast<double>(fake->counts().requests);
        result.rssAtEnd = statusMB("VmRSS:");
        result.heapAtEnd = static_cast<double>(::mallinfo2().uordblks) / (1024.0 * 1024.0);
        delegate.reset();
        ownModel.reset();
    }
    fake.reset();
    std::filesystem::remove_all(root);
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // Both read from where the second organization pass set the mark back.
    const double before = std::max(result.peakAfterFirstPass, result.secondOrgPassPeak);
    result.peakRSS = std::max(static_cast<double>(usage.ru_maxrss) / 1024.0, before);
    result.hwm = std::max(statusMB("VmHWM:"), before);
    return result;
}

// Runs the case in a new process of this program (so the libraries' start-up
// counts as it does in the application) and reads its figures back.
Result runInNewProcess(std::size_t repos, std::int64_t maxRepos, bool windows) {
    Result result;
    int pipeFDs[2];
    if (::pipe(pipeFDs) != 0) return result;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFDs[1], STDOUT_FILENO);
        ::close(pipeFDs[0]);
        ::close(pipeFDs[1]);
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const std::string argument = "--case=" + std::to_string(repos) + "," + std::to_string(maxRepos) +
                                     (windows ? ",windows" : "");
        ::execl(self.c_str(), self.c_str(), argument.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(pipeFDs[1]);
    std::string output;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(pipeFDs[0], chunk, sizeof chunk)) > 0) output.append(chunk, static_cast<std::size_t>(n));
    ::close(pipeFDs[0]);
    ::waitpid(pid, nullptr, 0);
    int ok = 0;
    const std::size_t line = output.find("ok=");
    if (line != std::string::npos &&
        std::sscanf(output.c_str() + line,
                    "ok=%d peakRSS_MB=%lf VmHWM_MB=%lf firstPassPeak_MB=%lf firstPassRSS_MB=%lf endRSS_MB=%lf "
                    "endHeap_MB=%lf firstPassCPU_s=%lf laterPassesCPU_s=%lf secondOrgPassPeak_MB=%lf "
                    "requests=%lf cards=%lf",
                    &ok, &result.peakRSS, &result.hwm, &result.peakAfterFirstPass, &result.rssAfterFirstPass,
                    &result.rssAtEnd, &result.heapAtEnd, &result.firstPassCPU, &result.laterPassesCPU,
                    &result.secondOrgPassPeak, &result.requests, &result.cards) == 12) {
        result.ok = ok != 0;
    }
    return result;
}

void BM_ProgramPeak(benchmark::State& state) {
    const auto repos = static_cast<std::size_t>(state.range(0));
    const std::int64_t maxRepos = state.range(1);
    const bool windows = state.range(2) != 0;
    Result result;
    for (auto _ : state) result = runInNewProcess(repos, maxRepos, windows);
    if (!result.ok) state.SkipWithError("the refreshes did not all finish");
    state.counters["peakRSS_MB"] = result.peakRSS;
    state.counters["VmHWM_MB"] = result.hwm;
    state.counters["firstPassPeak_MB"] = result.peakAfterFirstPass;
    state.counters["firstPassRSS_MB"] = result.rssAfterFirstPass;
    state.counters["endRSS_MB"] = result.rssAtEnd;
    state.counters["endHeap_MB"] = result.heapAtEnd;
    state.counters["firstPassCPU_s"] = result.firstPassCPU;
    state.counters["laterPassesCPU_s"] = result.laterPassesCPU;
    state.counters["secondOrgPassPeak_MB"] = result.secondOrgPassPeak;
    state.counters["requests"] = result.requests;
    state.counters["cards"] = result.cards;
}

// Repositories in the organization, the repository limit, and whether the
// application's windows run beside the model.
BENCHMARK(BM_ProgramPeak)
    ->ArgNames({"repos", "limit", "windows"})
    ->Args({1000, 100, 0})
    ->Args({1000, 1000, 0})
    ->Args({50, 100, 0})
    ->Args({1000, 100, 1})
    ->Args({1000, 1000, 1})
    ->Args({50, 100, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// MARK: - The real program

// A child process with `environment`, its output in `output`; killed and
// reaped when the object goes while it still runs.
class Spawned {
public:
    Spawned(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const std::filesystem::path& output) {
        std::vector<std::string> args = arguments, env = environment;
        std::vector<char*> argv, envp;
        for (std::string& argument : args) argv.push_back(argument.data());
        argv.push_back(nullptr);
        for (std::string& variable : env) envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (::posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Spawned() {
        if (pid_ > 0 && !ended_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    bool running() {
        if (pid_ <= 0 || ended_) return false;
        if (::waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
        return !ended_;
    }
    // Asks the child to end and waits up to `patience` for it.
    bool end(int signal, std::chrono::seconds patience) {
        if (!running()) return ended_;
        ::kill(pid_, signal);
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return ended_;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
    bool ended_ = false;
};

// A field of /proc/PID/status in MB, 0 when the process is gone.
double processStatusMB(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) return std::strtod(line.c_str() + field.size(), nullptr) / 1024.0;
    }
    return 0;
}

// An X server of the run's own (Xvfb, no window manager) with a screen of
// `screen` ("WIDTHxHEIGHTxDEPTH"): its display name, or empty when none started.
class XServer {
public:
    XServer(const std::filesystem::path& root, const std::string& screen) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDIN_FILENO);
            const int log = ::open((root / "xvfb.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(log, STDOUT_FILENO);
            ::dup2(log, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~XServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

struct ProgramResult {
    double peakRSS = 0;
    double settledRSS = 0;
    double secondsToAllCards = 0;
    double requests = 0;
    double cards = 0;
    double cardsWithErrors = 0;
    // From the last card of the first passes to the end of the second
    // organization pass: REST reads, those answered 304, the program's CPU seconds.
    double secondPassREST = 0;
    double secondPassNotModified = 0;
    double secondPassCPU = 0;
    // The program's CPU seconds (user and system, all threads) and its
    // VmHWM when every card was there, and its highest RSS through the
    // second organization pass alone.
    double firstPassesCPU = 0;
    double firstPassesPeak = 0;
    double secondPassPeak = 0;
    bool ok = false;
};

// User and system CPU seconds of a process so far (all its threads), 0 when it is gone.
double processCPUSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command's name, which ends with the last ')'.
    const std::size_t end = text.rfind(')');
    if (end == std::string::npos) return 0;
    std::istringstream fields(text.substr(end + 2));
    std::string field;
    double ticks = 0;
    // State is the third field; utime and stime the 14th and 15th.
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i >= 14) ticks += std::strtod(field.c_str(), nullptr);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// How long the program runs on after its last card, before its settled
// figure is read: the loops' next passes answer from the cache.
constexpr std::chrono::seconds kSettle{60};
// How long after its last card the program has surely given its heaps back.
constexpr std::chrono::seconds kHeapsGiven{30};

// The application as it starts from its binary: signed in with a token in
// a keyring daemon on a session bus of its own, the store holding the
// organization and the limit, GitHub at the fake, on Qt's offscreen
// platform or on an X server of its own, at `scale` device pixels a point
// (a 1920 by 1080 point screen). Pacing is the program's own, so the tiers
// overlap as they do for a user. Peak RSS is the process's VmHWM; settled
// RSS its VmRSS `kSettle` after every card was written. With
// `secondOrgPass` it runs on until the organization's cards were written by
// a second pass (a quarter of an hour after the first) and counts what that
// took before it settles.
ProgramResult runProgram(std::size_t repos, std::int64_t maxRepos, bool x11, int scale, bool secondOrgPass = false) {
    ProgramResult result;
    // The data dated from now, as the program reads the system clock.
    kNow = ovellin::systemNow();
    auto fake = std::make_unique<ovellin::bench::ForkedFakeGitHub>([repos](ovellin::fakes::FakeGitHub& github) {
        serve(github, Organization{repos});
        enforceHourlyBudget(github);
    });
    const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                       ("ovellin-running-program-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    for (const char* folder : {"", "data", "config", "cache", "runtime"}) {
        std::filesystem::create_directories(root / folder);
        std::filesystem::permissions(root / folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }
    const std::filesystem::path storeRoot = root / "data" / std::string(ovellin::SharedStore::appGroup);
    {
        const ovellin::SharedStore store(storeRoot);
        ovellin::OvellinSettings settings;
        settings.org = kOrg;
        settings.maxRepos = maxRepos;
        store.save(settings);
        store.setSignedIn(true);
        store.saveCredentialDigest(ovellin::tokenDigest(kToken));
    }
    std::unique_ptr<XServer> xServer;
    if (x11) {
        xServer = std::make_unique<XServer>(root,
                                            std::to_string(1920 * scale) + "x" + std::to_string(1080 * scale) + "x24");
        if (xServer->display().empty()) return result;
    }
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable(*entry);
        const std::string name = variable.substr(0, variable.find('='));
        static const std::vector<std::string> replaced = {
            "HOME",           "XDG_DATA_HOME",   "XDG_CONFIG_HOME",
            "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "QT_QPA_PLATFORM",
            "DISPLAY",        "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
            "QT_SCALE_FACTOR"};
        if (name.starts_with("OVELLIN_")) continue;
        if (std::find(replaced.begin(), replaced.end(), name) == replaced.end()) environment.push_back(variable);
    }
    const std::string fakeURL = fake->baseURL();
    environment.insert(environment.end(),
                       {"HOME=" + root.string(), "XDG_DATA_HOME=" + (root / "data").string(),
                        "XDG_CONFIG_HOME=" + (root / "config").string(), "XDG_CACHE_HOME=" + (root / "cache").string(),
                        "XDG_RUNTIME_DIR=" + (root / "runtime").string(), "OVELLIN_GITHUB_API_URL=" + fakeURL,
                        "OVELLIN_GITHUB_WEB_URL=" + fakeURL, "OVELLIN_TELEMETRY_ENDPOINT=" + fakeURL + "/telemetry"});
    environment.push_back("QT_SCALE_FACTOR=" + std::to_string(scale));
    if (x11) environment.push_back("DISPLAY=" + xServer->display());
    else environment.push_back("QT_QPA_PLATFORM=offscreen");

    // The bus's first command: the keyring unlocked, the token saved, then
    // the program in the shell's place (so its process id is the shell's).
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::filesystem::path pidFile = root / "program.pid";
    const std::string script =
        "printf '\\n' | gnome-keyring-daemon --unlock --components=secrets >/dev/null || exit 3; "
        "gnome-keyring-daemon --start --components=secrets >/dev/null || exit 3; "
        "\"$0\" --save-token=\"$1\" || exit 4; echo $$ > \"$2\"; exec \"$3\"";
    const auto started = std::chrono::steady_clock::now();
    Spawned session({"dbus-run-session", "--", "bash", "-c", script, self, kToken, pidFile.string(), OVELLIN_PROGRAM},
                    environment, root / "program.txt");

    // Every watcher's snapshot written: all cards are there.
    const auto allCards = [&] {
        std::size_t written = 0;
        for (const ovellin::WatcherKind kind : ovellin::WatcherKinds::allCases())
            written += std::filesystem::exists(storeRoot / ovellin::SharedStore::snapshotFile(kind)) ? 1 : 0;
        result.cards = static_cast<double>(written);
        return written == ovellin::WatcherKinds::allCases().size();
    };
    pid_t program = 0;
    const auto guard = started + std::chrono::minutes(15);
    while (session.running() && std::chrono::steady_clock::now() < guard) {
        if (program == 0) {
            std::ifstream in(pidFile);
            in >> program;
        }
        if (program > 0 && allCards()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    result.secondsToAllCards = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (program > 0 && allCards()) {
        result.firstPassesCPU = processCPUSeconds(program);
        result.firstPassesPeak = processStatusMB(program, "VmHWM:");
    }
    bool secondPassCame = !secondOrgPass;
    if (secondOrgPass && program > 0 && allCards() && session.running()) {
        // The newest of the organization's cards, as the first pass wrote them.
        const ovellin::SharedStore store(storeRoot);
        const auto orgCardsAfter = [&](std::optional<ovellin::Date> after) {
            std::optional<ovellin::Date> oldest;
            for (const ovellin::WatcherKind kind : ovellin::WatcherKinds::allCases()) {
                if (ovellin::WatcherKinds::tier(kind) != ovellin::Tier::org) continue;
                const auto snapshot = store.snapshot(kind);
                if (!snapshot) return std::optional<ovellin::Date>();
                if (!oldest || snapshot->generatedAt < *oldest) oldest = snapshot->generatedAt;
            }
            return after && oldest && *oldest <= *after ? std::optional<ovellin::Date>() : oldest;
        };
        const auto firstPass = orgCardsAfter(std::nullopt);
        result.requests += static_cast<double>(fake->counts().requests);  // the first passes'; counted anew from here
        const double cpuBefore = processCPUSeconds(program);
        const auto passGuard = std::chrono::steady_clock::now() + std::chrono::minutes(30);
        // The peak from here on is the second pass's own: "5" sets VmHWM to
        // the current RSS. Not at once: the last card is written before its
        // refresh has ended and the heaps were given back, so the RSS then
        // is still the first passes'. The second pass comes minutes later.
        const auto peakFrom = std::chrono::steady_clock::now() + kHeapsGiven;
        bool peakCleared = false;
        while (session.running() && std::chrono::steady_clock::now() < passGuard && !orgCardsAfter(firstPass)) {
            if (!peakCleared && std::chrono::steady_clock::now() >= peakFrom) {
                std::ofstream("/proc/" + std::to_string(program) + "/clear_refs") << "5";
                peakCleared = true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        result.secondPassCPU = processCPUSeconds(program) - cpuBefore;
        const auto counts = fake->counts();
        result.requests += static_cast<double>(counts.requests);
        result.secondPassREST = static_cast<double>(counts.requests - counts.graphQL);
        result.secondPassNotModified = static_cast<double>(counts.notModified);
        result.secondPassPeak = processStatusMB(program, "VmHWM:");
        secondPassCame = orgCardsAfter(firstPass).has_value();
    }
    if (program > 0 && allCards() && session.running()) {
        const auto settleUntil = std::chrono::steady_clock::now() + kSettle;
        while (session.running() && std::chrono::steady_clock::now() < settleUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        result.settledRSS = processStatusMB(program, "VmRSS:");
        result.peakRSS = std::max(processStatusMB(program, "VmHWM:"), result.firstPassesPeak);
        // A card that shows an error did not do the work the figures stand for.
        const ovellin::SharedStore store(storeRoot);
        for (const ovellin::WatcherKind kind : ovellin::WatcherKinds::allCases()) {
            const auto snapshot = store.snapshot(kind);
            if (!snapshot || snapshot->error) ++result.cardsWithErrors;
        }
        result.ok = session.running() && result.peakRSS > 0 && result.cardsWithErrors == 0 && secondPassCame;
    }
    if (program > 0) ::kill(program, SIGTERM);
    session.end(SIGTERM, std::chrono::seconds(30));
    result.requests += static_cast<double>(fake->counts().requests);
    fake.reset();
    xServer.reset();
    if (result.ok) std::filesystem::remove_all(root);
    else std::fprintf(stderr, "the program's run is kept in %s\n", root.c_str());
    return result;
}

void BM_RunningProgram(benchmark::State& state) {
    const auto repos = static_cast<std::size_t>(state.range(0));
    const std::int64_t maxRepos = state.range(1);
    const bool x11 = state.range(2) != 0;
    const int scale = static_cast<int>(state.range(3));
    ProgramResult result;
    for (auto _ : state) result = runProgram(repos, maxRepos, x11, scale);
    if (!result.ok) state.SkipWithError("the program did not show every card without an error");
    state.counters["peakRSS_MB"] = result.peakRSS;
    state.counters["settledRSS_MB"] = result.settledRSS;
    state.counters["allCards_s"] = result.secondsToAllCards;
    state.counters["firstPassesCPU_s"] = result.firstPassesCPU;
    state.counters["requests"] = result.requests;
    state.counters["cards"] = result.cards;
    state.counters["cardsWithErrors"] = result.cardsWithErrors;
}

// Repositories in the organization, the repository limit, whether the
// program runs on an X server (Xvfb) rather than Qt's offscreen platform,
// and the screen's scale.
BENCHMARK(BM_RunningProgram)
    ->ArgNames({"repos", "limit", "x11", "scale"})
    ->Args({1000, 100, 0, 1})
    ->Args({1000, 1000, 0, 1})
    ->Args({1000, 100, 1, 1})
    ->Args({1000, 1000, 1, 1})
    ->Args({1000, 100, 1, 2})
    ->Args({1000, 1000, 1, 2})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// The program as above (offscreen) through two organization passes: the
// second is answered from the response cache, a 304 for each read that did
// not change, which costs none of the hourly budget. Counters beside the
// first case's: secondPassREST and secondPass304 (REST reads from the last
// card of the first passes to the end of the second organization pass, and
// those answered 304), secondPass304Share and secondPassCPU_s (the program's
// CPU seconds in that time), firstPassesCPU_s and firstPassesPeak_MB (its CPU
// seconds and VmHWM when every card of the first passes was there) and
// secondPassPeak_MB (its highest RSS from then to the end of the second
// organization pass). About 20 minutes a case.
void BM_CachedSecondPass(benchmark::State& state) {
    const auto repos = static_cast<std::size_t>(state.range(0));
    const std::int64_t maxRepos = state.range(1);
    ProgramResult result;
    for (auto _ : state) result = runProgram(repos, maxRepos, false, 1, true);
    if (!result.ok) state.SkipWithError("the program did not show every card of two passes without an error");
    state.counters["peakRSS_MB"] = result.peakRSS;
    state.counters["allCards_s"] = result.secondsToAllCards;
    state.counters["requests"] = result.requests;
    state.counters["cardsWithErrors"] = result.cardsWithErrors;
    state.counters["secondPassREST"] = result.secondPassREST;
    state.counters["secondPass304"] = result.secondPassNotModified;
    state.counters["secondPass304Share"] = result.secondPassREST > 0
                                               ? result.secondPassNotModified / result.secondPassREST
                                               : 0;
    state.counters["secondPassCPU_s"] = result.secondPassCPU;
    state.counters["firstPassesCPU_s"] = result.firstPassesCPU;
    state.counters["firstPassesPeak_MB"] = result.firstPassesPeak;
    state.counters["secondPassPeak_MB"] = result.secondPassPeak;
}

BENCHMARK(BM_CachedSecondPass)
    ->ArgNames({"repos", "limit"})
    ->Args({1000, 100})
    ->Args({1000, 1000})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace program_memory

// "--case=REPOS,LIMIT[,windows]" runs one case in this process and prints
// its figures: the benchmark's own cases, and a heap profiler's (heaptrack).
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // The running program's token, saved into the keychain it reads.
        if (argument.starts_with("--save-token=")) {
            ovellin::TokenKeychain::save(*ovellin::secretServiceKeychain(), argument.substr(13));
            return 0;
        }
        if (!argument.starts_with("--case=")) continue;
        const std::string value = argument.substr(7);
        const std::size_t comma = value.find(',');
        if (comma == std::string::npos) return 2;
        const bool windows = value.ends_with(",windows");
        const program_memory::Result result = program_memory::runCase(std::stoul(value.substr(0, comma)),
                                                                      std::stoll(value.substr(comma + 1)), windows);
        std::printf("ok=%d peakRSS_MB=%.1f VmHWM_MB=%.1f firstPassPeak_MB=%.1f firstPassRSS_MB=%.1f endRSS_MB=%.1f "
                    "endHeap_MB=%.1f firstPassCPU_s=%.2f laterPassesCPU_s=%.2f secondOrgPassPeak_MB=%.1f "
                    "requests=%.0f cards=%.0f\n",
                    result.ok, result.peakRSS, result.hwm, result.peakAfterFirstPass, result.rssAfterFirstPass,
                    result.rssAtEnd, result.heapAtEnd, result.firstPassCPU, result.laterPassesCPU,
                    result.secondOrgPassPeak, result.requests, result.cards);
        return result.ok ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
