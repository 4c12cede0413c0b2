/*
 * Runs an HTTP server on a loopback port inside the test process, records what arrives and answers
 * it with the handlers a test has registered. A request is logged and counted, then offered to the
 * per-minute limit, to the interceptor and last to its route; the chosen answer is sent whole,
 * dripped, cut short or held until released. Server workers and test threads share the log, the
 * routes and the counters under one mutex, and one condition variable wakes the waiting methods
 * when something changes. The interceptor and the route handlers run with that mutex free, so they
 * may call back into the fake or block.
 */
#include "tests/fakes/FakeGitHub.h"

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Regex.h"
#include "Platform/Foundation/Unicode.h"
#include "Platform/Foundation/URL.h"

#include <httplib.h>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace ovellin::fakes {

namespace {

// The name of the first operation in a GraphQL document.
std::string operationName(const std::string& document) {
    // Compiled once, at the first call. The leading group wants the start of the text or a
    // character that cannot belong to a name, so the end of a longer word such as "subquery" does
    // not count. `query Viewer { id }` gives "Viewer", and an anonymous `{ id }` gives an empty
    // name.
    static const Regex pattern =
        *Regex::compile(R"((?:^|[^_0-9A-Za-z])(query|mutation|subscription)\s+([_A-Za-z][_0-9A-Za-z]*))");
    if (auto groups = pattern.firstMatchGroups(document)) return (*groups)[2];
    return {};
}

// Counts the connections httplib hands to its workers (one task per
// accepted connection) and tells when each has been handled to its end
// (and closed). The listener accepts in turn and hands each connection over
// before it accepts the next.
class CountingTaskQueue final : public httplib::TaskQueue {
public:
    CountingTaskQueue(std::size_t threads, std::atomic<std::size_t>& counter, std::function<void()> ended)
        : pool_(threads), counter_(counter), ended_(std::move(ended)) {}
    void enqueue(std::function<void()> fn) override {
        // Counted before the hand-over, so a connection is in the count before a worker can answer
        // anything on it.
        counter_.fetch_add(1);
        pool_.enqueue([fn = std::move(fn), ended = ended_] {
            fn();
            ended();
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    std::atomic<std::size_t>& counter_;
    std::function<void()> ended_;
};

// The request waitForClientsGone() sends on a connection of its own; the
// server answers it before anything else looks at it.
constexpr const char* drainPath = "/.fake-github/drain";

// Sends that request and reads the answer to its end (the server closes
// the connection after it); false when that did not happen within `limit`.
bool drainRequest(int port, std::chrono::milliseconds limit) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    timeval timeout{};
    // The limit is split into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs. The
    // kernel takes a zero time as no time-out at all, so the limit has to be at least 1 ms. It
    // applies to each recv() separately.
    timeout.tv_sec = static_cast<time_t>(limit.count() / 1000);
    timeout.tv_usec = static_cast<suseconds_t>(limit.count() % 1000 * 1000);
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = std::string("GET ") + drainPath +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    bool answered = false;
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end
    // the test process. A partly sent request counts as a failure.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        std::string answer;
        char chunk[512];
        ssize_t n;
        while ((n = ::recv(fd, chunk, sizeof chunk, 0)) > 0) answer.append(chunk, static_cast<std::size_t>(n));
        // recv() gives 0 when the server closed the connection in order and -1 on a time-out or
        // error, so a 204 without the close after it is not enough.
        answered = n == 0 && answer.starts_with("HTTP/1.1 204");
    }
    ::close(fd);
    return answered;
}

// Calls `each` with every connection this process accepted on `port` (not
// the listener) and the port of its peer.
void forEachAcceptedSocket(int port, const std::function<void(int fd, int peerPort)>& each) {
    DIR* directory = opendir("/proc/self/fd");
    if (!directory) return;
    // The numbers are collected first and the directory closed before any of them is used, so the
    // listing is not disturbed by what the callback does.
    std::vector<int> descriptors;
    while (dirent* entry = readdir(directory)) {
        // The entries "." and ".." are not numbers and drop out here, as does the descriptor that
        // is reading the directory.
        const auto fd = Number::parseInt(entry->d_name);
        if (fd && *fd != dirfd(directory)) descriptors.push_back(static_cast<int>(*fd));
    }
    closedir(directory);
    for (int fd : descriptors) {
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof local;
        socklen_t peerLength = sizeof peer;
        // This fails for descriptors that are not sockets, which is how files and pipes are passed
        // over.
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) continue;
        if (local.ss_family != AF_INET) continue;
        // The test's own client sockets live in the same process, but they have this port as their
        // peer's and not as their local one, so they are not taken for accepted connections.
        if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) != port) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) continue;  // the listener
        each(fd, ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port));
    }
}

