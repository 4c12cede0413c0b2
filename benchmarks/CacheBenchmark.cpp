// The response cache across organization passes that need more than its
// bound: a pass reads its pages in the same order every time (each page
// once, stored when it was not answered from the cache), and the second
// pass's share answered from the cache is reported beside the share the
// bound can hold (the bound over the pass's need). Pages keep about 10 KiB
// each (text that does not deflate), with the default 32 MiB bound; the
// argument is the pass's need in percent of the bound. Goal: past the
// bound, the share stays near bound / need instead of falling to none.
//
// BM_CacheAcrossMidnight: the lists of runs carry their first day in the
// address, so at midnight a pass reads new addresses for them and the
// day's entries are never read again. Hourly passes on a clock of the
// benchmark's own, two on each day, each reading every repository's
// activity and two pages of its runs (12 KiB each, 15 reads a second); the
// argument is the pages a pass reads. Reported: the second pass of the new
// day's share answered from the cache. Goal: as without midnight, all of
// them while a day's pages fit, about bound / need past it.
//
//   build/release/benchmarks/CacheBenchmark
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "OvellinCore/GitHub/ResponseCache.h"

namespace {

using ovellin::ResponseCache;
using ovellin::URL;

constexpr std::size_t pageText = 10 * 1024;

std::string noise(std::size_t size, unsigned seed) {
    std::mt19937 bytes(seed);
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(bytes() & 0xff);
    return text;
}

URL pageURL(std::size_t i) {
    return *URL::parse("https://api.github.com/repos/acme/repo-" + std::to_string(i / 4) +
                       "/actions/runs?page=" + std::to_string(i % 4 + 1));
}

void BM_CacheSecondPass(benchmark::State& state) {
    const ResponseCache::Limits limits;
    const std::string body = noise(pageText, 7);
    const std::size_t oneEntry = [&] {
        ResponseCache probe;
        probe.store(pageURL(0), "W/\"0123456789abcdef\"", body, {});
        return probe.bytes();
    }();
    const std::size_t pages = limits.bytes * static_cast<std::size_t>(state.range(0)) / 100 / oneEntry;
    std::vector<URL> urls;
    urls.reserve(pages);
    for (std::size_t i = 0; i < pages; ++i) urls.push_back(pageURL(i));

    std::size_t answered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResponseCache cache(limits);
        for (const URL& url : urls) cache.store(url, "W/\"0123456789abcdef\"", body, {});
        state.ResumeTiming();
        answered = 0;
        for (const URL& url : urls) {
            if (cache.entry(url)) ++answered;
            else cache.store(url, "W/\"0123456789abcdef\"", body, {});
        }
        benchmark::DoNotOptimize(answered);
    }
    state.counters["pages"] = static_cast<double>(pages);
    state.counters["need_MiB"] = static_cast<double>(pages * oneEntry) / (1 << 20);
    state.counters["answered"] = static_cast<double>(answered);
    state.counters["answeredShare"] = static_cast<double>(answered) / static_cast<double>(pages);
    state.counters["boundShare"] = std::min(1.0,
                                            static_cast<double>(limits.bytes) / static_cast<double>(pages * oneEntry));
}

BENCHMARK(BM_CacheSecondPass)
    ->Arg(50)
    ->Arg(99)
    ->Arg(101)
    ->Arg(150)
    ->Arg(300)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// Page i of a pass on the given day: each repository's activity, then two
// pages of its runs since that day.
URL dayPageURL(std::size_t i, const std::string& day) {
    const std::string repo = "https://api.github.com/repos/acme/repo-" + std::to_string(i / 3);
    if (i % 3 == 0) return *URL::parse(repo + "/activity?per_page=100");
    return *URL::parse(repo + "/actions/runs?per_page=20&created=%3E%3D" + day + "&page=" + std::to_string(i % 3));
}

void BM_CacheAcrossMidnight(benchmark::State& state) {
    const ResponseCache::Limits limits;
    const std::string body = noise(12 * 1024, 11);
    const auto pages = static_cast<std::size_t>(state.range(0));
    const std::size_t oneEntry = [&] {
        ResponseCache probe;
        probe.store(dayPageURL(1, "2025-03-01"), "W/\"0123456789abcdef\"", body, {});
        return probe.bytes();
    }();
    const auto pace = std::chrono::milliseconds(1000 / 15);

    std::size_t answered = 0;
    for (auto _ : state) {
        auto now = std::make_shared<std::chrono::steady_clock::time_point>();
        ResponseCache cache(limits, [now] { return *now; });
        const auto pass = [&](std::chrono::hours start, const std::string& day) {
            std::size_t hits = 0;
            for (std::size_t i = 0; i < pages; ++i) {
                *now = std::chrono::steady_clock::time_point{} + start + pace * static_cast<long>(i);
                const URL url = dayPageURL(i, day);
                if (cache.entry(url)) ++hits;
                else cache.store(url, "W/\"0123456789abcdef\"", body, {});
            }
            return hits;
        };
        pass(std::chrono::hours(0), "2025-03-01");
        pass(std::chrono::hours(1), "2025-03-01");
        pass(std::chrono::hours(2), "2025-03-02");
        answered = pass(std::chrono::hours(3), "2025-03-02");
        benchmark::DoNotOptimize(answered);
    }
    state.counters["answered"] = static_cast<double>(answered);
    state.counters["answeredShare"] = static_cast<double>(answered) / static_cast<double>(pages);
    state.counters["boundShare"] = std::min(1.0,
                                            static_cast<double>(limits.bytes) / static_cast<double>(pages * oneEntry));
}

BENCHMARK(BM_CacheAcrossMidnight)
    ->Arg(2000)
    ->Arg(2500)
    ->Arg(3000)
    ->Arg(4000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
