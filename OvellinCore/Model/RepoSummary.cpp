#include "OvellinCore/Model/RepoSummary.h"

#include <utility>

#include "OvellinCore/Model/Coding.h"
#include "OvellinCore/Model/StoredDate.h"

namespace ovellin {

JSON RepoSummary::encode() const {
    JSON::Object object;
    object["name"] = JSON(name);
    object["isPrivate"] = JSON(isPrivate);
    object["isArchived"] = JSON(isArchived);
    coding::putOptional(object, "pushedAt", pushedAt, [](Date date) { return StoredDate::encode(date); });
    coding::putOptional(object, "description", description);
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

std::size_t std::hash<ovellin::RepoSummary>::operator()(const ovellin::RepoSummary& summary) const noexcept {
    std::size_t seed = std::hash<std::string>{}(summary.name);
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<bool>{}(summary.isPrivate));
    mix(std::hash<bool>{}(summary.isArchived));
    mix(summary.pushedAt ? std::hash<long long>{}(summary.pushedAt->time_since_epoch().count()) : 0x51ed27U);
    mix(summary.description ? std::hash<std::string>{}(*summary.description) : 0x2545f491U);
    return seed;
}
