// One "org" refresh of a synthetic organization of 100 and of 1,000
// repositories, every one pushed today, served by the fake GitHub on
// loopback: the repository listing, 200 recently updated pull requests, the
// push activity and the mainline runs of every repository, and the status
// page. The REST answers carry entity tags and answer 304 to a request that
// names the current one, as GitHub's do. Goals for 1,000 repositories:
// under 0.5 s of CPU for the refresh and under 40 MB peak memory. The fake
// runs in a child process, so the CPU time measured is the engine's and the
// client's alone. Counters: requests and GraphQL requests per refresh, the
// GraphQL and REST points the client counted, and the process's peak
// resident memory (run one size alone, --benchmark_filter=OrgRefresh/1000,
// for the peak of that size), and per refresh the refresh's user and kernel
// CPU time and, apart, the fake's CPU time.
//
// BM_OrgRefreshAgain times the second of two refreshes one minute apart with
// one client, as the application runs them: GitHub answers its REST reads
// with 304, which cost no points. Its counters give both refreshes' points
// and the second's share of the first's (goal: at most 5%).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "OvellinCore/Coding/ISODate.h"
#include "OvellinCore/Engine/WatchEngine.h"
#include "benchmarks/ForkedFakeGitHub.h"
#include "tests/fakes/FakeGitHub.h"

namespace {

using nlohmann::json;
using ovellin::bench::conditionally;
using ovellin::bench::connection;
using ovellin::bench::cpuSeconds;
using ovellin::bench::CPUSeconds;
using ovellin::bench::pageIndex;
using ovellin::fakes::FakeRequest;
using ovellin::fakes::FakeResponse;

const ovellin::Date kNow = *ovellin::ISODate::parse("2025-03-15T12:00:00Z");

std::string hoursBefore(double hours) { return ovellin::ISODate::string(ovellin::addingSeconds(kNow, -hours * 3600)); }

// The answer GitHub would give to a REST read of the benchmark.
FakeResponse restAnswer(const FakeRequest& request) {
    const std::string& path = request.path;
    if (path.ends_with("/activity")) {
        json events = json::array();
        for (int i = 0; i < 5; ++i) {
            events.push_back({{"id", i + 1},
                              {"ref", "refs/heads/main"},
                              {"timestamp", hoursBefore(1 + i)},
                              {"activity_type", "push"},
                              {"actor", {{"login", "dev" + std::to_string(i)}}},
                              {"before", "a"},
                              {"after", "b"}});
        }
        return FakeResponse::json(events);
    }
    if (path.ends_with("/actions/runs")) {
        const std::string repo = path.substr(std::string("/repos/acme/").size(),
                                             path.size() - std::string("/repos/acme/").size() - 13);
        json runs = json::array();
        for (int i = 0; i < 3; ++i) {
            runs.push_back({{"id", i + 1},
                            {"name", "CI"},
                            {"workflow_id", 7},
                            {"head_branch", "main"},
                            {"event", "push"},
                            {"status", "completed"},
                            {"conclusion", i == 0 ? "failure" : "success"},
                            {"created_at", hoursBefore(1 + i)},
                            {"html_url", "https://github.com/acme/" + repo + "/actions/runs/1"},
                            {"repository", {{"name", repo}, {"full_name", "acme/" + repo}}},
                            {"head_repository", {{"full_name", "acme/" + repo}}}});
        }
        return FakeResponse::json({{"total_count", 3}, {"workflow_runs", runs}});
    }
    return FakeResponse::message(404, "Not Found");
}

// The child: an organization of `count` repositories r0, r1, ...
void serve(ovellin::fakes::FakeGitHub& github, std::size_t count) {
    std::vector<json> repos;
    for (std::size_t i = 0; i < count; ++i) {
        repos.push_back({{"name", "r" + std::to_string(i)},
                         {"url", "https://github.com/acme/r" + std::to_string(i)},
                         {"isPrivate", false},
                         {"isArchived", false},
                         {"pushedAt", hoursBefore(1 + static_cast<double>(i) / 100)},
                         {"defaultBranchRef", {{"name", "main"}}}});
    }
    github.graphQL("OrgRepos", [repos](const FakeRequest& request) {
        const std::size_t offset = pageIndex(request);
        const std::size_t size = request.graphQLVariables.value("pageSize", 10);
        json nodes = json::array();
        for (std::size_t i = offset; i < repos.size() && i < offset + size; ++i) nodes.push_back(repos[i]);
        const std::size_t end = offset + nodes.size();
        return FakeResponse::json(
            {{"data",
              {{"organization", {{"repositories", connection(nodes, end < repos.size(), "c" + std::to_string(end))}}},
               {"rateLimit", {{"cost", 1}, {"remaining", 4999}, {"resetAt", "2025-03-15T13:00:00Z"}}}}}});
    });
    github.graphQL("SearchPRs", [count](const FakeRequest& request) {
        const std::size_t page = pageIndex(request);
        json nodes = json::array();
        const bool recent = request.graphQLVariables.value("q", std::string()).find("updated:>=") != std::string::npos;
        if (recent && page < 4) {
            for (std::size_t i = 0; i < 50; ++i) {
                const std::size_t n = page * 50 + i;
                nodes.push_back({{"number", n + 1},
                                 {"title", "Change " + std::to_string(n)},
                                 {"repository", {{"name", "r" + std::to_string(n % count)}}},
                                 {"author", {{"login", "dev" + std::to_string(n % 40)}}},
                                 {"state", "OPEN"},
                                 {"createdAt", hoursBefore(72)},
                                 {"updatedAt", hoursBefore(2)}});
            }
        }
        return FakeResponse::json({{"data", {{"search", connection(nodes, recent && page < 3, "c" + std::to_string(page + 1))}}}});
    });
    github.answer("GET", "/api/v2/components.json",
                  FakeResponse::json({{"components", json::array({{{"name", "Actions"}, {"status", "operational"}}})}}));
    // Push activity and mainline runs of every repository, with entity tags.
    github.fallback([](const FakeRequest& request) { return conditionally(request, restAnswer(request)); });
}

// What a benchmark needs around its refreshes: the fake, a store with the
// settings, the engine's options; cleaned up when it ends.
struct Bench {
    ovellin::bench::ForkedFakeGitHub fake;
    ovellin::URL base;
    std::filesystem::path root;
    ovellin::SharedStore store;
    ovellin::OvellinSettings settings;
    ovellin::WatchEngine::Options options;

