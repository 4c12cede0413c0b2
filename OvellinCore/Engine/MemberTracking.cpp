/*
 * Dates the logins of a loaded list that the watcher state does not know yet, changing that state
 * in memory only, so the dates reach the store when the refresh writes its state.
 */
#include "OvellinCore/Engine/MemberTracking.h"

#include <set>

#include "OvellinCore/Engine/WatchEngine.h"

namespace ovellin {

namespace {

void trackList(const std::optional<std::vector<std::string>>& given, std::optional<std::vector<std::string>>& known,
               std::map<std::string, Date>& firstSeen, Date now) {
    if (!given) return;
    if (known) {
        const std::set<std::string> seen(known->begin(), known->end());
        for (const std::string& login : *given) {
            // With a, b known and b, c given, only c gets now; a keeps its old date until it
            // returns and is dated afresh.
            if (!seen.contains(login)) firstSeen[login] = now;
        }
    }
    // Replaced, not merged: even an empty list counts as known, so every login after it is new.
    known = *given;
}

}  // namespace

namespace MemberTracking {

std::pair<std::map<std::string, Date>, std::map<std::string, Date>> track(
    WatcherState& state, const std::optional<std::vector<std::string>>& members,
    const std::optional<std::vector<std::string>>& collaborators, Date now) {
    trackList(members, state.knownMembers, state.membersFirstSeen, now);
    trackList(collaborators, state.knownOutsideCollaborators, state.collaboratorsFirstSeen, now);
    return {state.membersFirstSeen, state.collaboratorsFirstSeen};
}

}  // namespace MemberTracking

std::pair<std::map<std::string, Date>, std::map<std::string, Date>> WatchEngine::trackMembers(
    const std::optional<std::vector<std::string>>& members,
    const std::optional<std::vector<std::string>>& collaborators, Date now) {
    return MemberTracking::track(state_, members, collaborators, now);
}

}  // namespace ovellin
