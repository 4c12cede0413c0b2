#include "OvellinCore/GitHub/GitHubClient.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <stdexcept>

#include "OvellinCore/HTTP/CurlTransport.h"
#include "OvellinCore/GitHub/OrgRestriction.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/OutsideText.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

namespace {

std::shared_ptr<HTTPTransport> defaultTransport() {
    CurlTransport::Options options;
    options.idleTimeout = GitHubClient::sessionIdleTimeout;
    return std::make_shared<CurlTransport>(options);
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const std::size_t at = text.find(separator);
        std::string_view part = text.substr(0, at);
        if (!part.empty()) parts.push_back(part);
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return parts;
}

// GitHub's message in an error body, else the status phrase.
std::string messageOf(const HTTPResponse& response) {
    try {
        if (auto message = JSON::parse(response.body)["message"].stringValue()) return *message;
    } catch (const JSONDecodingError&) {
        // Not JSON: the status phrase stands in.
    }
    return httpStatusPhrase(response.status);
}

bool isSpentPrimaryBudget(const HTTPResponse& response) {
    return response.header("x-ratelimit-remaining") == std::optional<std::string>("0");
}

// A "Retry-After" of delay seconds; a date or anything else does not read.
std::optional<double> retryAfterSeconds(const HTTPResponse& response) {
    const auto text = response.header("Retry-After");
    if (!text) return std::nullopt;
    const auto seconds = Number::parseInt(*text);
    if (!seconds || *seconds < 0) return std::nullopt;
    // A day at most: a larger value is no wait GitHub means.
    return static_cast<double>(std::min<std::int64_t>(*seconds, 86400));
}

// The header fields of a read of the API, with room for the one a read
// adds (If-None-Match, Content-Type).
HTTPHeaders readHeaders(const std::string& token, std::string_view accept) {
    HTTPHeaders headers;
    headers.reserve(5);
    headers.add("Authorization", "Bearer " + token);
    headers.add("Accept", std::string(accept));
    headers.add("X-GitHub-Api-Version", std::string(GitHubClient::apiVersion));
    headers.add("User-Agent", std::string(GitHubClient::userAgent));
    return headers;
}

constexpr double defaultSecondaryWait = 60;

// The first wait after secondary limits refused the API twice or more in a
// row; each further refusal doubles it.
constexpr double repeatedLimitWait = 60;

// The client whose probe after a secondary limit this thread's read sends.
thread_local const void* sendingProbe = nullptr;
// The client, and the route, whose probe after a hold of that route this
// thread's read sends.
thread_local const void* sendingRouteProbe = nullptr;
thread_local std::string probedRoute;

const Logger& clientLog() {
    static const Logger logger("app.ovellin.mac", "github");
    return logger;
}

// The body of an answer as JSON (an empty one is null when `emptyIsNull`).
// A body that does not read leaves its answer in `unreadable`, for the
// budget of a call that ends with it, and throws the decoding error, which
// the retry rule answers with one more attempt.
JSON readBody(const HTTPResponse& response, bool emptyIsNull, std::optional<HTTPResponse>& unreadable) {
    if (emptyIsNull && response.body.empty()) return JSON();
    try {
        return JSON::parse(response.body);
    } catch (const JSONDecodingError&) {
        unreadable = response;
        throw;
    }
}

// The error a read ends with when its answer did not read on the second
// try either: the parser's account (or, without one, its message) and the
// answer's first bytes go to the log, each quoted short, since the body is
// whatever the server sent; the user gets a sentence.
UnreadableAnswerError unreadableAnswer(const HTTPRequest& request, const HTTPResponse& response,
                                       const JSONDecodingError& error) {
    std::string reason = error.detail().empty() ? std::string(error.what()) : error.detail();
    if (reason.empty()) reason = "the parser gave no reason";
    clientLog().notice("The answer to " + request.method + " " + request.url.path() + " (status " +
                       std::to_string(response.status) + ", " + std::to_string(response.body.size()) +
                       " bytes) could not be read: " + Logger::quoted(reason, 300) +
                       "; it begins with " + Logger::quoted(response.body, 200));
    return UnreadableAnswerError(error.detail());
}

// The route of a request to the API: its path with a repository's owner
// and name and every number left out ("/repos/*/*/activity"), so that the
// reads of one endpoint for every repository are one route.
std::string routeOf(const URL& url) {
    std::string route;
    const std::string text = url.path();
    std::string_view path = text;
    for (int segment = 0; !path.empty(); ++segment) {
        if (path.front() == '/') path.remove_prefix(1);
        const std::size_t end = std::min(path.find('/'), path.size());
        const std::string_view part = path.substr(0, end);
        path.remove_prefix(end);
        const bool number = !part.empty() &&
                            std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
        const bool repository = (segment == 1 || segment == 2) && route.starts_with("/repos");
        route += '/';
        route += number || repository ? std::string_view("*") : part;
    }
    return route;
}

// What a GraphQL answer without data says of a limit, by the words of its
// messages: GitHub's secondary limit when one of them says so; else a
// refusal for the spent primary budget (or a query that costs more than it
// has left) when one of them names a rate limit. An answer with data is
// no refusal.
enum class GraphQLRefusal { none, budget, secondaryLimit };

GraphQLRefusal graphQLRefusalOf(const JSON& answer) {
    if (!answer["data"].isNull()) return GraphQLRefusal::none;
    GraphQLRefusal refusal = GraphQLRefusal::none;
    for (const JSON& error : answer["errors"].array()) {
        const auto message = error["message"].stringValue();
        if (!message) continue;
        const std::string shown = OutsideText::shown(*message);
        if (Unicode::containsIgnoringCase(shown, "secondary rate limit")) return GraphQLRefusal::secondaryLimit;
        if (Unicode::containsIgnoringCase(shown, "rate limit")) refusal = GraphQLRefusal::budget;
    }
    return refusal;
}

}  // namespace

