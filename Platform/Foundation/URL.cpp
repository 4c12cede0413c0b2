#include "Platform/Foundation/URL.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "Platform/Foundation/Number.h"

namespace ovellin {

namespace {

// Bytes no address may hold: controls, space, DEL, and the characters RFC
// 3986 allows nowhere. A backslash in particular is read as a '/' by some
// parsers, which would change the host.
constexpr auto forbiddenInURL = [] {
    std::array<bool, 256> forbidden{};
    for (int byte = 0; byte <= 0x20; ++byte) forbidden[byte] = true;
    forbidden[0x7F] = true;
    for (const char c : std::string_view("\"<>\\^`{|}")) forbidden[static_cast<unsigned char>(c)] = true;
    return forbidden;
}();

constexpr bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isASCIIDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isUnreserved(char c) {
    return isAlpha(c) || isASCIIDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The position of the first byte at or after `from` that `ends` the part,
// or the end of the text.
template <class Ends>
std::size_t urlPartEnd(std::string_view text, std::size_t from, Ends ends) {
    if (from >= text.size()) return text.size();
    while (from < text.size() && !ends(text[from])) ++from;
    return from;
}

// The parts of an absolute URL as byte ranges of its text.
struct Parts {
    std::string_view scheme;
    bool hasAuthority = false;
    std::string_view host;  // without brackets
    std::optional<int> port;
    std::size_t pathBegin = 0;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

std::optional<Parts> split(std::string_view text) {
    Parts parts;
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!(isAlpha(c) || isASCIIDigit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    }
    parts.scheme = text.substr(0, colon);
    std::size_t i = colon + 1;

    if (text.substr(i).starts_with("//")) {
        parts.hasAuthority = true;
        i += 2;
        const std::size_t end = urlPartEnd(text, i, [](char c) { return c == '/' || c == '?' || c == '#'; });
        std::string_view authority = text.substr(i, end - i);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view portText;
        bool hasPort = false;
        if (authority.starts_with("[")) {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            parts.host = authority.substr(1, close - 1);
            std::string_view rest = authority.substr(close + 1);
            if (!rest.empty()) {
                if (rest.front() != ':') return std::nullopt;
                hasPort = true;
                portText = rest.substr(1);
            }
        } else {
            const std::size_t portColon = authority.find(':');
            parts.host = authority.substr(0, portColon);
            if (portColon != std::string_view::npos) {
                hasPort = true;
                portText = authority.substr(portColon + 1);
            }
        }
        if (hasPort && !portText.empty()) {
            if (!std::all_of(portText.begin(), portText.end(), isASCIIDigit)) return std::nullopt;
            auto port = Number::parseInt(portText);
            if (!port || *port > 65535) return std::nullopt;
            parts.port = static_cast<int>(*port);
        }
        i = end;
    }

    parts.pathBegin = i;
    const std::size_t pathEnd = urlPartEnd(text, i, [](char c) { return c == '?' || c == '#'; });
    parts.path = text.substr(i, pathEnd - i);
    i = pathEnd;
    if (i < text.size() && text[i] == '?') {
        const std::size_t queryEnd = std::min(text.find('#', i), text.size());
        parts.query = text.substr(i + 1, queryEnd - i - 1);
        i = queryEnd;
    }
    if (i < text.size() && text[i] == '#') parts.fragment = text.substr(i + 1);
    return parts;
}

// Where the path of a URL's text begins, after its scheme and authority,
// found as split() finds it without reading the rest: the client asks on
// every request for a path, an origin or an address under its own.
std::size_t pathBeginOf(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return 0;
    std::size_t i = colon + 1;
    if (text.substr(i).starts_with("//")) {
        i += 2;
        while (i < text.size() && text[i] != '/' && text[i] != '?' && text[i] != '#') ++i;
    }
    return i;
}

// Where the path that begins at `from` ends.
std::size_t pathEndOf(std::string_view text, std::size_t from) {
    while (from < text.size() && text[from] != '?' && text[from] != '#') ++from;
    return from;
}

// Bytes that may stand in a path as they are; '%' stays so that segments
// encoded by the caller pass unchanged.
constexpr auto pathBytes = [] {
    std::array<bool, 256> path{};
    for (int byte = 0; byte < 256; ++byte) path[byte] = isUnreserved(static_cast<char>(byte));
    for (const char c : std::string_view("/%:@!$&'()*+,;=")) path[static_cast<unsigned char>(c)] = true;
    return path;
}();
bool isPathByte(char c) { return pathBytes[static_cast<unsigned char>(c)]; }

void appendEncodedByte(std::string& out, unsigned char c) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 0xF];
}


// Bytes URL::parse refuses, percent-encoded; everything else as it is.
std::string encodingRefusedBytes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos)
            appendEncodedByte(out, byte);
        else
            out += c;
    }
    return out;
}

