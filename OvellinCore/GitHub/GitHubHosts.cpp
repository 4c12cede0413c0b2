/*
 * Holds the addresses that API requests and web links start from, and decides which replacements
 * are acceptable. fromEnvironment reads each variable through a lookup, passes its value through
 * acceptedAddress and returns a new pair of hosts; nothing takes effect until setCurrent stores
 * that pair in the one process-wide object that current and webPage read. That object has no lock,
 * so it has to be set before other threads use it.
 */
#include "OvellinCore/GitHub/GitHubHosts.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdlib>
#include <cstring>

namespace ovellin {

namespace {
// Built on first use, so it does not depend on the order of static initialisation, and current()
// already gives the standard hosts when setCurrent was not called.
GitHubHosts& storage() {
    static GitHubHosts hosts = GitHubHosts::standard();
    return hosts;
}

URL addressOf(const GitHubHosts::Lookup& lookup, const char* name, URL fallback) {
    const std::optional<std::string> value = lookup(name);
    if (!value || value->empty()) return fallback;
    if (std::optional<URL> accepted = GitHubHosts::acceptedAddress(*value)) return *accepted;
    // The message names the variable but leaves its value out.
    throw GitHubHosts::InvalidAddress(std::string(name) +
                                      " must be an https address with a host, or an http address on this "
                                      "computer's loopback (127.0.0.1, ::1 or localhost)");
}
}  // namespace

GitHubHosts GitHubHosts::standard() {
    return GitHubHosts{*URL::parse("https://api.github.com"), *URL::parse("https://github.com")};
}

const GitHubHosts& GitHubHosts::current() { return storage(); }

void GitHubHosts::setCurrent(GitHubHosts hosts) { storage() = std::move(hosts); }

std::optional<URL> GitHubHosts::webPage(std::string_view path) { return current().page(path); }

std::optional<URL> GitHubHosts::page(std::string_view path) const {
    std::string text = web.string();
    while (!text.empty() && text.back() == '/') text.pop_back();
    text += path;
    return URL::parse(text);
}

bool GitHubHosts::isLoopbackHost(std::string_view host) {
    if (host == "localhost") return true;
    const std::string text(host);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
    return false;
}

std::optional<URL> GitHubHosts::acceptedAddress(std::string_view text) {
    std::optional<URL> url = URL::parse(text);
    if (!url) return std::nullopt;
    // Only "scheme://host..." has an authority; "https:host" does not.
    const std::string scheme = url->scheme();
    // The length test comes first because substr throws when it starts past the end. For "https"
    // the text needs at least 5 + 3 = 8 characters.
    if (text.size() < scheme.size() + 3 || text.substr(scheme.size(), 3) != "://") return std::nullopt;
    const std::string host = url->host();
    if (host.empty()) return std::nullopt;
    if (scheme == "https") return url;
    if (scheme == "http" && isLoopbackHost(host)) return url;
    return std::nullopt;
}

GitHubHosts GitHubHosts::fromEnvironment(const Lookup& lookup) {
    const GitHubHosts fallback = standard();
    return GitHubHosts{addressOf(lookup, apiVariable, fallback.api), addressOf(lookup, webVariable, fallback.web)};
}

GitHubHosts GitHubHosts::fromEnvironment() {
    return fromEnvironment([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        // A std::string must not be built from a null pointer, so an unset variable is answered
        // here.
        if (!value) return std::nullopt;
        return std::string(value);
    });
}

}  // namespace ovellin
