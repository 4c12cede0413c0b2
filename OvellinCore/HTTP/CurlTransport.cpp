#include "OvellinCore/HTTP/CurlTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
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

// The scheme of a URL's text, as written.
std::string_view transportScheme(std::string_view url) { return url.substr(0, std::min(url.find(':'), url.size())); }

// The text of a URL up to its path: "https://api.github.com" of
// "https://api.github.com/orgs/acme". The handles of one such prefix share
// every option that does not change per request.
std::string_view transportOrigin(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos) return url;
    std::size_t start = colon + 1;
    if (url.substr(start, 2) == "//") start += 2;
    return url.substr(0, std::min(url.find_first_of("/?#", start), url.size()));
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
    struct CurlHandle* handle = nullptr;
    int status = 0;
    HTTPHeaders headers;
    std::string body;

    // Idleness: the limit, when data last moved, and whether it moved since
    // the driver last looked (set by the callbacks, read by the driver). A
    // transfer counts as moving when it starts, so the driver's look at the
    // end of that round dates it.
    double idleLimit = 30;
    std::chrono::steady_clock::time_point lastData;
    bool dataMoved = true;
    // The request's deadline (0: none), counted from the driver's first
    // look after the transfer started.
    double deadline = 0;
    std::optional<std::chrono::steady_clock::time_point> started;
    // The useful rate that carries an answer past its deadline: body bytes
    // received, and where the current window began. `keepsPace`: the last
    // whole window brought at least minimumRate bytes a second.
    double minimumRate = 0;
    double rateWindow = 0;
    std::uint64_t received = 0;
    std::uint64_t windowBytes = 0;
    std::chrono::steady_clock::time_point windowStart;
    bool keepsPace = false;
    curl_off_t sentSoFar = 0;
    // What a callback or the driver could not do for this transfer (memory
    // for the body that came): the transfer ends, and its caller gets this.
    std::exception_ptr failure;

    // Guarded by the engine's mutex.
    CURLcode result = CURLE_OK;
    bool cancelled = false;
    bool done = false;

    Transfer() { headers.reserve(16); }

    bool keepsOnlyTail() const { return keepTail && status >= 200 && status < 300; }

    void trimToTail() {
        if (!keepsOnlyTail() || body.size() <= *keepTail) return;
        body.erase(0, body.size() - *keepTail);
    }

    void onHeader(std::string_view line) {
        dataMoved = true;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
        if (line.starts_with("HTTP/")) {
            // A new status line (an interim 1xx answer came before): the
            // headers of the earlier answer do not belong to this one.
            headers.clear();
            status = 0;
            const size_t space = line.find(' ');
            if (space != std::string_view::npos) {
                std::string_view code = line.substr(space + 1, 3);
                int value = 0;
                bool valid = code.size() == 3;
                for (char c : code) {
                    if (c < '0' || c > '9') valid = false;
                    else value = value * 10 + (c - '0');
                }
                if (valid) status = value;
            }
        } else if (!line.empty() && line.front() != ' ' && line.front() != '\t') {
            // A field; obsolete folded continuation lines (leading blank) are dropped.
            const size_t colon = line.find(':');
            if (colon != std::string_view::npos && colon > 0) {
                headers.add(std::string(trimmedField(line.substr(0, colon))),
                            std::string(trimmedField(line.substr(colon + 1))));
            }
        }
    }

    void onBody(std::string_view data) {
        dataMoved = true;
        received += data.size();
        body.append(data);
        if (keepsOnlyTail()) {
            // Trim only now and then, so each byte moves at most a few times.
            const size_t slack = std::max<size_t>(*keepTail, 64 * 1024);
            if (body.size() > *keepTail + slack) trimToTail();
        }
    }

    bool onProgress(curl_off_t sent) {
        if (sent != sentSoFar) {  // a request body on its way counts as data moving
            sentSoFar = sent;
            dataMoved = true;
        }
        return token.stop_requested();
    }
};

