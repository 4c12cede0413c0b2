/*
 * Keeps one process-wide pair of addresses, created from the standard hosts on first use.
 */
#include "OvellinCore/Model/GitHubHosts.h"

namespace ovellin {

namespace {
GitHubHosts& storage() {
    static GitHubHosts hosts = GitHubHosts::standard();
    return hosts;
}
}  // namespace

GitHubHosts GitHubHosts::standard() {
    return GitHubHosts{*URL::parse("https://api.github.com"), *URL::parse("https://github.com")};
}

// The reference is to the shared value itself, so a later setCurrent() shows through it.
const GitHubHosts& GitHubHosts::current() { return storage(); }

void GitHubHosts::setCurrent(GitHubHosts hosts) { storage() = std::move(hosts); }

}  // namespace ovellin