// The times until which secondary limits keep requests back, one per origin
// that set one: the API's holds every request to the API; another host's
// (the store a job log redirects to) holds only the reads that may end there.
// A secondary limit of one REST route holds that route (`routes`) and, for
// as long as it asked (`pause`), the API's other routes, whose reads wait
// it out; GraphQL, which every pass reads, or several routes refused in one
// run hold the whole API.
struct GitHubClient::Hold {
    struct Until {
        std::chrono::steady_clock::time_point until;  // on the pacing clock
        std::optional<Date> shown;                    // named in the error
    };
    // A route's secondary limits in a row: they end when the route answers
    // a read sent after the last one counted.
    struct RouteRun {
        int refusals = 0;
        std::uint64_t countedAt = 0;
        Until held;
        // Once the hold is over, one read of the route finds out whether
        // it answers; the route's other reads wait for it.
        bool probing = false;
    };
    std::mutex mutex;
    std::map<std::string, Until> byOrigin;
    std::map<std::string, RouteRun, std::less<>> routes;
    Until pause;
    // Secondary limits of the API in a row, whichever route refused: an
    // answer of the API to a read sent after the last one counted ends the
    // run. A refusal of a request sent before the last one counted (sent
    // with it) counts with that one, whenever it comes back.
    int apiRefusals = 0;
    std::uint64_t apiCountedAt = 0;
    // The refusals counted since the client began: each API request takes
    // this mark when it is sent.
    std::uint64_t refusalMark = 0;
    // The routes refused in the run.
    std::set<std::string, std::less<>> refusedRoutes;
    // A spent primary budget refused a read: after its reset the first read
    // finds out whether GitHub takes reads again; the reads that waited for
    // it fail with its refusal when it is refused (`budgetCountedAt`, the
    // mark it set, and the reset it named).
    bool budgetRefused = false;
    std::uint64_t budgetCountedAt = 0;
    std::optional<Date> budgetReset;
    // While apiRefusals is not 0 or a spent budget refused, one API request
    // at a time is sent to find out whether the limit is over; the others
    // wait for its answer, in the order they came (`turns`, numbered from
    // `nextTurn`).
    bool probing = false;
    std::deque<std::uint64_t> turns;
    std::uint64_t nextTurn = 0;
    std::condition_variable_any probed;
};

GitHubClient::GitHubClient(std::string token, URL apiBase) : GitHubClient(std::move(token), std::move(apiBase), Options{}) {}

GitHubClient::GitHubClient(std::string token, URL apiBase, Options options)
    : apiBase_(std::move(apiBase)),
      token_(std::move(token)),
      tokenHold_(token_),
      jsonReadHeaders_(readHeaders(token_, acceptJSON)),
      sleeper_(options.sleeper ? options.sleeper : realSleeper()),
      clock_(options.clock ? options.clock : [] { return std::chrono::steady_clock::now(); }),
      wallClock_(options.wallClock ? options.wallClock : systemClock()),
      session_(options.transport ? options.transport : defaultTransport()),
      pacer_(std::make_unique<RequestPacer>(options.pacing, sleeper_, clock_)),
      cache_(std::make_unique<ResponseCache>()),
      rate_(std::make_unique<RateTracker>()),
      hold_(std::make_unique<Hold>()) {}

GitHubClient::~GitHubClient() = default;

const std::string& GitHubClient::Sent::route() const {
    if (!route_) route_ = url ? routeOf(*url) : std::string();
    return *route_;
}

// MARK: requests, retries, validation

