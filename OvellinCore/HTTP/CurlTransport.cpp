#include "OvellinCore/HTTP/CurlTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "OvellinCore/HTTP/TransportError.h"
#include "Platform/Foundation/Cancellation.h"

namespace ovellin {

namespace {

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

TransportError::Code codeFor(CURLcode code) {
    using Code = TransportError::Code;
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return Code::timedOut;
    case CURLE_COULDNT_CONNECT: return Code::cannotConnectToHost;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return Code::cannotFindHost;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3: return Code::networkConnectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED: return Code::secureConnectionFailed;
    // The scheme is checked before a request starts, so an unsupported
    // protocol here is an answer that is not HTTP (curl refuses HTTP/0.9).
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING: return Code::badServerResponse;
    case CURLE_URL_MALFORMAT: return Code::badURL;
    case CURLE_TOO_MANY_REDIRECTS: return Code::tooManyRedirects;
    default: return Code::unknown;
    }
}

std::string_view trimmedField(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

// One request on its way through the multi handle. The caller owns the
// request and waits until `done`, so the pointers stay valid throughout.
struct Transfer {
    const HTTPRequest* request = nullptr;
    std::stop_token token;
    std::optional<std::size_t> keepTail;

    // Touched only by the thread that drives the multi handle, until `done`.
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    int status = 0;
    HTTPHeaders headers;
    std::string body;

    // Idleness: the limit, when data last moved, and whether it moved since
    // the driver last looked (set by the callbacks, read by the driver).
    double idleLimit = 30;
    std::chrono::steady_clock::time_point lastData;
    bool dataMoved = false;
    curl_off_t sentSoFar = 0;

    // Guarded by the engine's mutex.
    CURLcode result = CURLE_OK;
    bool cancelled = false;
    bool done = false;

    bool keepsOnlyTail() const { return keepTail && status >= 200 && status < 300; }

    void trimToTail() {
        if (!keepsOnlyTail() || body.size() <= *keepTail) return;
        body.erase(0, body.size() - *keepTail);
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t length = size * count;
        t->dataMoved = true;
        std::string_view line(data, length);
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // A new status line (an interim 1xx answer came before): the
            // headers of the earlier answer do not belong to this one.
            t->headers.clear();
            t->status = 0;
            const size_t space = line.find(' ');
            if (space != std::string_view::npos) {
                std::string_view code = line.substr(space + 1, 3);
                int value = 0;
                bool valid = code.size() == 3;
                for (char c : code) {
                    if (c < '0' || c > '9') valid = false;
                    else value = value * 10 + (c - '0');
                }
                if (valid) t->status = value;
            }
        } else if (!line.empty() && line.front() != ' ' && line.front() != '\t') {
            // A field; obsolete folded continuation lines (leading blank) are dropped.
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos && colon > 0) {
                t->headers.add(std::string(trimmedField(line.substr(0, colon))),
                               std::string(trimmedField(line.substr(colon + 1))));
            }
        }
        return length;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        auto* t = static_cast<Transfer*>(user);
        const size_t length = size * count;
        t->dataMoved = true;
        t->body.append(data, length);
        if (t->keepsOnlyTail()) {
            // Trim only now and then, so each byte moves at most a few times.
            const size_t slack = std::max<size_t>(*t->keepTail, 64 * 1024);
            if (t->body.size() > *t->keepTail + slack) t->trimToTail();
        }
        return length;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
        auto* t = static_cast<Transfer*>(user);
        if (sent != t->sentSoFar) {  // a request body on its way counts as data moving
            t->sentSoFar = sent;
            t->dataMoved = true;
        }
        return t->token.stop_requested() ? 1 : 0;
    }
};

// The multi handle is not thread-safe, so one waiting caller at a time
// drives it (leader and followers): the driver runs every transfer of the
// transport until its own ends, then hands the role to another waiting
// caller. A lone caller thus does its own I/O without any thread switch.
struct CurlTransport::Engine {
    Options options;
    CURLM* multi = nullptr;
    CURLSH* share = nullptr;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> shareLocks;

    std::mutex mutex;
    std::condition_variable_any changed;  // a transfer ended or the driver left
    std::vector<std::shared_ptr<Transfer>> incoming;
    std::vector<std::shared_ptr<Transfer>> cancellations;
    bool driving = false;

    // Only the driver touches these.
    std::unordered_map<Transfer*, std::shared_ptr<Transfer>> active;
    std::vector<CURL*> spareHandles;

