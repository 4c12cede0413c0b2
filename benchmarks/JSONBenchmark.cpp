// JSON::parse of a ~5 MB GitHub-like GraphQL answer (repositories with their
// recent commits and branches), generated here from a fixed seed.
//
// Goals: at least 100 MB/s, and a peak of less than 4x the document size in
// heap memory while parsing. The parse benchmark reports the speed
// (bytes_per_second). The memory benchmark counts every allocation made
// during one parse through replaced global operator new/delete (usable size
// of each block plus the allocator's 8-byte header) and reports the peak
// above the starting point as PeakBytes and PeakRatio (peak / document size).
//
// `JSONBenchmark --rss` skips Google Benchmark and prints the growth of the
// process's peak resident set (VmHWM, reset through /proc/self/clear_refs)
// over one parse, as a cross-check of the heap count.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <string_view>

#include "OvellinCore/Coding/JSON.h"

// MARK: - Allocation counting

namespace {

std::atomic<bool> counting{false};
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};

void noteAllocation(void* pointer) {
    if (!counting.load(std::memory_order_relaxed) || pointer == nullptr) return;
    const auto size = static_cast<long long>(malloc_usable_size(pointer) + 8);
    const long long now = liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void noteFree(void* pointer) {
    if (!counting.load(std::memory_order_relaxed) || pointer == nullptr) return;
    liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(pointer) + 8), std::memory_order_relaxed);
}

void* allocate(std::size_t size) {
    void* pointer = std::malloc(size == 0 ? 1 : size);
    if (pointer == nullptr) throw std::bad_alloc();
    noteAllocation(pointer);
    return pointer;
}

