// The three refresh loops, one per tier, the refresh of one tier, the manual
// refresh, the refresh after a wake and the login item's status.
#include <algorithm>

#include "Ovellin/Model/AppModel.h"
#include "OvellinCore/Engine/FailureSnapshots.h"
#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Number.h"

namespace ovellin {

namespace {

const Logger& loopsLog() {
    static const Logger logger("app.ovellin", "Refresh");
    return logger;
}

const Logger& refreshLog() {
    static const Logger logger("app.ovellin.mac", "refresh");
    return logger;
}

// Seconds a loop waits before its first pass, so the tiers start staggered.
double firstWait(Tier tier) {
    switch (tier) {
        case Tier::me: return 0;
        case Tier::org: return 2;
        case Tier::slow: return 20;
    }
    return 0;
}

std::string rejectedTokenText() { return GitHubError::unauthorized().errorDescription(); }

}  // namespace

void AppModel::startLoops() {
    std::weak_ptr<bool> alive = alive_;
    loops_.start([this, &alive](Tier tier) { return TaskHandle(spawn(tierLoop(tier, alive))); });
}

void AppModel::stopLoops() { loops_.stop(); }

void AppModel::scheduleLimitRetry(Tier tier, Date at) {
    const double wait = std::max(0.0, timeInterval(at, now()));
    std::weak_ptr<bool> alive = alive_;
    loops_.scheduleRetry(tier, at, [&] {
        return TaskHandle(spawn([this, tier, wait, alive]() -> Task<> {
            if (!co_await pauseFor(wait)) co_return;
            if (!alive.expired()) co_await refresh(tier, false);
        }));
    });
}

Task<> AppModel::tierLoop(Tier tier, std::weak_ptr<bool> alive) {
    co_await pauseFor(firstWait(tier));
    for (;;) {
        const std::stop_token stop = co_await currentStopToken();
        if (stop.stop_requested()) break;
        // Settings that a read-only or full disk kept from their file are
        // written once the store takes writes again, not only at the
        // user's next change: tried by the "me" loop, the most frequent.
        if (tier == Tier::me && !alive.expired() && problemKind_ == ProblemKind::settingsNotSaved)
            saveSettings(settings());
        // A tier that a rate limit stopped runs next when its cards say: its
        // retry, never later than this pass would have come, replaces it.
        if (!alive.expired() && !loops_.pendingRetry(tier)) co_await refresh(tier, false);
        // The interval counts from the end of the pass: passes never catch up.
        co_await pauseFor(Tiers::interval(tier));
    }
}

Task<> AppModel::refresh(Tier tier, bool force) {
    const std::shared_ptr<ModelEngine> E = engine.get();
    if (!E) co_return;
    if (refreshing->contains(tier)) co_return;
    if (accessBlocksCurrentOrg()) co_return;
    const std::string O = settings().org;
    const int S = generations_.session();
    const int D = generations_.data();
    const int N = handOver_.notificationGeneration();
    const std::uint64_t W = store.watchGeneration();
    const int rejectionsBefore = loops_.tokenRejections();
    auto current = [&] { return generations_.data() == D && store.watchGeneration() == W && isCurrent(S, E, O); };
    // Another refresh of the tier, or a blocked organization, since the start.
    auto overtaken = [&] { return refreshing->contains(tier) || accessBlocksCurrentOrg(); };

    if (handOver_.last()) co_await handOver_.last().completion();
    if (!current() || overtaken()) co_return;
    const std::shared_ptr<GitHubClient> client = E->client();
    if (const std::optional<Date> held = client ? client->apiHoldEnd() : std::nullopt) {
        // A secondary limit holds every request to the API, so the pass
        // could read nothing: it runs once the hold is over, forced or not,
        // or later when a retry of the tier already waits longer.
        if (loops_.running()) {
            Date at = std::max(addingSeconds(*held, limitRetryMargin), addingSeconds(now(), limitRetryMargin));
            if (const std::optional<Date> pending = loops_.pendingRetry(tier)) {
                at = std::max(at, *pending);
                moveLimitRetryShown(tier, *pending, at);
            }
            scheduleLimitRetry(tier, at);
        }
        co_return;
    }
    if (!force) {
        if (client && !client->rate().allows(tier, now())) co_return;
        // Tested again so that two refreshes of one tier never run at once.
        if (!current() || overtaken()) co_return;
    }

    refreshing.set([&] {
        auto tiers = refreshing.get();
        tiers.insert(tier);
        return tiers;
    }());
    loops_.beginRefresh(tier, D);

    std::optional<Date> retryAt;
    try {
        const ContinuousInstant started = Runtime::current().timers().now();
        std::vector<WatcherSnapshot> result;
        std::exception_ptr failure;
        try {
            result = co_await E->refresh(tier, now());
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            // The refresh could not even run (no memory or thread for it):
            // the tier's cards keep what they show, marked with the error,
            // and the tier runs again on its schedule.
            std::string account = errorDescription(failure);
            try {
                std::rethrow_exception(failure);
            } catch (const std::exception& error) {
                account += std::string(" (") + error.what() + ")";
            } catch (...) {
            }
            loopsLog().error(std::string(Tiers::rawValue(tier)) + ": the refresh failed: " + account);
            result.clear();
            for (const auto& [kind, shown] : snapshots.get()) {
                if (WatcherKinds::tier(kind) != tier || shown.org != O) continue;
                result.push_back(shown);
                result.back().error = errorDescription(failure);
            }
        }
        long withErrors = 0;
        for (const WatcherSnapshot& snapshot : result)
            if (snapshot.error) ++withErrors;
        const double seconds =
            std::chrono::duration<double>(Runtime::current().timers().now() - started).count();
        refreshLog().notice(std::string(Tiers::rawValue(tier)) + ": " + std::to_string(result.size()) + " cards, " +
                            std::to_string(withErrors) + " with errors, " + Number::fixed(seconds, 1) + "s");

        if (current()) {
            if (co_await E->takeAccessBlocked()) {
                if (current()) co_await checkAccessAndStart();
            } else {
                const bool rejected = co_await E->takeTokenRejected();
                if (rejected && current()) {
                    // The token no longer works: stop asking GitHub and ask
                    // the user to sign in again.
                    loops_.noteTokenRejection();
                    authError.set(rejectedTokenText());
                    stopLoops();
                }
                retryAt = co_await E->takeLimitRetry(tier);
                if (!result.empty() && result.front().org == O) {
                    RateStatus status = co_await E->rateStatus();
                    if (current()) {
                        SnapshotMap shown = snapshots.get();
                        for (const WatcherSnapshot& snapshot : result) shown.insert_or_assign(snapshot.kind, snapshot);
                        snapshots.set(std::move(shown));
                        std::map<Tier, Date> times = lastRefresh.get();
                        times[tier] = now();
                        lastRefresh.set(std::move(times));
                        rate.set(std::move(status));
                        const bool answered = std::any_of(result.begin(), result.end(),
                                                          [](const WatcherSnapshot& s) { return !s.error; });
                        if (!rejected && answered && loops_.tokenRejections() == rejectionsBefore &&
                            authError.get() == rejectedTokenText()) {
                            // GitHub took the token again: a card loaded, and no
                            // rejection was learnt since this refresh began.
                            authError.set(std::nullopt);
                            if (!loops_.running()) startLoops();
                        }
                        snoozed.set(store.activeSnoozeIDs(now()));
                        reloadWidgets();

                        if (handOver_.notificationGeneration() == N) {
                            std::vector<ModelEngine::Alert> alerts = co_await E->takeNewAlerts(result, now());
                            if (!alerts.empty()) {
                                if (current() && handOver_.notificationGeneration() == N) {
                                    if (deps_.desktop.notify) deps_.desktop.notify(alerts);
                                } else {
                                    // Taken but not posted: the engine offers them again later.
                                    co_await E->returnAlerts(std::move(alerts));
                                }
                            }
                        }
                    }
                }
            }
        }
    } catch (...) {
        // An engine call that failed ends the refresh like a result that is no longer current.
    }
    finishRefresh(tier, D);
    // A pass a rate limit stopped runs again when the limit ends, as a
    // periodic pass (so within the budget reserve); its cards name that time.
    // Scheduled last: a retry that meets the limit again replaces itself.
    if (retryAt && current() && loops_.running()) scheduleLimitRetry(tier, *retryAt);
}

void AppModel::moveLimitRetryShown(Tier tier, Date from, Date to) {
    if (from == to) return;
    SnapshotMap shown = snapshots.get();
    bool changed = false;
    const std::string named = limitRetryDescription(from);
    for (auto& [kind, snapshot] : shown) {
        if (WatcherKinds::tier(kind) != tier || snapshot.error != named) continue;
        snapshot.error = limitRetryDescription(to);
        changed = true;
    }
    if (changed) snapshots.set(std::move(shown));
}

void AppModel::finishRefresh(Tier tier, int generation) {
    if (!loops_.endRefresh(tier, generation)) return;
    auto tiers = refreshing.get();
    tiers.erase(tier);
    refreshing.set(std::move(tiers));
}

void AppModel::refreshNow(KeychainPrompt prompt) {
    if (isDemo.get()) {
        startSampleData();
        return;
    }
    if (!engine.get()) {
        scheduleSavedSessionRetry(0, prompt);
        return;
    }
    if (accessBlocksCurrentOrg() || !access.get()) {
        startAccessCheck();
        return;
    }
    spawn([this]() -> Task<> {
        for (Tier tier : Tiers::allCases()) co_await refresh(tier, true);
    });
}

LoginItem& AppModel::loginItem() {
    if (!deps_.desktop.loginItem)
        deps_.desktop.loginItem = std::make_shared<XdgAutostartLoginItem>(deps_.home.executablePath);
    return *deps_.desktop.loginItem;
}

void AppModel::refreshLoginItemStatus() { loginItemStatus.set(loginItem().status()); }

void AppModel::applicationDidBecomeActive() {
    std::weak_ptr<bool> alive = alive_;
    spawn([this, alive]() -> Task<> {
        if (!alive.expired()) refreshLoginItemStatus();
        co_return;
    });
}

void AppModel::systemDidWake() {
    std::weak_ptr<bool> alive = alive_;
    spawn([this, alive]() -> Task<> {
        // A cancelled wait refreshes all the same.
        co_await pauseFor(10);
        if (!alive.expired()) refreshNow(KeychainPrompt::never);
    });
}

}  // namespace ovellin
