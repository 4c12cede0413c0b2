/*
 * Turns a failure code into a localized text once, when the error is built, and keeps that text
 * for the error's lifetime. The same code alone decides whether another attempt is worthwhile; the
 * library's error number influences neither.
 */
#include "OvellinCore/HTTP/TransportError.h"

#include "Platform/Foundation/L10n.h"

namespace ovellin {

namespace {

std::string describe(TransportError::Code code) {
    using Code = TransportError::Code;
    // There is no default label, so a compiler that checks enum switches can point out a code
    // added without a text.
    switch (code) {
    case Code::timedOut: return L10n::text("The request timed out.", "Network error.");
    case Code::networkConnectionLost: return L10n::text("The network connection was lost.", "Network error.");
    case Code::cannotConnectToHost: return L10n::text("Could not connect to the server.", "Network error.");
    case Code::cannotFindHost:
        return L10n::text("A server with the specified hostname could not be found.", "Network error.");
    case Code::secureConnectionFailed:
        return L10n::text("A secure connection to the server could not be made.", "Network error.");
    case Code::badServerResponse: return L10n::text("The server sent a response that could not be read.", "Network error.");
    case Code::tooManyRedirects: return L10n::text("Too many redirects.", "Network error.");
    case Code::unsupportedURL: return L10n::text("Unsupported URL.", "Network error.");
    case Code::badURL: return L10n::text("Bad URL.", "Network error.");
    case Code::unknown: break;
    }
    return L10n::text("The network request failed.", "Network error.");
}

}  // namespace

// The text is stored because what() is noexcept and returns a pointer into it, which must stay
// valid as long as the error does.
TransportError::TransportError(Code code, int detailCode)
    : code_(code), detailCode_(detailCode), description_(describe(code)) {}

bool TransportError::isRetryable() const {
    return code_ == Code::timedOut || code_ == Code::networkConnectionLost || code_ == Code::cannotConnectToHost;
}

}  // namespace ovellin
