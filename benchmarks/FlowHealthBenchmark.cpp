// The flow health card of a synthetic organization with 10,000 and with
// 40,000 pull requests: most of them open and idle for days, many without a
// review, review requests spread over a pool of people and teams that grows
// with the organization. The loader caps today's input well below this; the
// watcher itself must stay close to linear all the same. Counter: items on
// the card.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "OvellinCore/Watchers/FlowHealthWatcher.h"

namespace {

using namespace ovellin;

const Date kNow = dateFromSeconds(1741996800);  // 2025-03-15T00:00:00Z

Date hoursBefore(std::int64_t hours) { return addingSeconds(kNow, -static_cast<double>(hours) * 3600); }

OrgActivity organization(std::int64_t count) {
    OrgActivity activity;
    activity.org = "acme";
    activity.fetchedAt = kNow;
    for (std::int64_t r = 0; r < 200; ++r) {
        RepoInfo repo;
        repo.name = "r" + std::to_string(r);
        activity.repos.push_back(std::move(repo));
    }
    const std::int64_t people = count / 5;
    activity.pullRequests.reserve(static_cast<std::size_t>(count));
    for (std::int64_t i = 0; i < count; ++i) {
        PullRequest pr;
        pr.repo = "r" + std::to_string(i % 200);
        pr.number = i + 1;
        pr.title = "Change " + std::to_string(i);
        pr.author = "dev" + std::to_string(i % people);
        // One in eight merged, one in ten open ones a draft.
        if (i % 8 == 7) {
            pr.state = "MERGED";
            pr.mergedAt = hoursBefore(i % 600);
        }
        pr.isDraft = i % 10 == 3;
        pr.updatedAt = hoursBefore(i % 1440);  // up to 60 days idle
        pr.createdAt = hoursBefore(i % 1440 + 24 + i % 96);
        pr.additions = (i * 37) % 1500;
        pr.deletions = (i * 11) % 400;
        pr.changedFiles = i % 40 + 1;
        if (i % 3 == 0) pr.reviews.push_back(Review{"dev" + std::to_string((i + 1) % people), "COMMENTED", pr.updatedAt});
        if (i % 4 != 0) pr.reviewRequests.push_back(ReviewRequest{"dev" + std::to_string((i * 7 + 3) % people), false});
        if (i % 5 == 0) pr.reviewRequests.push_back(ReviewRequest{"team" + std::to_string(i % 60), true});
        activity.pullRequests.push_back(std::move(pr));
    }
    return activity;
}

void BM_FlowHealth(benchmark::State& state) {
    const OrgActivity activity = organization(state.range(0));
    const Rules rules;
    std::size_t items = 0;
    for (auto _ : state) {
        const WatcherSnapshot snapshot = FlowHealthWatcher::build(activity, rules, kNow);
        items = snapshot.items.size();
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["items"] = static_cast<double>(items);
}

}  // namespace

BENCHMARK(BM_FlowHealth)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