    explicit Engine(Options o) : options(std::move(o)) {
        if (!options.clock) options.clock = [] { return std::chrono::steady_clock::now(); };
        initializeCurlOnce();
        multi = curl_multi_init();
        share = curl_share_init();
        if (!multi || !share) {
            if (multi) curl_multi_cleanup(multi);
            if (share) curl_share_cleanup(share);
            throw TransportError(TransportError::Code::unknown, CURLE_FAILED_INIT);
        }
        curl_multi_setopt(multi, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
        curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, options.maxConnections);
        curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &Engine::lockShare);
        curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &Engine::unlockShare);
        curl_share_setopt(share, CURLSHOPT_USERDATA, this);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }

    // Callers are gone by now (each waits for its own transfer to end).
    ~Engine() {
        for (auto& [raw, transfer] : active) {
            curl_multi_remove_handle(multi, transfer->easy);
            curl_easy_cleanup(transfer->easy);
            if (transfer->headerList) curl_slist_free_all(transfer->headerList);
        }
        for (CURL* easy : spareHandles) curl_easy_cleanup(easy);
        curl_multi_cleanup(multi);
        curl_share_cleanup(share);
    }

    static void lockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Engine*>(user)->shareLocks[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST].lock();
    }
    static void unlockShare(CURL*, curl_lock_data data, void* user) {
        static_cast<Engine*>(user)->shareLocks[static_cast<size_t>(data) % CURL_LOCK_DATA_LAST].unlock();
    }

    // Runs the transfer to its end; a stop of its token cancels it.
    void run(const std::shared_ptr<Transfer>& transfer, std::stop_token token) {
        std::unique_lock lock(mutex);
        incoming.push_back(transfer);
        // A driver sleeping in poll must pick the new transfer up.
        if (driving) curl_multi_wakeup(multi);
        bool cancelAsked = false;
        for (;;) {
            if (transfer->done) return;
            if (!cancelAsked && token.stop_requested()) {
                cancellations.push_back(transfer);
                cancelAsked = true;
                if (driving) curl_multi_wakeup(multi);
                continue;
            }
            if (!driving) {
                driving = true;
                lock.unlock();
                drive(*transfer, token);
                lock.lock();
                driving = false;
                changed.notify_all();  // another waiter takes over, if any
                continue;
            }
            if (cancelAsked) changed.wait(lock, [&] { return transfer->done || !driving; });
            else changed.wait(lock, token, [&] { return transfer->done || !driving; });
        }
    }

    // The driver's loop: every transfer makes progress until `own` ends.
    void drive(Transfer& own, std::stop_token token) {
        std::stop_callback wakeOnStop(token, [this] { curl_multi_wakeup(multi); });
        for (;;) {
            std::vector<std::shared_ptr<Transfer>> starting;
            std::vector<std::shared_ptr<Transfer>> cancelling;
            {
                std::lock_guard lock(mutex);
                starting.swap(incoming);
                cancelling.swap(cancellations);
            }
            for (const auto& t : starting) start(t);
            for (const auto& t : cancelling) {
                if (active.count(t.get())) end(t, CURLE_ABORTED_BY_CALLBACK, true);
            }
            if (token.stop_requested()) {
                if (auto found = active.find(&own); found != active.end()) {
                    const std::shared_ptr<Transfer> self = found->second;
                    end(self, CURLE_ABORTED_BY_CALLBACK, true);
                }
            }
            if (isDone(own)) return;

            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg != CURLMSG_DONE) continue;
                Transfer* raw = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &raw);
                const CURLcode result = message->data.result;
                if (auto found = active.find(raw); found != active.end()) {
                    const std::shared_ptr<Transfer> transfer = found->second;
                    if (result == CURLE_OK) {
                        long status = 0;
                        curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
                        if (status > 0) transfer->status = static_cast<int>(status);
                    }
                    end(transfer, result, false);
                }
            }
            const int waitMilliseconds = endIdleTransfers();
            if (isDone(own)) return;
            curl_multi_poll(multi, nullptr, 0, waitMilliseconds, nullptr);
        }
    }

    // Ends every transfer whose data has not moved for its idle limit, with
    // a time-out. Curl's own low-speed check averages over a window, so a
    // transfer that stalls after some bytes would run on for seconds past
    // the limit. Returns how long the driver may wait before looking again.
    int endIdleTransfers() {
        const auto now = options.clock();
        std::vector<std::shared_ptr<Transfer>> idle;
        auto soonest = std::chrono::steady_clock::duration::max();
        for (const auto& [raw, transfer] : active) {
            if (transfer->dataMoved) {
                transfer->dataMoved = false;
                transfer->lastData = now;
            }
            const auto deadline = transfer->lastData + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double>(transfer->idleLimit));
            if (now >= deadline) idle.push_back(transfer);
            else soonest = std::min(soonest, deadline - now);
        }
        for (const auto& transfer : idle) end(transfer, CURLE_OPERATION_TIMEDOUT, false);
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(soonest).count();
        return static_cast<int>(std::clamp<long long>(milliseconds, 1, 1000));
    }

    bool isDone(const Transfer& t) {
        std::lock_guard lock(mutex);
        return t.done;
    }

    void finish(Transfer& t, CURLcode result, bool cancelled) {
        if (t.headerList) {
            curl_slist_free_all(t.headerList);
            t.headerList = nullptr;
        }
        t.trimToTail();
        {
            std::lock_guard lock(mutex);
            t.result = result;
            t.cancelled = cancelled;
            t.done = true;
        }
        changed.notify_all();
    }

    CURL* takeHandle() {
        if (!spareHandles.empty()) {
            CURL* easy = spareHandles.back();
            spareHandles.pop_back();
            return easy;
        }
        return curl_easy_init();
    }

    void returnHandle(CURL* easy) {
        if (spareHandles.size() >= 16) {
            curl_easy_cleanup(easy);
            return;
        }
        curl_easy_reset(easy);
        spareHandles.push_back(easy);
    }

    bool configure(Transfer& t) {
        const HTTPRequest& request = *t.request;
        CURL* easy = t.easy;
        const double idle = std::max(0.001, std::min(options.idleTimeout, request.timeout > 0 ? request.timeout : options.idleTimeout));
        t.idleLimit = idle;

        bool ok = curl_easy_setopt(easy, CURLOPT_URL, request.url.string().c_str()) == CURLE_OK;
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &t);
        curl_easy_setopt(easy, CURLOPT_SHARE, share);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);  // verbose output would print the credential
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        ok = ok && curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        // Only over TLS can a connection turn out to multiplex (HTTP/2 is
        // negotiated there), so only there is it worth holding a new request
        // until the first connection says whether it does. Over plain http
        // the wait would run concurrent requests one after another.
        if (request.url.scheme() == "https") curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::ceil(idle * 1000)));
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);

        if (request.method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (request.method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else {
            if (request.method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        }

        for (const auto& [name, value] : request.headers.fields()) {
            // "Name;" is curl's way to send a field with an empty value.
            const std::string line = value.empty() ? name + ";" : name + ": " + value;
            t.headerList = curl_slist_append(t.headerList, line.c_str());
        }
        // No "Expect: 100-continue" round trip before larger bodies.
        t.headerList = curl_slist_append(t.headerList, "Expect:");
        // Without an "Accept" of the request's own, curl would add "Accept: */*".
        if (!request.headers.contains("Accept")) t.headerList = curl_slist_append(t.headerList, "Accept:");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, t.headerList);
        return ok;
    }

    void start(const std::shared_ptr<Transfer>& transfer) {
        Transfer& t = *transfer;
        if (t.token.stop_requested()) {
            finish(t, CURLE_ABORTED_BY_CALLBACK, true);
            return;
        }
        t.easy = takeHandle();
        if (!t.easy) {
            finish(t, CURLE_FAILED_INIT, false);
            return;
        }
        if (!configure(t)) {
            returnHandle(t.easy);
            t.easy = nullptr;
            finish(t, CURLE_URL_MALFORMAT, false);
            return;
        }
        if (curl_multi_add_handle(multi, t.easy) != CURLM_OK) {
            returnHandle(t.easy);
            t.easy = nullptr;
            finish(t, CURLE_FAILED_INIT, false);
            return;
        }
        t.lastData = options.clock();
        active.emplace(transfer.get(), transfer);
    }

    void end(const std::shared_ptr<Transfer>& transfer, CURLcode result, bool cancelled) {
        Transfer& t = *transfer;
        curl_multi_remove_handle(multi, t.easy);
        returnHandle(t.easy);
        t.easy = nullptr;
        active.erase(transfer.get());
        finish(t, result, cancelled);
    }
};

CurlTransport::CurlTransport() : CurlTransport(Options{}) {}

CurlTransport::CurlTransport(Options options) : engine_(std::make_unique<Engine>(options)) {}

CurlTransport::~CurlTransport() = default;

HTTPResponse CurlTransport::perform(const HTTPRequest& request, std::stop_token token) {
    checkCancellation(token);
    const std::string scheme = request.url.scheme();
    if (scheme != "http" && scheme != "https") throw TransportError(TransportError::Code::unsupportedURL);

    auto transfer = std::make_shared<Transfer>();
    transfer->request = &request;
    transfer->token = token;
    transfer->keepTail = request.keepTailBytes;
    engine_->run(transfer, token);

    if (transfer->result != CURLE_OK) {
        if (transfer->cancelled || token.stop_requested()) throw CancellationError();
        throw TransportError(codeFor(transfer->result), static_cast<int>(transfer->result));
    }
    HTTPResponse response;
    response.url = request.url;
    response.status = transfer->status;
    response.headers = std::move(transfer->headers);
    response.body = std::move(transfer->body);
    return response;
}

}  // namespace ovellin