// Whether a connection accepted on `port` is still open on the server's
// side after its client has gone: it closed its end (or ended), and the
// server has yet to read the rest and close its own.
bool aGoneClientsConnectionIsOpen(int port) {
    bool open = false;
    forEachAcceptedSocket(port, [&open](int fd, int) {
        tcp_info info{};
        socklen_t length = sizeof info;
        // Once the client has closed its end, the kernel moves this side from ESTABLISHED to
        // CLOSE_WAIT, where it stays until the server closes too. A socket whose state cannot be
        // read does not count as open.
        if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state != TCP_ESTABLISHED)
            open = true;
    });
    return open;
}

// Ends the server's side of every connection accepted on `port`, so that
// workers waiting for another request on a kept-alive connection return at
// once instead of after the keep-alive time-out.
void shutDownAcceptedSockets(int port) {
    // shutdown() leaves the descriptor itself open for httplib to close. Closing it here could
    // free the number for another file, which httplib would then close by mistake.
    forEachAcceptedSocket(port, [](int fd, int) { ::shutdown(fd, SHUT_RDWR); });
}

// Makes the server's side of the connection from `peerPort` end with a
// reset when it is closed: no lingering, so close() sends RST.
void resetOnClose(int port, int peerPort) {
    forEachAcceptedSocket(port, [peerPort](int fd, int peer) {
        if (peer != peerPort) return;
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    });
}

std::string githubMessageBody(const std::string& message) {
    return nlohmann::json{{"message", message}, {"documentation_url", "https://docs.github.com/rest"}}.dump();
}

}  // namespace

// MARK: FakeRequest

std::optional<std::string> FakeRequest::header(std::string_view name) const {
    // Header names are compared without regard to case, as HTTP requires, and the first of several
    // fields with the same name wins.
    for (const auto& [fieldName, value] : headers) {
        if (Unicode::equalsIgnoringCase(fieldName, name)) return value;
    }
    return std::nullopt;
}

std::map<std::string, std::string> FakeRequest::queryItems() const {
    std::map<std::string, std::string> items;
    std::string_view rest = query;
    // For "a=1&&b&a=2" the result is a → "1" and b → "". The empty item is skipped, an item
    // without "=" gets an empty value, and emplace() keeps the first value of a repeated name.
    while (!rest.empty()) {
        const std::size_t amp = std::min(rest.find('&'), rest.size());
        const std::string_view item = rest.substr(0, amp);
        rest.remove_prefix(std::min(amp + 1, rest.size()));
        if (item.empty()) continue;
        // The split is made at the first "=" and before decoding, so "q=a=b" keeps "a=b" as its
        // value and an encoded "&" or "=" does not split anything.
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) items.emplace(URL::percentDecode(item), "");
        else items.emplace(URL::percentDecode(item.substr(0, eq)), URL::percentDecode(item.substr(eq + 1)));
    }
    return items;
}

// MARK: FakeResponse

FakeResponse FakeResponse::json(const nlohmann::json& body, int status) { return raw(body.dump(), status); }

