// The refresh loops, one per tier, the retries of tiers a rate limit
// stopped, the refreshes in flight with the data generation each began
// with, and the count of GitHub's rejections of the token they learnt.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Runtime/Task.h"

namespace ovellin {

class RefreshLoops {
public:
    using TaskHandle = SharedTask<void>;

    // Ends the running loops and starts one with `loop` for each tier.
    void start(const std::function<TaskHandle(Tier)>& loop) {
        stop();
        for (Tier tier : Tiers::allCases()) loops_.push_back(loop(tier));
    }
    // Ends the loops and every pending retry.
    void stop() {
        for (TaskHandle& running : loops_) running.cancel();
        loops_.clear();
        for (auto& [tier, retry] : limitRetries_) retry.task.cancel();
        limitRetries_.clear();
    }
    bool running() const { return !loops_.empty(); }
    const std::vector<TaskHandle>& tasks() const { return loops_; }

    // Replaces the pending retry of `tier` by one at `at`; `schedule` runs
    // after the pending one was cancelled.
    void scheduleRetry(Tier tier, Date at, const std::function<TaskHandle()>& schedule) {
        if (auto pending = limitRetries_.find(tier); pending != limitRetries_.end()) pending->second.task.cancel();
        limitRetries_[tier] = {at, schedule()};
    }
    // When the retry of `tier` runs, while it has not ended; it is the
    // tier's next pass.
    std::optional<Date> pendingRetry(Tier tier) const {
        const auto pending = limitRetries_.find(tier);
        if (pending == limitRetries_.end() || pending->second.task.isDone() || pending->second.task.isCancelled())
            return std::nullopt;
        return pending->second.at;
    }

    // `tier` is being refreshed for the data of generation `data`.
    void beginRefresh(Tier tier, int data) { inFlight_[tier] = data; }
    // Whether `tier` was in flight for `data`; if so, it no longer is.
    bool endRefresh(Tier tier, int data) {
        auto entry = inFlight_.find(tier);
        if (entry == inFlight_.end() || entry->second != data) return false;
        inFlight_.erase(entry);
        return true;
    }
    // The refreshes in flight no longer count (their data are gone).
    void forgetRefreshes() { inFlight_.clear(); }
    bool anyInFlight() const { return !inFlight_.empty(); }

    // Raised each time a refresh learns that GitHub rejected the token.
    int tokenRejections() const { return tokenRejections_; }
    void noteTokenRejection() { ++tokenRejections_; }

private:
    struct Retry {
        Date at;
        TaskHandle task;
    };
    std::vector<TaskHandle> loops_;
    std::map<Tier, Retry> limitRetries_;
    std::map<Tier, int> inFlight_;
    int tokenRejections_ = 0;
};

}  // namespace ovellin
