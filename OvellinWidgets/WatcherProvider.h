// The widget's timeline provider: answers the host's placeholder, snapshot
// and timeline requests with one WatcherEntry each, read afresh from the
// shared store. It keeps nothing between requests.
#pragma once
#include <vector>

#include "OvellinWidgets/WatcherEntry.h"

namespace ovellin::widgets {

// What the host says about the widget it asks for.
struct TimelineContext {
    WidgetFamily family = WidgetFamily::systemMedium;
    bool isPreview = false;  // the widget gallery
};

// The entries of a widget and when the host asks again.
struct Timeline {
    std::vector<WatcherEntry> entries;
    Date reloadAfter{};
};

class WatcherProvider {
public:
    // Seconds from a timeline until the host asks for the next one.
    static constexpr double reloadInterval = 900;

    explicit WatcherProvider(WidgetServices services = {}) : services_(std::move(services)) {}

    // The sample cards, at once.
    WatcherEntry placeholder() const;
    // The real entry; in the gallery the sample cards when the first slot
    // has no snapshot.
    WatcherEntry snapshot(const WatcherConfigIntent& config, const TimelineContext& context) const;
    // The real entry, to be replaced 900 s from now.
    Timeline timeline(const WatcherConfigIntent& config, const TimelineContext& context) const;

private:
    WidgetServices services_;
};

}  // namespace ovellin::widgets
