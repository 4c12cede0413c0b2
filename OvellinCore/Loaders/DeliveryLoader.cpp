#include "OvellinCore/Loaders/DeliveryLoader.h"

#include <algorithm>
#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/ISODate.h"
#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/Queries.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

// MARK: Deployment

namespace {

bool isSucceededState(const std::optional<std::string>& state) { return state == "SUCCESS" || state == "ACTIVE"; }

}  // namespace

bool Deployment::failed() const { return state == "FAILURE" || state == "ERROR"; }

bool Deployment::isFinished() const {
    return isSucceededState(state) || state == "INACTIVE" || failed();
}

std::optional<Date> Deployment::succeededAt() const {
    if (isSucceededState(state)) {
        if (successAt) return successAt;
        if (stateAt) return stateAt;
        return createdAt;
    }
    if (state == "INACTIVE") {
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

// MARK: Loader

namespace DeliveryLoader {

DeliveryData load(const GitHubClient& client, const OvellinSettings& settings, const std::vector<RepoInfo>& repos,
                  Date now, std::stop_token token) {
    (void)client;
    (void)settings;
    (void)repos;
    (void)now;
    (void)token;
    return {};
}

}  // namespace DeliveryLoader

}  // namespace ovellin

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

std::size_t std::hash<ovellin::Release>::operator()(const ovellin::Release& v) const noexcept {
    return ovellin::coding::Hasher().add(v.repo).add(v.createdAt).add(v.tag).value();
}
