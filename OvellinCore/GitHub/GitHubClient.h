// The one client through which every GitHub read of one signed-in account
// goes: authenticated REST reads with conditional requests and paging,
// GraphQL calls, job-log tails and unauthenticated public documents. It never
// changes after construction and is shared by reference between threads;
// its response cache and rate tracker are internally synchronised. Every
// call blocks its thread and ends early when its stop token is stopped.
// While it lives, its token is kept out of every log line and every text
// of GitHub's it passes on (Logger::SecretHold), so a late answer of a
// session that has ended shows it nowhere.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/HTTP/HTTPSession.h"
#include "OvellinCore/GitHub/RateTracker.h"
#include "OvellinCore/GitHub/RequestPacer.h"
#include "OvellinCore/GitHub/ResponseCache.h"
#include "OvellinCore/HTTP/TransportError.h"
#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

class GitHubClient {
public:
    using Query = std::map<std::string, std::string>;

    struct PagedJSON {
        std::vector<JSON> items;
        // The page limit (or a next-page link to another origin) stopped the
        // read while a next page remained.
        bool truncated = false;
    };

    struct GraphQLResponse {
        JSON data;                          // never null
        std::vector<std::string> errors;    // the answer's error messages, in order, as shown (OutsideText)
    };

    // One page of a conditional GET: its body and its next-page link.
    struct CachedPage {
        JSON json;
        std::optional<URL> next;
    };

    // What the client is built on; every member may stay empty. The
    // application passes its runtime's clocks (holds then go on while the
    // computer sleeps); tests inject a transport, a sleeper that does not
    // really wait and a clock that they move.
    struct Options {
        std::shared_ptr<HTTPTransport> transport;   // default: CurlTransport with a 30 s idle limit
        std::shared_ptr<Sleeper> sleeper;           // retry and pacing waits; default: real waits
        RequestPacer::Limits pacing;                // default: 8 in flight, 810 REST / 1800 GraphQL points a minute
        RequestPacer::MonotonicClock clock;         // pacing and holding clock; default: steady_clock
        Clock wallClock;                            // the time named in errors; default: the system clock
    };

    static constexpr std::string_view acceptJSON = "application/vnd.github+json";
    static constexpr std::string_view apiVersion = "2022-11-28";
    static constexpr std::string_view userAgent = "Ovellin";
    // The most one request may take, redirects included, unless its answer
    // keeps a useful rate (one that trickles in never goes idle), and the
    // most a read waits for its turn after a secondary limit; and the most
    // a request may go without data.
    static constexpr double requestTimeout = 60;
    static constexpr double sessionIdleTimeout = 30;
    // An answer that still arrives at this many bytes a second, over each
    // window of so many seconds, goes on past requestTimeout: a large
    // answer on a slow link completes, a trickle ends at the deadline.
    static constexpr double minimumTransferRate = 4096;
    static constexpr double transferRateWindow = 20;

    GitHubClient(std::string token, URL apiBase);
    GitHubClient(std::string token, URL apiBase, Options options);
    ~GitHubClient();
    GitHubClient(const GitHubClient&) = delete;
    GitHubClient& operator=(const GitHubClient&) = delete;

    const URL& apiBase() const { return apiBase_; }
    RateTracker& rate() const { return *rate_; }

    // REST reads. `path` is relative to apiBase ("orgs/acme/repos").
    JSON rest(std::string_view path, const Query& query = {}, std::stop_token token = {}) const;
    PagedJSON restPagedWithStatus(std::string_view path, const Query& query, const std::optional<std::string>& key,
                                  int maxPages, std::stop_token token = {}) const;
    std::vector<JSON> restPaged(std::string_view path, const Query& query, const std::optional<std::string>& key,
                                int maxPages, std::stop_token token = {}) const;

    // Posts the query and its variables to "graphql".
    GraphQLResponse graphQL(std::string_view query, const JSON::Object& variables = {},
                            std::stop_token token = {}) const;
    // The same call for a listing that spans organizations: an answer with
    // data comes back with its messages even when one of them names an
    // organization's restriction (that organization's entries are missing
    // or null). Without data it fails as graphQL() does.
    GraphQLResponse graphQLAcrossOrganizations(std::string_view query, const JSON::Object& variables = {},
                                               std::stop_token token = {}) const;