HTTPRequest GitHubClient::makeRequest(const URL& url, std::string_view accept) const {
    HTTPRequest request;
    request.method = "GET";
    request.url = url;
    request.deadline = requestTimeout;
    request.minimumRate = minimumTransferRate;
    request.rateWindow = transferRateWindow;
    if (accept != acceptJSON) {
        request.headers = readHeaders(token_, accept);
        return request;
    }
    // Copied field by field into room for one more.
    request.headers.reserve(jsonReadHeaders_.fields().size() + 1);
    for (const auto& [name, value] : jsonReadHeaders_.fields()) request.headers.add(name, value);
    return request;
}

std::uint64_t GitHubClient::throwIfHeld(const URL& url, bool otherHostsHold, const Sent* routed,
                                        std::optional<std::uint64_t> since) const {
    // The origins are worked out only while a hold lasts: every request
    // passes here up to three times.
    std::optional<std::string> origin;
    std::lock_guard lock(hold_->mutex);
    const auto now = clock_();
    const Hold::Until* otherHost = nullptr;
    for (const auto& [held, until] : hold_->byOrigin) {
        if (now >= until.until) continue;
        if (!origin) origin = url.origin();
        if (held != *origin && !otherHostsHold) continue;
        // The API's own limit holds every read of the account.
        if (held == apiBase_.origin()) throw GitHubError::secondaryLimit(until.shown);
        otherHost = &until;
    }
    if (otherHost) throw GitHubError::rateLimited(otherHost->shown);
    if (routed && !hold_->routes.empty()) {
        const auto run = hold_->routes.find(routed->route());
        if (run != hold_->routes.end() && now < run->second.held.until)
            throw GitHubError::routeLimit(run->second.held.shown);
    }
    // The spent budget refused the read sent while this one waited.
    if (since && hold_->budgetCountedAt > *since) throw GitHubError::budgetSpent(hold_->budgetReset);
    return hold_->refusalMark;
}

double GitHubClient::limitHold(double asked, int refusalsInARow) {
    double seconds = std::max(asked, minimumLimitWait);
    if (refusalsInARow >= 2) {
        const int doublings = std::min(refusalsInARow - 2, 16);
        seconds = std::max(seconds, std::min(repeatedLimitWait * double(1 << doublings), longestLimitBackoff));
    }
    return seconds;
}

std::optional<Date> GitHubClient::hold(const std::string& origin, double asked, bool secondaryLimit, const Sent& sent,
                                       bool wholeAPI, bool* onlyRoute) const {
    std::lock_guard lock(hold_->mutex);
    const auto now = clock_();
    const auto after = [&](double seconds) {
        return Hold::Until{now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(seconds)),
                           addingSeconds(wallClock_(), seconds)};
    };
    const auto extend = [](Hold::Until& held, const Hold::Until& until) {
        if (held.until < until.until) held = until;
    };
    if (!secondaryLimit || origin != apiBase_.origin()) {
        Hold::Until& held = hold_->byOrigin[origin];
        extend(held, after(limitHold(asked, 0)));
        return held.shown;
    }
    // Sent after the last refusal counted (its hold was over): one more in
    // a row, of the API and of its route. Sent before, it was refused with
    // that one.
    Hold::RouteRun* route = wholeAPI ? nullptr : &hold_->routes[sent.route()];
    const bool apiCounts = sent.mark >= hold_->apiCountedAt;
    const bool routeCounts = route && sent.mark >= route->countedAt;
    if (apiCounts || routeCounts) ++hold_->refusalMark;
    if (apiCounts) {
        ++hold_->apiRefusals;
        hold_->apiCountedAt = hold_->refusalMark;
    }
    if (routeCounts) {
        ++route->refusals;
        route->countedAt = hold_->refusalMark;
    }
    hold_->refusedRoutes.insert(sent.route());
    const double asWaited = limitHold(asked, 1);
    if (wholeAPI || hold_->refusedRoutes.size() > 1 || asWaited > requestTimeout) {
        // Several routes refused, or for longer than a read may wait: the
        // whole API, as long as the run asks.
        Hold::Until& held = hold_->byOrigin[origin];
        extend(held, after(limitHold(asked, hold_->apiRefusals)));
        if (!route) return held.shown;
        extend(route->held, after(limitHold(asked, route->refusals)));
        return std::max(held.shown, route->held.shown);
    }
    extend(route->held, after(limitHold(asked, route->refusals)));
    extend(hold_->pause, after(asWaited));
    if (onlyRoute) *onlyRoute = true;
    return route->held.shown;
}