// RFC 3986 section 5.2.4.
std::string removingDotSegments(std::string_view input) {
    std::string output;
    auto dropLastSegment = [&output] {
        const std::size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    std::string buffer;  // holds the input when a step rewrites its start
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            dropLastSegment();
        } else if (input == "/..") {
            input = "/";
            dropLastSegment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            const std::size_t end = std::min(input.find('/', 1), input.size());
            output.append(input.substr(0, end));
            input.remove_prefix(end);
        }
    }
    return output;
}

// The five parts of a URI reference (RFC 3986 appendix B); absent parts are
// nothing, which differs from empty for the query and the fragment.
struct Reference {
    std::optional<std::string_view> scheme;
    std::optional<std::string_view> authority;
    std::string_view path;
    std::optional<std::string_view> query;
    std::optional<std::string_view> fragment;
};

Reference splitReference(std::string_view text) {
    Reference r;
    if (const std::size_t colon = text.find(':'); colon != std::string_view::npos && colon > 0 && isAlpha(text[0]) &&
                                                  colon < text.find_first_of("/?#")) {
        const std::string_view scheme = text.substr(0, colon);
        if (std::all_of(scheme.begin(), scheme.end(),
                        [](char c) { return isAlpha(c) || isASCIIDigit(c) || c == '+' || c == '-' || c == '.'; })) {
            r.scheme = scheme;
            text.remove_prefix(colon + 1);
        }
    }
    if (text.starts_with("//")) {
        text.remove_prefix(2);
        const std::size_t end = std::min(text.find_first_of("/?#"), text.size());
        r.authority = text.substr(0, end);
        text.remove_prefix(end);
    }
    const std::size_t pathEnd = std::min(text.find_first_of("?#"), text.size());
    r.path = text.substr(0, pathEnd);
    text.remove_prefix(pathEnd);
    if (text.starts_with("?")) {
        const std::size_t end = std::min(text.find('#'), text.size());
        r.query = text.substr(1, end - 1);
        text.remove_prefix(end);
    }
    if (text.starts_with("#")) r.fragment = text.substr(1);
    return r;
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    for (char c : text) {
        if (forbiddenInURL[static_cast<unsigned char>(c)]) return std::nullopt;
    }
    const auto parts = split(text);
    if (!parts) return std::nullopt;
    // The host must be plain ASCII, so that it reads the same here and in the
    // HTTP layer.
    for (char c : parts->host) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    }
    URL url;
    url.text_ = std::string(text);
    return url;
}

std::string URL::scheme() const { return lowered(split(text_)->scheme); }
std::string URL::host() const { return lowered(split(text_)->host); }
std::optional<int> URL::port() const { return split(text_)->port; }

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

int effectivePortOf(const Parts& parts) {
    if (parts.port) return *parts.port;
    if (sameIgnoringCase(parts.scheme, "http")) return 80;
    if (sameIgnoringCase(parts.scheme, "https")) return 443;
    return -1;
}

}  // namespace

int URL::effectivePort() const { return effectivePortOf(*split(text_)); }

std::string URL::path() const {
    const std::size_t begin = pathBeginOf(text_);
    return text_.substr(begin, pathEndOf(text_, begin) - begin);
}

std::optional<std::string> URL::query() const {
    auto q = split(text_)->query;
    if (!q) return std::nullopt;
    return std::string(*q);
}

std::optional<std::string> URL::fragment() const {
    auto f = split(text_)->fragment;
    if (!f) return std::nullopt;
    return std::string(*f);
}

// Both read the text once: the client asks for them on every request.
std::string URL::origin() const {
    const Parts parts = *split(text_);
    const std::string h = lowered(parts.host);
    std::string out = lowered(parts.scheme) + "://";
    out += h.find(':') != std::string::npos ? "[" + h + "]" : h;
    if (const int p = effectivePortOf(parts); p >= 0) out += ":" + Number::integer(p);
    return out;
}

bool URL::sameOrigin(const URL& other) const {
    // Texts alike up to their paths name one origin (an address and the
    // base it was made from); only others need their parts compared.
    const std::size_t head = pathBeginOf(text_);
    if (head == pathBeginOf(other.text_) && text_.compare(0, head, other.text_, 0, head) == 0) return true;
    const Parts mine = *split(text_);
    const Parts theirs = *split(other.text_);
    return sameIgnoringCase(mine.scheme, theirs.scheme) && sameIgnoringCase(mine.host, theirs.host) &&
           effectivePortOf(mine) == effectivePortOf(theirs);
}