    // The last `tailBytes` bytes of a text document under apiBase (a job
    // log), decoded as UTF-8 with U+FFFD for broken sequences. No retry, no
    // cache. Throws std::invalid_argument for a negative count.
    std::string text(std::string_view path, std::int64_t tailBytes, std::stop_token token = {}) const;

    // A JSON document from any address, without credentials; the status is
    // not looked at. A document on another origin than the API's does not
    // pass the pacing stage (it spends nothing of GitHub's API limits).
    JSON publicJSON(const URL& url, std::stop_token token = {}) const;

    // The parts the reads are built from; loaders use some directly.
    // makeURL takes the path as plain text: what a path cannot hold, '%'
    // included, is percent-encoded. A caller with segments it encoded itself
    // builds the address with apiBase().appendingPath(...) and reads it with
    // cachedGET or fetchPages.
    URL makeURL(std::string_view path, const Query& query = {}) const;
    CachedPage cachedGET(const URL& url, std::stop_token token = {}) const;
    PagedJSON fetchPages(const URL& firstPage, const std::optional<std::string>& key, int maxPages,
                         std::stop_token token = {}) const;
    static std::optional<URL> nextPageURL(const std::optional<std::string>& linkHeader);

    HTTPRequest makeRequest(const URL& url, std::string_view accept) const;
    // Runs `attempt` up to three times: after a 502, 503 or 504, a time-out,
    // lost or refused connection, or (once) an answer whose body does not
    // read as JSON, it waits 2 s, then 5 s. The reads parse the body inside
    // the attempt and end a body that never reads with UnreadableAnswerError.
    HTTPResponse withRetry(const std::function<HTTPResponse()>& attempt, std::stop_token token) const;
    // One REST request: a 304 comes back unvalidated, every other answer
    // passes validate().
    HTTPResponse send(const HTTPRequest& request, std::stop_token token) const;
    // Throws the GitHubError for a status outside 200-299. A secondary limit
    // is secondaryLimit until `now` plus the wait it asks for
    // (secondaryLimitWait; a client's read names the end of the hold it
    // sets, which may be later: limitHold); a spent primary budget is budgetSpent until its
    // reset on this computer's clock (RateTracker::resetTime), or that wait
    // when it asks for one.
    static void validate(const HTTPResponse& response, const std::string& path);
    static void validate(const HTTPResponse& response, const std::string& path, Date now);
    // Seconds a 403 or 429 answer asks the client to send nothing more to
    // the API, as GitHub documents it: "Retry-After" when present, else 60
    // for a secondary-limit message, or, while the primary budget is not
    // spent, for a rate-limit message or any 429. Nothing for any other
    // answer.
    static std::optional<double> secondaryLimitWait(const HTTPResponse& response);

    // When the secondary limit that holds every request to the API ends (or
    // the wait another route's limit asked of the others), on the wall
    // clock; nothing while none holds.
    std::optional<Date> apiHoldEnd() const;
    // Reads waiting for their turn to send after a secondary limit.
    std::size_t readsWaitingForTheProbe() const;

    // The least a refusal that asks for a wait holds its host, whatever it
    // asks ("Retry-After: 0" included).
    static constexpr double minimumLimitWait = 5;
    // The longest that secondary limits refusing the API in a row hold it
    // beyond what they ask: the interval of the most frequent refresh.
    static constexpr double longestLimitBackoff = 180;
    // Seconds a refusal that asked for `asked` holds its host when it is
    // the `refusalsInARow`th secondary limit of the API in a row (0 for any
    // other refusal): at least minimumLimitWait; from the second on, at
    // least 60 s, doubling with each, up to longestLimitBackoff. GitHub
    // asks for exponentially longer waits while its secondary limits go on.
    static double limitHold(double asked, int refusalsInARow);

private:
    struct Hold;
    struct ProbeTurn;
    // A request as it went to the API: the count of refusals when it was
    // sent, and its address (none for a request to another host), which
    // the caller's request keeps while its answer is judged.
    struct Sent {
        std::uint64_t mark = 0;
        const URL* url = nullptr;
        // Its path with repositories and numbers left out; worked out on
        // first use, which only a held route or a refusal needs.
        const std::string& route() const;

