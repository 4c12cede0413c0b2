// The values of the HTTP layer: header fields with case-insensitive lookup,
// one request, one response, and the standard phrase of a status code.
#pragma once
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

// Header fields in the order they were added. Names compare without regard
// to ASCII letter case.
class HTTPHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    HTTPHeaders() = default;
    HTTPHeaders(std::initializer_list<Field> fields);

    // Appends a field (a name may occur more than once).
    void add(std::string name, std::string value);
    void remove(std::string_view name);
    void clear() { fields_.clear(); }
    void reserve(std::size_t count) { fields_.reserve(count); }

    // The value of the field; several fields of one name are joined with ", ".
    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const;
    const std::vector<Field>& fields() const { return fields_; }

    static bool namesEqual(std::string_view a, std::string_view b);

private:
    std::vector<Field> fields_;
};

struct HTTPRequest {
    std::string method = "GET";
    URL url;
    HTTPHeaders headers;
    std::string body;
    // Seconds the request may wait for data; the transport's own idle limit
    // applies as well (the shorter wins).
    double timeout = 60;
    // Seconds the whole exchange may take, however data moves (an answer
    // that trickles in never goes idle); 0 for none. Past it the request
    // fails as a time-out, unless its answer keeps arriving at a useful
    // rate: at least `minimumRate` bytes a second over each `rateWindow`
    // seconds (counted from the transfer's start); such an answer goes on
    // while it keeps that rate. 0 for either: the deadline ends every
    // answer.
    double deadline = 0;
    double minimumRate = 0;
    double rateWindow = 0;
    // When set, a successful (2xx) body keeps only its last N bytes while it
    // downloads, so a long document never sits in memory whole.
    std::optional<std::size_t> keepTailBytes;
};

struct HTTPResponse {
    URL url;          // the address that answered (after redirects)
    int status = 0;   // 0 when the answer was not an HTTP response
    HTTPHeaders headers;
    std::string body;
    // Seconds the exchange took on the transport's clock, from the start of
    // the transfer to its end (the session's hops draw on one deadline).
    double elapsed = 0;

    std::optional<std::string> header(std::string_view name) const { return headers.value(name); }
};

// The standard reason phrase of a status code, in lower case ("not found",
// "service unavailable"); for an unknown code the phrase of its class
// ("client error").
std::string httpStatusPhrase(int status);

// A "Date" header's time in HTTP's preferred form ("Sun, 06 Nov 1994
// 08:49:37 GMT"); the obsolete forms and anything else do not read.
std::optional<Date> parseHTTPDate(std::string_view text);

}  // namespace ovellin
