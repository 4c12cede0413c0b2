/*
 * Prunes what the watch engine remembers and converts it to and from JSON. The notified and
 * first-seen maps are cut by age and the CI failure cache by size, while encode() and decode()
 * mirror each other key by key. decode() fills a fresh state and returns it only when everything
 * was readable.
 */
#include "OvellinCore/Model/WatcherState.h"

#include <algorithm>
#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/StoredDate.h"

namespace ovellin {

namespace {

void dropUntil(std::map<std::string, Date>& entries, Date cutoff) {
    std::erase_if(entries, [cutoff](const auto& entry) { return entry.second <= cutoff; });
}

const JSON::Object& requiredObject(const JSON& json, std::string_view key) {
    const JSON& value = coding::requiredValue(json, key);
    if (value.kind() != JSON::Kind::object) throw DecodingError("\"" + std::string(key) + "\" is not an object");
    return value.object();
}

std::map<std::string, Date> decodeDates(const JSON& json, std::string_view key) {
    return StoredDate::decodeMap(coding::requiredValue(json, key), key);
}

}  // namespace

void WatcherState::prune(Date now) {
    const Date cutoff = addingSeconds(now, -retention);
    dropUntil(notifiedItemIDs, cutoff);
    dropUntil(membersFirstSeen, cutoff);
    dropUntil(collaboratorsFirstSeen, cutoff);

    // 501 entries become 300, while 500 stay untouched. The gap between limit and target keeps the
    // sorting from running again on each prune as new entries arrive.
    if (ciFailureCache.size() > ciCacheLimit) {
        // A map cannot be sorted by value, so its entries go to a vector first. The
        // classifications are moved out, so the map has to be assigned anew below.
        std::vector<std::pair<std::string, CIFailure>> entries(std::make_move_iterator(ciFailureCache.begin()),
                                                               std::make_move_iterator(ciFailureCache.end()));
        // Only the first 300 places need to be in order; the rest is cut off by resize. The range
        // is valid because there are more than 500 entries here.
        std::partial_sort(entries.begin(), entries.begin() + ciCacheKeep, entries.end(),
                          [](const auto& a, const auto& b) { return a.second.classifiedAt > b.second.classifiedAt; });
        entries.resize(ciCacheKeep);
        ciFailureCache = std::map<std::string, CIFailure>(std::make_move_iterator(entries.begin()),
                                                          std::make_move_iterator(entries.end()));
    }
}

JSON WatcherState::encode() const {
    JSON::Object object;
    object.emplace("notifiedItemIDs", StoredDate::encodeMap(notifiedItemIDs));
    // Left out, not written as empty: absent means no check has run yet, while an empty list would
    // mean a check that found nobody.
    if (knownMembers) object.emplace("knownMembers", coding::strings(*knownMembers));
    if (knownOutsideCollaborators) object.emplace("knownOutsideCollaborators", coding::strings(*knownOutsideCollaborators));
    object.emplace("membersFirstSeen", StoredDate::encodeMap(membersFirstSeen));
    object.emplace("collaboratorsFirstSeen", StoredDate::encodeMap(collaboratorsFirstSeen));
    JSON::Object cache;
    for (const auto& [key, failure] : ciFailureCache) cache.emplace(key, failure.encode());
    object.emplace("ciFailureCache", JSON(std::move(cache)));
    JSON::Array kinds;
    for (const WatcherKind kind : primedKinds) kinds.emplace_back(WatcherKinds::rawValue(kind));
    object.emplace("primedKinds", JSON(std::move(kinds)));
    return JSON(std::move(object));
}

WatcherState WatcherState::decode(const JSON& json) {
    coding::requireObject(json, "WatcherState");
    WatcherState state;
    state.notifiedItemIDs = decodeDates(json, "notifiedItemIDs");
    state.knownMembers = coding::optionalStrings(json, "knownMembers");
    state.knownOutsideCollaborators = coding::optionalStrings(json, "knownOutsideCollaborators");
    state.membersFirstSeen = decodeDates(json, "membersFirstSeen");
    state.collaboratorsFirstSeen = decodeDates(json, "collaboratorsFirstSeen");
    for (const auto& [key, value] : requiredObject(json, "ciFailureCache")) {
        state.ciFailureCache.emplace(key, CIFailure::decode(value));
    }
    for (const JSON& element : coding::requiredArray(json, "primedKinds")) {
        // An element that is no string gives no name and fails like an unknown kind. Repeated
        // names collapse in the set.
        const auto name = element.stringValue();
        const auto kind = name ? WatcherKinds::fromRaw(*name) : std::nullopt;
        if (!kind) throw DecodingError("\"primedKinds\" holds something that is no watcher kind");
        state.primedKinds.insert(*kind);
    }
    return state;
}

}  // namespace ovellin