    private:
        mutable std::optional<std::string> route_;
    };

    // Every request to the API passes here: it is refused at once while a
    // secondary limit of its origin holds (or, with `otherHostsHold`, of any
    // host a redirect may lead to), then waits for the pacing stage. After
    // secondary limits and until an answer passes, one read at a time sends
    // to the API; the others wait, in turn, until it has judged its answer,
    // or for requestTimeout at most. `sent` receives how it was sent.
    HTTPResponse perform(const HTTPRequest& request, RequestPacer::Budget budget, std::stop_token token,
                         bool otherHostsHold = false, Sent* sent = nullptr) const;
    // Waits for this read's turn while secondary limits come in a row or
    // another read's probe is out; throws TransportError timedOut after
    // requestTimeout on the client's clock.
    void waitForTurn(std::stop_token token) const;
    // validate(), and what a refusal teaches: a secondary limit holds the
    // further requests to the origin that set it until its time; the API's
    // spent primary budget is recorded in the rate tracker. Another host's
    // refusal is a plain rateLimited: never a spent budget or a hold of the
    // account.
    void check(const HTTPResponse& response, const std::string& path, RequestPacer::Budget budget,
               const Sent& sent) const;
    // Throws secondaryLimit while the API is held, rateLimited while only
    // another host that may serve the read is, routeLimit while the route
    // of `routed` (a request to the API) is held, and budgetSpent when the
    // spent budget refused a read since the mark `since`; else returns the
    // count of refusals so far (the mark of a request sent now).
    std::uint64_t throwIfHeld(const URL& url, bool otherHostsHold, const Sent* routed = nullptr,
                              std::optional<std::uint64_t> since = std::nullopt) const;
    // Holds the requests to `origin` after a refusal that asked for `asked`
    // seconds, for limitHold (a later end wins). A secondary limit of the
    // API counts as one more in a row, of the API and of its route, unless
    // its request was sent before the last one counted. It holds its route
    // for its route's run, and the API's other routes for as long as it
    // asked (reads wait that out); GraphQL's (`wholeAPI`), one of a second
    // route in the run, or one that asks for longer than a read may wait
    // holds the whole API for the API's run. Returns the hold's end on the
    // wall clock, which the refusal's error names; `onlyRoute` tells when
    // the other routes go on.
    std::optional<Date> hold(const std::string& origin, double asked, bool secondaryLimit, const Sent& sent,
                             bool wholeAPI = false, bool* onlyRoute = nullptr) const;
    // The spent primary budget refused the request: until a read sent after
    // it is answered, one read at a time goes, and those that waited for a
    // refused one fail with its refusal.
    void noteBudgetRefused(const Sent& sent, std::optional<Date> reset) const;
    // Waits out the time another route's limit asked for, once.
    void waitOutPause(std::stop_token token) const;
    // After a hold of the route of `routed`, while its run lasts: lets this
    // read send the route's probe, or waits for the one out and throws
    // routeLimit when it was refused; TransportError timedOut after
    // requestTimeout.
    void waitForRouteTurn(const Sent& routed, std::stop_token token) const;
    // The API answered a request without a limit: when it was sent after
    // the last refusal, the API's run of secondary limits (and the probing
    // after a spent budget) ends, and its route's run when its route refused.
    void noteAPIAnswered(const Sent& sent) const;
    GraphQLResponse postGraphQL(std::string_view query, const JSON::Object& variables, std::stop_token token,
                                bool restrictionFailsData) const;

    URL apiBase_;
    std::string token_;
    Logger::SecretHold tokenHold_;
    HTTPHeaders jsonReadHeaders_;  // makeRequest's fields for acceptJSON
    std::shared_ptr<Sleeper> sleeper_;
    RequestPacer::MonotonicClock clock_;
    Clock wallClock_;
    HTTPSession session_;
    std::unique_ptr<RequestPacer> pacer_;
    std::unique_ptr<ResponseCache> cache_;
    std::unique_ptr<RateTracker> rate_;
    std::unique_ptr<Hold> hold_;
};

}  // namespace ovellin