FakeResponse FakeResponse::raw(std::string body, int status, std::string contentType) {
    FakeResponse r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

FakeResponse FakeResponse::text(std::string body, int status) {
    return raw(std::move(body), status, "text/plain; charset=utf-8");
}

FakeResponse FakeResponse::empty(int status) { return raw({}, status); }

FakeResponse FakeResponse::redirect(std::string location, int status) {
    FakeResponse r = raw({}, status);
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

// The content type follows from the file's suffix. A missing fixture throws while the answer is
// being built, not later when a request asks for it.
FakeResponse FakeResponse::fixture(const std::string& relativePath, int status) {
    const bool isJSON = relativePath.ends_with(".json");
    return raw(fixtureText(relativePath), status,
               isJSON ? "application/json; charset=utf-8" : "text/plain; charset=utf-8");
}

FakeResponse FakeResponse::message(int status, std::string message) { return raw(githubMessageBody(message), status); }

FakeResponse FakeResponse::samlEnforcement(int status) {
    return message(status,
                   "Resource protected by organization SAML enforcement. You must grant your OAuth token access to "
                   "this organization.");
}

FakeResponse FakeResponse::ipAllowList(const std::string& org, int status) {
    return message(status, "Although you appear to have the correct authorization credentials, the `" + org +
                               "` organization has an IP allow list enabled, and your IP address is not permitted "
                               "to access this resource.");
}

FakeResponse FakeResponse::oauthRestrictions(const std::string& org, int status) {
    return message(status, "Although you appear to have the correct authorization credentials, the `" + org +
                               "` organization has enabled OAuth App access restrictions, meaning that data access "
                               "to third-parties is limited.");
}

// With 0 left of 5000, the headers report 5000 used.
FakeResponse FakeResponse::rateLimitExhausted(long long resetEpochSeconds) {
    return message(403, "API rate limit exceeded for user ID 1.")
        .withRateLimit(0, 5000, resetEpochSeconds);
}

FakeResponse FakeResponse::secondaryRateLimit(int retryAfterSeconds, int status) {
    return message(status, "You have exceeded a secondary rate limit. Please wait a few minutes before you try again.")
        .withHeader("Retry-After", std::to_string(retryAfterSeconds));
}

FakeResponse FakeResponse::secondaryRateLimitWithoutRetryAfter(int status) {
    return message(status, "You have exceeded a secondary rate limit. Please wait a few minutes before you try again.");
}

// The failure is told in the body, as null data and one error, while the status stays the default
// of json().
FakeResponse FakeResponse::graphQLError(std::string type, std::string message) {
    return json({{"data", nullptr},
                 {"errors", nlohmann::json::array({{{"type", std::move(type)}, {"message", std::move(message)}}})}});
}

// Fields are appended and do not replace one of the same name. The result is a reference so that
// calls can be chained; on a temporary it has to be copied within the same expression, as the
// factories above do by returning it by value.
FakeResponse& FakeResponse::withHeader(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

FakeResponse& FakeResponse::withETag(std::string etag) { return withHeader("ETag", std::move(etag)); }

FakeResponse& FakeResponse::withRateLimit(long long remaining, long long limit, long long resetEpochSeconds,
                                          std::string resource) {
    withHeader("x-ratelimit-limit", std::to_string(limit));
    withHeader("x-ratelimit-remaining", std::to_string(remaining));
    withHeader("x-ratelimit-reset", std::to_string(resetEpochSeconds));
    // The used count is derived so that the headers agree with each other: a limit of 5000 with
    // 4990 remaining reports 10.
    withHeader("x-ratelimit-used", std::to_string(limit - remaining));
    return withHeader("x-ratelimit-resource", std::move(resource));
}

FakeResponse& FakeResponse::stalled(Stall how) {
    stall = how;
    return *this;
}

FakeHandler inTurn(std::vector<FakeResponse> responses) {
    // An empty list is refused here, because size() - 1 below would wrap round and the index would
    // point outside the list.
    if (responses.empty()) throw std::invalid_argument("inTurn needs at least one answer");
    struct State {
        std::mutex mutex;
        std::vector<FakeResponse> responses;
        std::size_t next = 0;
    };
    // Handlers are copied for each request, so the position lives in shared state; with a copy of
    // its own, each request would begin again at the first answer. Its mutex is needed because
    // several workers may ask at once.
    auto state = std::make_shared<State>();
    state->responses = std::move(responses);
    return [state](const FakeRequest&) {
        std::lock_guard lock(state->mutex);
        // The last answer repeats once the list is used up: with two answers, four requests get
        // numbers 0, 1, 1 and 1.
        const std::size_t index = std::min(state->next, state->responses.size() - 1);
        ++state->next;
        return state->responses[index];
    };
}

// MARK: fixtures

std::string fixtureText(const std::string& relativePath) {
    const std::string path = std::string(OVELLIN_FIXTURES_DIR) + "/" + relativePath;
    auto contents = Files::readAll(path);
    if (!contents) throw std::runtime_error("missing fixture " + path);
    return std::move(*contents);
}

nlohmann::json fixtureJSON(const std::string& relativePath) { return nlohmann::json::parse(fixtureText(relativePath)); }

// MARK: server

struct FakeGitHub::Server {
    httplib::Server http;
    std::thread thread;
    // Atomic because the accepting thread raises it while tests read it without taking the fake's
    // mutex.
    std::atomic<std::size_t> connections{0};
};

FakeGitHub::FakeGitHub() : server_(std::make_unique<Server>()) {
    auto& http = server_->http;
    std::atomic<std::size_t>& connections = server_->connections;
    // httplib calls this when it starts to listen and owns the queue it gets. A worker stays with
    // a connection for as long as that is kept alive, so the thread count also bounds how many
    // connections are served at once.
    http.new_task_queue = [this, &connections] {
        return new CountingTaskQueue(32, connections, [this] { connectionEnded(); });
    };
    // So high a count keeps the server from closing a busy connection by itself, which would
    // disturb tests that count connections. An idle one is still closed after 30 seconds.
    http.set_keep_alive_max_count(1000000);
    http.set_keep_alive_timeout(30);
    // Small writes leave at once instead of being gathered, which the answers sent byte by byte
    // depend on.
    http.set_tcp_nodelay(true);

    auto handle = [this](const httplib::Request& req, httplib::Response& res) {
        // Answered before the log and the gauges are touched, so waiting for clients does not show
        // among a test's requests.
        if (req.method == "GET" && req.path == drainPath) {
            res.status = 204;
            return;
        }
        FakeRequest request;
        request.method = req.method;
        // The path is cut from the raw target, so it keeps its percent-encoding: "/a%20b?x=1"
        // gives the path "/a%20b" and the query "x=1". Routes are matched against that form.
        const std::size_t question = req.target.find('?');
        request.path = req.target.substr(0, question);
        if (question != std::string::npos) request.query = req.target.substr(question + 1);
        for (const auto& [name, value] : req.headers) {
            // httplib adds the peer's address as headers of its own.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
                continue;
            request.headers.emplace_back(name, value);
        }
        request.body = req.body;
        request.remotePort = req.remote_port;
        if (req.method == "POST" && request.path == "/graphql") {
            // A body that is not JSON does not throw; it parses to a discarded value that is not
            // an object, and the request goes on without an operation name. An explicit
            // operationName wins over the name found in the query text.
            auto document = nlohmann::json::parse(req.body, nullptr, /*allow_exceptions=*/false);
            if (document.is_object()) {
                if (document.contains("operationName") && document["operationName"].is_string())
                    request.graphQLOperation = document["operationName"].get<std::string>();
                else if (document.contains("query") && document["query"].is_string())
                    request.graphQLOperation = operationName(document["query"].get<std::string>());
                if (document.contains("variables")) request.graphQLVariables = document["variables"];
            }
        }
        // GraphQL calls are counted by operation and the others by path alone, so a GET and a PUT
        // of one path share a gauge. A path is not empty, which leaves the key "" free for the
        // total over all requests.
        const std::string route = request.graphQLOperation.empty() ? request.path : request.graphQLOperation;
        // The releases this request has seen: a later one lets its stalled
        // answer go, whenever its handler chose it.
        std::size_t generation = 0;
        {
            // The numbers answered before, the log entry and the raised gauges belong to one
            // moment; in separate locks another request could slip in between them.
            std::lock_guard lock(mutex_);
            generation = releaseGeneration_;
            request.answeredBefore = gauges_[""].answered;
            request.answeredBeforeOnRoute = gauges_[route].answered;
            log_.push_back(request);
            for (Gauge* gauge : {&gauges_[route], &gauges_[""]}) {
                // The count is raised before the comparison, so this request is part of the peak
                // it may set: 2 in flight with a peak of 2 becomes 3 and 3.
                gauge->maxInFlight = std::max(gauge->maxInFlight, ++gauge->inFlight);
            }
        }
        changed_.notify_all();
        // The destructor counts the request out however the handler is left, also when a route
        // throws. It runs before httplib writes the answer's body, so a trickled answer, or one
        // stalled after its headers, already counts as answered while its bytes are still on the
        // way.
        struct Handled {
            FakeGitHub& github;
            const std::string& route;
            ~Handled() {
                {
                    std::lock_guard lock(github.mutex_);
                    for (Gauge* gauge : {&github.gauges_[route], &github.gauges_[""]}) {
                        --gauge->inFlight;
                        ++gauge->answered;
                    }
                }
                github.changed_.notify_all();
            }
        } handled{*this, route};

        // The limit comes first, so a request it refuses reaches neither the interceptor nor a
        // route, though it is already in the log.
        std::optional<FakeResponse> refusal = perMinuteRefusal(request);
        if (!refusal) {
            Interceptor interceptor;
            {
                // The interceptor is copied under the lock and called outside it; calling it with
                // the lock held would deadlock as soon as it asked the fake for anything.
                std::lock_guard lock(mutex_);
                interceptor = interceptor_;
            }
            if (interceptor) refusal = interceptor(request);
        }
        FakeResponse answer = refusal ? std::move(*refusal) : dispatch(request);

        // Nothing has been sent yet, so the client sees no status line while this waits, and the
        // request stays in flight for the gauges.
        if (answer.stall == FakeResponse::Stall::beforeAnswer) holdStall(generation);
        res.status = answer.status;
        for (const auto& [name, value] : answer.headers) res.set_header(name.c_str(), value);

        if (answer.stall == FakeResponse::Stall::trickle) {
            // httplib calls the provider after this handler has returned, so the body has to be
            // kept alive by the provider itself.
            auto body = std::make_shared<std::string>(std::move(answer.body));
            res.set_content_provider(body->size(), answer.contentType,
                                     [this, body, generation, every = answer.trickleEvery](size_t offset, size_t,
                                                                                           httplib::DataSink& sink) {
                                         // A false result means a release or the server's end.
                                         // After a release the rest goes out in one write; at the
                                         // end, returning false breaks the connection off.
                                         if (!trickleWait(generation, every)) {
                                             {
                                                 std::lock_guard lock(mutex_);
                                                 if (shuttingDown_) return false;
                                             }
                                             return sink.write(body->data() + offset, body->size() - offset);
                                         }
                                         // One byte goes out per call, and httplib calls again
                                         // with the next offset until the announced length is
                                         // reached. A failed write means that the client is gone.
                                         if (!sink.write(body->data() + offset, 1)) return false;
                                         {
                                             std::lock_guard lock(mutex_);
                                             ++trickledBytes_;
                                         }
                                         changed_.notify_all();
                                         return true;
                                     });
        } else if (answer.dropAfterBytes || answer.stall == FakeResponse::Stall::afterHeaders) {
            auto body = std::make_shared<std::string>(std::move(answer.body));
            // The part sent first is capped at the body's length. Without a drop it is half,
            // rounded down: 101 bytes send 50 before the stall.
            const std::size_t sendFirst = answer.dropAfterBytes ? std::min(*answer.dropAfterBytes, body->size())
                                                                : body->size() / 2;
            // A drop: the client's port when it is to be a reset, else 0.
            std::optional<int> drop;
            if (answer.dropAfterBytes) drop = answer.resetOnDrop ? request.remotePort : 0;
            res.set_content_provider(body->size(), answer.contentType,
                                     [this, body, sendFirst, drop, generation](size_t offset, size_t,
                                                                               httplib::DataSink& sink) {
                                         // The full length is already announced in the headers, so
                                         // a client can tell a cut body from a complete one. With
                                         // nothing to send first, only the headers go out before
                                         // the drop or stall. A drop at or beyond the body's
                                         // length sends all of it, and httplib does not call
                                         // again.
                                         if (offset < sendFirst) {
                                             return sink.write(body->data() + offset, sendFirst - offset);
                                         }
                                         // Lingering has to be switched off before false is
                                         // returned, because httplib closes the socket right after
                                         // that.
                                         if (drop && *drop) resetOnClose(port_, *drop);
                                         if (drop) return false;  // the connection ends here
                                         holdStall(generation);
                                         {
                                             std::lock_guard lock(mutex_);
                                             if (shuttingDown_) return false;
                                         }
                                         return sink.write(body->data() + offset, body->size() - offset);
                                     });
        } else if (!answer.body.empty()) {
            // An empty answer, such as a 304, is left without a body and so without a content
            // type.
            res.set_content(answer.body, answer.contentType.c_str());
        }
    };
    // One handler serves the registered methods and looks up routes itself, so httplib's own
    // routing does not decide anything. HEAD requests also arrive through Get.
    http.Get(".*", handle);
    http.Post(".*", handle);
    http.Put(".*", handle);
    http.Patch(".*", handle);
    http.Delete(".*", handle);
    http.Options(".*", handle);

    // The system picks a free port, and the socket is bound before the thread starts, so port_ is
    // fixed by the time anything can read it.
    port_ = http.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("FakeGitHub could not bind a port on 127.0.0.1");
    server_->thread = std::thread([this] { server_->http.listen_after_bind(); });
    // stop() does nothing before the accept loop runs, so wait for it to start.
    while (!server_->http.is_running()) std::this_thread::yield();
}

// The order matters. The flag ends held stalls and trickles, stop() ends the accept loop, and
// shutting the sockets wakes workers idle on kept-alive connections. Joining before that could
// take the full 30 seconds of the keep-alive time-out.
FakeGitHub::~FakeGitHub() {
    {
        std::lock_guard lock(mutex_);
        shuttingDown_ = true;
    }
    changed_.notify_all();
    server_->http.stop();
    shutDownAcceptedSockets(port_);
    server_->thread.join();
}

std::string FakeGitHub::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
// The same server under another host name, which a client has to treat as a different origin.
std::string FakeGitHub::localhostBaseURL() const { return "http://localhost:" + std::to_string(port_); }
std::string FakeGitHub::url(std::string_view pathAndQuery) const { return baseURL() + std::string(pathAndQuery); }

// A GraphQL request tries its operation first, then a plain route for "POST /graphql", then the
// fallback; with none of these it gets a 404. The handler is copied under the lock and run without
// it, so replacing a route does not disturb a call in progress.
FakeResponse FakeGitHub::dispatch(const FakeRequest& request) {
    FakeHandler handler;
    {
        std::lock_guard lock(mutex_);
        if (request.method == "POST" && request.path == "/graphql") {
            if (auto found = graphQLRoutes_.find(request.graphQLOperation); found != graphQLRoutes_.end())
                handler = found->second;
        }
        if (!handler) {
            if (auto found = routes_.find(request.method + " " + request.path); found != routes_.end())
                handler = found->second;
        }
        if (!handler) handler = fallback_;
    }
    if (!handler) return FakeResponse::message(404, "Not Found");
    return handler(request);
}

// An empty clock switches the limits off, since perMinuteRefusal() lets requests pass when there
// is none.
void FakeGitHub::enforcePerMinuteLimits(MonotonicClock clock, PerMinuteLimits limits) {
    std::lock_guard lock(mutex_);
    perMinuteClock_ = std::move(clock);
    perMinuteLimits_ = limits;
}

std::size_t FakeGitHub::perMinuteRefusals() const {
    std::lock_guard lock(mutex_);
    return perMinuteRefusals_;
}

// This is a sliding window of 60 seconds, kept apart for GraphQL and the rest, in which each
// admitted request counts as one point.
std::optional<FakeResponse> FakeGitHub::perMinuteRefusal(const FakeRequest& request) {
    std::lock_guard lock(mutex_);
    if (!perMinuteClock_) return std::nullopt;
    const bool graphQL = request.method == "POST" && request.path == "/graphql";
    auto& arrivals = graphQL ? graphQLArrivals_ : restArrivals_;
    const std::size_t cap = graphQL ? perMinuteLimits_.graphQLPoints : perMinuteLimits_.restPoints;
    // The clock is called with the mutex held, so it must not call back into the fake.
    const auto now = perMinuteClock_();
    while (!arrivals.empty() && arrivals.front() + std::chrono::seconds(60) <= now) arrivals.pop_front();
    // Refused requests are not added to the window. With a cap of 2 and arrivals at 0 s and 10 s,
    // a request at 30 s is refused, and one at 60 s passes because the first has just left. A cap
    // of 0 refuses everything.
    if (arrivals.size() >= cap) {
        ++perMinuteRefusals_;
        return FakeResponse::secondaryRateLimit(60);
    }
    // Arrivals come in order of the clock, which only moves forward.
    arrivals.push_back(std::max(now, arrivals.empty() ? now : arrivals.back()));
    return std::nullopt;
}

// The key joins method and path, as in "GET /user", and is matched exactly and without the query.
// Registering the same pair again replaces the handler.
void FakeGitHub::route(const std::string& method, const std::string& path, FakeHandler handler) {
    std::lock_guard lock(mutex_);
    routes_[method + " " + path] = std::move(handler);
}

void FakeGitHub::answer(const std::string& method, const std::string& path, FakeResponse response) {
    route(method, path, [response = std::move(response)](const FakeRequest&) { return response; });
}

void FakeGitHub::answerSequence(const std::string& method, const std::string& path,
                                std::vector<FakeResponse> responses) {
    route(method, path, inTurn(std::move(responses)));
}

void FakeGitHub::conditional(const std::string& path, const nlohmann::json& body, const std::string& etag) {
    route("GET", path, [body = body.dump(), etag](const FakeRequest& request) {
        // The header is compared as plain text with the one tag, so a list of tags or "*" does not
        // match and gets the full body. The 304 repeats the tag.
        if (request.header("If-None-Match") == etag) return FakeResponse::empty(304).withETag(etag);
        return FakeResponse::raw(body).withETag(etag);
    });
}

void FakeGitHub::paged(const std::string& path, std::vector<nlohmann::json> pages, std::optional<std::string> key,
                       std::string linkBase) {
    if (linkBase.empty()) linkBase = baseURL();
    route("GET", path, [pages = std::move(pages), key, linkBase, path](const FakeRequest& request) {
        const auto items = request.queryItems();
        // Pages count from 1, and a request without the item gets the first. Text that is not a
        // number, zero and negative numbers become 0, which is answered like a page past the end,
        // with an empty list.
        std::size_t page = 1;
        if (auto found = items.find("page"); found != items.end()) {
            const auto number = Number::parseInt(found->second);
            page = number && *number > 0 ? static_cast<std::size_t>(*number) : 0;
        }
        if (page < 1 || page > pages.size()) return FakeResponse::json(nlohmann::json::array());
        const nlohmann::json& list = pages[page - 1];
        // With a key the list is wrapped, so "items" gives {"items": [...]}; without one it is
        // sent bare.
        FakeResponse response = FakeResponse::json(key ? nlohmann::json{{*key, list}} : list);
        std::string link;
        auto pageURL = [&](std::size_t n) { return linkBase + path + "?page=" + std::to_string(n); };
        // With three pages, page 2 links to 1 as prev, 3 as next and 3 as last. The first page has
        // no prev and the last no next, which is how a client knows to stop. Other query items of
        // the request are not carried over into the links.
        if (page > 1) link += "<" + pageURL(page - 1) + ">; rel=\"prev\", ";
        if (page < pages.size()) link += "<" + pageURL(page + 1) + ">; rel=\"next\", ";
        link += "<" + pageURL(pages.size()) + ">; rel=\"last\"";
        return response.withHeader("Link", link);
    });
}

void FakeGitHub::graphQL(const std::string& operation, FakeHandler handler) {
    std::lock_guard lock(mutex_);
    graphQLRoutes_[operation] = std::move(handler);
}

void FakeGitHub::graphQLAnswer(const std::string& operation, FakeResponse response) {
    graphQL(operation, [response = std::move(response)](const FakeRequest&) { return response; });
}

void FakeGitHub::graphQLSequence(const std::string& operation, std::vector<FakeResponse> responses) {
    graphQL(operation, inTurn(std::move(responses)));
}

void FakeGitHub::fallback(FakeHandler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
}

// The interceptor sees requests ahead of the routes; what it returns replaces the route's answer,
// and returning nothing lets the request through.
void FakeGitHub::intercept(Interceptor interceptor) {
    std::lock_guard lock(mutex_);
    interceptor_ = std::move(interceptor);
}

// A copy is returned, so the caller can go through it while further requests arrive.
std::vector<FakeRequest> FakeGitHub::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::vector<FakeRequest> FakeGitHub::requests(std::string_view path) const {
    std::lock_guard lock(mutex_);
    std::vector<FakeRequest> out;
    for (const auto& request : log_) {
        if (request.path == path) out.push_back(request);
    }
    return out;
}

std::vector<FakeRequest> FakeGitHub::graphQLRequests(std::string_view operation) const {
    std::lock_guard lock(mutex_);
    std::vector<FakeRequest> out;
    for (const auto& request : log_) {
        if (request.path == "/graphql" && request.graphQLOperation == operation) out.push_back(request);
    }
    return out;
}

// Only the log is emptied; the gauges and the connection count go on from where they were.
void FakeGitHub::clearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

// Connections made by waitForClientsGone() are counted here as well, although their requests are
// not logged.
std::size_t FakeGitHub::connectionsAccepted() const { return server_->connections.load(); }

std::size_t FakeGitHub::inFlight() const { return gauge().inFlight; }

std::size_t FakeGitHub::maxInFlight() const { return gauge().maxInFlight; }

void FakeGitHub::resetMaxInFlight() {
    std::lock_guard lock(mutex_);
    Gauge& all = gauges_[""];
    // The peak drops to what is in flight now and not to 0, because requests still running belong
    // to the next measurement too. The peaks of single routes are left alone.
    all.maxInFlight = all.inFlight;
}

bool FakeGitHub::waitForInFlight(std::size_t count, std::chrono::milliseconds limit) const {
    // This looks at the peak and not at the present number, so a burst that is already over still
    // satisfies it. Call resetMaxInFlight() first to wait for a new one.
    return waitForGauge({}, [count](const Gauge& all) { return all.maxInFlight >= count; }, limit);
}

FakeGitHub::Gauge FakeGitHub::gauge(const std::string& route) const {
    std::lock_guard lock(mutex_);
    const auto found = gauges_.find(route);
    // A route without requests reads as all zeros, and asking for it does not create an entry.
    return found == gauges_.end() ? Gauge{} : found->second;
}

bool FakeGitHub::waitForGauge(const std::string& route, const std::function<bool(const Gauge&)>& until,
                              std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The condition is checked before the first wait and again after each change, with the mutex
    // held, so `until` must not call methods that lock it.
    return changed_.wait_for(lock, limit, [&] {
        const auto found = gauges_.find(route);
        return until(found == gauges_.end() ? Gauge{} : found->second);
    });
}

void FakeGitHub::holdStall(std::size_t generation) {
    std::unique_lock lock(mutex_);
    // Released before the hold began: the answer goes on at once.
    if (shuttingDown_ || releaseGeneration_ != generation) return;
    // The first counter tells how many answers are held now and falls again; the second counts
    // holds ever begun and does not go down.
    ++stalled_;
    ++stallsBegun_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return shuttingDown_ || releaseGeneration_ != generation; });
    // A release counted it out already; the server's end did not.
    if (releaseGeneration_ == generation) --stalled_;
    changed_.notify_all();
}

bool FakeGitHub::trickleWait(std::size_t generation, std::chrono::milliseconds interval) {
    std::unique_lock lock(mutex_);
    // Unrelated notifications do not shorten the pause: the wait resumes until the interval is
    // over, the stall is released or the server ends.
    changed_.wait_for(lock, interval, [&] { return shuttingDown_ || releaseGeneration_ != generation; });
    return !shuttingDown_ && releaseGeneration_ == generation;
}

std::size_t FakeGitHub::trickledBytes() const {
    std::lock_guard lock(mutex_);
    return trickledBytes_;
}

bool FakeGitHub::waitForTrickledBytes(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Strictly more than `count` is needed, so a value read from trickledBytes() can be passed in
    // to wait for the next byte: after 3, the fourth ends the wait.
    return changed_.wait_for(lock, limit, [&] { return trickledBytes_ > count; });
}

std::size_t FakeGitHub::stalledCount() const {
    std::lock_guard lock(mutex_);
    return stalled_;
}

bool FakeGitHub::waitForStalled(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // Answers held at this moment are compared, so stalls already released do not help to reach
    // the count.
    return changed_.wait_for(lock, limit, [&] { return stalled_ >= count; });
}

std::size_t FakeGitHub::stallsBegun() const {
    std::lock_guard lock(mutex_);
    return stallsBegun_;
}

void FakeGitHub::releaseStalled() {
    {
        std::lock_guard lock(mutex_);
        ++releaseGeneration_;
        // Set here and not left to the workers as they wake, so stalledCount() does not go on
        // showing released answers, and a stall begun right after the release is counted from 0.
        stalled_ = 0;
    }
    changed_.notify_all();
}

void FakeGitHub::connectionEnded() {
    // Under the lock, so that a waiter between its look and its wait is not missed.
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

bool FakeGitHub::waitForClientsGone(std::chrono::milliseconds limit) {
    // The deadline is fixed before the drain request, so the time that takes is subtracted from
    // the wait that follows.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // A connection of its own, accepted after every one made before it: once
    // it is answered, each of those is open on this side until it is
    // handled to its end, and a connection only ends at a worker's end.
    if (!drainRequest(port_, limit)) return false;
    std::unique_lock lock(mutex_);
    // The sockets are looked at again each time a worker finishes a connection, since
    // connectionEnded() wakes this wait.
    return changed_.wait_until(lock, deadline, [&] { return !aGoneClientsConnectionIsOpen(port_); });
}

}  // namespace ovellin::fakes
