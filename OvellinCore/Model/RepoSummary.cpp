/*
 * Converts a repository summary to and from its stored JSON object, and hashes it. Encode and
 * decode must use the same key texts, and the hash mixes the same five fields that the defaulted
 * equality compares, so equal summaries hash alike.
 */
#include "OvellinCore/Model/RepoSummary.h"

#include <utility>

#include "OvellinCore/Coding/Coding.h"

namespace ovellin {

JSON RepoSummary::encode() const {
    JSON::Object object;
    coding::put(object, "name", name);
    coding::put(object, "isPrivate", isPrivate);
    coding::put(object, "isArchived", isArchived);
    coding::put(object, "pushedAt", pushedAt);
    coding::put(object, "description", description);
    return JSON(std::move(object));
}

RepoSummary RepoSummary::decode(const JSON& json) {
    coding::requireObject(json, "repository summary");
    RepoSummary summary;
    summary.name = coding::requiredString(json, "name");
    summary.isPrivate = coding::requiredBool(json, "isPrivate");
    summary.isArchived = coding::requiredBool(json, "isArchived");
    summary.pushedAt = coding::optionalDate(json, "pushedAt");
    summary.description = coding::optionalString(json, "description");
    return summary;
}

}  // namespace ovellin

// A new struct field joins the defaulted equality by itself but has to be added here by hand;
// without it, summaries differing only there would collide.
std::size_t std::hash<ovellin::RepoSummary>::operator()(const ovellin::RepoSummary& summary) const noexcept {
    return ovellin::coding::Hasher()
        .add(summary.name)
        .add(summary.isPrivate)
        .add(summary.isArchived)
        .add(summary.pushedAt)
        .add(summary.description)
        .value();
}
