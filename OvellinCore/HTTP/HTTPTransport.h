// The narrow interface under every HTTP request of the program: one exchange,
// no redirect followed. CurlTransport is the real one; tests may script one.
#pragma once
#include <stop_token>

#include "OvellinCore/HTTP/HTTPMessage.h"

namespace ovellin {

class HTTPTransport {
public:
    virtual ~HTTPTransport() = default;

    // Performs one request and returns whatever HTTP answer came, 3xx
    // included. Throws TransportError when no readable answer came and
    // CancellationError when the token was stopped before the answer was
    // complete. Safe to call from many threads at once.
    virtual HTTPResponse perform(const HTTPRequest& request, std::stop_token token) = 0;
};

}  // namespace ovellin
