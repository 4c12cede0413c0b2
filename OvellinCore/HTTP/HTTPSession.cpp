#include "OvellinCore/HTTP/HTTPSession.h"

#include <string>

#include "OvellinCore/HTTP/TransportError.h"

namespace ovellin {

namespace {

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

HTTPSession::HTTPSession(std::shared_ptr<HTTPTransport> transport, int maxRedirects)
    : transport_(std::move(transport)), maxRedirects_(maxRedirects) {}

std::optional<URL> HTTPSession::resolve(const URL& base, std::string_view reference) {
    return base.resolving(reference);
}

HTTPResponse HTTPSession::perform(HTTPRequest request, std::stop_token token) const {
    const URL original = request.url;
    for (int hop = 0;; ++hop) {
        HTTPResponse response = transport_->perform(request, token);
        if (!isRedirect(response.status)) return response;
        const auto location = response.header("Location");
        if (!location || location->empty()) return response;

        if (hop >= maxRedirects_) throw TransportError(TransportError::Code::tooManyRedirects);
        const auto next = resolve(request.url, *location);
        if (!next) throw TransportError(TransportError::Code::badURL);
        const std::string scheme = next->scheme();
        if (scheme != "http" && scheme != "https") throw TransportError(TransportError::Code::unsupportedURL);

        if (!next->sameOrigin(original)) request.headers.remove("Authorization");
        const bool becomesGET = response.status == 303 ? request.method != "HEAD"
                                                       : (response.status == 301 || response.status == 302) &&
                                                             request.method == "POST";
        if (becomesGET) {
            request.method = "GET";
            request.body.clear();
            request.headers.remove("Content-Type");
            request.headers.remove("Content-Length");
        }
        request.url = *next;
    }
}

}  // namespace ovellin