// One easy handle, set up once for its origin with every option that never
// changes, and kept between requests without a reset: a request changes
// only what differs from the last one the handle carried (address, method,
// body, header fields, connection time-out). Its callbacks reach the
// transfer it carries now. Only the driver touches it.
struct CurlHandle {
    CURL* easy = nullptr;
    std::string origin;  // transportOrigin() of the addresses it serves
    Transfer* transfer = nullptr;

    // What the handle is set to now.
    std::string url;
    std::string method = "GET";
    long connectTimeout = -1;
    // "Expect:" first (no "Expect: 100-continue" round trip before larger
    // bodies), then one entry per field of `fields`, then "Accept:" when
    // the fields have no "Accept" (else curl would add "Accept: */*").
    curl_slist* headerList = nullptr;
    std::vector<HTTPHeaders::Field> fields;
    bool listBuilt = false;  // the list matches `fields`

    CurlHandle() = default;
    CurlHandle(const CurlHandle&) = delete;
    CurlHandle& operator=(const CurlHandle&) = delete;
    ~CurlHandle() {
        if (easy) curl_easy_cleanup(easy);
        if (headerList) curl_slist_free_all(headerList);
    }

    // The options of every request to `origin`; false when curl refuses one.
    bool setUp(CURLSH* share) {
        easy = curl_easy_init();
        headerList = curl_slist_append(nullptr, "Expect:");
        if (!easy || !headerList) return false;
        bool ok = curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
        ok = ok && curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK;
        curl_easy_setopt(easy, CURLOPT_PRIVATE, this);
        curl_easy_setopt(easy, CURLOPT_SHARE, share);
        curl_easy_setopt(easy, CURLOPT_VERBOSE, 0L);  // verbose output would print the credential
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
        // Only over TLS can a connection turn out to multiplex (HTTP/2 is
        // negotiated there), so only there is it worth holding a new request
        // until the first connection says whether it does. Over plain http
        // the wait would run concurrent requests one after another.
        if (HTTPHeaders::namesEqual(transportScheme(origin), "https")) curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlHandle::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlHandle::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlHandle::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
        return ok;
    }

    // Sets what differs for `t`'s request; false when curl refuses the address.
    bool prepare(Transfer& t, double idleLimit) {
        const HTTPRequest& request = *t.request;
        transfer = &t;
        if (url != request.url.string()) {
            url.clear();
            if (curl_easy_setopt(easy, CURLOPT_URL, request.url.string().c_str()) != CURLE_OK) return false;
            url = request.url.string();
        }
        const long timeout = static_cast<long>(std::ceil(idleLimit * 1000));
        if (timeout != connectTimeout) {
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, timeout);
            connectTimeout = timeout;
        }
        setMethod(request);
        return setHeaders(request.headers);
    }

    void setMethod(const HTTPRequest& request) {
        if (request.method != method) {
            // Back to a plain GET first, whatever the last method was.
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
            curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            method = request.method;
            if (method == "HEAD") {
                curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            } else if (method != "GET" && method != "POST") {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            }
        }
        if (method != "GET" && method != "HEAD") {
            // The body is the request's own, read in place.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
        }
    }

    // Keeps the entries of the leading fields that are the same as last
    // time and rebuilds the rest; the list itself stays where curl has it.
    bool setHeaders(const HTTPHeaders& headers) {
        const std::vector<HTTPHeaders::Field>& wanted = headers.fields();
        std::size_t same = 0;
        while (same < wanted.size() && same < fields.size() && wanted[same] == fields[same]) ++same;
        if (listBuilt && same == wanted.size() && same == fields.size()) return true;

        curl_slist* last = headerList;
        for (std::size_t i = 0; i < same; ++i) last = last->next;
        curl_slist_free_all(last->next);
        last->next = nullptr;
        fields.resize(same);
        const auto append = [&](const char* text) {
            if (!curl_slist_append(last, text)) return false;
            last = last->next;
            return true;
        };
        bool ok = true;
        std::string line;
        for (std::size_t i = same; ok && i < wanted.size(); ++i) {
            const auto& [name, value] = wanted[i];
            // "Name;" is curl's way to send a field with an empty value.
            line = name;
            if (value.empty()) {
                line += ';';
            } else {
                line += ": ";
                line += value;
            }
            ok = append(line.c_str());
            if (ok) fields.push_back(wanted[i]);
        }
        if (ok && !headers.contains("Accept")) ok = append("Accept:");
        listBuilt = ok;
        if (!ok) {  // out of memory: the next request starts the list afresh
            fields.clear();
            curl_slist_free_all(headerList->next);
            headerList->next = nullptr;
        }
        return ok;
    }

    // No error may cross curl's own frames: one that a callback meets ends
    // its transfer (curl stops it when a callback takes fewer bytes than it
    // was given) and goes to the transfer's caller.
    static size_t onHeader(char* data, size_t size, size_t count, void* user) {
        Transfer* t = static_cast<CurlHandle*>(user)->transfer;
        try {
            t->onHeader(std::string_view(data, size * count));
        } catch (...) {
            t->failure = std::current_exception();
            return 0;
        }
        return size * count;
    }

    static size_t onBody(char* data, size_t size, size_t count, void* user) {
        Transfer* t = static_cast<CurlHandle*>(user)->transfer;
        try {
            t->onBody(std::string_view(data, size * count));
        } catch (...) {
            t->failure = std::current_exception();
            return 0;
        }
        return size * count;
    }

    static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t sent) {
        Transfer* t = static_cast<CurlHandle*>(user)->transfer;
        return t && t->onProgress(sent) ? 1 : 0;
    }
};

