// The watch engine of one signed-in account and one organization: refreshes
// one tier per call, shares one organization-activity load between tiers,
// writes only results that are still current, and picks the new alerts.
// An actor: its state sits behind one mutex that is released around every
// load and request, so calls of different tiers interleave; every call
// blocks its (worker) thread.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "OvellinCore/Engine/FailureSnapshots.h"
#include "OvellinCore/Engine/SharedActivityTask.h"
#include "OvellinCore/GitHub/CIData.h"
#include "OvellinCore/GitHub/Delivery.h"
#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/GitHubHosts.h"
#include "OvellinCore/GitHub/MyWork.h"
#include "OvellinCore/GitHub/OrgActivity.h"
#include "OvellinCore/GitHub/RateTracker.h"
#include "OvellinCore/GitHub/Security.h"
#include "OvellinCore/Model/CIFailure.h"
#include "OvellinCore/Model/OrgAccess.h"
#include "OvellinCore/Model/RepoSummary.h"
#include "OvellinCore/Model/Settings.h"
#include "OvellinCore/Model/Snapshot.h"
#include "OvellinCore/Model/WatcherState.h"
#include "OvellinCore/Store/SharedStore.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

class WatchEngine {
public:
    // The loads a refresh runs. The application keeps the real ones; a test
    // may wrap them (to hold a load until it lets it go) or replace them.
    struct Loaders {
        std::function<MyWork(const GitHubClient&, const OvellinSettings&, const std::optional<std::string>& login,
                             std::stop_token)>
            myWork;
        std::function<OrgActivity(const GitHubClient&, const OvellinSettings&, Date now, std::stop_token)> orgActivity;
        std::function<MainlineRuns(const GitHubClient&, const std::string& org, const std::vector<RepoInfo>&,
                                   const Rules&, std::stop_token)>
            mainlineRuns;
        std::function<CIData(const GitHubClient&, const std::string& org, const std::vector<RepoInfo>&, Date now,
                             std::stop_token)>
            ciData;
        std::function<DeliveryData(const GitHubClient&, const OvellinSettings&, const std::vector<RepoInfo>&, Date now,
                                   std::stop_token)>
            delivery;
        std::function<SecurityData(const GitHubClient&, const std::string& org, std::stop_token)> security;
        std::function<std::vector<RepoInfo>(const GitHubClient&, const std::string& org, const std::vector<RepoInfo>&,
                                            Date now, std::stop_token)>
            defaultBranchRules;

        // The loaders of OvellinCore/Loaders.
        static Loaders real();
    };

    struct Options {
        Loaders loaders = Loaders::real();
        // GitHub's status page components document.
        std::optional<URL> statusComponentsURL;  // default: ServiceStatus::componentsURL()
        // Where the shared organization-activity load runs; it must outlive
        // the engine's refreshes. Default: a pool of the engine's own, which
        // the engine ends with itself (stopping and joining its loads).
        BackgroundPool* pool = nullptr;
        // The GitHub server whose web pages the cards link to.
        GitHubHosts hosts = GitHubHosts::standard();
    };

    // A new alert: the kind of the snapshot and the item.
    using Alert = std::pair<WatcherKind, WatchItem>;

    // Job-and-log fetches a "me" refresh spends at most on CI failure reasons.
    static constexpr int classificationBudget = 8;
    // Bytes of a job log's tail that are read.
    static constexpr std::int64_t logTailBytes = 48000;
    // How old a reused organization activity may be, by the tier that asks.
    static constexpr double orgActivityMaxAge = 0;
    static constexpr double slowActivityMaxAge = 1800;

    // Reads "state.json", the stored settings (to learn whether the given
    // ones are the stored ones) and the stored watch generation. Never fails.
    WatchEngine(std::shared_ptr<const GitHubClient> client, SharedStore store, OvellinSettings settings,
                std::optional<std::string> viewAs);
    WatchEngine(std::shared_ptr<const GitHubClient> client, SharedStore store, OvellinSettings settings,
                std::optional<std::string> viewAs, Options options);
    ~WatchEngine();
    WatchEngine(const WatchEngine&) = delete;
    WatchEngine& operator=(const WatchEngine&) = delete;

    const std::shared_ptr<const GitHubClient>& client() const { return client_; }
    const SharedStore& store() const { return store_; }
    const std::optional<std::string>& viewAs() const { return viewAs_; }
    OvellinSettings settings() const;
    std::optional<std::string> viewer() const;