void GitHubClient::noteBudgetRefused(const Sent& sent, std::optional<Date> reset) const {
    std::lock_guard lock(hold_->mutex);
    hold_->budgetRefused = true;
    hold_->budgetReset = reset;
    // Refused with the one counted last: the reads that waited then have
    // already been told.
    if (sent.mark < hold_->budgetCountedAt) return;
    hold_->budgetCountedAt = ++hold_->refusalMark;
}

void GitHubClient::waitOutPause(std::stop_token token) const {
    double left = 0;
    {
        std::lock_guard lock(hold_->mutex);
        const auto now = clock_();
        if (now >= hold_->pause.until) return;
        left = std::chrono::duration<double>(hold_->pause.until - now).count();
    }
    // Waited once: a sleeper that returns early lets the read go on rather
    // than spin, and the probe's turn still sends it alone.
    sleeper_->sleep(left, token);
}

// Held by each read that may send a request to the API: when the read
// sent the probe after a secondary limit, its end lets the requests that
// wait for it go (or see the hold its refusal set).
struct GitHubClient::ProbeTurn {
    const GitHubClient& client;
    const bool outermost;
    const bool outermostForRoute;
    explicit ProbeTurn(const GitHubClient& c)
        : client(c), outermost(sendingProbe != c.hold_.get()), outermostForRoute(sendingRouteProbe != c.hold_.get()) {}
    ProbeTurn(const ProbeTurn&) = delete;
    ProbeTurn& operator=(const ProbeTurn&) = delete;
    ~ProbeTurn() {
        const bool api = outermost && sendingProbe == client.hold_.get();
        const bool route = outermostForRoute && sendingRouteProbe == client.hold_.get();
        if (!api && !route) return;
        {
            std::lock_guard lock(client.hold_->mutex);
            if (api) {
                sendingProbe = nullptr;
                client.hold_->probing = false;
            }
            if (route) {
                sendingRouteProbe = nullptr;
                if (const auto run = client.hold_->routes.find(probedRoute); run != client.hold_->routes.end())
                    run->second.probing = false;
            }
        }
        client.hold_->probed.notify_all();
    }
};

void GitHubClient::noteAPIAnswered(const Sent& sent) const {
    std::lock_guard lock(hold_->mutex);
    // A request sent before the last refusal tells nothing of whether the
    // limit is over. Any route's answer ends the API's run; a route's own
    // run ends with an answer of that route.
    if (sent.mark >= hold_->apiCountedAt) {
        hold_->apiRefusals = 0;
        hold_->refusedRoutes.clear();
    }
    if (sent.mark >= hold_->budgetCountedAt) hold_->budgetRefused = false;
    if (hold_->routes.empty()) return;
    const auto run = hold_->routes.find(sent.route());
    if (run != hold_->routes.end() && sent.mark >= run->second.countedAt) hold_->routes.erase(run);
}

std::size_t GitHubClient::readsWaitingForTheProbe() const {
    std::lock_guard lock(hold_->mutex);
    return hold_->turns.size();
}

void GitHubClient::waitForTurn(std::stop_token token) const {
    std::unique_lock lock(hold_->mutex);
    if (!hold_->probing && hold_->apiRefusals == 0 && !hold_->budgetRefused && hold_->turns.empty()) return;
    const std::uint64_t turn = hold_->nextTurn++;
    hold_->turns.push_back(turn);
    // Leaves the line however the wait ends, so the next one may go.
    struct Leave {
        Hold& held;
        std::uint64_t turn;
        ~Leave() {
            if (auto found = std::find(held.turns.begin(), held.turns.end(), turn); found != held.turns.end())
                held.turns.erase(found);
            held.probed.notify_all();
        }
    } leave{*hold_, turn};
    // No longer than one request may take: the read fails as a request
    // that took too long would.
    const auto deadline = clock_() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(requestTimeout));
    const auto mayGo = [&] { return !hold_->probing && hold_->turns.front() == turn; };
    while (!mayGo()) {
        if (token.stop_requested()) throw CancellationError();
        const auto now = clock_();
        if (now >= deadline) throw TransportError(TransportError::Code::timedOut);
        // The clock may be one that tests move: it is read again at least
        // every quarter of a second.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        hold_->probed.wait_for(lock, token,
                               std::clamp(left, std::chrono::milliseconds(1), std::chrono::milliseconds(250)), mayGo);
    }
    if (hold_->apiRefusals > 0 || hold_->budgetRefused) {
        hold_->probing = true;
        sendingProbe = hold_.get();
    }
}

