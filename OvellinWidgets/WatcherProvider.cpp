/*
 * Answers each host request by building a fresh entry through makeWatcherEntry, or the sample
 * entry for placeholders.
 */
#include "OvellinWidgets/WatcherProvider.h"

namespace ovellin::widgets {

WatcherEntry WatcherProvider::placeholder() const { return WatcherEntry::sample(services_.now()); }

WatcherEntry WatcherProvider::snapshot(const WatcherConfigIntent& config, const TimelineContext& context) const {
    WatcherEntry entry = makeWatcherEntry(config, context.family, services_);
    // A signed-out or blocked entry has no first snapshot either, so the gallery shows the samples
    // in those cases too.
    if (context.isPreview && !entry.primary) return placeholder();
    return entry;
}

Timeline WatcherProvider::timeline(const WatcherConfigIntent& config, const TimelineContext& context) const {
    WatcherEntry entry = makeWatcherEntry(config, context.family, services_);
    return Timeline{{std::move(entry)}, addingSeconds(services_.now(), reloadInterval)};
}

}  // namespace ovellin::widgets
