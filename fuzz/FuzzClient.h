// A GitHub client for the fuzz targets: its answers come from the input
// (InputTransport) and its waits pass in virtual time, so retries and pacing
// cost nothing.
#pragma once
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "OvellinCore/GitHub/GitHubClient.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/Date.h"
#include "fuzz/FuzzSupport.h"

namespace ovellin::fuzz {

inline const char* const apiBase = "https://api.github.com";

// Options whose clocks move only when the client waits.
inline GitHubClient::Options virtualTimeOptions(std::shared_ptr<HTTPTransport> transport) {
    auto microseconds = std::make_shared<std::atomic<long long>>(0);
    auto sleeper = std::make_shared<RecordingSleeper>();
    sleeper->onSleep = [microseconds](double seconds) {
        if (seconds > 0 && seconds < 1e9) microseconds->fetch_add(static_cast<long long>(std::ceil(seconds * 1e6)));
    };
    GitHubClient::Options options;
    options.transport = std::move(transport);
    options.sleeper = sleeper;
    options.clock = [microseconds] {
        return std::chrono::steady_clock::time_point(std::chrono::microseconds(microseconds->load()));
    };
    options.wallClock = [microseconds] {
        return addingSeconds(dateFromSeconds(1'750'000'000), static_cast<double>(microseconds->load()) / 1e6);
    };
    return options;
}

// A client of the token "fuzz-token" that asks `transport`.
inline std::unique_ptr<GitHubClient> makeClient(std::shared_ptr<InputTransport> transport) {
    return std::make_unique<GitHubClient>("fuzz-token", *URL::parse(apiBase), virtualTimeOptions(std::move(transport)));
}

// The token reached only the API's own origin.
inline void checkCredentialsStayHome(const InputTransport& transport) {
    const URL home = *URL::parse(apiBase);
    for (const HTTPRequest& request : transport.requests()) {
        if (request.headers.contains("Authorization")) {
            FUZZ_CHECK(request.url.sameOrigin(home), "the token went to " + request.url.string());
        }
    }
}

}  // namespace ovellin::fuzz