    // Adopts new settings unless the engine is invalidated or the stored
    // generation is not `expectedWatchGeneration`. A changed watch scope (or
    // generation) makes every refresh in flight drop its results and cancels
    // the shared load; a changed organization or repository selection (or a
    // new generation with identical settings) also forgets the cached
    // activity and the engine's state.
    void update(const OvellinSettings& settings, std::optional<std::uint64_t> expectedWatchGeneration);
    // For good: refreshes return nothing, nothing more is written, the shared
    // load is cancelled.
    void invalidate();

    RateStatus rateStatus() const;
    // Whether a load met an organization access error since the last call.
    bool takeAccessBlocked();
    // Whether a load met GitHub's rejection of the token (an unauthorized
    // answer) since the last call; clears it.
    bool takeTokenRejected();
    // When the last refresh of `tier` that returned its cards, stopped by a
    // rate limit, should run again (its cards name that time); nothing when
    // no limit stopped it. Clears it.
    std::optional<Date> takeLimitRetry(Tier tier);
    // The organization's repositories; throws the loader's errors.
    std::vector<RepoSummary> listRepos(std::stop_token token = {}) const;
    // The access check for the engine's organization, or for `org`. Never throw.
    OrgAccess checkAccess(Date now, std::stop_token token = {}) const;
    OrgAccess checkAccess(const std::string& org, Date now, std::stop_token token = {}) const;

    // Refreshes one tier at `now` (its only clock) and returns the tier's
    // snapshots in order, or nothing when the result could not be used or
    // written. Never throws; a stop of `token` ends the call with nothing.
    // GitHub's rejection of the token, the spent primary budget or a
    // secondary limit of the API ends the call at its first such answer
    // (reads in flight included) and writes nothing: it returns every card
    // of the tier as last stored, marked with the error (for a limit, when
    // the tier runs again: takeLimitRetry).
    std::vector<WatcherSnapshot> refresh(Tier tier, Date now, std::stop_token token = {});
    // "me", "org" and "slow", one after another.
    std::vector<WatcherSnapshot> refreshAll(Date now, std::stop_token token = {});

    // The items of `snapshots` that are new since the engine last looked and
    // important enough to notify; records them, the first snapshot of a kind
    // only primes it. Nothing when the store no longer belongs to this engine.
    std::vector<Alert> takeNewAlerts(const std::vector<WatcherSnapshot>& snapshots, Date now);
    // Alerts taken that were never posted: their items are no longer
    // recorded as notified, so the next call offers them again. Nothing when
    // the store no longer belongs to this engine.
    void returnAlerts(const std::vector<Alert>& alerts);

    // A view of the private state, for tests.
    struct Probe {
        std::uint64_t settingsRevision = 0;
        std::uint64_t watchGeneration = 0;
        bool validatesPersistedSettings = false;
        bool invalidated = false;
        bool accessBlocked = false;
        std::optional<OrgActivity> orgActivity;
        std::optional<std::uint64_t> orgActivityLoadRevision;
        std::shared_ptr<const BackgroundTask<std::shared_ptr<const OrgActivity>>> orgActivityLoadTask;
        WatcherState state;
    };
    Probe probe() const;

private:
    using Lock = std::unique_lock<std::mutex>;

    // The values a refresh fixes at its start.
    struct Run {
        Tier tier = Tier::me;
        OvellinSettings settings;
        std::uint64_t revision = 0;
        std::uint64_t generation = 0;
        Date now;
        std::vector<WatcherKind> kinds;
        std::stop_token token;
        // This refresh met an organization access error.
        bool metAccessError = false;
        // A rate limit stopped a load of this refresh: when the tier runs again.
        std::optional<Date> limitRetry;
        // GitHub refused a load of this refresh for a limit whose end had passed.
        bool metOverdueLimit = false;
        // A secondary limit of the API ended this refresh.
        bool metSecondaryLimit = false;
        // Cards whose route GitHub's limit holds: shown as last stored,
        // naming when the tier runs again, and not written.
        std::vector<WatcherKind> heldKinds;

        bool has(WatcherKind kind) const;
    };

    // Runs `call` with the engine's mutex released, and takes it again
    // afterwards (also when `call` throws).
    template <class Call>
    static auto unlocked(Lock& lock, Call&& call) -> decltype(call()) {
        struct Relock {
            Lock& lock;
            ~Relock() { lock.lock(); }
        } relock{lock};
        lock.unlock();
        return call();
    }

