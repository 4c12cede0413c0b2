// The strict readers of stored records, as the store and the caches call
// them on whatever a file holds: a record reads whole or fails with
// DecodingError (never another exception, never half a record), and a
// record that reads is written and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <typeinfo>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/GitHub/Activity.h"
#include "OvellinCore/GitHub/Checks.h"
#include "OvellinCore/GitHub/PullRequest.h"
#include "OvellinCore/GitHub/RateTracker.h"
#include "OvellinCore/GitHub/RepoInfo.h"
#include "OvellinCore/Loaders/CIDataLoader.h"
#include "OvellinCore/Loaders/DeliveryLoader.h"
#include "OvellinCore/Loaders/MyWorkLoader.h"
#include "OvellinCore/Loaders/OrgActivityLoader.h"
#include "OvellinCore/Loaders/SecurityLoader.h"
#include "OvellinCore/Model/CIFailure.h"
#include "OvellinCore/Model/OrgAccess.h"
#include "OvellinCore/Model/RepoSummary.h"
#include "OvellinCore/Model/Rules.h"
#include "OvellinCore/Model/Settings.h"
#include "OvellinCore/Model/Snapshot.h"
#include "OvellinCore/Model/WatcherState.h"
#include "OvellinCore/Store/SharedStore.h"
#include "OvellinCore/Watchers/ServiceStatus.h"
#include "fuzz/FuzzSupport.h"
#include "fuzz/RoundTrip.h"

namespace {

// Tries one record type on the document. A DecodingError is an accepted outcome and ends the
// attempt quietly; its handler stands before the general one because handlers are tried in order.
template <class Record>
void storedFuzzDecode(const ovellin::JSON& json, const char* name) {
    try {
        const Record record = Record::decode(json);
        // Reached only when decode returned a whole record, so rejected documents are never
        // compared.
        ovellin::fuzz::checkRoundTrip(record, name);
    } catch (const ovellin::DecodingError&) {
    } catch (const std::exception& e) {
        // typeid on the caught reference gives the type actually thrown, not std::exception. The
        // name is printed as the compiler spells it, which with GCC and Clang is the mangled form.
        FUZZ_CHECK(false, std::string(name) + "::decode threw " + typeid(e).name() + ": " + e.what());
    }
}

}  // namespace

// Parses the input once and offers the same document to every record type below. Each call takes
// it by const reference and handles its own rejection, so one type's refusal does not keep the
// next from its turn. A document that suits one type also exercises the rejection paths of those
// it does not suit.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovellin;
    // Declared outside the try so that it outlives it.
    JSON json;
    try {
        json = JSON::parse(fuzz::bytes(data, size));
    } catch (const JSONDecodingError&) {
        // Text that is not JSON is an ordinary outcome here; any other exception from the parser
        // escapes and fails the run. Returning 0 and not -1 leaves libFuzzer free to keep such an
        // input in its corpus.
        return 0;
    }
    // The store's files.
    storedFuzzDecode<OvellinSettings>(json, "OvellinSettings");
    // The string repeats the type by hand, and failure messages print the string, so the two must
    // be kept alike. A new record type is covered only once it has a line of its own.
    storedFuzzDecode<Rules>(json, "Rules");
    storedFuzzDecode<DesktopOptions>(json, "DesktopOptions");
    storedFuzzDecode<NotificationOptions>(json, "NotificationOptions");
    storedFuzzDecode<WatcherSnapshot>(json, "WatcherSnapshot");
    storedFuzzDecode<WatchItem>(json, "WatchItem");
    storedFuzzDecode<KPI>(json, "KPI");
    storedFuzzDecode<Chip>(json, "Chip");
    storedFuzzDecode<WatcherState>(json, "WatcherState");
    storedFuzzDecode<OrgAccess>(json, "OrgAccess");
    storedFuzzDecode<SharedStore::Session>(json, "Session");
    // The loaders' results as the engine keeps them.
    storedFuzzDecode<CIFailure>(json, "CIFailure");
    // The order affects only reporting: when several types would fail on one input, the first in
    // this list is the one named.
    storedFuzzDecode<RepoSummary>(json, "RepoSummary");
    storedFuzzDecode<RateStatus>(json, "RateStatus");
    storedFuzzDecode<ServiceStatus>(json, "ServiceStatus");
    storedFuzzDecode<MyWork>(json, "MyWork");
    storedFuzzDecode<CIData>(json, "CIData");
    storedFuzzDecode<MainlineRuns>(json, "MainlineRuns");
    storedFuzzDecode<RunnerInfo>(json, "RunnerInfo");
    storedFuzzDecode<DeliveryData>(json, "DeliveryData");
    storedFuzzDecode<Deployment>(json, "Deployment");
    storedFuzzDecode<Release>(json, "Release");
    storedFuzzDecode<SecurityData>(json, "SecurityData");
    storedFuzzDecode<SecurityAlert>(json, "SecurityAlert");
    storedFuzzDecode<OrgActivity>(json, "OrgActivity");
    storedFuzzDecode<PullRequest>(json, "PullRequest");
    storedFuzzDecode<RepoInfo>(json, "RepoInfo");
    storedFuzzDecode<CommitInfo>(json, "CommitInfo");
    storedFuzzDecode<BranchInfo>(json, "BranchInfo");
    storedFuzzDecode<BranchProtection>(json, "BranchProtection");
    storedFuzzDecode<CheckContext>(json, "CheckContext");
    storedFuzzDecode<Review>(json, "Review");
    storedFuzzDecode<ReviewRequest>(json, "ReviewRequest");
    storedFuzzDecode<ActivityEvent>(json, "ActivityEvent");
    storedFuzzDecode<WorkflowRun>(json, "WorkflowRun");
    // Reached whether many of the types accepted the document or none did.
    return 0;
}
