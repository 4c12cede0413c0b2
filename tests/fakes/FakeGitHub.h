// A fake GitHub for the tests: a real HTTP server on 127.0.0.1 with a random
// port, scripted per test. REST routes answer by method and path, GraphQL
// calls by operation name; answers can be fixed, come in turn, or be
// computed from the request. Every request is logged (method, path, query,
// headers, body, GraphQL operation and variables), every TCP connection the
// server accepts is counted, and a gauge shows how many requests it is
// working on at once.
//
//   FakeGitHub github;
//   github.answer("GET", "/orgs/acme", FakeResponse::json({{"login", "acme"}}));
//   github.graphQLAnswer("Access", FakeResponse::fixture("graphql/access-ok.json"));
//   ... point the client at github.baseURL() ...
//   EXPECT_EQ(github.requests("/orgs/acme").size(), 1u);
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace ovellin::fakes {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct FakeRequest {
    std::string method;
    std::string path;    // as sent (percent-encoded), without the query
    std::string query;   // as sent, without "?"; empty when there was none
    HeaderList headers;
    std::string body;
    std::string graphQLOperation;     // POST /graphql: the operation's name ("" when none)
    nlohmann::json graphQLVariables;  // POST /graphql: the "variables" member (null when none)
    int remotePort = 0;               // the client's side of the connection
    std::size_t answeredBefore = 0;   // requests fully handled when this one arrived
    std::size_t answeredBeforeOnRoute = 0;  // ... of its own route (see gauge())

    // Case-insensitive; the first field of that name.
    std::optional<std::string> header(std::string_view name) const;
    // The query's items, percent-decoded.
    std::map<std::string, std::string> queryItems() const;
};

// One scripted answer.
struct FakeResponse {
    enum class Stall {
        none,
        beforeAnswer,  // nothing is sent until releaseStalled() (or the server ends)
        afterHeaders,  // the headers and half the body go out, the rest waits for releaseStalled()
        trickle,       // the headers go out, then one byte of the body each `trickleEvery` (the rest at
                       // releaseStalled()): data keeps moving, the answer never ends in time
    };

    int status = 200;
    HeaderList headers;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    Stall stall = Stall::none;
    // With Stall::trickle, real time between two bytes.
    std::chrono::milliseconds trickleEvery{10};
    // Announce the whole body, send only this many bytes, then drop the connection.
    std::optional<std::size_t> dropAfterBytes;
    // With dropAfterBytes: end the connection with a reset (RST) instead of
    // an orderly close, as a middlebox that gives up does.
    bool resetOnDrop = false;

    static FakeResponse json(const nlohmann::json& body, int status = 200);
    static FakeResponse raw(std::string body, int status = 200,
                            std::string contentType = "application/json; charset=utf-8");
    static FakeResponse text(std::string body, int status = 200);
    static FakeResponse empty(int status);
    static FakeResponse redirect(std::string location, int status = 302);
    // The contents of tests/fakes/fixtures/<relativePath>.
    static FakeResponse fixture(const std::string& relativePath, int status = 200);

    // GitHub's error body {"message": ..., "documentation_url": ...}.
    static FakeResponse message(int status, std::string message);
    // GitHub's answers when an organization restricts outside apps.
    static FakeResponse samlEnforcement(int status = 403);
    static FakeResponse ipAllowList(const std::string& org, int status = 403);
    static FakeResponse oauthRestrictions(const std::string& org, int status = 403);
    // The primary budget is spent: 403 with x-ratelimit-remaining 0.
    static FakeResponse rateLimitExhausted(long long resetEpochSeconds);
    // A secondary limit: 403 (or 429) with Retry-After and GitHub's message.
    static FakeResponse secondaryRateLimit(int retryAfterSeconds, int status = 403);
    // The same refusal without Retry-After (GitHub leaves it out at times).
    static FakeResponse secondaryRateLimitWithoutRetryAfter(int status = 403);
    // A GraphQL answer GitHub gives when it refuses a query: 200, null data
    // and one error of `type` with `message`.
    static FakeResponse graphQLError(std::string type, std::string message);

    FakeResponse& withHeader(std::string name, std::string value);
    FakeResponse& withETag(std::string etag);
    FakeResponse& withRateLimit(long long remaining, long long limit, long long resetEpochSeconds,
                                std::string resource = "core");
    FakeResponse& stalled(Stall how = Stall::beforeAnswer);
};

using FakeHandler = std::function<FakeResponse(const FakeRequest&)>;
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// GitHub's secondary caps on the points of one minute.
struct PerMinuteLimits {
    std::size_t restPoints = 900;
    std::size_t graphQLPoints = 2000;
};

class FakeGitHub {
public:
    FakeGitHub();
    ~FakeGitHub();
    FakeGitHub(const FakeGitHub&) = delete;
    FakeGitHub& operator=(const FakeGitHub&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:<port>".
    std::string baseURL() const;
    // "http://localhost:<port>": the same server seen as another origin.
    std::string localhostBaseURL() const;
    // baseURL() followed by the path (and query) given.
    std::string url(std::string_view pathAndQuery) const;

    // REST scripting by method and exact path (without query). A later
    // script for a route replaces the earlier one.
    void route(const std::string& method, const std::string& path, FakeHandler handler);
    void answer(const std::string& method, const std::string& path, FakeResponse response);
    // One answer per request, in turn; the last one repeats.
    void answerSequence(const std::string& method, const std::string& path, std::vector<FakeResponse> responses);
    // A resource with an entity tag: 200 with "ETag", or 304 when the request's
    // "If-None-Match" carries that tag.
    void conditional(const std::string& path, const nlohmann::json& body, const std::string& etag);
    // A paged list: page N answers ?page=N (the first page also without it),
    // with GitHub's "Link" header (next and last) pointing at `linkBase`
    // (baseURL() when empty). With a key, each page is {key: [...]}.
    void paged(const std::string& path, std::vector<nlohmann::json> pages, std::optional<std::string> key = {},
               std::string linkBase = {});

    // GraphQL scripting by operation name (POST /graphql).
    void graphQL(const std::string& operation, FakeHandler handler);
    void graphQLAnswer(const std::string& operation, FakeResponse response);
    void graphQLSequence(const std::string& operation, std::vector<FakeResponse> responses);

    // GitHub's per-minute secondary limits, counted from each request's
    // arrival on `clock` (a test's virtual clock): a request beyond the cap
    // of the last 60 s is refused as GitHub does, 403 with "Retry-After: 60"
    // and the secondary-limit message, and counted. GraphQL posts count
    // against the GraphQL cap, everything else against the REST cap.
    void enforcePerMinuteLimits(MonotonicClock clock, PerMinuteLimits limits = {});
    std::size_t perMinuteRefusals() const;

    // Answers every request no script matches (default: 404 "Not Found").
    void fallback(FakeHandler handler);

    // A fault in front of every route: consulted first for each request
    // (after the per-minute limits); an answer replaces the scripted one,
    // nothing lets the scripts answer. An empty function removes it.
    using Interceptor = std::function<std::optional<FakeResponse>(const FakeRequest&)>;
    void intercept(Interceptor interceptor);

    // The request log, oldest first.
    std::vector<FakeRequest> requests() const;
    std::vector<FakeRequest> requests(std::string_view path) const;
    std::vector<FakeRequest> graphQLRequests(std::string_view operation) const;
    void clearLog();
    // TCP connections accepted since the server started.
    std::size_t connectionsAccepted() const;

    // The in-flight gauge: requests received and not yet handled (a stall
    // before the answer counts), the most there were at once since the
    // server started (or the last reset), and waiting (without sleeping)
    // until that most reaches `count` (so a waiter that wakes late still
    // sees it).
    std::size_t inFlight() const;
    std::size_t maxInFlight() const;
    void resetMaxInFlight();
    // The same most, by the name the transport tests use.
    std::size_t peakInFlight() const { return maxInFlight(); }
    bool waitForInFlight(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // The same gauge for one route (a GraphQL operation's name, else the
    // request path; empty for every request): how many requests are being
    // handled now, the most there were at once, and how many were answered.
    struct Gauge {
        std::size_t inFlight = 0;
        std::size_t maxInFlight = 0;
        std::size_t answered = 0;
    };
    Gauge gauge(const std::string& route = {}) const;
    // Waits (without sleeping) until the route's gauge satisfies `until`;
    // false when `limit` passed first.
    bool waitForGauge(const std::string& route, const std::function<bool(const Gauge&)>& until,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Stalled answers. A release lets go of every stalled answer of a
    // request that arrived before it, also one whose handler was still
    // choosing it (it then does not wait at all); only a request that
    // arrives later can be held again. How many are held now (a released
    // one no longer counts, whether or not its thread has woken), waiting
    // (without sleeping) until that many are, how many holds have begun
    // since the server started (a mark to count later ones from, which a
    // release does not set back), and the release.
    std::size_t stalledCount() const;
    bool waitForStalled(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    std::size_t stallsBegun() const;
    void releaseStalled();
    // Bytes of trickled answers sent so far, and waiting (without sleeping)
    // until more than `count` are.
    std::size_t trickledBytes() const;
    bool waitForTrickledBytes(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Waits (without sleeping) until every connection made before the call
    // whose client has gone (closed it, or ended) has been handled to its
    // end: once a client process has ended, every request it sent has been
    // answered (or its answer dropped), and nothing of it reaches the
    // scripts, the log or the gauges later. Connections of clients that
    // still run are left alone. False when `limit` passed first; a held
    // answer keeps its connection, so release those first.
    bool waitForClientsGone(std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    struct Server;
    FakeResponse dispatch(const FakeRequest& request);
    // Nothing when the request is within the per-minute caps (it is then counted).
    std::optional<FakeResponse> perMinuteRefusal(const FakeRequest& request);
    // Holds a stalled answer of a request that arrived at release
    // `generation` until the next release (or the server's end).
    void holdStall(std::size_t generation);
    // Waits `interval` between two trickled bytes; false once the answer
    // was released (or the server ends).
    bool trickleWait(std::size_t generation, std::chrono::milliseconds interval);
    void connectionEnded();

    friend struct Server;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, FakeHandler> routes_;          // "GET /path"
    std::map<std::string, FakeHandler> graphQLRoutes_;   // operation name
    FakeHandler fallback_;
    Interceptor interceptor_;
    std::vector<FakeRequest> log_;
    std::size_t stalled_ = 0;  // held now and not released
    std::size_t stallsBegun_ = 0;
    std::size_t trickledBytes_ = 0;
    MonotonicClock perMinuteClock_;
    PerMinuteLimits perMinuteLimits_;
    std::deque<std::chrono::steady_clock::time_point> restArrivals_;
    std::deque<std::chrono::steady_clock::time_point> graphQLArrivals_;
    std::size_t perMinuteRefusals_ = 0;
    std::map<std::string, Gauge> gauges_;                // by route; "" counts every request
    std::size_t releaseGeneration_ = 0;
    bool shuttingDown_ = false;

    std::unique_ptr<Server> server_;
    int port_ = 0;
};

// Fixture files under tests/fakes/fixtures/; both throw std::runtime_error
// when the file is missing.
std::string fixtureText(const std::string& relativePath);
nlohmann::json fixtureJSON(const std::string& relativePath);

// Turns an answer list into a handler that gives them in turn (the last repeats).
FakeHandler inTurn(std::vector<FakeResponse> responses);

}  // namespace ovellin::fakes
