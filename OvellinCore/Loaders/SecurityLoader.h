// The organization's open security alerts (dependencies, code scanning,
// secret scanning), its members and its outside collaborators. Never throws
// for a failed read: each part that cannot be read is left absent and
// explained by a note.
#pragma once
#include <stop_token>
#include <string>

#include "OvellinCore/GitHub/Security.h"

namespace ovellin {

class GitHubClient;

namespace SecurityLoader {

// Reads the three alert sources (300 alerts each at most), the first 100
// members and up to 300 outside collaborators, strictly one request after
// another. Throws only CancellationError when `token` is stopped.
SecurityData load(const GitHubClient& client, const std::string& org, std::stop_token token = {});

}  // namespace SecurityLoader

}  // namespace ovellin
