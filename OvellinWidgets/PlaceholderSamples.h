// The two made-up cards the widget shows before it has an entry of its
// own (the widget gallery, the first drawing): a "Needs me" card and an
// "Attention" card of the organization "acme". They exist only here: never
// stored, sent or mixed with real data.
#pragma once
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::widgets {

// Built on first use, with the dates of that moment, then kept unchanged
// for the life of the process (safe to share between threads).
const WatcherSnapshot& sampleMyActionsSnapshot();
const WatcherSnapshot& sampleAttentionSnapshot();

// The samples as they are built, with `clock` read once for the snapshot's
// date and again for the items' dates.
WatcherSnapshot makeSampleMyActionsSnapshot(const Clock& clock);
WatcherSnapshot makeSampleAttentionSnapshot(const Clock& clock);

}  // namespace ovellin::widgets
