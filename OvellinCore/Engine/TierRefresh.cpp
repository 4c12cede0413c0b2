// One refresh of one tier: the values fixed at its start, its loads (each
// run with the engine's mutex released and followed by the revision check),
// its watchers and the guarded writes of its results.
#include <algorithm>
#include <exception>

#include "OvellinCore/Engine/FailureSnapshots.h"
#include "OvellinCore/Engine/GuardedWrites.h"
#include "OvellinCore/Engine/MemberTracking.h"
#include "OvellinCore/Engine/WatchEngine.h"
#include "OvellinCore/Watchers/ActivityWatchers.h"
#include "OvellinCore/Watchers/CIHealthWatcher.h"
#include "OvellinCore/Watchers/DeliveryWatcher.h"
#include "OvellinCore/Watchers/FlowHealthWatcher.h"
#include "OvellinCore/Watchers/GlobalAttentionWatcher.h"
#include "OvellinCore/Watchers/NeedsMeWatcher.h"
#include "OvellinCore/Watchers/SecurityWatcher.h"
#include "OvellinCore/Watchers/ServiceStatus.h"
#include "OvellinCore/Watchers/WaitingOnWatcher.h"
#include "Platform/Foundation/Log.h"

namespace ovellin {

namespace {

// The enabled kinds of `tier` in the user's order, each once (the stored
// order may name a kind twice).
std::vector<WatcherKind> kindsOf(const OvellinSettings& settings, Tier tier) {
    std::vector<WatcherKind> kinds;
    for (const WatcherKind kind : settings.enabledWatchers()) {
        if (WatcherKinds::tier(kind) == tier && std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) {
            kinds.push_back(kind);
        }
    }
    return kinds;
}

// The organization's cards that read its push events.
bool readsPushEvents(WatcherKind kind) {
    return kind == WatcherKind::whoIsWorking || kind == WatcherKind::activeRepos || kind == WatcherKind::activeDevs ||
           kind == WatcherKind::globalAttention;
}

}  // namespace

bool WatchEngine::Run::has(WatcherKind kind) const {
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool WatchEngine::isCurrent(const Run& run) const {
    return !invalidated_ && settingsRevision_ == run.revision && !run.token.stop_requested();
}

std::vector<WatcherSnapshot> WatchEngine::refresh(Tier tier, Date now, std::stop_token token) {
    Lock lock(mutex_);
    Run run;
    run.tier = tier;
    run.settings = settings_;
    run.revision = settingsRevision_;
    run.generation = watchGeneration_;
    run.now = now;
    run.kinds = kindsOf(run.settings, tier);
    run.token = token;

    if (invalidated_ || run.kinds.empty() || run.settings.org.empty()) return {};
    std::exception_ptr failure;
    try {
        switch (tier) {
            case Tier::me:
                return refreshMe(lock, run);
            case Tier::org:
                return refreshOrg(lock, run);
            case Tier::slow:
                return refreshSlow(lock, run);
            }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) return {};
    try {
        return failedRefresh(run, failure);
    } catch (...) {
        // A refresh never throws; without even the room for its failure
        // cards, the cards keep what they show and the tier's next pass
        // tries again.
        static const Logger log("app.ovellin.mac", "engine");
        log.error(std::string(Tiers::rawValue(tier)) +
                  ": the refresh failed: " + errorDescription(std::current_exception()));
    }
    return {};
}

std::vector<WatcherSnapshot> WatchEngine::failedRefresh(Run& run, const std::exception_ptr& failure) {
    if (!isCurrent(run) || run.metAccessError) return {};
    if (!resultIsCurrent(run.revision, run.generation, run.settings)) return {};
    std::vector<WatcherSnapshot> snapshots;
    for (const WatcherKind kind : run.kinds) snapshots.push_back(failureSnapshot(run, kind, failure));
    if (!endsPass(failure)) {
        // Any other error that got this far (one a card's own load did not
        // catch, or memory that ran out between them): every card of the
        // tier keeps what it showed, marked with the error, and is written
        // as a failed load's card is.
        return writeResults(run, std::move(snapshots));
    }
    // Besides a stop of the caller's token, only an error that ends the
    // pass gets here (GitHub's rejection of the token, the spent primary
    // budget or a secondary limit): the pass ended at its first such
    // answer (or at its first read the client held back), its
    // reads in flight with it. Nothing of it is written. Every card of
    // the tier keeps what it showed, marked with the error, for the
    // application; a limit's end is when the tier runs again.
    publishLimitRetry(run);
    return snapshots;
}

std::vector<WatcherSnapshot> WatchEngine::refreshAll(Date now, std::stop_token token) {
    std::vector<WatcherSnapshot> all;
    for (const Tier tier : Tiers::allCases()) {
        auto snapshots = refresh(tier, now, token);
        all.insert(all.end(), std::make_move_iterator(snapshots.begin()), std::make_move_iterator(snapshots.end()));
    }
    return all;
}

// MARK: - "me"

std::vector<WatcherSnapshot> WatchEngine::refreshMe(Lock& lock, Run& run) {
    std::vector<WatcherSnapshot> snapshots;
    std::optional<MyWork> work;
    std::exception_ptr error;
    {
        const auto client = client_;
        const auto& load = loaders_.myWork;
        const auto login = viewAs_;
        unlocked(lock, [&] {
            try {
                work.emplace(load(*client, run.settings, login, run.token));
            } catch (...) {
                error = std::current_exception();
            }
        });
    }
    if (!isCurrent(run)) return {};
    if (!work) {
        if (endsPass(error)) std::rethrow_exception(error);
        for (const WatcherKind kind : run.kinds) {
            if (isRouteLimit(error)) heldCard(run, kind, error, snapshots);
            else snapshots.push_back(failureSnapshot(run, kind, error));
        }
        return writeResults(run, std::move(snapshots));
    }

    viewer_ = work->viewer;
    // The reasons of the CI failures belong to the actions card: when they
    // cannot be had, that card fails, the waiting card does not.
    std::map<std::string, CIFailure> failures;
    std::exception_ptr classifying;
    if (run.has(WatcherKind::myActions)) {
        try {
            failures = classifyFailures(lock, run, work->authored, classificationBudget);
        } catch (...) {
            classifying = std::current_exception();
            if (!isCurrent(run)) return {};
            if (endsPass(classifying)) throw;
        }
        if (!isCurrent(run)) return {};
    }

    for (const WatcherKind kind : {WatcherKind::myActions, WatcherKind::myWaiting}) {
        if (!run.has(kind)) continue;
        buildGuarded(run, kind, snapshots, [&] {
            if (kind == WatcherKind::myWaiting) {
                snapshots.push_back(MyWorkWatchers::waiting(*work, run.settings.org, run.now));
            } else {
                if (classifying) std::rethrow_exception(classifying);
                snapshots.push_back(MyWorkWatchers::actions(*work, failures, run.settings.org, run.now));
            }
            return true;
        });
    }
    return writeResults(run, std::move(snapshots));
}

// MARK: - Shared organization activity

std::shared_ptr<const OrgActivity> WatchEngine::sharedOrgActivity(Lock& lock, const Run& run, double maxAge) {
    if (orgActivity_ && orgActivity_->org == run.settings.org &&
        timeInterval(run.now, orgActivity_->fetchedAt) <= maxAge) {
        return orgActivity_;
    }

    std::shared_ptr<ActivityLoad::Task> task;
    const bool starter = !(orgActivityLoad_ && orgActivityLoad_->revision == run.revision);
    if (starter) {
        // The task holds copies only: it may outlive this refresh and the engine.
        // Its value is shared, not copied, by every refresh that waits for it.
        task = ActivityLoad::Task::start(pool_, [load = loaders_.orgActivity, client = client_, settings = run.settings,
                                                 now = run.now](std::stop_token token) {
            return std::make_shared<const OrgActivity>(load(*client, settings, now, token));
        });
        orgActivityLoad_ = ActivityLoad{run.revision, task};
    } else {
        task = orgActivityLoad_->task;
    }

    std::shared_ptr<const OrgActivity> activity;
    std::exception_ptr error;
    unlocked(lock, [&] {
        try {
            activity = task->value(run.token);
        } catch (...) {
            error = std::current_exception();
        }
    });

    if (starter) {
        if (activity && !invalidated_ && settingsRevision_ == run.revision && activity->org == settings_.org) {
            orgActivity_ = activity;
        }
        if (orgActivityLoad_ && orgActivityLoad_->revision == run.revision) orgActivityLoad_.reset();
    }
    if (error) std::rethrow_exception(error);
    return activity;
}

std::shared_ptr<const OrgActivity> WatchEngine::activityOrFailures(Lock& lock, Run& run, double maxAge,
                                                                   std::vector<WatcherSnapshot>& failures) {
    try {
        return sharedOrgActivity(lock, run, maxAge);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        if (!isCurrent(run)) return nullptr;
        if (endsPass(error)) throw;
        for (const WatcherKind kind : run.kinds) {
            if (isRouteLimit(error)) heldCard(run, kind, error, failures);
            else failures.push_back(failureSnapshot(run, kind, error));
        }
        return nullptr;
    }
}

// MARK: - "org"

std::vector<WatcherSnapshot> WatchEngine::refreshOrg(Lock& lock, Run& run) {
    std::vector<WatcherSnapshot> snapshots;
    const std::shared_ptr<const OrgActivity> activity = activityOrFailures(lock, run, orgActivityMaxAge, snapshots);
    if (!isCurrent(run)) return {};
    if (!activity) return writeResults(run, std::move(snapshots));

    const Rules& rules = run.settings.rules;
    for (const WatcherKind kind : run.kinds) {
        // The cards that read the push events wait for their reads' limit.
        if (activity->pushActivityHeld && readsPushEvents(kind)) {
            heldCard(run, kind, std::make_exception_ptr(GitHubError::routeLimit(activity->pushActivityHeldUntil)),
                     snapshots);
            continue;
        }
        const bool current = buildGuarded(run, kind, snapshots, [&] {
            switch (kind) {
            case WatcherKind::whoIsWorking:
                snapshots.push_back(ActivityWatchers::whoIsWorking(*activity, rules, run.now, hosts_));
                break;
            case WatcherKind::activeRepos: snapshots.push_back(ActivityWatchers::repos(*activity, run.now)); break;
            case WatcherKind::activeDevs:
                snapshots.push_back(ActivityWatchers::people(*activity, run.now, hosts_));
                break;
            case WatcherKind::flowHealth:
                snapshots.push_back(FlowHealthWatcher::build(*activity, rules, run.now));
                break;
            case WatcherKind::globalAttention: {
                const auto client = client_;
                const auto& loadRuns = loaders_.mainlineRuns;
                const MainlineRuns mainline = unlocked(lock, [&] {
                    return loadRuns(*client, run.settings.org, activity->repos, rules, run.token);
                });
                if (!isCurrent(run)) return false;
                const URL statusURL = statusComponentsURL_;
                const std::optional<ServiceStatus> service = unlocked(lock, [&] {
                    return ServiceStatus::fetch(*client, statusURL, run.token);
                });
                if (!isCurrent(run)) return false;
                WatcherSnapshot attention = GlobalAttentionWatcher::build(*activity, mainline.runs, service, rules,
                                                                          run.now, hosts_);
                attention.notes.insert(attention.notes.end(), mainline.notes.begin(), mainline.notes.end());
                snapshots.push_back(std::move(attention));
                break;
            }
            default: break;
            }
            return true;
        });
        if (!current) return {};
    }
    return writeResults(run, std::move(snapshots));
}

// MARK: - "slow"

std::vector<WatcherSnapshot> WatchEngine::refreshSlow(Lock& lock, Run& run) {
    std::vector<WatcherSnapshot> snapshots;
    const std::shared_ptr<const OrgActivity> activity = activityOrFailures(lock, run, slowActivityMaxAge, snapshots);
    if (!isCurrent(run)) return {};
    if (!activity) return writeResults(run, std::move(snapshots));

    const auto client = client_;
    const std::string& org = run.settings.org;
    const Rules& rules = run.settings.rules;
    for (const WatcherKind kind : run.kinds) {
        const bool current = buildGuarded(run, kind, snapshots, [&] {
            switch (kind) {
            case WatcherKind::ciHealth: {
                const auto& load = loaders_.ciData;
                const CIData data = unlocked(lock,
                                             [&] { return load(*client, org, activity->repos, run.now, run.token); });
                if (!isCurrent(run)) return false;
                snapshots.push_back(CIHealthWatcher::build(data, org, rules, run.now, hosts_));
                break;
            }
            case WatcherKind::delivery: {
                const auto& load = loaders_.delivery;
                const DeliveryData data = unlocked(lock, [&] {
                    return load(*client, run.settings, activity->repos, run.now, run.token);
                });
                if (!isCurrent(run)) return false;
                snapshots.push_back(DeliveryWatcher::build(data, org, rules, run.now));
                break;
            }
            case WatcherKind::security: {
                const auto& loadSecurity = loaders_.security;
                const SecurityData security = unlocked(lock, [&] {
                                                  return loadSecurity(*client, org, run.token);
                                              }).selectingRepositories(run.settings, activity->repos);
                if (!isCurrent(run)) return false;
                const auto& resolve = loaders_.defaultBranchRules;
                // What the card reads of the activity, its repositories with
                // their rules resolved; not a copy of the whole (push events
                // and the repositories as listed are not read).
                OrgActivity resolved;
                resolved.org = activity->org;
                resolved.fetchedAt = activity->fetchedAt;
                resolved.pullRequests = activity->pullRequests;
                resolved.notes = activity->notes;
                resolved.repos = unlocked(lock,
                                          [&] { return resolve(*client, org, activity->repos, run.now, run.token); });
                if (!isCurrent(run)) return false;
                const auto [newMembers, newCollaborators] = trackMembers(security.members,
                                                                         security.outsideCollaborators, run.now);
                snapshots.push_back(
                    SecurityWatcher::build(security, resolved, newMembers, newCollaborators, rules, run.now, hosts_));
                break;
            }
            default: break;
            }
            return true;
        });
        if (!current) return {};
    }
    return writeResults(run, std::move(snapshots));
}

// MARK: - Write phase

std::vector<WatcherSnapshot> WatchEngine::writeResults(Run& run, std::vector<WatcherSnapshot> snapshots) {
    // A refresh that met an access error writes nothing, even when the
    // engine-wide flag was taken by the application in the meantime.
    if (run.metAccessError) return {};
    if (!resultIsCurrent(run.revision, run.generation, run.settings)) return {};
    const std::optional<OvellinSettings> expected =
        validatesPersistedSettings_ ? std::optional<OvellinSettings>(run.settings) : std::nullopt;
    try {
        for (const WatcherSnapshot& snapshot : snapshots) {
            if (!resultIsCurrent(run.revision, run.generation, run.settings)) return {};
            if (std::find(run.heldKinds.begin(), run.heldKinds.end(), snapshot.kind) != run.heldKinds.end()) continue;
            if (!persistIfCurrent(store_, snapshot, SharedStore::snapshotFile(snapshot.kind), run.generation, expected,
                                  false)) {
                return {};
            }
        }
        if (!resultIsCurrent(run.revision, run.generation, run.settings)) return {};
        state_.prune(run.now);
        if (!persistIfCurrent(store_, state_, SharedStore::stateFile, run.generation, expected, false)) return {};
    } catch (...) {
        // Results that cannot be stored are not published; the next refresh tries again.
        static const Logger log("app.ovellin.mac", "engine");
        log.error("Could not store the refresh's results: " + errorDescription(std::current_exception()));
        return {};
    }
    publishLimitRetry(run);
    return snapshots;
}

void WatchEngine::publishLimitRetry(const Run& run) {
    if (run.limitRetry) limitRetries_[run.tier] = *run.limitRetry;
    else limitRetries_.erase(run.tier);
    if (run.metOverdueLimit) ++overdueLimits_[run.tier];
    else overdueLimits_.erase(run.tier);
    if (run.metSecondaryLimit) ++secondaryLimits_[run.tier];
    else secondaryLimits_.erase(run.tier);
}

}  // namespace ovellin
