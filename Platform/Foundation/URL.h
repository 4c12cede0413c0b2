// An absolute URL value that keeps the text it was made from
// ("https://github.com" stays without a trailing slash).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovellin {

class URL {
public:
    using QueryItem = std::pair<std::string, std::string>;

    // Accepts an absolute URL: a scheme, ':' and the rest; no spaces,
    // control characters or characters RFC 3986 excludes (" < > \ ^ ` { | }),
    // and an ASCII host. Anything else gives nothing.
    static std::optional<URL> parse(std::string_view text);

    const std::string& string() const { return text_; }
    std::string scheme() const;                 // lower-cased, without ':'
    std::string host() const;                   // lower-cased, without brackets or port
    std::optional<int> port() const;            // the explicit port, if any
    int effectivePort() const;                  // explicit, else 80/443 for http/https, else -1
    std::string path() const;                   // percent-encoded, as written ("" when none)
    std::optional<std::string> query() const;   // as written, without '?'
    std::optional<std::string> fragment() const;
    // scheme://host[:port] with the port always written (effective port).
    std::string origin() const;
    bool sameOrigin(const URL& other) const;

    // Appends path segments so exactly one '/' separates them
    // ("https://h/api" + "/repos" and "https://h/api/" + "repos" both give
    // "https://h/api/repos"). The query and fragment of this URL are dropped.
    // Bytes that cannot stand in a path ('?', '#', spaces, non-ASCII) are
    // percent-encoded; '%' is kept, so segments encoded with percentEncode
    // pass unchanged.
    URL appendingPath(std::string_view path) const;
    // `reference` (absolute, or relative as in a "Location" header) resolved
    // against this URL as RFC 3986 section 5.2 describes, dot segments
    // removed. In its path, query and fragment, bytes that cannot stand in a
    // URL (blanks, controls, non-ASCII, " < > \ ^ ` { | }) are
    // percent-encoded, so a backslash never reaches the host. Nothing when
    // the result is not a URL (a host with such bytes, a bad port).
    std::optional<URL> resolving(std::string_view reference) const;
    // Replaces the query with the items sorted by name (then value), each
    // name and value percent-encoded per RFC 3986 (unreserved characters
    // only stay). No items removes the query.
    URL withQueryItems(std::vector<QueryItem> items) const;
    // The query items, percent-decoded ('+' stays '+').
    std::vector<QueryItem> queryItems() const;
    std::optional<std::string> queryItem(std::string_view name) const;

    // Encodes every byte except RFC 3986 unreserved characters
    // (A-Z a-z 0-9 - . _ ~); suitable for one path segment or a query part.
    static std::string percentEncode(std::string_view text);
    static std::string percentDecode(std::string_view text);

    friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }
    friend bool operator<(const URL& a, const URL& b) { return a.text_ < b.text_; }

private:
    std::string text_;
};

}  // namespace ovellin