void release(void* pointer) noexcept {
    noteFree(pointer);
    std::free(pointer);
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { release(pointer); }

namespace {

using ovellin::JSON;

// MARK: - Document

// A small deterministic generator, so every run parses the same bytes.
class Random {
public:
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

private:
    std::uint64_t state_ = 0x9E3779B97F4A7C15ULL;
};

const char* const words[] = {"fix",      "add",     "remove",  "update",  "flaky",   "test",     "parser",
                             "cache",    "retry",   "login",   "token",   "review",  "pipeline", "deploy",
                             "bump",     "lint",    "refactor", "handler", "timeout", "migration", "docs",
                             "endpoint", "branch",  "protect", "webhook", "queue",   "runner",   "metrics"};
const char* const people[] = {"Dana Smith", "Lee Park", "Ana Souza", "Tom Berg", "Ines Roth",
                              "Kai Chen",   "Mia Lund", "Omar Aziz", "Eva Novak", "Raj Patel"};

std::string hex(Random& random, int length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int i = 0; i < length; ++i) text += digits[random.below(16)];
    return text;
}

std::string sentence(Random& random, std::size_t minWords, std::size_t maxWords) {
    std::string text;
    const std::size_t count = minWords + random.below(maxWords - minWords + 1);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ' ';
        text += words[random.below(std::size(words))];
    }
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string timestamp(Random& random) {
    char text[32];
    std::snprintf(text, sizeof text, "2024-%02zu-%02zuT%02zu:%02zu:%02zuZ", 1 + random.below(12),
                  1 + random.below(28), random.below(24), random.below(60), random.below(60));
    return text;
}

std::string login(const std::string& name) {
    std::string text;
    for (char c : name) {
        if (c != ' ') text += static_cast<char>(c | 0x20);
    }
    return text;
}

// Writes compact JSON text with the members in the order given, as GitHub's
// GraphQL endpoint answers in the order of the query's fields (so the parser
// has to sort every object's keys).
class Writer {
public:
    Writer& open(const char* key = nullptr) { return start(key, '{'); }
    Writer& openArray(const char* key = nullptr) { return start(key, '['); }
    Writer& close() {
        out_ += closers_.back();
        closers_.pop_back();
        first_ = false;
        return *this;
    }
    Writer& text(const char* key, const std::string& value) {
        name(key);
        out_ += '"';
        out_ += value;  // generated texts need no escapes
        out_ += '"';
        return *this;
    }
    Writer& number(const char* key, std::size_t value) {
        name(key);
        out_ += std::to_string(value);
        return *this;
    }
    Writer& flag(const char* key, bool value) {
        name(key);
        out_ += value ? "true" : "false";
        return *this;
    }
    Writer& null(const char* key) {
        name(key);
        out_ += "null";
        return *this;
    }
    std::string take() { return std::move(out_); }

private:
    Writer& start(const char* key, char opener) {
        name(key);
        out_ += opener;
        closers_.push_back(opener == '{' ? '}' : ']');
        first_ = true;
        return *this;
    }
    void name(const char* key) {
        if (!first_) out_ += ',';
        first_ = false;
        if (key) {
            out_ += '"';
            out_ += key;
            out_ += "\":";
        }
    }

    std::string out_;
    std::string closers_;
    bool first_ = true;
};

void author(Writer& w, Random& random) {
    const std::string name = people[random.below(std::size(people))];
    w.open("author").text("name", name).text("email", login(name) + "@example.com");
    w.open("user").text("login", login(name)).close();
    w.close();
}

void commit(Writer& w, Random& random, const std::string& repoURL) {
    const std::string oid = hex(random, 40);
    w.open()
        .text("oid", oid)
        .text("abbreviatedOid", oid.substr(0, 7))
        .text("messageHeadline", sentence(random, 3, 9))
        .text("committedDate", timestamp(random))
        .number("additions", random.below(400))
        .number("deletions", random.below(200))
        .number("changedFilesIfAvailable", 1 + random.below(30))
        .text("url", repoURL + "/commit/" + oid);
    author(w, random);
    w.open("associatedPullRequests").number("totalCount", random.below(2)).close();
    if (random.chance(10)) {
        w.null("statusCheckRollup");
    } else {
        w.open("statusCheckRollup").text("state", random.chance(80) ? "SUCCESS" : "FAILURE").close();
    }
    w.close();
}

void branch(Writer& w, Random& random) {
    w.open()
        .text("name", std::string(random.chance(50) ? "feature/" : "fix/") + words[random.below(std::size(words))] +
                          "-" + std::to_string(100 + random.below(900)))
        .open("target")
        .text("oid", hex(random, 40))
        .text("committedDate", timestamp(random));
    author(w, random);
    w.close().close();
}

void repository(Writer& w, Random& random, int index) {
    const std::string name = std::string(words[random.below(std::size(words))]) + "-service-" + std::to_string(index);
    const std::string url = "https://github.com/acme/" + name;
    w.open()
        .text("name", name)
        .text("nameWithOwner", "acme/" + name)
        .flag("isPrivate", random.chance(70))
        .flag("isArchived", random.chance(5))
        .text("pushedAt", timestamp(random));
    if (random.chance(20)) {
        w.null("description");
    } else {
        w.text("description", sentence(random, 4, 14));
    }
    w.text("url", url).number("stargazerCount", random.below(500));
    w.open("primaryLanguage").text("name", random.chance(50) ? "Go" : "TypeScript").close();
    w.open("defaultBranchRef").text("name", "main").open("target").text("oid", hex(random, 40));
    w.open("history").number("totalCount", 30 + random.below(5000)).openArray("nodes");
    for (int i = 0; i < 30; ++i) commit(w, random, url);
    w.close().close().close().close();
    w.open("refs").number("totalCount", 10).openArray("nodes");
    for (int i = 0; i < 10; ++i) branch(w, random);
    w.close().close();
    w.close();
}

// About 5 MB of compact JSON, as GitHub's GraphQL endpoint sends it.
const std::string& document() {
    static const std::string text = [] {
        Random random;
        const int count = 270;
        Writer w;
        w.open().open("data").open("organization").text("login", "acme");
        w.open("repositories").number("totalCount", count);
        w.open("pageInfo").flag("hasNextPage", false).text("endCursor", "Y3Vyc29yOnYyOpHOAAAA").close();
        w.openArray("nodes");
        for (int i = 0; i < count; ++i) repository(w, random, i);
        w.close().close().close().close().close();
        return w.take();
    }();
    return text;
}

// MARK: - Benchmarks

// Parse into JSON; dropping the value afterwards is left out of the time.
void BM_JSONParse(benchmark::State& state) {
    const std::string& text = document();
    const JSON check = JSON::parse(text);
    if (check["data"]["organization"]["repositories"]["nodes"].array().size() != 270) {
        state.SkipWithError("the generated document does not read back");
        return;
    }
    for (auto _ : state) {
        JSON value = JSON::parse(text);
        benchmark::DoNotOptimize(value);
        state.PauseTiming();
        value = JSON();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    state.counters["DocumentBytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_JSONParse)->Unit(benchmark::kMillisecond);

// Parse, then drop the value: the cost a refresh pays per answer.
void BM_JSONParseAndFree(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        benchmark::DoNotOptimize(JSON::parse(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JSONParseAndFree)->Unit(benchmark::kMillisecond);

void BM_JSONParsePeakMemory(benchmark::State& state) {
    const std::string& text = document();
    long long peak = 0;
    long long retained = 0;
    for (auto _ : state) {
        liveBytes = 0;
        peakBytes = 0;
        counting = true;
        {
            JSON value = JSON::parse(text);
            retained = liveBytes.load();
            benchmark::DoNotOptimize(value);
        }
        counting = false;
        peak = peakBytes.load();
    }
    state.counters["DocumentBytes"] = static_cast<double>(text.size());
    state.counters["PeakBytes"] = static_cast<double>(peak);
    state.counters["PeakRatio"] = static_cast<double>(peak) / static_cast<double>(text.size());
    state.counters["ValueBytes"] = static_cast<double>(retained);
}
BENCHMARK(BM_JSONParsePeakMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

// MARK: - Resident-set cross-check

long long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::atoll(line.c_str() + std::strlen(field));
    }
    return -1;
}

int residentSetCheck() {
    const std::string& text = document();
    malloc_trim(0);
    { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets VmHWM to the current RSS
    const long long before = statusKilobytes("VmRSS:");
    long long afterParse = 0;
    {
        JSON value = JSON::parse(text);
        benchmark::DoNotOptimize(value);
        afterParse = statusKilobytes("VmRSS:");
    }
    const long long peak = statusKilobytes("VmHWM:");
    const double documentKB = static_cast<double>(text.size()) / 1024;
    std::printf("document %.0f KB; RSS before %lld KB, holding the value %lld KB, peak %lld KB\n", documentKB, before,
                afterParse, peak);
    std::printf("peak growth %lld KB = %.2fx the document\n", peak - before, static_cast<double>(peak - before) / documentKB);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--rss") return residentSetCheck();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
