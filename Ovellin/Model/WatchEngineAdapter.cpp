#include "Ovellin/Model/WatchEngineAdapter.h"

#include <malloc.h>

#include <atomic>
#include <exception>
#include <string>

#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/Log.h"

namespace ovellin {

namespace {

const Logger& engineAdapterLog() {
    static const Logger logger("app.ovellin", "WatchEngine");
    return logger;
}

// Refreshes running in the process, of any engine.
std::atomic<int> refreshesRunning{0};
// Whether an organization or slow refresh has ended since the heaps were
// last trimmed.
std::atomic<bool> largeRefreshEnded{false};

// What a refresh read and parsed is freed when it ends; malloc keeps the
// freed room in its heaps, where the holes between what lasts are never
// given back. Their pages go back to the system when the last refresh
// running ends, on the worker that ran it: the trim holds each heap's lock
// while it works, so the other threads' allocations would wait for it, and
// while no refresh runs hardly any thread allocates. Handing them back
// keeps the program between passes (and so at the next one's peak) close
// to what it holds.
//
// Only when there is much to give back: once an organization or slow
// refresh, which read and parse tens of MB, has ended. A refresh of the
// user's own items every few minutes frees little, and trimming after it
// cost more than the refresh (the trim walks every heap and its free pages,
// and the next refresh faults them in again). glibc counts free room whose
// pages went back as free all the same, so its figures cannot tell that
// there is much to give back.
class RefreshRunning {
public:
    explicit RefreshRunning(Tier tier) : tier_(tier) { refreshesRunning.fetch_add(1); }
    ~RefreshRunning() {
        if (tier_ != Tier::me) largeRefreshEnded.store(true);
        if (refreshesRunning.fetch_sub(1) != 1) return;
        if (largeRefreshEnded.exchange(false)) ::malloc_trim(0);
    }
    RefreshRunning(const RefreshRunning&) = delete;
    RefreshRunning& operator=(const RefreshRunning&) = delete;

private:
    Tier tier_;
};

}  // namespace

// Each call for the worker pool is built in a named local before it is
// awaited: g++ 12 mishandles temporaries with captures inside co_await.

WatchEngineAdapter::WatchEngineAdapter(std::shared_ptr<GitHubClient> client, SharedStore store,
                                       OvellinSettings settings, WatchEngine::Options options)
    : client_(std::move(client)),
      engine_(std::make_shared<WatchEngine>(client_, std::move(store), std::move(settings), std::nullopt,
                                            std::move(options))) {}

Task<> WatchEngineAdapter::update(OvellinSettings settings, std::optional<std::uint64_t> expectedWatchGeneration) {
    auto call = [engine = engine_, settings = std::move(settings), expectedWatchGeneration] {
        engine->update(settings, expectedWatchGeneration);
    };
    auto awaiter = runBlocking(std::move(call));
    try {
        co_await awaiter;
    } catch (const std::exception& error) {
        // The engine keeps the settings it had; the next change hands them over again.
        engineAdapterLog().error(std::string("The engine could not take the new settings: ") + error.what());
    } catch (...) {
        engineAdapterLog().error("The engine could not take the new settings.");
    }
}

Task<> WatchEngineAdapter::invalidate() {
    // Only the engine's own lock, never held across a wait: safe here.
    engine_->invalidate();
    co_return;
}

Task<OrgAccess> WatchEngineAdapter::checkAccess(std::string org, Date now) {
    auto call = [engine = engine_, org, now](std::stop_token token) { return engine->checkAccess(org, now, token); };
    auto awaiter = runBlocking(std::move(call));
    std::optional<OrgAccess> access;
    std::optional<std::string> failure;
    try {
        access = co_await awaiter;
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        // An error of no known type: the access stays unknown, without a reason.
    }
    if (!access) access = OrgAccess{org, OrgAccess::State::unknown, failure, now};
    co_return *access;
}

Task<std::vector<WatcherSnapshot>> WatchEngineAdapter::refresh(Tier tier, Date now) {
    auto call = [engine = engine_, tier, now](std::stop_token token) {
        const RefreshRunning running(tier);
        return engine->refresh(tier, now, token);
    };
    auto awaiter = runBlocking(std::move(call));
    std::vector<WatcherSnapshot> snapshots;
    try {
        snapshots = co_await awaiter;
    } catch (const CancellationError&) {
    }
    co_return snapshots;
}

Task<bool> WatchEngineAdapter::takeAccessBlocked() { co_return engine_->takeAccessBlocked(); }

Task<bool> WatchEngineAdapter::takeTokenRejected() { co_return engine_->takeTokenRejected(); }

Task<std::optional<Date>> WatchEngineAdapter::takeLimitRetry(Tier tier) { co_return engine_->takeLimitRetry(tier); }

Task<RateStatus> WatchEngineAdapter::rateStatus() { co_return engine_->rateStatus(); }

Task<std::vector<ModelEngine::Alert>> WatchEngineAdapter::takeNewAlerts(std::vector<WatcherSnapshot> published,
                                                                        Date now) {
    // The engine's state is written to the store: off the main thread.
    auto call = [engine = engine_, published = std::move(published), now] {
        return engine->takeNewAlerts(published, now);
    };
    auto awaiter = runBlocking(std::move(call));
    std::vector<Alert> alerts;
    try {
        alerts = co_await awaiter;
    } catch (const CancellationError&) {
    }
    co_return alerts;
}

Task<> WatchEngineAdapter::returnAlerts(std::vector<Alert> alerts) {
    auto call = [engine = engine_, alerts] { engine->returnAlerts(alerts); };
    auto awaiter = runBlocking(std::move(call));
    try {
        co_await awaiter;
    } catch (const CancellationError&) {
        // Stopped before it ran: hand them back here rather than lose them.
        engine_->returnAlerts(alerts);
    }
}

Task<std::vector<RepoSummary>> WatchEngineAdapter::listRepos() {
    auto call = [engine = engine_](std::stop_token token) { return engine->listRepos(token); };
    auto awaiter = runBlocking(std::move(call));
    std::vector<RepoSummary> repos = co_await awaiter;
    co_return repos;
}

ModelEngineFactory watchEngineFactory(WatchEngine::Options options) {
    return [options = std::move(options)](std::shared_ptr<GitHubClient> client, const SharedStore& store,
                                          const OvellinSettings& settings) -> std::shared_ptr<ModelEngine> {
        return std::make_shared<WatchEngineAdapter>(std::move(client), store, settings, options);
    };
}

}  // namespace ovellin