    explicit Bench(std::size_t count)
        : fake([count](ovellin::fakes::FakeGitHub& github) { serve(github, count); }),
          base(*ovellin::URL::parse(fake.baseURL())),
          root(std::filesystem::temp_directory_path() / ("ovellin-engine-bench-" + std::to_string(::getpid()))),
          store(root) {
        settings.org = "acme";
        settings.maxRepos = static_cast<std::int64_t>(count);
        store.save(settings);
        options.statusComponentsURL = *ovellin::URL::parse(base.string() + "/api/v2/components.json");
    }

    ~Bench() { std::filesystem::remove_all(root); }

    std::shared_ptr<ovellin::GitHubClient> client() const {
        ovellin::GitHubClient::Options clientOptions;
        // Pacing would stretch the run over minutes of waiting; this measures the work.
        clientOptions.pacing.restPointsPerMinute = 1000000;
        clientOptions.pacing.graphQLPointsPerMinute = 1000000;
        return std::make_shared<ovellin::GitHubClient>("benchmark-token", base, clientOptions);
    }

    // Requests and GraphQL requests the fake answered since the last call.
    std::pair<std::size_t, std::size_t> requests() const {
        const auto counts = fake.counts();
        fakeCPUSince = counts.cpuSeconds - fakeCPUBefore;
        fakeCPUBefore = counts.cpuSeconds;
        return {counts.requests, counts.graphQL};
    }
    // The fake's CPU seconds between the last two calls of requests().
    mutable double fakeCPUBefore = 0;
    mutable double fakeCPUSince = 0;
};

void countPeak(benchmark::State& state) {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peakRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_OrgRefresh(benchmark::State& state) {
    Bench bench(static_cast<std::size_t>(state.range(0)));
    std::size_t snapshots = 0;
    ovellin::RateStatus spent;
    bench.requests();
    const CPUSeconds before = cpuSeconds(RUSAGE_SELF);
    for (auto _ : state) {
        ovellin::WatchEngine engine(bench.client(), bench.store, bench.settings, std::nullopt, bench.options);
        snapshots = engine.refresh(ovellin::Tier::org, kNow).size();
        spent = engine.rateStatus();
        engine.invalidate();
    }
    const CPUSeconds after = cpuSeconds(RUSAGE_SELF);
    const auto [total, graphQL] = bench.requests();

    if (snapshots != 5) state.SkipWithError("the refresh did not return five snapshots");
    const double iterations = static_cast<double>(state.iterations());
    // The refresh's CPU split into user and kernel time, and the fake's own
    // (in its process, so never part of the refresh's figure), per refresh.
    state.counters["userCPU_ms"] = 1000 * (after.user - before.user) / iterations;
    state.counters["sysCPU_ms"] = 1000 * (after.system - before.system) / iterations;
    state.counters["fakeCPU_ms"] = 1000 * bench.fakeCPUSince / iterations;
    state.counters["requests"] = static_cast<double>(total) / iterations;
    state.counters["graphQLRequests"] = static_cast<double>(graphQL) / iterations;
    state.counters["graphQLPoints"] = static_cast<double>(spent.graphQLSpent);
    state.counters["restPoints"] = static_cast<double>(spent.restSpent);
    countPeak(state);
}

void BM_OrgRefreshAgain(benchmark::State& state) {
    Bench bench(static_cast<std::size_t>(state.range(0)));
    std::size_t snapshots = 0;
    ovellin::RateStatus first, both;
    std::size_t secondRequests = 0, secondGraphQL = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto engine = std::make_unique<ovellin::WatchEngine>(bench.client(), bench.store, bench.settings, std::nullopt,
                                                             bench.options);
        engine->refresh(ovellin::Tier::org, kNow);
        first = engine->rateStatus();
        bench.requests();
        state.ResumeTiming();
        snapshots = engine->refresh(ovellin::Tier::org, ovellin::addingSeconds(kNow, 60)).size();
        state.PauseTiming();
        both = engine->rateStatus();
        std::tie(secondRequests, secondGraphQL) = bench.requests();
        engine->invalidate();
        engine.reset();
        state.ResumeTiming();
    }

    if (snapshots != 5) state.SkipWithError("the second refresh did not return five snapshots");
    const double firstPoints = static_cast<double>(first.restSpent + first.graphQLSpent);
    const double secondREST = static_cast<double>(both.restSpent - first.restSpent);
    const double secondGraphQLPoints = static_cast<double>(both.graphQLSpent - first.graphQLSpent);
    state.counters["requests"] = static_cast<double>(secondRequests);
    state.counters["graphQLRequests"] = static_cast<double>(secondGraphQL);
    state.counters["firstRESTPoints"] = static_cast<double>(first.restSpent);
    state.counters["firstGraphQLPoints"] = static_cast<double>(first.graphQLSpent);
    state.counters["secondRESTPoints"] = secondREST;
    state.counters["secondGraphQLPoints"] = secondGraphQLPoints;
    state.counters["secondShare_pct"] = firstPoints > 0 ? 100.0 * (secondREST + secondGraphQLPoints) / firstPoints : 0;
    countPeak(state);
}

BENCHMARK(BM_OrgRefresh)->Arg(100)->Arg(1000)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrgRefreshAgain)->Arg(1000)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
