// What the plug-in's provider and intents take from the host that runs
// them: the shared store (opened afresh for every request), the clock and
// the request to reload every timeline of the plug-in.
#pragma once
#include <functional>

#include "OvellinCore/Store/SharedStore.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::widgets {

struct WidgetServices {
    std::function<SharedStore()> openStore = [] { return SharedStore::shared(); };
    Clock now = systemClock();
    std::function<void()> reloadAllTimelines = [] {};
};

}  // namespace ovellin::widgets