void GitHubClient::waitForRouteTurn(const Sent& routed, std::stop_token token) const {
    if (sendingRouteProbe == hold_.get()) return;  // a retry of this thread's probe
    std::unique_lock lock(hold_->mutex);
    if (hold_->routes.empty()) return;
    const std::string& route = routed.route();
    const auto deadline = clock_() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                         std::chrono::duration<double>(requestTimeout));
    const auto mayGo = [&] {
        const auto run = hold_->routes.find(route);
        return run == hold_->routes.end() || !run->second.probing || clock_() < run->second.held.until;
    };
    for (;;) {
        const auto run = hold_->routes.find(route);
        if (run == hold_->routes.end()) return;
        // The probe was refused: held again.
        if (clock_() < run->second.held.until) throw GitHubError::routeLimit(run->second.held.shown);
        if (!run->second.probing) {
            run->second.probing = true;
            sendingRouteProbe = hold_.get();
            probedRoute = route;
            return;
        }
        if (token.stop_requested()) throw CancellationError();
        const auto now = clock_();
        if (now >= deadline) throw TransportError(TransportError::Code::timedOut);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        hold_->probed.wait_for(lock, token,
                               std::clamp(left, std::chrono::milliseconds(1), std::chrono::milliseconds(250)), mayGo);
    }
}

std::optional<Date> GitHubClient::apiHoldEnd() const {
    std::lock_guard lock(hold_->mutex);
    auto until = hold_->pause.until;
    if (const auto held = hold_->byOrigin.find(apiBase_.origin()); held != hold_->byOrigin.end())
        until = std::max(until, held->second.until);
    const auto left = until - clock_();
    if (left <= std::chrono::steady_clock::duration::zero()) return std::nullopt;
    return addingSeconds(wallClock_(), std::chrono::duration<double>(left).count());
}

HTTPResponse GitHubClient::perform(const HTTPRequest& request, RequestPacer::Budget budget, std::stop_token token,
                                   bool otherHostsHold, Sent* sent) const {
    const bool toAPI = request.url.sameOrigin(apiBase_);
    // The route is worked out only when some route is held, or a refusal
    // needs it.
    Sent unused;
    Sent& out = sent ? *sent : unused;
    out = Sent();
    out.url = toAPI ? &request.url : nullptr;
    const Sent* heldRoute = toAPI ? &out : nullptr;
    const std::uint64_t start = throwIfHeld(request.url, otherHostsHold, heldRoute);
    // Another route's limit: the API's other routes wait as long as it
    // asked. A route whose hold is over sends one read to find out whether
    // it answers again.
    if (toAPI) {
        waitOutPause(token);
        waitForRouteTurn(out, token);
    }
    // After a secondary limit or a spent budget, the first request once its
    // hold is over finds out whether GitHub takes requests again: sent
    // together, every tier's retry would be refused and count against the
    // account. The attempt that sends it keeps the turn until it has judged
    // the answer (ProbeTurn), so the others see the hold a refusal sets; its
    // request's deadline bounds the turn.
    if (toAPI && sendingProbe != hold_.get()) waitForTurn(token);
    // A refused probe holds the requests that waited for it.
    throwIfHeld(request.url, otherHostsHold, heldRoute, start);
    const RequestPacer::Permit permit = pacer_->acquire(budget, token);
    // A limit that came while this request waited for its turn holds it too.
    out.mark = throwIfHeld(request.url, otherHostsHold, heldRoute, start);
    return session_.perform(request, token);
}

void GitHubClient::check(const HTTPResponse& response, const std::string& path, RequestPacer::Budget budget,
                         const Sent& sent) const {
    const Date now = wallClock_();
    // The host that answered: a redirect may have led elsewhere.
    const bool fromAPI = response.url.string().empty() || response.url.sameOrigin(apiBase_);
    try {
        validate(response, path, now);
    } catch (const GitHubError& error) {
        if (error.kind() != GitHubError::Kind::rateLimited) {
            if (fromAPI) noteAPIAnswered(sent);
            throw;
        }
        std::optional<Date> end = error.resetAt();
        bool onlyRoute = false;
        if (const auto seconds = secondaryLimitWait(response)) {
            // The hold may last longer than asked: its end is the one named.
            end = hold(fromAPI ? apiBase_.origin() : response.url.origin(), *seconds, error.isSecondaryLimit(), sent,
                       budget == RequestPacer::Budget::graphQL, &onlyRoute);
        } else if (fromAPI && isSpentPrimaryBudget(response)) {
            // The budget gate must see the spent budget and its reset, not
            // the last figure of an answer that passed.
            if (budget == RequestPacer::Budget::graphQL) rate_->recordGraphQL(response, now);
            else rate_->recordREST(response, 0, now);
        }
        // Another host's refusal says nothing about the account's budgets
        // and holds only the reads that may end there.
        if (!fromAPI) throw GitHubError::rateLimited(end);
        if (error.isBudgetSpent()) noteBudgetRefused(sent, end);
        if (error.isSecondaryLimit()) throw onlyRoute ? GitHubError::routeLimit(end) : GitHubError::secondaryLimit(end);
        if (error.isBudgetSpent()) throw GitHubError::budgetSpent(end);
        throw;
    }
    // A GraphQL answer that passed may still be a secondary limit's: its
    // reader tells.
    if (fromAPI && budget != RequestPacer::Budget::graphQL) noteAPIAnswered(sent);
}

