// Requests over a transport, with redirects followed here rather than inside
// the transport, so the headers of every hop are ours to decide: a hop that
// leaves the first request's origin (scheme, host or port) never carries its
// credential.
#pragma once
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "OvellinCore/HTTP/HTTPTransport.h"

namespace ovellin {

class HTTPSession {
public:
    static constexpr int defaultMaxRedirects = 16;

    explicit HTTPSession(std::shared_ptr<HTTPTransport> transport, int maxRedirects = defaultMaxRedirects);

    // Performs the request and follows 301, 302, 303, 307 and 308 answers
    // that carry a "Location" to http or https addresses (any other scheme
    // throws TransportError unsupportedURL; more than maxRedirects hops
    // throw tooManyRedirects). From the first hop that leaves the original
    // origin on, "Authorization" is removed. A 303, and a 301 or 302 after a
    // POST, continue as a GET without body. The request is copied only
    // for a hop after a redirect.
    HTTPResponse perform(const HTTPRequest& request, std::stop_token token) const;

    // `reference` (absolute or relative, as in a "Location" header) resolved
    // against `base`; nothing when it does not form a URL.
    static std::optional<URL> resolve(const URL& base, std::string_view reference);

private:
    std::shared_ptr<HTTPTransport> transport_;
    int maxRedirects_;
};

}  // namespace ovellin
