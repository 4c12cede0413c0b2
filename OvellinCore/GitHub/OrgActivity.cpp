/*
 * Finds repositories by name in the data set of one refresh and converts that set to and from
 * JSON. OrgActivity::repo scans the vector on each call, while RepoIndex builds a hash map once,
 * whose keys and values point into that same vector instead of copying it.
 */
#include "OvellinCore/GitHub/OrgActivity.h"

#include <utility>

#include "OvellinCore/Coding/Coding.h"

namespace ovellin {

// MARK: - OrgActivity

const RepoInfo* OrgActivity::repo(std::string_view name) const {
    for (const RepoInfo& info : repos) {
        if (info.name == name) return &info;
    }
    return nullptr;
}

RepoIndex::RepoIndex(const OrgActivity& activity) {
    byName_.reserve(activity.repos.size());
    // try_emplace leaves an existing entry alone, so of two repositories with the same name the
    // first one wins, as in the scan.
    for (const RepoInfo& info : activity.repos) byName_.try_emplace(info.name, &info);
}

const RepoInfo* RepoIndex::find(std::string_view name) const {
    const auto found = byName_.find(name);
    return found == byName_.end() ? nullptr : found->second;
}

JSON OrgActivity::encode() const {
    JSON::Object object;
    coding::put(object, "org", org);
    coding::put(object, "fetchedAt", fetchedAt);
    coding::put(object, "repos", coding::list(repos));
    coding::put(object, "pullRequests", coding::list(pullRequests));
    coding::put(object, "activity", coding::list(activity));
    coding::put(object, "notes", notes);
    return JSON(std::move(object));
}

OrgActivity OrgActivity::decode(const JSON& json) {
    coding::requireObject(json, "organization activity");
    // The push-activity hold is not stored, so a set encoded during a hold comes back without it
    // and does not compare equal to the original.
    OrgActivity value;
    value.org = coding::requiredString(json, "org");
    value.fetchedAt = coding::requiredDate(json, "fetchedAt");
    value.repos = coding::requiredList<RepoInfo>(json, "repos");
    value.pullRequests = coding::requiredList<PullRequest>(json, "pullRequests");
    value.activity = coding::requiredList<ActivityEvent>(json, "activity");
    value.notes = coding::requiredStrings(json, "notes");
    return value;
}

}  // namespace ovellin
