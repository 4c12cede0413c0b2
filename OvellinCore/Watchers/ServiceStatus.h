// The state of GitHub Actions on GitHub's public status page: the "Actions"
// component of the page's components document, read by the Attention card.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

class GitHubClient;

struct ServiceStatus {
    std::string actions;                     // the component's "status", as written ("operational", "major_outage" …)
    std::optional<std::string> description;  // the component's "description" when it is a text

    // The Actions component's status on the page's scale (exact); a status
    // the page adds later reads as other.
    enum class State { operational, degradedPerformance, partialOutage, majorOutage, underMaintenance, other };
    State actionsState() const;
    bool isOperational() const { return actionsState() == State::operational; }

    // The status page: its home page, its bare host name and the address of
    // its components document.
    static const URL& homePage();
    static std::string_view host();
    static const URL& componentsURL();

    // The first component named exactly "Actions" of the document's
    // "components" array decides: its text "status" (nothing when it has
    // none) and "description", each as the program shows outside text
    // (OutsideText::shown). Nothing for any other shape. Never fails.
    static std::optional<ServiceStatus> parse(const JSON& document);

    // Requests the components document at `document` without credentials and
    // parses it. A failed request or an unreadable body gives nothing, like a
    // document without the component; only CancellationError and, for a
    // document on the API's origin while the API is held, the error that
    // ends the pass (GitHubError::endsPass) are thrown.
    static std::optional<ServiceStatus> fetch(const GitHubClient& client, const URL& document = componentsURL(),
                                              std::stop_token token = {});

    // {"actions", "description" (only when present)}; decoding requires
    // "actions" and throws DecodingError without it.
    JSON encode() const;
    static ServiceStatus decode(const JSON& json);

    friend bool operator==(const ServiceStatus&, const ServiceStatus&) = default;
};

}  // namespace ovellin

template <>
struct std::hash<ovellin::ServiceStatus> {
    std::size_t operator()(const ovellin::ServiceStatus& value) const noexcept;
};
