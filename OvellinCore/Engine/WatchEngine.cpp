/*
 * Builds the watch engine, hands over its pending signals and keeps its shared fields consistent
 * when settings change. The client, store, loaders and pool are fixed at construction, while
 * settings, cached activity, state and flags sit behind one mutex. A settings change that ends the
 * current scope raises a revision number, and a refresh that started under the older number no
 * longer counts as current. The take methods read and clear a signal in one locked step, so each
 * signal goes to a single caller. Network calls here run on a copy of the settings, after the
 * mutex is released.
 */
#include "OvellinCore/Engine/WatchEngine.h"

#include <utility>

#include "OvellinCore/GitHub/OrgAccessChecker.h"
#include "OvellinCore/Loaders/CIDataLoader.h"
#include "OvellinCore/Loaders/DefaultBranchRules.h"
#include "OvellinCore/Loaders/DeliveryLoader.h"
#include "OvellinCore/Loaders/MyWorkLoader.h"
#include "OvellinCore/Loaders/OrgActivityLoader.h"
#include "OvellinCore/Loaders/RepoList.h"
#include "OvellinCore/Loaders/SecurityLoader.h"
#include "OvellinCore/Watchers/ServiceStatus.h"

namespace ovellin {

// The lambdas capture nothing, so what a load needs has to arrive through its arguments. A caller
// can start from this set and replace single fields.
WatchEngine::Loaders WatchEngine::Loaders::real() {
    Loaders loaders;
    loaders.myWork = [](const GitHubClient& client, const OvellinSettings& settings,
                        const std::optional<std::string>& login, std::stop_token token) {
        return MyWorkLoader::load(client, settings, login, token);
    };
    loaders.orgActivity = [](const GitHubClient& client, const OvellinSettings& settings, Date now,
                             std::stop_token token) { return OrgActivityLoader::load(client, settings, now, token); };
    loaders.mainlineRuns = [](const GitHubClient& client, const std::string& org, const std::vector<RepoInfo>& repos,
                              const Rules& rules, std::stop_token token) {
        return CIDataLoader::loadMainlineRuns(client, org, repos, rules, token);
    };
    loaders.ciData = [](const GitHubClient& client, const std::string& org, const std::vector<RepoInfo>& repos,
                        Date now, std::stop_token token) { return CIDataLoader::load(client, org, repos, now, token); };
    loaders.delivery = [](const GitHubClient& client, const OvellinSettings& settings,
                          const std::vector<RepoInfo>& repos, Date now, std::stop_token token) {
        return DeliveryLoader::load(client, settings, repos, now, token);
    };
    loaders.security = [](const GitHubClient& client, const std::string& org, std::stop_token token) {
        return SecurityLoader::load(client, org, token);
    };
    loaders.defaultBranchRules = [](const GitHubClient& client, const std::string& org,
                                    const std::vector<RepoInfo>& repos, Date now, std::stop_token token) {
        return DefaultBranchRules::resolve(client, org, repos, now, token);
    };
    return loaders;
}

WatchEngine::WatchEngine(std::shared_ptr<const GitHubClient> client, SharedStore store, OvellinSettings settings,
                         std::optional<std::string> viewAs)
    : WatchEngine(std::move(client), std::move(store), std::move(settings), std::move(viewAs), Options()) {}

// Initializers run in the order the header declares the members, so ownPool_ has to stay declared
// before pool_, which may bind to it. With a pool given in the options, ownPool_ stays null and
// pool_ refers to the caller's pool.
WatchEngine::WatchEngine(std::shared_ptr<const GitHubClient> client, SharedStore store, OvellinSettings settings,
                         std::optional<std::string> viewAs, Options options)
    : client_(std::move(client)),
      store_(std::move(store)),
      viewAs_(std::move(viewAs)),
      loaders_(std::move(options.loaders)),
      statusComponentsURL_(options.statusComponentsURL.value_or(ServiceStatus::componentsURL())),
      hosts_(std::move(options.hosts)),
      ownPool_(options.pool ? nullptr : std::make_unique<BackgroundPool>(4)),
      pool_(options.pool ? *options.pool : *ownPool_),
      settings_(std::move(settings)) {
    state_ = store_.state();
    // The settings parameter was already moved into settings_, so the comparison has to read the
    // member.
    validatesPersistedSettings_ = settings_ == store_.settings();
    watchGeneration_ = store_.watchGeneration();
}

// The shared load is not cancelled here: the application invalidates an
// engine before it lets go of it. A pool of the engine's own ends here,
// stopping its loads and joining its threads.
WatchEngine::~WatchEngine() = default;

// Returns a copy, because update may replace the settings as soon as the lock is gone. The mutex
// is not recursive: code that already holds it must read settings_ directly.
OvellinSettings WatchEngine::settings() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

std::optional<std::string> WatchEngine::viewer() const {
    std::lock_guard lock(mutex_);
    return viewer_;
}

void WatchEngine::update(const OvellinSettings& settings, std::optional<std::uint64_t> expectedWatchGeneration) {
    std::lock_guard lock(mutex_);
    if (invalidated_) return;
    // Lock order: the engine, then the store.
    const std::uint64_t stored = store_.watchGeneration();
    // With 7 expected and 8 stored, the watch has moved on since the caller looked, and the
    // settings are dropped. Without an expected value this check is skipped.
    if (expectedWatchGeneration && *expectedWatchGeneration != stored) return;

    // This is a reference to the member, not a copy, so each comparison with it has to come before
    // settings_ is assigned at the end.
    const OvellinSettings& old = settings_;
    const bool orgChanged = settings.org != old.org;
    const bool repoScopeChanged = orgChanged || settings.repoSelectionMode != old.repoSelectionMode ||
                                  settings.repoAllowList != old.repoAllowList ||
                                  settings.repoDenyList != old.repoDenyList || settings.maxRepos != old.maxRepos;
    const bool sameScope = sameWatchScope(old, settings);
    const bool generationMoved = stored != watchGeneration_;

    if (generationMoved || !sameScope) {
        // A refresh that began at revision 3 finds 4 when it checks again and drops its results.
        // The shared load is let go as well, so a later refresh cannot join a load made for the
        // old scope.
        ++settingsRevision_;
        if (orgActivityLoad_) orgActivityLoad_->task->cancel();
        orgActivityLoad_.reset();
    }
    // If the generation goes from 5 to 6 with equal settings, the cache and state are cleared. If
    // it moves together with a change outside the repository selection, both are kept.
    if (repoScopeChanged || (generationMoved && settings == old)) {
        orgActivity_.reset();
        state_ = WatcherState();
    }
    if (orgChanged) {
        viewer_.reset();
        accessBlocked_ = false;
    }
    settings_ = settings;
    watchGeneration_ = stored;
}

// Raising the revision along with the flag also outdates refreshes already in flight. The flag
// makes later calls of update return before they touch the store.
void WatchEngine::invalidate() {
    std::lock_guard lock(mutex_);
    invalidated_ = true;
    ++settingsRevision_;
    if (orgActivityLoad_) orgActivityLoad_->task->cancel();
    orgActivityLoad_.reset();
}

RateStatus WatchEngine::rateStatus() const { return client_->rate().status(); }

bool WatchEngine::takeAccessBlocked() {
    std::lock_guard lock(mutex_);
    return std::exchange(accessBlocked_, false);
}

bool WatchEngine::takeTokenRejected() {
    std::lock_guard lock(mutex_);
    return std::exchange(tokenRejected_, false);
}

std::optional<Date> WatchEngine::takeLimitRetry(Tier tier) {
    std::lock_guard lock(mutex_);
    const auto retry = limitRetries_.find(tier);
    if (retry == limitRetries_.end()) return std::nullopt;
    // The date is copied first, since erasing the entry ends the life of what the iterator points
    // to.
    const Date at = retry->second;
    limitRetries_.erase(retry);
    return at;
}

std::vector<RepoSummary> WatchEngine::listRepos(std::stop_token token) const {
    // The lock is held only while settings() copies. The temporary copy lives until the full
    // expression ends, so its org stays valid during the load.
    return RepoList::load(*client_, settings().org, token);
}

OrgAccess WatchEngine::checkAccess(Date now, std::stop_token token) const {
    return checkAccess(settings().org, now, token);
}

OrgAccess WatchEngine::checkAccess(const std::string& org, Date now, std::stop_token token) const {
    return OrgAccessChecker::check(*client_, org, now, token);
}

WatchEngine::Probe WatchEngine::probe() const {
    std::lock_guard lock(mutex_);
    Probe probe;
    probe.settingsRevision = settingsRevision_;
    probe.watchGeneration = watchGeneration_;
    probe.validatesPersistedSettings = validatesPersistedSettings_;
    probe.invalidated = invalidated_;
    probe.accessBlocked = accessBlocked_;
    // The activity is copied by value, so the probe keeps it after the engine resets its own
    // pointer. The load task below is shared instead, and its progress stays visible through the
    // probe.
    if (orgActivity_) probe.orgActivity = *orgActivity_;
    if (orgActivityLoad_) {
        probe.orgActivityLoadRevision = orgActivityLoad_->revision;
        probe.orgActivityLoadTask = orgActivityLoad_->task;
    }
    probe.state = state_;
    return probe;
}

}  // namespace ovellin
