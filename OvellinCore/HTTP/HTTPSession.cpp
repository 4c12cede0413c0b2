/*
 * Runs one request as a chain of single exchanges: a redirect answer is turned into the next
 * request until another kind of answer, or an error, ends the loop. One working copy of the
 * request carries its changes from hop to hop, so a header or body once dropped stays dropped.
 */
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

HTTPResponse HTTPSession::perform(const HTTPRequest& first, std::stop_token token) const {
    // The request is copied only when a redirect asks for another hop.
    std::optional<HTTPRequest> hopRequest;
    // The deadline is the whole read's, every hop drawing on what is left.
    double spent = 0;
    for (int hop = 0;; ++hop) {
        const HTTPRequest& request = hopRequest ? *hopRequest : first;
        HTTPResponse response = transport_->perform(request, token);
        if (!isRedirect(response.status)) return response;
        spent += response.elapsed;
        const auto location = response.header("Location");
        // A redirect without a usable target is handed back as the answer, not treated as a
        // failure.
        if (!location || location->empty()) return response;

        // hop starts at 0, so a limit of 16 allows 17 exchanges; a redirect answering the last one
        // throws.
        if (hop >= maxRedirects_) throw TransportError(TransportError::Code::tooManyRedirects);
        // From the second hop on, request and following are the same object, so the reference has
        // to be resolved before the url is overwritten below.
        const auto next = resolve(request.url, *location);
        if (!next) throw TransportError(TransportError::Code::badURL);
        const std::string scheme = next->scheme();
        if (scheme != "http" && scheme != "https") throw TransportError(TransportError::Code::unsupportedURL);

        if (!hopRequest) hopRequest = first;
        HTTPRequest& following = *hopRequest;
        if (!next->sameOrigin(first.url)) following.headers.remove("Authorization");
        // A HEAD stays a HEAD even after a 303; 307 and 308 keep both method and body.
        const bool becomesGET = response.status == 303
                                    ? following.method != "HEAD"
                                    : (response.status == 301 || response.status == 302) && following.method == "POST";
        if (becomesGET) {
            following.method = "GET";
            following.body.clear();
            following.headers.remove("Content-Type");
            following.headers.remove("Content-Length");
        }
        following.url = *next;
        if (first.deadline > 0) {
            // A remainder of 0 would mean no deadline, so a used-up one throws. With 30 seconds
            // and hops of 12 and 10, the next hops get 18 and then 8.
            if (spent >= first.deadline) throw TransportError(TransportError::Code::timedOut);
            following.deadline = first.deadline - spent;
        }
    }
}

}  // namespace ovellin