URL URL::appendingPath(std::string_view path) const {
    const std::size_t pathBegin = pathBeginOf(text_);
    std::size_t end = pathEndOf(text_, pathBegin);
    while (end > pathBegin && text_[end - 1] == '/') --end;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    URL out;
    out.text_.reserve(end + 1 + path.size());
    out.text_.assign(text_, 0, end);
    out.text_ += '/';
    for (char c : path) {
        if (isPathByte(c)) out.text_ += c;
        else appendEncodedByte(out.text_, static_cast<unsigned char>(c));
    }
    return out;
}

std::optional<URL> URL::resolving(std::string_view reference) const {
    // Only the parts after the authority are encoded: a host with such bytes
    // is no host, and stays refused.
    Reference ref = splitReference(reference);
    const std::string encodedPath = encodingRefusedBytes(ref.path);
    const std::optional<std::string> encodedQuery =
        ref.query ? std::optional<std::string>(encodingRefusedBytes(*ref.query)) : std::nullopt;
    const std::optional<std::string> encodedFragment =
        ref.fragment ? std::optional<std::string>(encodingRefusedBytes(*ref.fragment)) : std::nullopt;
    ref.path = encodedPath;
    if (encodedQuery) ref.query = *encodedQuery;
    if (encodedFragment) ref.fragment = *encodedFragment;
    const Reference base = splitReference(text_);

    std::string scheme;
    std::optional<std::string> authority;
    std::string path;
    std::optional<std::string_view> query;
    if (ref.scheme) {
        scheme = std::string(*ref.scheme);
        if (ref.authority) authority = std::string(*ref.authority);
        path = removingDotSegments(ref.path);
        query = ref.query;
    } else {
        scheme = std::string(*base.scheme);
        if (ref.authority) {
            authority = std::string(*ref.authority);
            path = removingDotSegments(ref.path);
            query = ref.query;
        } else {
            if (base.authority) authority = std::string(*base.authority);
            if (ref.path.empty()) {
                path = std::string(base.path);
                query = ref.query ? ref.query : base.query;
            } else {
                if (ref.path.starts_with("/")) {
                    path = removingDotSegments(ref.path);
                } else {
                    // Merge: the reference replaces the last segment of the base path.
                    std::string merged;
                    if (base.authority && base.path.empty()) {
                        merged = "/";
                    } else if (const std::size_t slash = base.path.rfind('/'); slash != std::string_view::npos) {
                        merged = std::string(base.path.substr(0, slash + 1));
                    }
                    merged.append(ref.path);
                    path = removingDotSegments(merged);
                }
                query = ref.query;
            }
        }
    }

    std::string out = scheme + ":";
    if (authority) out += "//" + *authority;
    out += path;
    if (query) {
        out += '?';
        out += *query;
    }
    if (ref.fragment) {
        out += '#';
        out += *ref.fragment;
    }
    return parse(out);
}

URL URL::withQueryItems(std::vector<QueryItem> items) const {
    const Parts parts = *split(text_);
    std::string out = text_.substr(0, parts.pathBegin + parts.path.size());
    std::sort(items.begin(), items.end());
    for (std::size_t i = 0; i < items.size(); ++i) {
        out += i == 0 ? '?' : '&';
        out += percentEncode(items[i].first);
        out += '=';
        out += percentEncode(items[i].second);
    }
    if (parts.fragment) {
        out += '#';
        out += *parts.fragment;
    }
    URL url;
    url.text_ = std::move(out);
    return url;
}

std::vector<URL::QueryItem> URL::queryItems() const {
    std::vector<QueryItem> items;
    const auto q = split(text_)->query;
    if (!q) return items;
    std::string_view rest = *q;
    while (!rest.empty()) {
        const std::size_t amp = std::min(rest.find('&'), rest.size());
        std::string_view item = rest.substr(0, amp);
        rest.remove_prefix(std::min(amp + 1, rest.size()));
        if (item.empty()) continue;
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos) items.emplace_back(percentDecode(item), std::string());
        else items.emplace_back(percentDecode(item.substr(0, eq)), percentDecode(item.substr(eq + 1)));
    }
    return items;
}

std::optional<std::string> URL::queryItem(std::string_view name) const {
    for (auto& [itemName, value] : queryItems()) {
        if (itemName == name) return value;
    }
    return std::nullopt;
}

std::string URL::percentEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isUnreserved(c)) out += c;
        else appendEncodedByte(out, static_cast<unsigned char>(c));
    }
    return out;
}

std::string URL::percentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace ovellin