    // Tier refresh (TierRefresh.cpp).
    std::vector<WatcherSnapshot> refreshMe(Lock& lock, Run& run);
    std::vector<WatcherSnapshot> refreshOrg(Lock& lock, Run& run);
    std::vector<WatcherSnapshot> refreshSlow(Lock& lock, Run& run);
    std::vector<WatcherSnapshot> writeResults(Run& run, std::vector<WatcherSnapshot> snapshots);
    // The tier's cards after `failure` ended its refresh: for an error that
    // ends the pass, every card as last stored with the error, not written;
    // for any other, the same cards, written.
    std::vector<WatcherSnapshot> failedRefresh(Run& run, const std::exception_ptr& failure);
    // Runs `build`, which loads and adds the card of `kind` to `snapshots`
    // and returns false once the run is no longer current. Any error of it
    // but one that ends the pass gives the card its failure snapshot (its
    // last content, marked with the error) instead; the tier's other cards
    // go on. False when the run is no longer current.
    template <class Build>
    bool buildGuarded(Run& run, WatcherKind kind, std::vector<WatcherSnapshot>& snapshots, Build&& build) {
        try {
            return build();
        } catch (...) {
            const std::exception_ptr failure = std::current_exception();
            if (!isCurrent(run)) return false;
            if (endsPass(failure)) throw;
            if (isRouteLimit(failure)) heldCard(run, kind, failure, snapshots);
            else snapshots.push_back(failureSnapshot(run, kind, failure));
            return true;
        }
    }
    // Hands the run's limit retry to takeLimitRetry and counts the refusals
    // in a row for limits already over and the refreshes in a row that a
    // secondary limit ended.
    void publishLimitRetry(const Run& run);
    // After a suspension: not invalidated, same revision, and the caller still waits.
    bool isCurrent(const Run& run) const;

    // Currency (GuardedWrites.cpp).
    bool resultIsCurrent(std::uint64_t revision, std::uint64_t generation, const OvellinSettings& settings) const;
    bool alertsAreCurrent() const;

    // Failure snapshots (FailureSnapshots.cpp): also notes an access error.
    WatcherSnapshot failureSnapshot(Run& run, WatcherKind kind, const std::exception_ptr& error);
    // The card of `kind` while a route it reads is held (`limit`): its last
    // stored snapshot of the organization, naming when the tier runs again,
    // added to `snapshots` (nothing when there is none: the card keeps what
    // it shows); the run does not write it.
    void heldCard(Run& run, WatcherKind kind, const std::exception_ptr& limit, std::vector<WatcherSnapshot>& snapshots);
    // Logs that the card of `kind` failed with `error`.
    static void logFailure(const Run& run, WatcherKind kind, const std::exception_ptr& error);

    // CI failure reasons (CIFailureReasons.cpp).
    std::map<std::string, CIFailure> classifyFailures(Lock& lock, const Run& run,
                                                      const std::vector<PullRequest>& pullRequests, int budget);

    // The shared organization activity (SharedActivityTask's engine part, in
    // TierRefresh.cpp). Throws the load's error.
    // Shared with the engine's cached copy rather than copied.
    std::shared_ptr<const OrgActivity> sharedOrgActivity(Lock& lock, const Run& run, double maxAge);
    // The shared activity; when it could not be read, nothing is returned and,
    // while the run is still current, every kind of it gets its failure
    // snapshot in `failures`.
    std::shared_ptr<const OrgActivity> activityOrFailures(Lock& lock, Run& run, double maxAge,
                                                          std::vector<WatcherSnapshot>& failures);

    // Members (MemberTracking.cpp).
    std::pair<std::map<std::string, Date>, std::map<std::string, Date>> trackMembers(
        const std::optional<std::vector<std::string>>& members,
        const std::optional<std::vector<std::string>>& collaborators, Date now);

    struct ActivityLoad {
        using Task = BackgroundTask<std::shared_ptr<const OrgActivity>>;
        std::uint64_t revision = 0;
        std::shared_ptr<Task> task;
    };

    const std::shared_ptr<const GitHubClient> client_;
    const SharedStore store_;
    const std::optional<std::string> viewAs_;
    const Loaders loaders_;
    const URL statusComponentsURL_;
    const GitHubHosts hosts_;
    const std::unique_ptr<BackgroundPool> ownPool_;
    BackgroundPool& pool_;

    mutable std::mutex mutex_;
    OvellinSettings settings_;
    std::optional<std::string> viewer_;
    std::shared_ptr<const OrgActivity> orgActivity_;
    std::optional<ActivityLoad> orgActivityLoad_;
    WatcherState state_;
    bool validatesPersistedSettings_ = false;
    std::uint64_t watchGeneration_ = 0;
    std::uint64_t settingsRevision_ = 0;
    bool invalidated_ = false;
    bool accessBlocked_ = false;
    bool tokenRejected_ = false;
    std::map<Tier, Date> limitRetries_;
    // Refreshes in a row of each tier that GitHub refused for a limit whose
    // end had passed.
    std::map<Tier, int> overdueLimits_;
    // Refreshes in a row of each tier that a secondary limit of the API ended.
    std::map<Tier, int> secondaryLimits_;
};

}  // namespace ovellin
