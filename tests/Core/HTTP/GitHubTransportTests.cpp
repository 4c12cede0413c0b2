// The HTTP layer under the GitHub client: cancellation, connection reuse,
// header reading, and the pacing stage.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "OvellinCore/HTTP/CurlTransport.h"
#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/RequestPacer.h"
#include "tests/Core/GitHub/GitHubTestSupport.h"
#include "tests/fakes/FakeGitHub.h"
#include "tests/fakes/RawHTTPServer.h"

namespace ovellin {
namespace {

using fakes::FakeResponse;
using testing::VirtualTime;
using testing::url;

class GitHubTransportTest : public testing::FakeGitHubTest {};

TEST_F(GitHubTransportTest, StoppingTheTokenEndsAStalledRequest) {
    const FakeResponse::Stall stalls[] = {FakeResponse::Stall::beforeAnswer, FakeResponse::Stall::afterHeaders};
    for (const auto stall : stalls) {
        github.answer("GET", "/stalled", FakeResponse::json({{"late", std::string(1000, 'x')}}).stalled(stall));
        std::stop_source source;
        std::exception_ptr failure;
        std::thread caller([&] {
            try {
                client->rest("stalled", {}, source.get_token());
            } catch (...) {
                failure = std::current_exception();
            }
        });
        ASSERT_TRUE(github.waitForStalled(1));
        source.request_stop();
        caller.join();  // the idle limit is 30 s: only cancellation ends the call sooner
        EXPECT_THROW(std::rethrow_exception(failure), CancellationError);
        github.releaseStalled();
        EXPECT_TRUE(time.sleeper->waits().empty()) << "a cancelled call is not retried";
    }
    // The client is as good as before.
    github.answer("GET", "/fine", FakeResponse::json({{"ok", true}}));
    EXPECT_EQ(client->rest("fine")["ok"].boolValue(), true);
}

TEST_F(GitHubTransportTest, AStoppedTokenSendsNothing) {
    std::stop_source source;
    source.request_stop();
    EXPECT_THROW(client->rest("orgs/acme", {}, source.get_token()), CancellationError);
    EXPECT_THROW(client->graphQL("query A { a }", {}, source.get_token()), CancellationError);
    EXPECT_TRUE(github.requests().empty());
}

TEST_F(GitHubTransportTest, ConcurrentReadsOfAPlainHTTPOriginRunSideBySide) {
    // No request waits for another's answer: all eight reach the fake while
    // every answer is held back.
    github.fallback([](const fakes::FakeRequest& request) {
        return FakeResponse::json({{"path", request.path}}).stalled();
    });
    std::vector<std::thread> readers;
    std::atomic<int> answered{0};
    for (int i = 0; i < 8; ++i) {
        readers.emplace_back([&, i] {
            if (client->rest("slow/" + std::to_string(i))["path"].stringValue() == "/slow/" + std::to_string(i))
                ++answered;
        });
    }
    EXPECT_TRUE(github.waitForStalled(8)) << github.inFlight() << " of 8 reached the fake";
    EXPECT_EQ(github.inFlight(), 8u);
    github.releaseStalled();
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(answered.load(), 8);
    EXPECT_EQ(github.peakInFlight(), 8u);
}

TEST_F(GitHubTransportTest, RequestsOfOneClientShareAConnection) {
    github.conditional("/repos/acme/api", {{"name", "api"}}, "\"v1\"");
    for (int i = 0; i < 25; ++i) client->rest("repos/acme/api");
    github.graphQLAnswer("A", FakeResponse::raw(R"({"data":{}})"));
    client->graphQL("query A { a }");
    EXPECT_EQ(github.requests().size(), 26u);
    EXPECT_EQ(github.connectionsAccepted(), 1u);
}

TEST(GitHubHTTPLayer, ReadsOnlyTheFinalAnswersHeadersWhateverTheirCase) {
    fakes::RawHTTPServer server(
        "HTTP/1.1 100 Continue\r\n"
        "X-Interim: yes\r\n"
        "\r\n"
        "HTTP/1.1 200 OK\r\n"
        "x-RateLimit-Remaining: 7\r\n"
        "Link: <https://api.github.com/a?page=2>; rel=\"next\"\r\n"
        "Link: <https://api.github.com/a?page=9>; rel=\"last\"\r\n"
        "Content-Length: 2\r\n"
        "Connection: close\r\n"
        "\r\n"
        "{}");
    CurlTransport transport;
    HTTPRequest request;
    request.url = url(server.baseURL() + "/a");
    const HTTPResponse response = transport.perform(request, {});
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "{}");
    EXPECT_FALSE(response.headers.contains("X-Interim"));
    EXPECT_EQ(response.header("X-RATELIMIT-REMAINING"), "7");
    EXPECT_EQ(response.header("link"),
              "<https://api.github.com/a?page=2>; rel=\"next\", <https://api.github.com/a?page=9>; rel=\"last\"");
}

TEST_F(GitHubTransportTest, KeepsOnlyTheTailOfASuccessfulBodyWhileDownloading) {
    github.answer("GET", "/log", FakeResponse::text(std::string(4 * 1024 * 1024, 'x') + "the end"));
    github.answer("GET", "/missing", FakeResponse::message(404, "Not Found"));
    CurlTransport transport;
    HTTPRequest request;
    request.keepTailBytes = 7;
    request.url = url(github.url("/log"));
    EXPECT_EQ(transport.perform(request, {}).body, "the end");
    request.url = url(github.url("/missing"));
    EXPECT_EQ(transport.perform(request, {}).body, R"({"documentation_url":"https://docs.github.com/rest","message":"Not Found"})");
}

// A clock the test moves; every look of the transport at it is counted, so
// the test knows when the transport has seen a moment.
struct LookedAtClock {
    std::mutex mutex;
    std::condition_variable looked;
    long long microseconds = 0;
    long long looks = 0;

    void set(double seconds) {
        std::lock_guard lock(mutex);
        microseconds = static_cast<long long>(seconds * 1e6);
    }
    // Returns once the transport looked twice more: by then one of its
    // rounds began and ended after this call, data that had arrived
    // included.
    // (A broken case fails after 10 s instead of hanging.)
    bool waitForTwoLooks() {
        std::unique_lock lock(mutex);
        const long long target = looks + 2;
        return looked.wait_for(lock, std::chrono::seconds(10), [&] { return looks >= target; });
    }
    static CurlTransport::Options transportOptions(const std::shared_ptr<LookedAtClock>& clock) {
        CurlTransport::Options options;
        options.idleTimeout = 30;
        options.clock = [clock] {
            std::lock_guard lock(clock->mutex);
            ++clock->looks;
            clock->looked.notify_all();
            return std::chrono::steady_clock::time_point(std::chrono::microseconds(clock->microseconds));
        };
        return options;
    }
};

TEST(GitHubHTTPLayer, TheIdleLimitCountsFromTheLastByte) {
    auto clock = std::make_shared<LookedAtClock>();
    const CurlTransport::Options options = LookedAtClock::transportOptions(clock);
    CurlTransport transport(options);

    fakes::FakeGitHub github;
    // The answer starts 20 s after the request; half its body comes, then nothing.
    github.route("GET", "/log", [clock](const fakes::FakeRequest&) {
        clock->set(20);
        return FakeResponse::text(std::string(4000, 'x')).stalled(FakeResponse::Stall::afterHeaders);
    });
    std::atomic<bool> finished{false};
    std::optional<TransportError::Code> failure;
    std::thread caller([&] {
        HTTPRequest request;
        request.url = url(github.url("/log"));
        try {
            transport.perform(request, {});
        } catch (const TransportError& error) {
            failure = error.code();
        }
        finished = true;
    });
    ASSERT_TRUE(github.waitForStalled(1));
    clock->waitForTwoLooks();  // the first half has arrived at 20

    clock->set(49.5);
    clock->waitForTwoLooks();
    EXPECT_FALSE(finished.load()) << "timed out before 30 s without data";

    clock->set(50);
    caller.join();
    EXPECT_EQ(failure, TransportError::Code::timedOut);
    github.releaseStalled();
}

// An answer that trickles in, a byte every few seconds, never goes idle:
// the request's deadline ends it, as a time-out, at its time and not
// before.
TEST(GitHubHTTPLayer, TheDeadlineEndsAnAnswerThatTrickles) {
    auto clock = std::make_shared<LookedAtClock>();
    CurlTransport transport(LookedAtClock::transportOptions(clock));
    fakes::FakeGitHub github;
    FakeResponse trickling = FakeResponse::text(std::string(100000, 'x'));
    trickling.stall = FakeResponse::Stall::trickle;
    github.answer("GET", "/log", trickling);

    std::optional<TransportError> failure;
    std::future<void> finished;
    // The rest goes out at the test's end, also when a check fails.
    struct ReleaseAtTheEnd {
        fakes::FakeGitHub& github;
        ~ReleaseAtTheEnd() { github.releaseStalled(); }
    } releaseAtTheEnd{github};
    finished = std::async(std::launch::async, [&] {
        HTTPRequest request;
        request.url = url(github.url("/log"));
        request.deadline = 60;
        try {
            transport.perform(request, {});
        } catch (const TransportError& error) {
            failure = error;
        }
    });
    const auto hasEnded = [&] { return finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    // A byte is dated at each 10 s; the idle limit of 30 s never passes.
    for (double at = 0; at <= 50; at += 10) {
        clock->set(at);
        ASSERT_TRUE(github.waitForTrickledBytes(github.trickledBytes()));
        ASSERT_TRUE(clock->waitForTwoLooks());
        EXPECT_FALSE(hasEnded()) << "ended at " << at << " s";
    }
    clock->set(59.9);
    ASSERT_TRUE(clock->waitForTwoLooks());
    EXPECT_FALSE(hasEnded()) << "ended before the deadline";

    clock->set(60);
    EXPECT_EQ(finished.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "still reading at the deadline";
    github.releaseStalled();
    finished.get();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->code(), TransportError::Code::timedOut);
    EXPECT_STREQ(failure->what(), "The request timed out.");
}

// Past the deadline, an answer that keeps arriving at the request's
// minimum rate over each window goes on to its end; one below that rate
// ends at the deadline, and one that slows below it later ends at the end
// of the window that fell short. The answer comes in steps of the test's
// clock (a 30 s deadline, 10 s windows, 100 bytes a second at least); the
// bytes sent at a step count in the window that ends there.
TEST(GitHubHTTPLayer, AnAnswerAtAUsefulRateOutlivesTheDeadline) {
    const struct {
        const char* name;
        std::vector<std::size_t> bytesEachTenSeconds;  // sent at 0, 10, 20 ...
        std::optional<double> endsAt;                  // nothing: it completes
    } cases[] = {
        {"at 200 bytes a second", std::vector<std::size_t>(5, 2000), std::nullopt},
        {"at 50 bytes a second", std::vector<std::size_t>(5, 500), 30},
        {"at 200, then 20 bytes a second", {2000, 2000, 2000, 2000, 200, 200}, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t length = 0;
        for (std::size_t bytes : c.bytesEachTenSeconds) length += bytes;
        fakes::RawHTTPServer server("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n",
                                    fakes::RawHTTPServer::Paced{});
        struct EndAtTheEnd {
            fakes::RawHTTPServer& server;
            ~EndAtTheEnd() { server.end(); }
        } endAtTheEnd{server};
        auto clock = std::make_shared<LookedAtClock>();
        CurlTransport transport(LookedAtClock::transportOptions(clock));
        std::future<HTTPResponse> answer = std::async(std::launch::async, [&] {
            HTTPRequest request;
            request.url = url(server.baseURL() + "/log");
            request.deadline = 30;
            request.minimumRate = 100;
            request.rateWindow = 10;
            return transport.perform(request, {});
        });
        const auto hasEnded = [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
        for (std::size_t step = 0; step < c.bytesEachTenSeconds.size(); ++step) {
            const double at = 10.0 * static_cast<double>(step);
            clock->set(at);
            ASSERT_TRUE(server.sendBody(std::string(c.bytesEachTenSeconds[step], 'x'))) << "at " << at << " s";
            // The whole body has gone, or the answer ends here: the
            // transport looks no more.
            if (step + 1 == c.bytesEachTenSeconds.size() || (c.endsAt && at >= *c.endsAt)) break;
            ASSERT_TRUE(clock->waitForTwoLooks());
            ASSERT_FALSE(hasEnded()) << "ended at " << at << " s";
        }
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "still reading";
        if (!c.endsAt) {
            EXPECT_EQ(answer.get().body.size(), length);
            continue;
        }
        try {
            answer.get();
            ADD_FAILURE() << "no error";
        } catch (const TransportError& error) {
            EXPECT_EQ(error.code(), TransportError::Code::timedOut);
        }
    }
}

TEST(GitHubHTTPLayer, AnAnswerThatIsNotHTTPIsATransportError) {
    fakes::RawHTTPServer server("SSH-2.0-OpenSSH_9.2\r\n\r\n");
    CurlTransport transport;
    HTTPRequest request;
    request.url = url(server.baseURL() + "/a");
    try {
        transport.perform(request, {});
        ADD_FAILURE() << "no error";
    } catch (const TransportError& error) {
        EXPECT_EQ(error.code(), TransportError::Code::badServerResponse) << error.detailCode();
    }
}

// MARK: pacing

TEST(GitHubRequestPacer, KeepsAtMostTheLimitInFlight) {
    VirtualTime time;
    RequestPacer pacer({.maxInFlight = 2}, time.sleeper, time.clock());
    auto first = pacer.acquire(RequestPacer::Budget::rest, {});
    auto second = pacer.acquire(RequestPacer::Budget::graphQL, {});
    EXPECT_EQ(pacer.inFlight(), 2u);

    std::atomic<bool> granted{false};
    std::thread third([&] {
        auto permit = pacer.acquire(RequestPacer::Budget::none, {});
        granted = true;
    });
    EXPECT_FALSE(granted.load());
    { auto done = std::move(first); }  // one place frees
    third.join();
    EXPECT_TRUE(granted.load());
    EXPECT_EQ(pacer.inFlight(), 1u);

    // A waiter whose token stops gives up without a place.
    auto again = pacer.acquire(RequestPacer::Budget::rest, {});
    std::stop_source source;
    std::thread waiter([&] { EXPECT_THROW(pacer.acquire(RequestPacer::Budget::rest, source.get_token()), CancellationError); });
    source.request_stop();
    waiter.join();
    EXPECT_EQ(pacer.inFlight(), 2u);
    EXPECT_TRUE(time.sleeper->waits().empty());
}

TEST(GitHubRequestPacer, SpreadsPointsOverAMinute) {
    // Three REST points a minute; each row asks for one point at a time.
    const struct {
        double at;          // seconds on the pacing clock when the request comes
        double expectWait;  // seconds it waits for the window
    } rows[] = {{0, 0}, {30, 0}, {30, 0}, {40, 20}, {60, 30}, {95, 0}};
    VirtualTime time;
    RequestPacer pacer({.maxInFlight = 8, .restPointsPerMinute = 3, .graphQLPointsPerMinute = 1}, time.sleeper,
                       time.clock());
    std::size_t waitsSoFar = 0;
    for (const auto& row : rows) {
        const long long at = static_cast<long long>(row.at * 1e6);
        if (time.microseconds->load() < at) time.microseconds->store(at);
        pacer.acquire(RequestPacer::Budget::rest, {});
        const auto waits = time.sleeper->waits();
        const double waited = waits.size() > waitsSoFar ? waits.back() : 0;
        EXPECT_DOUBLE_EQ(waited, row.expectWait) << "at " << row.at;
        waitsSoFar = waits.size();
    }
    // GraphQL keeps its own window; a request without a budget never waits.
    pacer.acquire(RequestPacer::Budget::graphQL, {});
    for (int i = 0; i < 10; ++i) pacer.acquire(RequestPacer::Budget::none, {});
    EXPECT_EQ(time.sleeper->waits().size(), waitsSoFar);

    // Stopped while waiting for the window.
    std::stop_source source;
    time.sleeper->onSleep = [&](double) { source.request_stop(); };
    EXPECT_THROW(pacer.acquire(RequestPacer::Budget::graphQL, source.get_token()), CancellationError);
    EXPECT_EQ(pacer.inFlight(), 0u);
}

TEST(GitHubRequestPacer, CountsAPointFromItsAnswer) {
    // One REST point a minute. The point granted at 0 whose answer comes at
    // 10 leaves the window at 70, not at 60.
    VirtualTime time;
    RequestPacer pacer({.maxInFlight = 8, .restPointsPerMinute = 1, .graphQLPointsPerMinute = 1}, time.sleeper,
                       time.clock());
    std::optional<RequestPacer::Permit> first = pacer.acquire(RequestPacer::Budget::rest, {});

    // While the first is in flight, the next waits for its answer, not for a time.
    std::atomic<bool> granted{false};
    std::thread second([&] {
        auto permit = pacer.acquire(RequestPacer::Budget::rest, {});
        granted = true;
    });
    time.advance(10);
    EXPECT_FALSE(granted.load());
    first.reset();  // the answer arrives at 10
    second.join();
    EXPECT_EQ(time.sleeper->waits(), std::vector<double>{60});
    EXPECT_EQ(time.microseconds->load(), 70'000'000);
}

TEST(GitHubRequestPacer, WaitsForAClockThatTheSleeperDoesNotMove) {
    // A sleeper that returns at once and a clock that moves only when the
    // test moves it. One REST point a minute, its answer at 0: the next
    // request asks the sleeper once for each move of the clock and waits
    // for the clock to end the window, never asking it again in between.
    struct StandingClock {
        std::mutex mutex;
        std::condition_variable read;
        long long microseconds = 0;
        int reads = 0;
        int sleeps = 0;
        int readsAtLastSleep = 0;
    };
    const auto clock = std::make_shared<StandingClock>();
    const auto sleeper = std::make_shared<RecordingSleeper>();
    sleeper->onSleep = [clock](double) {
        std::lock_guard lock(clock->mutex);
        ++clock->sleeps;
        clock->readsAtLastSleep = clock->reads;
    };
    const auto moveTo = [clock](double seconds) {
        std::lock_guard lock(clock->mutex);
        clock->microseconds = static_cast<long long>(seconds * 1e6);
    };
    // Until the pacer, back from its `sleeps`th wait, has read the clock again.
    const auto backFromSleep = [clock](int sleeps) {
        std::unique_lock lock(clock->mutex);
        return clock->read.wait_for(lock, std::chrono::seconds(30),
                                    [&] { return clock->sleeps >= sleeps && clock->reads > clock->readsAtLastSleep; });
    };
    RequestPacer pacer({.maxInFlight = 8, .restPointsPerMinute = 1, .graphQLPointsPerMinute = 1}, sleeper, [clock] {
        std::lock_guard lock(clock->mutex);
        ++clock->reads;
        clock->read.notify_all();
        return std::chrono::steady_clock::time_point(std::chrono::microseconds(clock->microseconds));
    });
    { auto answered = pacer.acquire(RequestPacer::Budget::rest, {}); }

    std::atomic<bool> granted{false};
    std::jthread second([&](std::stop_token stop) {
        try {
            auto permit = pacer.acquire(RequestPacer::Budget::rest, stop);
            granted = true;
        } catch (const CancellationError&) {
            // The test ended before the clock was moved.
        }
    });
    ASSERT_TRUE(backFromSleep(1));
    EXPECT_FALSE(granted.load());
    moveTo(30);
    ASSERT_TRUE(backFromSleep(2));
    EXPECT_FALSE(granted.load());
    moveTo(60);
    second.join();
    EXPECT_TRUE(granted.load());
    const std::vector<double> waits = sleeper->waits();
    ASSERT_EQ(waits.size(), 2u) << "the sleeper was asked again while the clock stood still";
    EXPECT_DOUBLE_EQ(waits[0], 60);
    EXPECT_DOUBLE_EQ(waits[1], 30);

    // A stopped token ends the wait for the clock.
    std::jthread third([&](std::stop_token stop) {
        EXPECT_THROW(pacer.acquire(RequestPacer::Budget::rest, stop), CancellationError);
    });
    ASSERT_TRUE(backFromSleep(3));
    third.request_stop();
    third.join();
    EXPECT_EQ(pacer.inFlight(), 0u);
}

TEST(GitHubRequestPacer, DefaultsKeepATenthBelowGitHubsCaps) {
    const RequestPacer::Limits limits;
    EXPECT_EQ(limits.restPointsPerMinute, 810u);
    EXPECT_EQ(limits.graphQLPointsPerMinute, 1800u);
}

TEST_F(GitHubTransportTest, ABurstOf950ReadsMeetsNoSecondaryLimit) {
    // The fake counts as GitHub does, from each request's arrival, and each
    // answer takes it 20 ms, so arrivals trail the permits.
    github.enforcePerMinuteLimits(time.clock());
    github.fallback([&](const fakes::FakeRequest& request) {
        time.advance(0.02);
        return FakeResponse::json({{"path", request.path}});
    });
    std::atomic<int> wrong{0};
    fanOut(950, 8, {}, [&](std::size_t i, std::stop_token token) {
        const std::string path = "repos/acme/r" + std::to_string(i);
        if (client->rest(path, {}, token)["path"].stringValue() != "/" + path) ++wrong;
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(github.perMinuteRefusals(), 0u);
    EXPECT_EQ(github.requests().size(), 950u);
    EXPECT_FALSE(time.sleeper->waits().empty()) << "the burst was paced";
}

TEST_F(GitHubTransportTest, APublicDocumentElsewhereNeverWaitsBehindAPIReads) {
    // Eight API reads hold every place in flight.
    github.route("GET", "/orgs/acme", [](const fakes::FakeRequest&) { return FakeResponse::json({}).stalled(); });
    github.answer("GET", "/api/v2/status.json", FakeResponse::raw(R"({"status":"good"})"));
    std::vector<std::thread> readers;
    for (int i = 0; i < 8; ++i) readers.emplace_back([&] { client->rest("orgs/acme"); });
    ASSERT_TRUE(github.waitForStalled(8));

    // Another origin on the same server: the status page.
    auto document = std::async(std::launch::async, [&] {
        return client->publicJSON(url(github.localhostBaseURL() + "/api/v2/status.json"));
    });
    const bool answered = document.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(answered) << "the document waited for an API slot";
    github.releaseStalled();
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(document.get()["status"].stringValue(), "good");
}

}  // namespace
}  // namespace ovellin
