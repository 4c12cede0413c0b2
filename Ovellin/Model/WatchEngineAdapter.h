// The application model's engine over the real WatchEngine. The engine's
// calls block, so each one that may wait on the network or the store runs on
// the worker pool with the awaiting task's stop token and resumes the model
// on the main thread.
#pragma once
#include <memory>

#include "Ovellin/Model/ModelEngine.h"
#include "OvellinCore/Engine/WatchEngine.h"

namespace ovellin {

class WatchEngineAdapter final : public ModelEngine {
public:
    WatchEngineAdapter(std::shared_ptr<GitHubClient> client, SharedStore store, OvellinSettings settings,
                       WatchEngine::Options options = {});

    std::shared_ptr<GitHubClient> client() const override { return client_; }
    // Never throws; a stopped task leaves the settings as they were.
    Task<> update(OvellinSettings settings, std::optional<std::uint64_t> expectedWatchGeneration) override;
    // Takes effect at once, also in a stopped task.
    Task<> invalidate() override;
    // Never throws: a failure (a stop included) reads as an unknown access.
    Task<OrgAccess> checkAccess(std::string org, Date now) override;
    // Nothing when stopped before or during the refresh.
    Task<std::vector<WatcherSnapshot>> refresh(Tier tier, Date now) override;
    Task<bool> takeAccessBlocked() override;
    Task<bool> takeTokenRejected() override;
    Task<std::optional<Date>> takeLimitRetry(Tier tier) override;
    Task<RateStatus> rateStatus() override;
    Task<std::vector<Alert>> takeNewAlerts(std::vector<WatcherSnapshot> published, Date now) override;
    Task<> returnAlerts(std::vector<Alert> alerts) override;
    Task<std::vector<RepoSummary>> listRepos() override;

    const WatchEngine& engine() const { return *engine_; }

private:
    std::shared_ptr<GitHubClient> client_;
    // Shared with the calls on the workers, so a dropped adapter never ends
    // an engine that is still working.
    std::shared_ptr<WatchEngine> engine_;
};

// The factory the application hands the model: an adapter over a new engine.
ModelEngineFactory watchEngineFactory(WatchEngine::Options options = {});

}  // namespace ovellin