// The multi handle is not thread-safe, so one waiting caller at a time
// drives it (leader and followers): the driver runs every transfer of the
// transport until its own ends, then hands the role to another waiting
// caller. A lone caller thus does its own I/O without any thread switch.
struct CurlTransport::Engine {
    // Idle handles kept for reuse, of all origins together.
    static constexpr std::size_t maxSpareHandles = 16;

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
    std::vector<std::unique_ptr<CurlHandle>> spareHandles;  // the least recently used first
    std::vector<std::shared_ptr<Transfer>> starting;
    std::vector<std::shared_ptr<Transfer>> cancelling;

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
            curl_multi_remove_handle(multi, transfer->handle->easy);
            delete transfer->handle;
        }
        // The easy handles go before the multi and share handles they used.
        spareHandles.clear();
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
                try {
                    drive(*transfer, token);
                } catch (...) {
                    // The driver could not go on (memory ran out): its own
                    // transfer ends with the error, and the role passes to
                    // another waiting caller, which drives the others on.
                    // Left set, every other caller would wait for ever.
                    abandon(transfer, std::current_exception());
                    lock.lock();
                    driving = false;
                    changed.notify_all();
                    return;
                }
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
            {
                std::lock_guard lock(mutex);
                starting.swap(incoming);
                cancelling.swap(cancellations);
            }
            for (const auto& t : starting) start(t);
            for (const auto& t : cancelling) {
                if (active.count(t.get())) end(t, CURLE_ABORTED_BY_CALLBACK, true);
            }
            starting.clear();
            cancelling.clear();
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
                CurlHandle* handle = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &handle);
                const CURLcode result = message->data.result;
                if (!handle || !handle->transfer) continue;
                if (auto found = active.find(handle->transfer); found != active.end()) {
                    const std::shared_ptr<Transfer> transfer = found->second;
                    if (result == CURLE_OK) {
                        long status = 0;
                        curl_easy_getinfo(handle->easy, CURLINFO_RESPONSE_CODE, &status);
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

    // Ends every transfer whose data has not moved for its idle limit, or
    // that has run past its deadline without keeping a useful rate over its
    // last whole window, with a time-out. Curl's own low-speed
    // check averages over a window, so a transfer that stalls after some
    // bytes would run on for seconds past the limit. Returns how long the
    // driver may wait before looking again.
    // This is the driver's only look at the clock in a round, taken after
    // curl has read what had arrived: a clock that counts its looks knows
    // that two looks after data reached the socket, that data is dated.
    int endIdleTransfers() {
        const auto now = options.clock();
        std::vector<std::shared_ptr<Transfer>> idle;
        auto soonest = std::chrono::steady_clock::duration::max();
        for (const auto& [raw, transfer] : active) {
            if (transfer->dataMoved) {
                transfer->dataMoved = false;
                transfer->lastData = now;
            }
            if (!transfer->started) {
                transfer->started = now;
                transfer->windowStart = now;
            }
            auto deadline = transfer->lastData + seconds(transfer->idleLimit);
            if (transfer->deadline > 0) {
                const bool paced = transfer->minimumRate > 0 && transfer->rateWindow > 0;
                if (paced && now >= transfer->windowStart + seconds(transfer->rateWindow)) {
                    const double span = std::chrono::duration<double>(now - transfer->windowStart).count();
                    const double bytes = static_cast<double>(transfer->received - transfer->windowBytes);
                    transfer->keepsPace = bytes >= transfer->minimumRate * span;
                    transfer->windowStart = now;
                    transfer->windowBytes = transfer->received;
                }
                const auto end = *transfer->started + seconds(transfer->deadline);
                if (now < end) deadline = std::min(deadline, end);
                // Past it, an answer below the rate ends; one that keeps
                // pace is looked at again when its window ends.
                else if (!paced || !transfer->keepsPace) deadline = now;
                else deadline = std::min(deadline, transfer->windowStart + seconds(transfer->rateWindow));
            }
            if (now >= deadline) idle.push_back(transfer);
            else soonest = std::min(soonest, deadline - now);
        }
        for (const auto& transfer : idle) end(transfer, CURLE_OPERATION_TIMEDOUT, false);
        const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(soonest).count();
        return static_cast<int>(std::clamp<long long>(milliseconds, 1, 1000));
    }

    // Ends `transfer` with `error` without anything that could fail.
    void abandon(const std::shared_ptr<Transfer>& transfer, std::exception_ptr error) noexcept {
        if (const auto found = active.find(transfer.get()); found != active.end()) {
            const std::unique_ptr<CurlHandle> handle(transfer->handle);
            transfer->handle = nullptr;
            if (handle) curl_multi_remove_handle(multi, handle->easy);
            active.erase(found);
        }
        {
            std::lock_guard lock(mutex);
            if (transfer->done) return;  // it had ended before: that stands
            if (!transfer->failure) transfer->failure = error;
            transfer->result = CURLE_OUT_OF_MEMORY;
            transfer->done = true;
        }
        changed.notify_all();
    }

    static std::chrono::steady_clock::duration seconds(double value) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(value));
    }

    bool isDone(const Transfer& t) {
        std::lock_guard lock(mutex);
        return t.done;
    }

    void finish(Transfer& t, CURLcode result, bool cancelled) {
        t.trimToTail();
        {
            std::lock_guard lock(mutex);
            t.result = result;
            t.cancelled = cancelled;
            t.done = true;
        }
        changed.notify_all();
    }

    // A spare handle of the origin (the most recently used), else a new one
    // set up for it; nothing when curl cannot make one.
    std::unique_ptr<CurlHandle> takeHandle(std::string_view origin) {
        for (auto it = spareHandles.rbegin(); it != spareHandles.rend(); ++it) {
            if ((*it)->origin != origin) continue;
            std::unique_ptr<CurlHandle> handle = std::move(*it);
            spareHandles.erase(std::next(it).base());
            return handle;
        }
        auto handle = std::make_unique<CurlHandle>();
        handle->origin = origin;
        if (!handle->setUp(share)) return nullptr;
        return handle;
    }

    void returnHandle(std::unique_ptr<CurlHandle> handle) noexcept {
        handle->transfer = nullptr;
        if (spareHandles.size() >= maxSpareHandles) spareHandles.erase(spareHandles.begin());
        try {
            spareHandles.push_back(std::move(handle));
        } catch (...) {
            // No room to keep it: the next request makes a new one.
        }
    }

    // Starts `transfer`, or ends it at once with what kept it from starting.
    void start(const std::shared_ptr<Transfer>& transfer) noexcept {
        try {
            startOrEnd(transfer);
        } catch (...) {
            abandon(transfer, std::current_exception());
        }
    }

    void startOrEnd(const std::shared_ptr<Transfer>& transfer) {
        Transfer& t = *transfer;
        if (t.token.stop_requested()) {
            finish(t, CURLE_ABORTED_BY_CALLBACK, true);
            return;
        }
        const HTTPRequest& request = *t.request;
        t.idleLimit = std::max(0.001, std::min(options.idleTimeout,
                                               request.timeout > 0 ? request.timeout : options.idleTimeout));
        t.deadline = request.deadline > 0 ? std::max(0.001, request.deadline) : 0;
        t.minimumRate = std::max(0.0, request.minimumRate);
        t.rateWindow = std::max(0.0, request.rateWindow);
        std::unique_ptr<CurlHandle> handle = takeHandle(transportOrigin(request.url.string()));
        if (!handle) {
            finish(t, CURLE_FAILED_INIT, false);
            return;
        }
        if (!handle->prepare(t, t.idleLimit)) {
            returnHandle(std::move(handle));
            finish(t, CURLE_URL_MALFORMAT, false);
            return;
        }
        // Listed before curl has it, so that a failure leaves neither.
        active.emplace(transfer.get(), transfer);
        if (curl_multi_add_handle(multi, handle->easy) != CURLM_OK) {
            active.erase(transfer.get());
            returnHandle(std::move(handle));
            finish(t, CURLE_FAILED_INIT, false);
            return;
        }
        t.handle = handle.release();
    }

    void end(const std::shared_ptr<Transfer>& transfer, CURLcode result, bool cancelled) {
        Transfer& t = *transfer;
        std::unique_ptr<CurlHandle> handle(t.handle);
        t.handle = nullptr;
        curl_multi_remove_handle(multi, handle->easy);
        returnHandle(std::move(handle));
        active.erase(transfer.get());
        finish(t, result, cancelled);
    }
};

