// The three refresh loops, one per tier, and the refresh of one tier.
#include "Ovellin/Model/AppModel.h"

namespace ovellin {

void AppModel::startLoops() {
    stopLoops();
    std::weak_ptr<bool> alive = alive_;
    for (Tier tier : Tiers::allCases()) loops.push_back(spawn(tierLoop(tier, alive)));
}

void AppModel::stopLoops() {
    for (TaskHandle& loop : loops) loop.cancel();
    loops.clear();
}

// The body of one tier's loop and the tier refresh come with the refresh
// work; until then a loop ends at once and a refresh does nothing.
Task<> AppModel::tierLoop(Tier, std::weak_ptr<bool>) { co_return; }

Task<> AppModel::refresh(Tier, bool) { co_return; }

void AppModel::refreshNow() {}

void AppModel::refreshLoginItemStatus() {}

void AppModel::handle(const URL&) {}

void AppModel::applicationDidBecomeActive() {}

void AppModel::systemDidWake() {}

}  // namespace ovellin
