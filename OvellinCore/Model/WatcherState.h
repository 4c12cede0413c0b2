// What the watch engine remembers from one refresh to the next: the items
// already considered for alerts, the members and outside collaborators seen
// so far, the CI failure classifications it does not want to repeat, and
// the watcher kinds whose first, recording-only pass is done. Stored as
// "state.json" in the shared store.
#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OvellinCore/Model/CIFailure.h"
#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

struct WatcherState {
    // Item identifier → when it was recorded for alerts.
    std::map<std::string, Date> notifiedItemIDs;
    // Member logins at the last member check; absent until the first check.
    std::optional<std::vector<std::string>> knownMembers;
    std::optional<std::vector<std::string>> knownOutsideCollaborators;
    // Logins that appeared after the first check → when first seen.
    std::map<std::string, Date> membersFirstSeen;
    std::map<std::string, Date> collaboratorsFirstSeen;
    // "<repository>:<job id or check name>" → classification.
    std::map<std::string, CIFailure> ciFailureCache;
    std::set<WatcherKind> primedKinds;

    // How long recorded items and first-seen logins are kept.
    static constexpr double retention = 1'209'600;  // 14 days
    // Above this many entries the CI failure cache is cut back …
    static constexpr std::size_t ciCacheLimit = 500;
    // … to this many, newest classification first.
    static constexpr std::size_t ciCacheKeep = 300;

    // Forgets entries dated at or before `now` minus 14 days, and cuts a CI
    // failure cache of more than 500 entries to the 300 newest. The member
    // lists and primed kinds are kept.
    void prune(Date now);

    // The two lists are left out when absent; primedKinds is written as an
    // array of kind names.
    JSON encode() const;
    // Strict: every key but the two lists is required; a bad date, failure
    // or kind name fails the whole state. Throws DecodingError.
    static WatcherState decode(const JSON& json);

    friend bool operator==(const WatcherState&, const WatcherState&) = default;
};

}  // namespace ovellin
