// The small records a pull request carries: one entry of its head commit's
// check rollup (a check run or a commit status), one submitted review, and
// one pending review request.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

// One check run or commit status of a pull request's head commit. GitHub's
// status and conclusion texts are kept as delivered; the predicates compare
// them upper-cased.
struct CheckContext {
    std::string name;
    std::string status;
    std::optional<std::string> conclusion;
    bool isStatusContext = false;
    std::optional<std::int64_t> jobID;        // check run: its database id, the job whose log explains a failure
    std::optional<std::int64_t> runID;        // check run: the workflow run of its check suite
    std::optional<std::string> workflowName;  // check run: that run's workflow
    std::optional<URL> url;                   // details URL or the status's target URL
    std::optional<std::string> description;   // commit status only
    std::optional<Date> startedAt;            // commit status: its creation time
    std::optional<Date> completedAt;          // check run only

    // Reads one element of statusCheckRollup.contexts.nodes; nothing unless
    // it is an object whose __typename is "CheckRun" or "StatusContext".
    static std::optional<CheckContext> fromJSON(const JSON& json);

    // GitHub's check-run conclusions and commit-status states in one
    // enumeration, read upper-cased; a text GitHub adds later reads as other.
    enum class Conclusion {
        success,
        failure,
        timedOut,
        startupFailure,
        error,
        actionRequired,
        pending,
        expected,
        cancelled,
        skipped,
        neutral,
        stale,
        other
    };
    static Conclusion conclusionFromRaw(std::string_view text);
    // A failure, time-out, start-up failure, error or required action.
    static bool isFailure(Conclusion conclusion);
    // `conclusion` read once; nothing while the check has none.
    std::optional<Conclusion> conclusionValue() const;

    // The conclusion is a failure (isFailure).
    bool isFailed() const;
    // A commit status that is pending, or a check run not yet completed.
    bool isRunning() const;

    JSON encode() const;
    static CheckContext decode(const JSON& json);
    friend bool operator==(const CheckContext&, const CheckContext&) = default;
};

// One submitted review; `state` is GitHub's text as delivered.
struct Review {
    std::string author;
    std::string state;
    std::optional<Date> submittedAt;

    // GitHub's review states; a text GitHub adds later reads as other.
    enum class State { approved, changesRequested, commented, dismissed, pending, other };
    // `state` read as a State (exact, case-sensitive).
    State stateValue() const;
    bool isPending() const { return stateValue() == State::pending; }

    JSON encode() const;
    static Review decode(const JSON& json);
    friend bool operator==(const Review&, const Review&) = default;
};

// One pending review request: a user's login or a team's slug.
struct ReviewRequest {
    std::string name;
    bool isTeam = false;

    JSON encode() const;
    static ReviewRequest decode(const JSON& json);
    friend bool operator==(const ReviewRequest&, const ReviewRequest&) = default;
};

}  // namespace ovellin

template <>
struct std::hash<ovellin::CheckContext> {
    std::size_t operator()(const ovellin::CheckContext& value) const noexcept;
};
template <>
struct std::hash<ovellin::Review> {
    std::size_t operator()(const ovellin::Review& value) const noexcept;
};
template <>
struct std::hash<ovellin::ReviewRequest> {
    std::size_t operator()(const ovellin::ReviewRequest& value) const noexcept;
};
