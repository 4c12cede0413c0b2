// Sequential conditional GETs that the fake GitHub answers with 304, three
// ways in one run against the same server:
//   Client     through GitHubClient::rest (pacing, cache, rate tracking);
//   Transport  through CurlTransport::perform with the client's header fields;
//   PlainCurl  through one reused libcurl easy handle, configured once, with
//              the same header fields, the same "Accept-Encoding" and a body
//              callback that appends to a string.
// Goals: one TCP connection for each benchmark, under 100 µs of client CPU
// per request, the transport within 1.1× the plain handle's CPU per
// request and the client within 1.2×. The fake runs in a child process, so the process CPU time
// measured here is the client's alone (the calling thread and, for the
// client, any thread of its own). After the benchmarks the program prints
// each benchmark's CPU per request over the plain handle's. On a busy
// machine, run it with --benchmark_repetitions=9: the ratios then compare
// the fastest repetition of each.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/HTTP/CurlTransport.h"
#include "tests/fakes/FakeGitHub.h"

namespace {

int fakePort = 0;
int toFake[2];
int fromFake[2];

void readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n <= 0) std::exit(2);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

void writeAll(int fd, const void* data, std::size_t size) {
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) std::exit(2);
}

// The child: answers 'c' with the connection and request counts until 'q'.
[[noreturn]] void runFake() {
    ovellin::fakes::FakeGitHub github;
    github.conditional("/repos/acme/api", {{"name", "api"}, {"private", false}, {"pushed_at", "2025-03-01T09:30:00Z"}},
                       "\"v1\"");
    const int port = github.port();
    writeAll(fromFake[1], &port, sizeof port);
    for (;;) {
        char command = 0;
        readAll(toFake[0], &command, 1);
        if (command != 'c') std::_Exit(0);
        const std::size_t connections = github.connectionsAccepted();
        const std::size_t requests = github.requests().size();
        writeAll(fromFake[1], &connections, sizeof connections);
        writeAll(fromFake[1], &requests, sizeof requests);
    }
}

struct FakeCounts {
    std::size_t connections = 0;
    std::size_t requests = 0;
};

FakeCounts fakeCounts() {
    writeAll(toFake[1], "c", 1);
    FakeCounts counts;
    readAll(fromFake[0], &counts.connections, sizeof counts.connections);
    readAll(fromFake[0], &counts.requests, sizeof counts.requests);
    return counts;
}

std::string baseURL() { return "http://127.0.0.1:" + std::to_string(fakePort); }

// The connections a benchmark opened, as a counter; more than one is an error.
void countConnections(benchmark::State& state, const FakeCounts& before) {
    const FakeCounts after = fakeCounts();
    state.counters["connections"] = static_cast<double>(after.connections - before.connections);
    if (after.connections - before.connections != 1) state.SkipWithError("more than one TCP connection");
}

// The header fields GitHubClient sends on a conditional read.
const ovellin::HTTPHeaders& clientHeaders() {
    static const ovellin::HTTPHeaders headers{
        {"Authorization", "Bearer benchmark-token"},
        {"Accept", std::string(ovellin::GitHubClient::acceptJSON)},
        {"X-GitHub-Api-Version", std::string(ovellin::GitHubClient::apiVersion)},
        {"User-Agent", std::string(ovellin::GitHubClient::userAgent)},
        {"If-None-Match", "\"v1\""},
    };
    return headers;
}

void BM_Client304(benchmark::State& state) {
    const FakeCounts before = fakeCounts();
    ovellin::GitHubClient::Options options;
    // Pacing would hold the run to 900 REST requests a minute; this measures the transport.
    options.pacing.restPointsPerMinute = 1000000;
    ovellin::GitHubClient client("benchmark-token", *ovellin::URL::parse(baseURL()), options);
    client.rest("repos/acme/api");  // primes the cache (200 with an ETag)
    for (auto _ : state) {
        benchmark::DoNotOptimize(client.rest("repos/acme/api"));
    }
    const auto status = client.rate().status();
    state.counters["restSpent"] = static_cast<double>(status.restSpent);
    countConnections(state, before);
}

void BM_Transport304(benchmark::State& state) {
    const FakeCounts before = fakeCounts();
    ovellin::CurlTransport transport;
    ovellin::HTTPRequest request;
    request.url = *ovellin::URL::parse(baseURL() + "/repos/acme/api");
    request.headers = clientHeaders();
    for (auto _ : state) {
        const ovellin::HTTPResponse response = transport.perform(request, {});
        if (response.status != 304) state.SkipWithError("no 304");
        benchmark::DoNotOptimize(response);
    }
    countConnections(state, before);
}

std::size_t appendToString(char* data, std::size_t size, std::size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

std::size_t ignoreHeader(char*, std::size_t size, std::size_t count, void*) { return size * count; }

void BM_PlainCurl304(benchmark::State& state) {
    const FakeCounts before = fakeCounts();
    CURL* easy = curl_easy_init();
    const std::string url = baseURL() + "/repos/acme/api";
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : clientHeaders().fields())
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    std::string body;
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &appendToString);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ignoreHeader);
    for (auto _ : state) {
        body.clear();
        long status = 0;
        if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("request failed");
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status != 304) state.SkipWithError("no 304");
    }
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);
    countConnections(state, before);
}

double fastest(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_Client304)
    ->Iterations(1000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_Transport304)
    ->Iterations(1000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(BM_PlainCurl304)
    ->Iterations(1000)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

// The usual console report, then each benchmark's CPU per request over the
// plain handle's (the fastest repetition of each when there are several).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) {
                failed_ = true;
                continue;
            }
            const bool fastest = run.run_type == Run::RT_Aggregate && run.aggregate_name == "min";
            if (run.run_type != Run::RT_Iteration && !fastest) continue;
            std::string name = run.run_name.function_name;
            Result& result = results_[name];
            if (result.fromRepetitions && !fastest) continue;
            result.fromRepetitions = fastest;
            result.cpu = run.GetAdjustedCPUTime();
        }
    }

    void printRatios() const {
        const auto plain = results_.find("BM_PlainCurl304");
        if (plain == results_.end() || plain->second.cpu <= 0) return;
        std::printf("\nCPU per 304 over a plain reused libcurl easy handle's (goals: transport <= 1.10x, "
                    "client <= 1.20x)\n");
        for (const char* name : {"BM_Transport304", "BM_Client304"}) {
            const auto found = results_.find(name);
            if (found == results_.end()) continue;
            std::printf("%-16s %6.2fx\n", name, found->second.cpu / plain->second.cpu);
        }
    }

    bool failed() const { return failed_; }

private:
    struct Result {
        bool fromRepetitions = false;
        double cpu = 0;
    };
    std::map<std::string, Result> results_;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Fork before any thread exists.
    if (::pipe(toFake) != 0 || ::pipe(fromFake) != 0) return 2;
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) runFake();
    readAll(fromFake[0], &fakePort, sizeof fakePort);
    curl_global_init(CURL_GLOBAL_DEFAULT);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();

    const FakeCounts counts = fakeCounts();
    writeAll(toFake[1], "q", 1);
    ::waitpid(child, nullptr, 0);
    std::printf("fake GitHub: %zu requests over %zu TCP connection(s)\n", counts.requests, counts.connections);
    return reporter.failed() ? 1 : 0;
}
