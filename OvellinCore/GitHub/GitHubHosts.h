// GitHub's API and web addresses: https://api.github.com and https://github.com
// unless the program was pointed at another server when it started
// (OVELLIN_GITHUB_API_URL, OVELLIN_GITHUB_WEB_URL).
#pragma once
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Platform/Foundation/URL.h"

namespace ovellin {

struct GitHubHosts {
    URL api;
    URL web;

    static constexpr const char* apiVariable = "OVELLIN_GITHUB_API_URL";
    static constexpr const char* webVariable = "OVELLIN_GITHUB_WEB_URL";

    // A variable that names an address the program must not send a token to.
    class InvalidAddress : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    static GitHubHosts standard();
    // The hosts the application uses. Set them once at start-up, before other
    // threads read them; the core's watchers and engine never read them but
    // are given the hosts they are to use.
    static const GitHubHosts& current();
    static void setCurrent(GitHubHosts hosts);

    // The standard hosts with each one that a variable names instead. A
    // variable that is unset or empty keeps the standard host; any other
    // value must be an absolute https address with a host, or http when the
    // host is this machine's loopback (127.0.0.0/8, ::1, localhost).
    // Throws InvalidAddress naming the variable otherwise.
    using Lookup = std::function<std::optional<std::string>(const char* name)>;
    static GitHubHosts fromEnvironment(const Lookup& lookup);
    static GitHubHosts fromEnvironment();  // the process environment

    // The address when it may name a GitHub server (rules above), else nothing.
    static std::optional<URL> acceptedAddress(std::string_view text);
    static bool isLoopbackHost(std::string_view host);

    // A page of the web host: `path` ("/orgs/acme/sso", its query included)
    // after the host's address without its trailing slash. The caller
    // percent-encodes every part that comes from GitHub.
    std::optional<URL> page(std::string_view path) const;
    // A page of the web host in use (current().page).
    static std::optional<URL> webPage(std::string_view path);
};

}  // namespace ovellin
