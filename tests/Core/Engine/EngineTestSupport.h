// Shared pieces of the watch engine tests: a fixture with an engine over a
// temporary store and the fake GitHub (virtual time, a small organization
// "acme" scripted for every tier), and a gate that holds a load until the
// test lets it go, so that interleavings are chosen by the test.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "OvellinCore/Engine/WatchEngine.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"
#include "tests/Core/Loaders/LoaderTestSupport.h"
#include "tests/Foundation/TestSupport.h"

namespace ovellin::testing {

// A point a load passes only when the test opens it. Waits are bounded, so
// a broken test fails instead of hanging.
class Gate {
public:
    // Called by the load: counts the arrival, then waits until opened.
    void pass() {
        std::unique_lock lock(mutex_);
        ++arrivals_;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(20), [this] { return open_; });
    }
    // Waits until `count` loads have arrived.
    bool waitForArrivals(std::size_t count = 1) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return arrivals_ >= count; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    std::size_t arrivals() const {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t arrivals_ = 0;
    bool open_ = false;
};

inline std::vector<WatcherKind> kindsOf(const std::vector<WatcherSnapshot>& snapshots) {
    std::vector<WatcherKind> kinds;
    for (const auto& snapshot : snapshots) kinds.push_back(snapshot.kind);
    return kinds;
}

inline WatchItem item(const std::string& id, Severity severity = Severity::critical) {
    WatchItem item;
    item.id = id;
    item.severity = severity;
    item.title = id;
    return item;
}

inline WatcherSnapshot snapshot(WatcherKind kind, std::vector<WatchItem> items = {}, const std::string& org = "acme") {
    WatcherSnapshot snapshot;
    snapshot.kind = kind;
    snapshot.org = org;
    snapshot.generatedAt = dateFromSeconds(1'741'000'000);
    snapshot.headline = "headline";
    snapshot.items = std::move(items);
    return snapshot;
}

class EngineTest : public ::testing::Test {
protected:
    fakes::FakeGitHub github;
    VirtualTime time;
    std::shared_ptr<const GitHubClient> client =
        std::make_shared<GitHubClient>("test-token", url(github.baseURL()), time.options());
    TemporaryDirectory directory;
    SharedStore store{directory.path()};
    Date now = date("2025-03-15T01:00:00Z");
    OvellinSettings settings = settingsFor("acme");
    WatchEngine::Loaders loaders = WatchEngine::Loaders::real();

    void SetUp() override {
        // One answered request lets later parallel requests to the fake go at once.
        github.answer("GET", "/warm-up", fakes::FakeResponse::json(nlohmann::json::object()));
        client->rest("warm-up");
        scriptOrganization();
        github.clearLog();
        store.save(settings);
    }

    // "acme" with "api" (pushed a day ago, default branch main) and "web"
    // (idle for 40 days); every read the tiers make has an answer.
    void scriptOrganization() {
        using fakes::FakeResponse;
        using nlohmann::json;
        json api = repoNode("api", daysBefore(now, 1));
        api["defaultBranchRef"] = {{"name", "main"}};
        github.graphQL("OrgRepos", orgRepos({api, repoNode("web", daysBefore(now, 40))}));
        github.graphQL("SearchPRs", searchPages({json::array()}));
        github.graphQLAnswer("MyWork", noWorkOfMine());
        github.answer("GET", "/repos/acme/api/activity", FakeResponse::json(json::array()));
        github.answer("GET", "/repos/acme/api/actions/runs",
                      FakeResponse::json({{"total_count", 0}, {"workflow_runs", json::array()}}));
        github.answer("GET", "/orgs/acme/actions/runners",
                      FakeResponse::json({{"total_count", 0}, {"runners", json::array()}}));
        github.answer("GET", "/organizations/acme/settings/billing/usage",
                      FakeResponse::json({{"usageItems", json::array()}}));
        github.graphQL("Delivery", [](const fakes::FakeRequest&) {
            return FakeResponse::json(
                {{"data", {{"r0", {{"name", "api"}, {"deployments", {{"nodes", json::array()}}},
                                   {"releases", {{"nodes", json::array()}}}}}}}});
        });
        for (const char* source : {"dependabot", "code-scanning", "secret-scanning"}) {
            github.answer("GET", std::string("/orgs/acme/") + source + "/alerts", FakeResponse::json(json::array()));
        }
        setMembers({"m1", "m2"});
        github.answer("GET", "/orgs/acme/outside_collaborators", FakeResponse::json(json::array()));
        github.answer("GET", "/api/v2/components.json", FakeResponse::fixture("status/components.json"));
    }

    // The viewer "octo" with nothing to review, authored or assigned.
    static fakes::FakeResponse noWorkOfMine() {
        using nlohmann::json;
        return fakes::FakeResponse::json({{"data",
                                           {{"viewer", {{"login", "octo"}}},
                                            {"reviewRequested", connection(json::array(), false, "")},
                                            {"authored", connection(json::array(), false, "")},
                                            {"assigned", connection(json::array(), false, "")}}}});
    }

    void setMembers(const std::vector<std::string>& logins) {
        nlohmann::json nodes = nlohmann::json::array();
        for (const auto& login : logins) nodes.push_back({{"login", login}});
        github.graphQLAnswer(
            "OrgMembers",
            fakes::FakeResponse::json(
                {{"data",
                  {{"organization", {{"membersWithRole", {{"totalCount", logins.size()}, {"nodes", nodes}}}}}}}}));
    }

    WatchEngine::Options options() const {
        WatchEngine::Options options;
        options.loaders = loaders;
        options.statusComponentsURL = url(github.url("/api/v2/components.json"));
        return options;
    }

    std::unique_ptr<WatchEngine> makeEngine(std::optional<std::string> viewAs = std::nullopt) const {
        return std::make_unique<WatchEngine>(client, store, settings, std::move(viewAs), options());
    }

    // The snapshot files on disk, by kind name.
    std::set<std::string> snapshotFiles() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(directory.path() / "snapshots")) {
            names.insert(entry.path().stem().string());
        }
        return names;
    }
    bool hasStateFile() const { return std::filesystem::exists(directory.path() / "state.json"); }

    void setGeneration(std::uint64_t generation) const {
        store.write(JSON(static_cast<unsigned long long>(generation)), SharedStore::watchGenerationFile);
    }

    // Runs `call` on a thread of its own.
    template <class Call>
    static auto background(Call call) {
        return std::async(std::launch::async, std::move(call));
    }
};

}  // namespace ovellin::testing