HTTPResponse GitHubClient::withRetry(const std::function<HTTPResponse()>& attempt, std::stop_token token) const {
    static constexpr double waits[] = {2, 5};
    bool unreadableRetried = false;
    for (double wait : waits) {
        try {
            return attempt();
        } catch (const GitHubError& error) {
            if (!error.isTransient()) throw;
            if (token.stop_requested()) throw;
            sleeper_->sleep(wait, token);  // a stop during the wait throws CancellationError
        } catch (const TransportError& error) {
            if (!error.isRetryable()) throw;
            if (token.stop_requested()) throw;
            sleeper_->sleep(wait, token);
        } catch (const JSONDecodingError&) {
            // An answer whose body does not read was most likely cut short on
            // the way: asked for once more, like a broken connection.
            if (unreadableRetried) throw;
            if (token.stop_requested()) throw;
            unreadableRetried = true;
            sleeper_->sleep(wait, token);
        }
    }
    return attempt();
}

HTTPResponse GitHubClient::send(const HTTPRequest& request, std::stop_token token) const {
    const ProbeTurn turn(*this);
    Sent sent;
    HTTPResponse response = perform(request, RequestPacer::Budget::rest, token, false, &sent);
    if (response.status == 304) {
        noteAPIAnswered(sent);
        return response;
    }
    check(response, request.url.path(), RequestPacer::Budget::rest, sent);
    return response;
}

std::optional<double> GitHubClient::secondaryLimitWait(const HTTPResponse& response) {
    if (response.status != 403 && response.status != 429) return std::nullopt;
    const std::string message = messageOf(response);
    if (OrgAccessChecker::restriction({message})) return std::nullopt;
    if (response.headers.contains("Retry-After")) return retryAfterSeconds(response).value_or(defaultSecondaryWait);
    if (Unicode::containsIgnoringCase(message, "secondary rate limit")) return defaultSecondaryWait;
    if (isSpentPrimaryBudget(response)) return std::nullopt;
    // A 429 means too many requests, whatever its body says (a front end's
    // page, or just the status's own words).
    if (response.status == 429 || Unicode::containsIgnoringCase(message, "rate limit")) return defaultSecondaryWait;
    return std::nullopt;
}

void GitHubClient::validate(const HTTPResponse& response, const std::string& path) {
    validate(response, path, systemNow());
}

void GitHubClient::validate(const HTTPResponse& response, const std::string& path, Date now) {
    const int status = response.status;
    if (status == 0) throw GitHubError::invalidResponse();
    if (status >= 200 && status <= 299) return;

    const std::string message = messageOf(response);

    if (status == 401) throw GitHubError::unauthorized();
    if (status == 403 || status == 429) {
        if (OrgAccessChecker::restriction({message})) throw GitHubError::orgAccess(message);
        if (auto wait = secondaryLimitWait(response)) {
            const Date until = addingSeconds(now, *wait);
            throw isSpentPrimaryBudget(response) ? GitHubError::budgetSpent(until) : GitHubError::secondaryLimit(until);
        }
        // The reset is a time of GitHub's clock, named on this one.
        if (isSpentPrimaryBudget(response)) throw GitHubError::budgetSpent(RateTracker::resetTime(response, now));
        throw GitHubError::forbidden(message);
    }
    if (status == 404 || status == 410) throw GitHubError::notFound(path);
    throw GitHubError::http(status, message);
}

// MARK: REST reads

URL GitHubClient::makeURL(std::string_view path, const Query& query) const {
    // The path is plain text: a '%' in it (a branch "50%off") is a character
    // of the name, not the start of an escape. appendingPath keeps '%' for
    // callers whose segments are already encoded, so it is encoded here.
    std::string literal;
    if (path.find('%') != std::string_view::npos) {
        literal.reserve(path.size() + 2);
        for (char c : path) {
            if (c == '%') literal += "%25";
            else literal += c;
        }
        path = literal;
    }
    URL url = apiBase_.appendingPath(path);
    if (query.empty()) return url;
    std::vector<URL::QueryItem> items(query.begin(), query.end());
    return url.withQueryItems(std::move(items));
}

