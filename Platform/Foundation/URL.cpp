#include "Platform/Foundation/URL.h"

#include <algorithm>

#include "Platform/Foundation/Number.h"

namespace ovellin {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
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
        if (!(isAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.')) return std::nullopt;
    }
    parts.scheme = text.substr(0, colon);
    std::size_t i = colon + 1;

    if (text.substr(i).starts_with("//")) {
        parts.hasAuthority = true;
        i += 2;
        const std::size_t end = std::min(text.find_first_of("/?#", i), text.size());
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
            if (!std::all_of(portText.begin(), portText.end(), isDigit)) return std::nullopt;
            auto port = Number::parseInt(portText);
            if (!port || *port > 65535) return std::nullopt;
            parts.port = static_cast<int>(*port);
        }
        i = end;
    }

    parts.pathBegin = i;
    const std::size_t pathEnd = std::min(text.find_first_of("?#", i), text.size());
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

// Bytes that may stand in a path as they are; '%' stays so that segments
// encoded by the caller pass unchanged.
bool isPathByte(char c) {
    return isUnreserved(c) || c == '/' || c == '%' || c == ':' || c == '@' || c == '!' || c == '$' || c == '&' ||
           c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=';
}

void appendEncodedByte(std::string& out, unsigned char c) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '%';
    out += digits[c >> 4];
    out += digits[c & 0xF];
}

}  // namespace

std::optional<URL> URL::parse(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) return std::nullopt;
        // Characters RFC 3986 allows nowhere. A backslash in particular is
        // read as a '/' by some parsers, which would change the host.
        if (std::string_view("\"<>\\^`{|}").find(c) != std::string_view::npos) return std::nullopt;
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

int URL::effectivePort() const {
    if (auto explicitPort = port()) return *explicitPort;
    const std::string s = scheme();
    if (s == "http") return 80;
    if (s == "https") return 443;
    return -1;
}

std::string URL::path() const { return std::string(split(text_)->path); }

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

std::string URL::origin() const {
    const std::string h = host();
    std::string out = scheme() + "://";
    out += h.find(':') != std::string::npos ? "[" + h + "]" : h;
    if (const int p = effectivePort(); p >= 0) out += ":" + Number::integer(p);
    return out;
}

bool URL::sameOrigin(const URL& other) const {
    return scheme() == other.scheme() && host() == other.host() && effectivePort() == other.effectivePort();
}

URL URL::appendingPath(std::string_view path) const {
    const Parts parts = *split(text_);
    std::string base = text_.substr(0, parts.pathBegin + parts.path.size());
    while (base.size() > parts.pathBegin && base.back() == '/') base.pop_back();
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    URL out;
    out.text_ = std::move(base);
    out.text_ += '/';
    for (char c : path) {
        if (isPathByte(c)) out.text_ += c;
        else appendEncodedByte(out.text_, static_cast<unsigned char>(c));
    }
    return out;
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
