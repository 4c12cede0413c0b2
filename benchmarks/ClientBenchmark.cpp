// 1,000 sequential conditional GETs that the fake GitHub answers with 304.
// Goals: one TCP connection for the whole run, and under 100 µs of client CPU
// per request. The fake runs in a child process, so the process CPU time
// measured here is the client's alone (the calling thread and the HTTP
// layer's own thread).
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "OvellinCore/GitHub/GitHubClient.h"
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

// The child: serves until the parent asks for the connection count.
[[noreturn]] void runFake() {
    ovellin::fakes::FakeGitHub github;
    github.conditional("/repos/acme/api", {{"name", "api"}, {"private", false}, {"pushed_at", "2025-03-01T09:30:00Z"}},
                       "\"v1\"");
    const int port = github.port();
    writeAll(fromFake[1], &port, sizeof port);
    char command = 0;
    readAll(toFake[0], &command, 1);
    const std::size_t connections = github.connectionsAccepted();
    const std::size_t requests = github.requests().size();
    writeAll(fromFake[1], &connections, sizeof connections);
    writeAll(fromFake[1], &requests, sizeof requests);
    std::_Exit(0);
}

void BM_ConditionalGET304(benchmark::State& state) {
    ovellin::GitHubClient::Options options;
    // Pacing would hold the run to 900 REST requests a minute; this measures the transport.
    options.pacing.restPointsPerMinute = 1000000;
    ovellin::GitHubClient client("benchmark-token", *ovellin::URL::parse("http://127.0.0.1:" + std::to_string(fakePort)),
                                 options);
    client.rest("repos/acme/api");  // primes the cache (200 with an ETag)
    for (auto _ : state) {
        benchmark::DoNotOptimize(client.rest("repos/acme/api"));
    }
    const auto status = client.rate().status();
    state.counters["restSpent"] = static_cast<double>(status.restSpent);
}
BENCHMARK(BM_ConditionalGET304)->Iterations(1000)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Fork before any thread exists.
    if (::pipe(toFake) != 0 || ::pipe(fromFake) != 0) return 2;
    const pid_t child = ::fork();
    if (child < 0) return 2;
    if (child == 0) runFake();
    readAll(fromFake[0], &fakePort, sizeof fakePort);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const char command = 'q';
    writeAll(toFake[1], &command, 1);
    std::size_t connections = 0;
    std::size_t requests = 0;
    readAll(fromFake[0], &connections, sizeof connections);
    readAll(fromFake[0], &requests, sizeof requests);
    ::waitpid(child, nullptr, 0);
    std::printf("fake GitHub: %zu requests over %zu TCP connection(s)\n", requests, connections);
    return connections == 1 ? 0 : 1;
}
