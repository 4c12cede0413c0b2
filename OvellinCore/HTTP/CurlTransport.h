// The real HTTP transport over libcurl. One transport holds one curl multi
// handle through which every request of the transport goes, so connections,
// TLS sessions and HTTP/2 streams are reused across requests and threads;
// the waiting callers take turns driving it, and a stopped token wakes the
// transfer at once.
#pragma once
#include <chrono>
#include <functional>
#include <memory>

#include "OvellinCore/HTTP/HTTPTransport.h"

namespace ovellin {

class CurlTransport final : public HTTPTransport {
public:
    struct Options {
        // Seconds a request may go without data moving, counted from the
        // last byte received or sent (and from its start while none has);
        // a request's own shorter timeout wins.
        double idleTimeout = 30;
        // Connections kept open for reuse.
        long maxConnections = 16;
        // The monotonic clock idleness is measured on; steady_clock when
        // empty. Tests inject one they move.
        std::function<std::chrono::steady_clock::time_point()> clock;
    };

    CurlTransport();
    explicit CurlTransport(Options options);
    ~CurlTransport() override;
    CurlTransport(const CurlTransport&) = delete;
    CurlTransport& operator=(const CurlTransport&) = delete;

    // A request's deadline (HTTPRequest::deadline) counts on the same
    // clock, from when the transfer starts.
    // Never follows a redirect (the session does, so it controls the headers
    // of the next hop); speaks only http and https; never prints anything.
    // Sends the request's own header fields and no "Accept" of its own.
    HTTPResponse perform(const HTTPRequest& request, std::stop_token token) override;

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace ovellin
