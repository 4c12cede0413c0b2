// Which addresses the program accepts for GitHub from its environment: a
// token goes to the API host, so plain http is allowed only on loopback.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/Model/OrgAccess.h"

namespace ovellin {
namespace {

TEST(GitHubHostsTest, AcceptsHttpsAnywhereAndHttpOnlyOnLoopback) {
    const struct {
        const char* value;
        bool accepted;
    } cases[] = {
        {"https://ghe.example.com/api/v3", true},
        {"HTTPS://GHE.example.com", true},
        {"https://ghe.example.com:8443/", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.254.3.9", true},
        {"http://[::1]:9000/api", true},
        {"http://localhost:3000", true},
        {"http://LOCALHOST", true},
        {"http://example.com", false},
        {"http://128.0.0.1", false},
        {"http://10.0.0.1", false},
        {"http://[::2]", false},
        {"http://[::ffff:10.0.0.1]", false},
        {"http://localhost.example.com", false},
        {"http://127.0.0.1.example.com", false},
        {"http://127.1", false},
        {"http://127.0.0.1@example.com", false},  // the host is example.com
        {"ftp://127.0.0.1", false},
        {"file:///etc/passwd", false},
        {"https:ghe.example.com", false},
        {"https://", false},
        {"ghe.example.com", false},
        {"https://ghe example.com", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<URL> accepted = GitHubHosts::acceptedAddress(c.value);
        EXPECT_EQ(accepted.has_value(), c.accepted);
        if (accepted) {
            // The address is kept exactly as given, including upper case and a trailing slash, so
            // code that appends a path has to cope with both.
            EXPECT_EQ(accepted->string(), c.value);
        }
    }
}

TEST(GitHubHostsTest, EnvironmentReplacesEachHostOrRefusesNamingTheVariable) {
    using Env = std::map<std::string, std::string>;
    // The two variables are independent: setting only the web host leaves the API at its default.
    // An empty value counts as unset, but a bad value is refused instead of quietly falling back
    // to the default host.
    const struct {
        const char* name;
        Env env;
        const char* api;  // nullptr: refused
        const char* web;
        const char* refusedVariable;
    } cases[] = {
        {"nothing set", {}, "https://api.github.com", "https://github.com", nullptr},
        {"empty values", {{"OVELLIN_GITHUB_API_URL", ""}, {"OVELLIN_GITHUB_WEB_URL", ""}},
         "https://api.github.com", "https://github.com", nullptr},
        {"both on loopback",
         {{"OVELLIN_GITHUB_API_URL", "http://127.0.0.1:5000/api"}, {"OVELLIN_GITHUB_WEB_URL", "http://localhost:5000"}},
         "http://127.0.0.1:5000/api", "http://localhost:5000", nullptr},
        {"only the web host", {{"OVELLIN_GITHUB_WEB_URL", "https://ghe.example.com"}}, "https://api.github.com",
         "https://ghe.example.com", nullptr},
        {"plain http API elsewhere", {{"OVELLIN_GITHUB_API_URL", "http://ghe.example.com/api/v3"}}, nullptr, nullptr,
         "OVELLIN_GITHUB_API_URL"},
        {"web host not an address", {{"OVELLIN_GITHUB_WEB_URL", "github.com"}}, nullptr, nullptr,
         "OVELLIN_GITHUB_WEB_URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // This stands in for the real environment, so the test changes no process state. It keeps
        // unset (nullopt) apart from set but empty, leaving fromEnvironment to treat them alike.
        const auto lookup = [&](const char* name) -> std::optional<std::string> {
            auto found = c.env.find(name);
            if (found == c.env.end()) return std::nullopt;
            return found->second;
        };
        if (c.refusedVariable) {
            try {
                GitHubHosts::fromEnvironment(lookup);
                ADD_FAILURE() << "accepted";
            } catch (const GitHubHosts::InvalidAddress& error) {
                // Only the variable's name is required in the message, so the wording around it
                // may change freely.
                EXPECT_NE(std::string(error.what()).find(c.refusedVariable), std::string::npos) << error.what();
            }
            // Refused rows have null api and web, which must not reach the string comparisons
            // below.
            continue;
        }
        const GitHubHosts hosts = GitHubHosts::fromEnvironment(lookup);
        EXPECT_EQ(hosts.api.string(), c.api);
        EXPECT_EQ(hosts.web.string(), c.web);
    }
}

// Web links follow the host in use, with or without its trailing slash.
TEST(GitHubHostsTest, WebPagesAreOnTheHostInUse) {
    const struct {
        const char* web;
        const char* page;
    } cases[] = {
        {"https://github.com", "https://github.com/orgs/acme/sso"},
        {"https://ghe.example.com/", "https://ghe.example.com/orgs/acme/sso"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080/orgs/acme/sso"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.web);
        GitHubHosts hosts = GitHubHosts::standard();
        hosts.web = *URL::parse(c.web);
        // The current hosts are shared by the whole process. webPage and ssoURL take no hosts
        // argument and read them from there, so this has to come before the checks; page uses the
        // object it is called on.
        GitHubHosts::setCurrent(hosts);
        EXPECT_EQ(GitHubHosts::webPage("/orgs/acme/sso")->string(), c.page);
        EXPECT_EQ(hosts.page("/orgs/acme/sso")->string(), c.page);
        EXPECT_EQ(OrgAccess::ssoURL("acme").string(), c.page);
    }
    // Puts the shared hosts back, so later tests in the same process do not build links on the
    // last row's loopback address.
    GitHubHosts::setCurrent(GitHubHosts::standard());
}

}  // namespace
}  // namespace ovellin