GitHubClient::CachedPage GitHubClient::cachedGET(const URL& url, std::stop_token token) const {
    HTTPRequest request = makeRequest(url, acceptJSON);
    // The entry as it is now: later stores by other reads do not change it.
    const std::shared_ptr<const ResponseCache::Entry> entry = cache_->entry(url);
    if (entry) request.headers.add("If-None-Match", entry->etag());

    JSON body;
    std::optional<HTTPResponse> unreadable;
    HTTPResponse response;
    try {
        response = withRetry(
            [&] {
                HTTPResponse answer = send(request, token);
                if (answer.status != 304) body = readBody(answer, true, unreadable);
                return answer;
            },
            token);
    } catch (const JSONDecodingError& error) {
        if (!unreadable) throw;
        rate_->recordREST(*unreadable, 1, wallClock_());
        throw unreadableAnswer(request, *unreadable, error);
    }

    const Date received = wallClock_();
    if (response.status == 304 && entry) {
        rate_->recordREST(response, 0, received);
        // A small answer as it was read; a larger one's text read again (an
        // empty one is null, as it was then).
        if (const std::optional<JSON>& parsed = entry->parsed()) return {*parsed, entry->next()};
        const std::string text = entry->body();
        return {text.empty() ? JSON() : JSON::parse(text), entry->next()};
    }
    rate_->recordREST(response, 1, received);

    std::optional<URL> next = nextPageURL(response.header("Link"));
    // A 304 never becomes an entry: without a prior entry it has no body to keep.
    if (response.status != 304) {
        if (auto etag = response.header("ETag")) cache_->store(url, *etag, response.body, next, body);
    }
    return {std::move(body), std::move(next)};
}

std::optional<URL> GitHubClient::nextPageURL(const std::optional<std::string>& linkHeader) {
    if (!linkHeader) return std::nullopt;
    for (std::string_view part : splitDroppingEmpty(*linkHeader, ',')) {
        const auto pieces = splitDroppingEmpty(part, ';');
        if (pieces.size() < 2 || pieces[1].find("rel=\"next\"") == std::string_view::npos) continue;
        std::string_view target = pieces[0];
        while (!target.empty() && (target.front() == ' ' || target.front() == '\t')) target.remove_prefix(1);
        while (!target.empty() && (target.back() == ' ' || target.back() == '\t')) target.remove_suffix(1);
        while (!target.empty() && (target.front() == '<' || target.front() == '>')) target.remove_prefix(1);
        while (!target.empty() && (target.back() == '<' || target.back() == '>')) target.remove_suffix(1);
        return URL::parse(target);
    }
    return std::nullopt;
}

GitHubClient::PagedJSON GitHubClient::fetchPages(const URL& firstPage, const std::optional<std::string>& key,
                                                 int maxPages, std::stop_token token) const {
    PagedJSON result;
    if (maxPages <= 0) {
        result.truncated = true;
        return result;
    }
    std::optional<URL> next = firstPage;
    int pages = 0;
    while (next && pages < maxPages) {
        const CachedPage page = cachedGET(*next, token);
        const JSON* list = &page.json;
        if (key) {
            if (page.json.kind() != JSON::Kind::object) throw GitHubError::invalidResponse();
            list = &page.json[*key];
        }
        if (list->kind() != JSON::Kind::array) throw GitHubError::invalidResponse();
        const JSON::Array& elements = list->array();
        result.items.insert(result.items.end(), elements.begin(), elements.end());
        next = page.next;
        ++pages;
        // The credential goes only to the API's own origin: a next page
        // elsewhere is not read, and the read counts as cut short.
        if (next && !next->sameOrigin(apiBase_)) break;
    }
    result.truncated = next.has_value();
    return result;
}

JSON GitHubClient::rest(std::string_view path, const Query& query, std::stop_token token) const {
    return cachedGET(makeURL(path, query), token).json;
}

GitHubClient::PagedJSON GitHubClient::restPagedWithStatus(std::string_view path, const Query& query,
                                                          const std::optional<std::string>& key, int maxPages,
                                                          std::stop_token token) const {
    return fetchPages(makeURL(path, query), key, maxPages, token);
}

std::vector<JSON> GitHubClient::restPaged(std::string_view path, const Query& query,
                                          const std::optional<std::string>& key, int maxPages,
                                          std::stop_token token) const {
    return restPagedWithStatus(path, query, key, maxPages, token).items;
}

// MARK: GraphQL

GitHubClient::GraphQLResponse GitHubClient::graphQL(std::string_view query, const JSON::Object& variables,
                                                    std::stop_token token) const {
    return postGraphQL(query, variables, std::move(token), true);
}

GitHubClient::GraphQLResponse GitHubClient::graphQLAcrossOrganizations(std::string_view query,
                                                                       const JSON::Object& variables,
                                                                       std::stop_token token) const {
    return postGraphQL(query, variables, std::move(token), false);
}