CurlTransport::CurlTransport() : CurlTransport(Options{}) {}

CurlTransport::CurlTransport(Options options) : engine_(std::make_unique<Engine>(options)) {}

CurlTransport::~CurlTransport() = default;

HTTPResponse CurlTransport::perform(const HTTPRequest& request, std::stop_token token) {
    checkCancellation(token);
    const std::string_view scheme = transportScheme(request.url.string());
    if (!HTTPHeaders::namesEqual(scheme, "http") && !HTTPHeaders::namesEqual(scheme, "https"))
        throw TransportError(TransportError::Code::unsupportedURL);

    auto transfer = std::make_shared<Transfer>();
    transfer->request = &request;
    transfer->token = token;
    transfer->keepTail = request.keepTailBytes;
    engine_->run(transfer, token);

    if (transfer->failure && !transfer->cancelled) std::rethrow_exception(transfer->failure);
    if (transfer->result != CURLE_OK) {
        if (transfer->cancelled || token.stop_requested()) throw CancellationError();
        throw TransportError(codeFor(transfer->result), static_cast<int>(transfer->result));
    }
    HTTPResponse response;
    response.url = request.url;
    response.status = transfer->status;
    // Up to the last data the driver dated: no look at the clock of its own.
    if (transfer->started && transfer->lastData > *transfer->started)
        response.elapsed = std::chrono::duration<double>(transfer->lastData - *transfer->started).count();
    response.headers = std::move(transfer->headers);
    response.body = std::move(transfer->body);
    return response;
}

}  // namespace ovellin
