// Shared pieces of the GitHub client tests: a client wired to a recording
// sleeper and a clock that only moves when the sleeper "waits", and a fixture
// with such a client talking to the fake GitHub. The scripted transport for
// the few cases a real server cannot show is in tests/fakes.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "OvellinCore/GitHub/GitHubClient.h"
#include "Platform/Foundation/Cancellation.h"
#include "tests/Core/TestURL.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin::testing {

// A sleeper that never really waits and a monotonic clock that moves when a
// wait ends: to at least the time the wait asked for (waits of several
// threads overlap, as real ones do). The wall clock starts at
// 2023-11-14T22:13:20Z and moves with it.
struct VirtualTime {
    static constexpr double wallStart = 1700000000;

    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    std::shared_ptr<std::atomic<long long>> microseconds = std::make_shared<std::atomic<long long>>(0);

    VirtualTime() {
        auto now = microseconds;
        sleeper->onSleep = [now](double seconds) {
            if (seconds <= 0) return;
            const long long target = now->load() + static_cast<long long>(seconds * 1e6);
            long long current = now->load();
            while (current < target && !now->compare_exchange_weak(current, target)) {
            }
        };
    }

    // Moves the clocks forward, as time passing elsewhere (a server's work).
    void advance(double seconds) const { microseconds->fetch_add(static_cast<long long>(seconds * 1e6)); }

    RequestPacer::MonotonicClock clock() const {
        auto now = microseconds;
        return [now] { return std::chrono::steady_clock::time_point(std::chrono::microseconds(now->load())); };
    }

    Date wallNow() const { return addingSeconds(dateFromSeconds(wallStart), static_cast<double>(microseconds->load()) / 1e6); }

    Clock wallClock() const {
        auto now = microseconds;
        return [now] { return addingSeconds(dateFromSeconds(wallStart), static_cast<double>(now->load()) / 1e6); };
    }

    GitHubClient::Options options(std::shared_ptr<HTTPTransport> transport = nullptr) const {
        GitHubClient::Options o;
        o.transport = std::move(transport);
        o.sleeper = sleeper;
        o.clock = clock();
        o.wallClock = wallClock();
        return o;
    }
};

// A fake GitHub on loopback and a client with the token "test-token" that
// talks to it in virtual time.
class FakeGitHubTest : public ::testing::Test {
protected:
    fakes::FakeGitHub github;
    VirtualTime time;
    std::unique_ptr<GitHubClient> client = makeClient(github.baseURL());

    std::unique_ptr<GitHubClient> makeClient(const std::string& base) const {
        return std::make_unique<GitHubClient>("test-token", url(base), time.options());
    }
};

inline HTTPResponse httpResponse(int status, std::string body = {}, HTTPHeaders headers = {}) {
    HTTPResponse r;
    r.status = status;
    r.body = std::move(body);
    r.headers = std::move(headers);
    return r;
}

}  // namespace ovellin::testing
