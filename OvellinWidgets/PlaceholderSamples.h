// The two made-up cards the widget shows before it has an entry of its
// own (the widget gallery, the first drawing): a "Needs me" card and an
// "Attention" card of the organization "acme". They exist only here: never
// stored, sent or mixed with real data.
#pragma once
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"

namespace ovellin::widgets {

// Built on the first use, dated `firstUse` (the date of the entry that
// first shows them), then kept unchanged for the life of the process (safe
// to share between threads); later calls ignore their date.
const WatcherSnapshot& sampleMyActionsSnapshot(Date firstUse);
const WatcherSnapshot& sampleAttentionSnapshot(Date firstUse);

// The samples as they are built at `now`: the snapshot's date, and each
// item's age counted back from it.
WatcherSnapshot makeSampleMyActionsSnapshot(Date now);
WatcherSnapshot makeSampleAttentionSnapshot(Date now);

}  // namespace ovellin::widgets
