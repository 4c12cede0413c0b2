// What the application model asks of a watch engine, and the factory it
// makes engines with. Every call but client() may suspend; the model checks
// that its state is still current after each one.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OvellinCore/GitHub/RateTracker.h"
#include "OvellinCore/Model/OrgAccess.h"
#include "OvellinCore/Model/RepoSummary.h"
#include "OvellinCore/Model/Settings.h"
#include "OvellinCore/Model/Snapshot.h"
#include "OvellinCore/Store/SharedStore.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Runtime/Task.h"

namespace ovellin {

class GitHubClient;

class ModelEngine {
public:
    using Alert = std::pair<WatcherKind, WatchItem>;
    virtual ~ModelEngine() = default;

    // The client the engine was made with; read without waiting.
    virtual std::shared_ptr<GitHubClient> client() const = 0;
    // Ignored once invalidated or when `expectedWatchGeneration` is not the stored one.
    virtual Task<> update(OvellinSettings settings, std::optional<std::uint64_t> expectedWatchGeneration) = 0;
    // No later result of the engine is written or returned.
    virtual Task<> invalidate() = 0;
    // Never throws.
    virtual Task<OrgAccess> checkAccess(std::string org, Date now) = 0;
    virtual Task<std::vector<WatcherSnapshot>> refresh(Tier tier, Date now) = 0;
    virtual Task<bool> takeAccessBlocked() = 0;
    // Whether a refresh met GitHub's rejection of the token (an unauthorized
    // answer) since the last call, and clears it.
    virtual Task<bool> takeTokenRejected() = 0;
    // When the last refresh of `tier`, stopped by a rate limit, should run
    // again (its cards name that time); nothing when none stopped it. Clears it.
    virtual Task<std::optional<Date>> takeLimitRetry(Tier tier) = 0;
    virtual Task<RateStatus> rateStatus() = 0;
    virtual Task<std::vector<Alert>> takeNewAlerts(std::vector<WatcherSnapshot> published, Date now) = 0;
    // Alerts taken that were not posted after all: no longer recorded as
    // notified, so a later refresh offers them again.
    virtual Task<> returnAlerts(std::vector<Alert> alerts) = 0;
    // Throws the client's error.
    virtual Task<std::vector<RepoSummary>> listRepos() = 0;
};

// Makes an engine on a signed-in account's client, reading its state from the store.
using ModelEngineFactory = std::function<std::shared_ptr<ModelEngine>(
    std::shared_ptr<GitHubClient> client, const SharedStore& store, const OvellinSettings& settings)>;

}  // namespace ovellin
