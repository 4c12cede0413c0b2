// The response cache across organization passes that need more than its
// bound: a pass reads its pages in the same order every time (each page
// once, stored when it was not answered from the cache), and the second
// pass's share answered from the cache is reported beside the share the
// bound can hold (the bound over the pass's need). Pages keep about 10 KiB
// each (text that does not deflate), with the default 32 MiB bound; the
// argument is the pass's need in percent of the bound. Goal: past the
// bound, the share stays near bound / need instead of falling to none.
//
//   build/release/benchmarks/CacheBenchmark
#include <benchmark/benchmark.h>

#include <algorithm>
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

}  // namespace

BENCHMARK_MAIN();
