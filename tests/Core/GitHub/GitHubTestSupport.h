// Shared pieces of the GitHub client tests: a client wired to a recording
// sleeper and a clock that only moves when the sleeper "waits", a fixture
// with such a client talking to the fake GitHub, and a scripted transport for
// the few cases a real server cannot show.
#pragma once
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "OvellinCore/GitHub/GitHubClient.h"
#include "Platform/Foundation/Cancellation.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin::testing {

// A sleeper that never really waits and a monotonic clock that moves by
// exactly the time each wait asked for.
struct VirtualTime {
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    std::shared_ptr<std::atomic<long long>> microseconds = std::make_shared<std::atomic<long long>>(0);

    VirtualTime() {
        auto now = microseconds;
        sleeper->onSleep = [now](double seconds) {
            if (seconds > 0) now->fetch_add(static_cast<long long>(seconds * 1e6));
        };
    }

    RequestPacer::MonotonicClock clock() const {
        auto now = microseconds;
        return [now] { return std::chrono::steady_clock::time_point(std::chrono::microseconds(now->load())); };
    }

    GitHubClient::Options options(std::shared_ptr<HTTPTransport> transport = nullptr) const {
        GitHubClient::Options o;
        o.transport = std::move(transport);
        o.sleeper = sleeper;
        o.clock = clock();
        return o;
    }
};

inline URL url(const std::string& text) {
    auto parsed = URL::parse(text);
    if (!parsed) throw std::invalid_argument("not a URL: " + text);
    return *parsed;
}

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

// Plays back one scripted step per request and records every request.
class ScriptedTransport final : public HTTPTransport {
public:
    using Step = std::function<HTTPResponse(const HTTPRequest&, std::stop_token)>;

    void then(Step step) {
        std::lock_guard lock(mutex_);
        steps_.push_back(std::move(step));
    }
    void thenAnswer(HTTPResponse response) {
        then([response](const HTTPRequest& request, std::stop_token) {
            HTTPResponse r = response;
            r.url = request.url;
            return r;
        });
    }
    void thenFail(TransportError::Code code) {
        then([code](const HTTPRequest&, std::stop_token) -> HTTPResponse { throw TransportError(code); });
    }

    HTTPResponse perform(const HTTPRequest& request, std::stop_token token) override {
        Step step;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (steps_.empty()) throw std::logic_error("ScriptedTransport: no step left for " + request.url.string());
            step = std::move(steps_.front());
            steps_.pop_front();
        }
        return step(request, token);
    }

    std::vector<HTTPRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<Step> steps_;
    std::vector<HTTPRequest> requests_;
};

}  // namespace ovellin::testing
