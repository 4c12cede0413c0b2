// What the organization delivered: deployments with their latest status,
// published releases, and the merged pull requests of the same window.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/GitHub/PullRequest.h"
#include "OvellinCore/GitHub/RepoInfo.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

// One deployment; GitHub's state texts are kept as spelled.
struct Deployment {
    std::string repo;
    Date createdAt;
    std::string environment;                   // "" when GitHub gave none
    std::optional<std::string> state;          // of the latest status
    std::optional<Date> stateAt;               // when the latest status was made
    std::optional<Date> successAt;             // earliest fetched SUCCESS or ACTIVE status
    std::optional<bool> statusHistoryFetched;  // the answer carried the status list

    // GitHub's deployment states (exact, case-sensitive); a text GitHub adds
    // later reads as other.
    enum class State { success, active, inactive, failure, error, other };
    static State stateFromRaw(std::string_view text);
    // The latest state; nothing without a status.
    std::optional<State> stateValue() const;
    // SUCCESS or ACTIVE: the deployment went live.
    static bool isSucceeded(State value);

    // The latest state is FAILURE or ERROR.
    bool failed() const;
    // The latest state is SUCCESS, ACTIVE, INACTIVE, FAILURE or ERROR.
    bool isFinished() const;
    // When the deployment went live: for SUCCESS/ACTIVE the earliest success,
    // else the latest status's time, else the creation; for INACTIVE the
    // earliest fetched success (else the creation when no history was
    // fetched); nothing for any other state.
    std::optional<Date> succeededAt() const;

    JSON encode() const;
    static Deployment decode(const JSON& json);
    friend bool operator==(const Deployment&, const Deployment&) = default;
};

// One published release (neither draft nor prerelease).
struct Release {
    std::string repo;
    Date createdAt;
    std::string tag;  // "" when GitHub gave none

    JSON encode() const;
    static Release decode(const JSON& json);
    friend bool operator==(const Release&, const Release&) = default;
};

struct DeliveryData {
    std::vector<Deployment> deployments;  // repositories in order, each newest first
    std::vector<Release> releases;        // same order
    std::vector<PullRequest> mergedPRs;   // merged inside the window, watched repositories, search order
    std::vector<RepoInfo> repos;          // the input's repositories pushed inside the window
    std::vector<std::string> notes;

    JSON encode() const;
    static DeliveryData decode(const JSON& json);
};

}  // namespace ovellin

template <>
struct std::hash<ovellin::Deployment> {
    std::size_t operator()(const ovellin::Deployment& value) const noexcept;
};
template <>
struct std::hash<ovellin::Release> {
    std::size_t operator()(const ovellin::Release& value) const noexcept;
};
