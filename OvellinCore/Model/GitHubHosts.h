// GitHub's API and web addresses: https://api.github.com and https://github.com
// unless the program was pointed at another server when it started.
#pragma once
#include "Platform/Foundation/URL.h"

namespace ovellin {

struct GitHubHosts {
    URL api;
    URL web;

    static GitHubHosts standard();
    // The hosts in use. Set them once at start-up, before other threads read them.
    static const GitHubHosts& current();
    static void setCurrent(GitHubHosts hosts);
};

}  // namespace ovellin
