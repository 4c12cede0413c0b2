/*
 * Interprets deployment states, works out when a deployment succeeded, and converts deployments,
 * releases and the whole delivery load to and from coded JSON. The raw state text is kept and read
 * through stateFromRaw on each call, so the predicates and succeededAt follow from the same
 * mapping. DeliveryData nests the other records' coded forms in its lists.
 */
#include "OvellinCore/GitHub/Delivery.h"

#include <utility>

#include "OvellinCore/Coding/Coding.h"

namespace ovellin {

// MARK: Deployment

Deployment::State Deployment::stateFromRaw(std::string_view text) {
    // The match is exact and upper-case. A text not listed, such as IN_PROGRESS or QUEUED, becomes
    // other, which isFinished treats as not finished.
    if (text == "SUCCESS") return State::success;
    if (text == "ACTIVE") return State::active;
    if (text == "INACTIVE") return State::inactive;
    if (text == "FAILURE") return State::failure;
    if (text == "ERROR") return State::error;
    return State::other;
}

std::optional<Deployment::State> Deployment::stateValue() const {
    if (!state) return std::nullopt;
    return stateFromRaw(*state);
}

// ACTIVE counts as a success next to SUCCESS; INACTIVE does not, and succeededAt treats it
// separately.
bool Deployment::isSucceeded(State value) { return value == State::success || value == State::active; }

bool Deployment::failed() const {
    const auto value = stateValue();
    // Comparing the optional directly makes an absent state unequal to both, so a deployment
    // without a state has not failed.
    return value == State::failure || value == State::error;
}

bool Deployment::isFinished() const {
    const auto value = stateValue();
    // Each recognised state counts as finished, INACTIVE and the failures included; an absent or
    // unlisted one does not.
    return value && *value != State::other;
}

std::optional<Date> Deployment::succeededAt() const {
    const auto value = stateValue();
    if (value && isSucceeded(*value)) {
        // Takes the most exact time there is. With no successAt, a deployment created at 10:00
        // whose stateAt is 10:05 gives 10:05; without stateAt it gives 10:00.
        if (successAt) return successAt;
        if (stateAt) return stateAt;
        return createdAt;
    }
    if (value == State::inactive) {
        // INACTIVE alone does not tell whether the deployment ever succeeded. Once the history was
        // fetched, a missing successAt means no success is known, so nothing is returned. If the
        // flag is false or absent, the creation time stands in: created at 10:00 without successAt
        // gives 10:00. stateAt is not used for this state.
        if (statusHistoryFetched == true) return successAt;
        if (successAt) return successAt;
        return createdAt;
    }
    return std::nullopt;
}

JSON Deployment::encode() const {
    JSON::Object o;
    coding::put(o, "repo", repo);
    coding::put(o, "createdAt", createdAt);
    coding::put(o, "environment", environment);
    coding::put(o, "state", state);
    coding::put(o, "stateAt", stateAt);
    coding::put(o, "successAt", successAt);
    // Has to survive coding, because succeededAt answers differently for an inactive deployment
    // depending on it.
    coding::put(o, "statusHistoryFetched", statusHistoryFetched);
    return JSON(std::move(o));
}

Deployment Deployment::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "Deployment");
    Deployment d;
    d.repo = coding::requiredString(o, "repo");
    d.createdAt = coding::requiredDate(o, "createdAt");
    d.environment = coding::requiredString(o, "environment");
    d.state = coding::optionalString(o, "state");
    d.stateAt = coding::optionalDate(o, "stateAt");
    d.successAt = coding::optionalDate(o, "successAt");
    d.statusHistoryFetched = coding::optionalBool(o, "statusHistoryFetched");
    return d;
}

// MARK: Release

JSON Release::encode() const {
    JSON::Object o;
    coding::put(o, "repo", repo);
    coding::put(o, "createdAt", createdAt);
    coding::put(o, "tag", tag);
    return JSON(std::move(o));
}

Release Release::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "Release");
    Release r;
    r.repo = coding::requiredString(o, "repo");
    r.createdAt = coding::requiredDate(o, "createdAt");
    r.tag = coding::requiredString(o, "tag");
    return r;
}

// MARK: DeliveryData

JSON DeliveryData::encode() const {
    // Puts all five keys without a condition, since decode requires each of them, even for an
    // empty list.
    JSON::Object o;
    coding::put(o, "deployments", coding::list(deployments));
    coding::put(o, "releases", coding::list(releases));
    coding::put(o, "mergedPRs", coding::list(mergedPRs));
    coding::put(o, "repos", coding::list(repos));
    coding::put(o, "notes", notes);
    return JSON(std::move(o));
}

DeliveryData DeliveryData::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "DeliveryData");
    DeliveryData data;
    data.deployments = coding::requiredList<Deployment>(o, "deployments");
    data.releases = coding::requiredList<Release>(o, "releases");
    data.mergedPRs = coding::requiredList<PullRequest>(o, "mergedPRs");
    data.repos = coding::requiredList<RepoInfo>(o, "repos");
    data.notes = coding::requiredStrings(o, "notes");
    return data;
}

}  // namespace ovellin

// Includes statusHistoryFetched, as == does: two deployments that differ only in it are not equal.
std::size_t std::hash<ovellin::Deployment>::operator()(const ovellin::Deployment& v) const noexcept {
    return ovellin::coding::Hasher()
        .add(v.repo)
        .add(v.createdAt)
        .add(v.environment)
        .add(v.state)
        .add(v.stateAt)
        .add(v.successAt)
        .add(v.statusHistoryFetched)
        .value();
}

// Takes in the same three fields that the coded form carries.
std::size_t std::hash<ovellin::Release>::operator()(const ovellin::Release& v) const noexcept {
    return ovellin::coding::Hasher().add(v.repo).add(v.createdAt).add(v.tag).value();
}
