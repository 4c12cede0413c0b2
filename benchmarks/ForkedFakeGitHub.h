// The fake GitHub in a child process of a benchmark, so that none of its
// memory or CPU counts in the benchmark's own, and the GraphQL paging and
// entity-tag helpers the benchmarks' answers share.
#pragma once
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/fakes/FakeGitHub.h"

namespace ovellin::bench {

inline void readAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, bytes, size);
        if (n <= 0) std::_Exit(2);
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
}

inline void writeAll(int fd, const void* data, std::size_t size) {
    if (::write(fd, data, size) != static_cast<ssize_t>(size)) std::_Exit(2);
}

// User and system CPU seconds of this process (all its threads) so far.
struct CPUSeconds {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
};

inline CPUSeconds cpuSeconds(int who) {
    struct rusage usage {};
    ::getrusage(who, &usage);
    auto seconds = [](const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; };
    return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// A GraphQL connection of `nodes`, with a next page at `cursor` when `more`.
inline nlohmann::json connection(const nlohmann::json& nodes, bool more, const std::string& cursor) {
    using nlohmann::json;
    return {{"pageInfo", {{"hasNextPage", more}, {"endCursor", more ? json(cursor) : json(nullptr)}}},
            {"nodes", nodes}};
}

// The page a GraphQL request asks for: its "after" cursor ("c<N>") read as N.
inline std::size_t pageIndex(const fakes::FakeRequest& request) {
    using nlohmann::json;
    const json& after = request.graphQLVariables.value("after", json(nullptr));
    return after.is_string() ? std::stoul(after.get<std::string>().substr(1)) : 0;
}

// The 304s `conditionally` gave in this process (the fake's own).
inline std::atomic<std::size_t> notModifiedAnswers{0};

// 304 when the request names the answer's entity tag, else the answer with it.
inline fakes::FakeResponse conditionally(const fakes::FakeRequest& request, fakes::FakeResponse answer) {
    if (answer.status != 200) return answer;
    const std::string etag = "W/\"" + std::to_string(std::hash<std::string>{}(answer.body)) + "\"";
    if (request.header("If-None-Match") == etag) {
        notModifiedAnswers.fetch_add(1, std::memory_order_relaxed);
        return fakes::FakeResponse::empty(304).withETag(etag);
    }
    return answer.withETag(etag);
}

// Forks before the benchmark starts anything, makes the fake in the child and
// lets `serve` script it; ended with the object. Make it before any thread.
class ForkedFakeGitHub {
public:
    // What the fake answered since the last call, and its CPU seconds so far.
    struct Counts {
        std::size_t requests = 0;
        std::size_t graphQL = 0;
        std::size_t notModified = 0;  // answered 304 by `conditionally`
        double cpuSeconds = 0;
    };

    explicit ForkedFakeGitHub(const std::function<void(fakes::FakeGitHub&)>& serve) {
        int to[2], from[2];
        if (::pipe(to) != 0 || ::pipe(from) != 0) std::_Exit(2);
        pid_ = ::fork();
        if (pid_ == 0) {
            fakes::FakeGitHub github;
            serve(github);
            const int port = github.port();
            writeAll(from[1], &port, sizeof port);
            for (;;) {
                char command = 0;
                readAll(to[0], &command, 1);
                if (command != 'c') std::_Exit(0);
                const auto requests = github.requests();
                Counts counts;
                counts.requests = requests.size();
                for (const auto& request : requests) counts.graphQL += request.graphQLOperation.empty() ? 0 : 1;
                github.clearLog();
                counts.notModified = notModifiedAnswers.exchange(0);
                counts.cpuSeconds = bench::cpuSeconds(RUSAGE_SELF).total();
                writeAll(from[1], &counts, sizeof counts);
            }
        }
        toFake_ = to[1];
        fromFake_ = from[0];
        readAll(fromFake_, &port_, sizeof port_);
    }
    ~ForkedFakeGitHub() {
        writeAll(toFake_, "q", 1);
        ::waitpid(pid_, nullptr, 0);
    }
    ForkedFakeGitHub(const ForkedFakeGitHub&) = delete;
    ForkedFakeGitHub& operator=(const ForkedFakeGitHub&) = delete;

    int port() const { return port_; }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

    Counts counts() const {
        writeAll(toFake_, "c", 1);
        Counts counts;
        readAll(fromFake_, &counts, sizeof counts);
        return counts;
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    int toFake_ = -1;
    int fromFake_ = -1;
};

}  // namespace ovellin::bench
