// A failure of the HTTP layer itself: no HTTP answer arrived (or none that
// could be read). Its texts never name the address, so a query with private
// data can never reach a message or a log.
#pragma once
#include <exception>
#include <string>

namespace ovellin {

class TransportError : public std::exception {
public:
    enum class Code {
        timedOut,                // no data for longer than the idle limit, or past the deadline
        networkConnectionLost,   // the connection broke before the answer was complete
        cannotConnectToHost,     // the host refused or did not take the connection
        cannotFindHost,          // the name did not resolve
        secureConnectionFailed,  // TLS handshake or certificate failure
        badServerResponse,       // the server's answer could not be read as HTTP
        tooManyRedirects,
        unsupportedURL,  // a scheme other than http or https, also on a redirect
        badURL,
        unknown,
    };

    explicit TransportError(Code code, int detailCode = 0);

    Code code() const { return code_; }
    // The HTTP library's own error number, for diagnostics only (0 when none).
    int detailCode() const { return detailCode_; }
    // The failures worth another attempt: time-out, lost connection, refused connection.
    bool isRetryable() const;
    // The user-facing description.
    const std::string& localizedDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    Code code_;
    int detailCode_;
    std::string description_;
};

}  // namespace ovellin
