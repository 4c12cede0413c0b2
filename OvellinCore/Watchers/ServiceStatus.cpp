#include "OvellinCore/Watchers/ServiceStatus.h"

#include <exception>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/GitHub/GitHubClient.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/OutsideText.h"

namespace ovellin {

const URL& ServiceStatus::homePage() {
    static const URL page = *URL::parse("https://www.githubstatus.com");
    return page;
}

std::string_view ServiceStatus::host() { return "githubstatus.com"; }

const URL& ServiceStatus::componentsURL() {
    static const URL document = *URL::parse("https://www.githubstatus.com/api/v2/components.json");
    return document;
}

ServiceStatus::State ServiceStatus::actionsState() const {
    if (actions == "operational") return State::operational;
    if (actions == "degraded_performance") return State::degradedPerformance;
    if (actions == "partial_outage") return State::partialOutage;
    if (actions == "major_outage") return State::majorOutage;
    if (actions == "under_maintenance") return State::underMaintenance;
    return State::other;
}

std::optional<ServiceStatus> ServiceStatus::parse(const JSON& document) {
    // array() is empty for anything but an array, and [] reads null for
    // anything but an object, so every other shape finds no component.
    for (const JSON& component : document["components"].array()) {
        if (component.kind() != JSON::Kind::object) continue;
        if (component["name"].stringValue() != "Actions") continue;
        const std::optional<std::string> status = component["status"].stringValue();
        if (!status) return std::nullopt;
        std::optional<std::string> description = component["description"].stringValue();
        if (description) description = OutsideText::shown(*description);
        return ServiceStatus{OutsideText::shown(*status), std::move(description)};
    }
    return std::nullopt;
}

std::optional<ServiceStatus> ServiceStatus::fetch(const GitHubClient& client, const URL& document,
                                                  std::stop_token token) {
    JSON body;
    try {
        body = client.publicJSON(document, token);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        // A document on the API's own origin waits out the API's limit with
        // the rest of the pass.
        if (GitHubError::failsLoad(error)) throw;
        return std::nullopt;
    }
    return parse(body);
}

JSON ServiceStatus::encode() const {
    JSON::Object o;
    coding::put(o, "actions", actions);
    coding::put(o, "description", description);
    return JSON(std::move(o));
}

ServiceStatus ServiceStatus::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "ServiceStatus");
    return ServiceStatus{coding::requiredString(o, "actions"), coding::optionalString(o, "description")};
}

}  // namespace ovellin

std::size_t std::hash<ovellin::ServiceStatus>::operator()(const ovellin::ServiceStatus& value) const noexcept {
    return ovellin::coding::Hasher().add(value.actions).add(value.description).value();
}