GitHubClient::GraphQLResponse GitHubClient::postGraphQL(std::string_view query, const JSON::Object& variables,
                                                        std::stop_token token, bool restrictionFailsData) const {
    HTTPRequest request = makeRequest(apiBase_.appendingPath("graphql"), acceptJSON);
    request.method = "POST";
    request.headers.add("Content-Type", "application/json");
    JSON::Object body;
    body.emplace("query", JSON(query));
    body.emplace("variables", JSON(variables));
    request.body = JSON(std::move(body)).serialized();

    JSON answer;
    std::optional<HTTPResponse> unreadable;
    HTTPResponse response;
    // What the answer's messages say of a limit, and the hold a secondary
    // limit among them set.
    GraphQLRefusal refusal = GraphQLRefusal::none;
    std::optional<Date> limitEnd;
    try {
        response = withRetry(
            [&] {
                // The turn after a secondary limit lasts one attempt: its
                // answer is judged, and a limit in it held, before the
                // others go.
                const ProbeTurn turn(*this);
                Sent sent;
                HTTPResponse r = perform(request, RequestPacer::Budget::graphQL, token, false, &sent);
                check(r, "graphql", RequestPacer::Budget::graphQL, sent);
                answer = readBody(r, false, unreadable);
                refusal = graphQLRefusalOf(answer);
                switch (refusal) {
                case GraphQLRefusal::secondaryLimit:
                    limitEnd = hold(apiBase_.origin(), retryAfterSeconds(r).value_or(defaultSecondaryWait), true, sent,
                                    true);
                    break;
                case GraphQLRefusal::budget: noteBudgetRefused(sent, RateTracker::resetTime(r, wallClock_())); break;
                case GraphQLRefusal::none: noteAPIAnswered(sent); break;
                }
                return r;
            },
            token);
    } catch (const JSONDecodingError& error) {
        if (!unreadable) throw;
        rate_->recordGraphQL(*unreadable, wallClock_());
        throw unreadableAnswer(request, *unreadable, error);
    }
    const Date received = wallClock_();
    rate_->recordGraphQL(response, received);

    std::vector<std::string> messages;
    for (const JSON& error : answer["errors"].array()) {
        if (auto message = error["message"].stringValue()) messages.push_back(OutsideText::shown(*message));
    }

    if (auto cost = answer["data"]["rateLimit"]["cost"].doubleValue()) {
        rate_->recordGraphQLCost(Number::clampToInt64(*cost));
    }

    const JSON& data = answer["data"];
    for (const std::string& message : messages) {
        if ((restrictionFailsData || data.isNull()) && OrgAccessChecker::restriction({message}))
            throw GitHubError::orgAccess(message);
    }

    if (!data.isNull()) return {data, std::move(messages)};

    if (refusal != GraphQLRefusal::none) {
        if (limitEnd) throw GitHubError::secondaryLimit(limitEnd);
        // GitHub refuses a query that costs more than the budget has left
        // as it refuses any query once the budget is at 0, with points
        // still left: either way nothing more is read until the reset.
        throw GitHubError::budgetSpent(rate_->status().graphQLResetAt);
    }
    throw GitHubError::graphQL(std::move(messages));
}

// MARK: log tails and public documents

std::string GitHubClient::text(std::string_view path, std::int64_t tailBytes, std::stop_token token) const {
    if (tailBytes < 0) throw std::invalid_argument("tailBytes must not be negative");
    const ProbeTurn turn(*this);
    HTTPRequest request = makeRequest(makeURL(path), acceptJSON);
    request.keepTailBytes = static_cast<std::size_t>(tailBytes);

    // The log may be served from another host, whose own limit holds it.
    Sent sent;
    const HTTPResponse response = perform(request, RequestPacer::Budget::rest, token, true, &sent);
    check(response, std::string(path), RequestPacer::Budget::rest, sent);
    rate_->recordREST(response, 1, wallClock_());

    std::string_view body = response.body;
    if (static_cast<std::uint64_t>(tailBytes) < body.size()) body.remove_prefix(body.size() - static_cast<std::size_t>(tailBytes));
    return Unicode::decodeUTF8Lossy(body);
}

JSON GitHubClient::publicJSON(const URL& url, std::stop_token token) const {
    const ProbeTurn turn(*this);
    HTTPRequest request;
    request.method = "GET";
    request.url = url;
    request.deadline = requestTimeout;
    request.headers.add("User-Agent", std::string(userAgent));
    // Only the API's own origin is paced; a document elsewhere (the status
    // page) never waits behind API reads.
    const HTTPResponse response = url.sameOrigin(apiBase_) ? perform(request, RequestPacer::Budget::none, token)
                                                           : session_.perform(request, token);
    return JSON::parse(response.body);
}

}  // namespace ovellin
