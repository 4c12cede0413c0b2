// What GitHub's REST API reports about a repository's recent git activity
// (one ref change per item) and about its Actions workflow runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

// One item of a repository's activity list. The watchers tell the types
// "push", "force_push", "branch_creation" and "branch_deletion" apart; any
// other type is carried unchanged.
struct ActivityEvent {
    std::int64_t id = 0;
    std::string repo;
    std::string branch;  // the ref without "refs/heads/"; other refs unchanged
    Date timestamp;
    std::string type;    // GitHub's "activity_type"
    std::string actor;   // "unknown" when GitHub gives none
    std::string before;  // empty when absent
    std::string after;   // empty when absent

    // The kinds of ref change the watchers tell apart; any other type is other.
    enum class Kind { push, forcePush, branchCreation, branchDeletion, other };
    // `type` read as a kind (exact, case-sensitive).
    Kind kind() const;
    // A push, forced or not.
    bool isPush() const;

    // Nothing unless `json` is an object with a numeric "id", a text "ref",
    // an ISO 8601 "timestamp" and a text "activity_type".
    static std::optional<ActivityEvent> fromJSON(const JSON& json, const std::string& repo);

    JSON encode() const;
    static ActivityEvent decode(const JSON& json);
    friend bool operator==(const ActivityEvent&, const ActivityEvent&) = default;
};

// One element of a repository's "workflow_runs".
struct WorkflowRun {
    std::int64_t id = 0;
    std::string repo;
    std::string name = "workflow";
    std::int64_t workflowID = 0;
    std::string headBranch;
    std::string headSHA;
    std::string event;
    std::string status = "completed";
    std::optional<std::string> conclusion;
    std::int64_t attempt = 1;
    Date createdAt;
    std::optional<Date> startedAt;  // this attempt's start
    std::optional<Date> updatedAt;
    std::optional<URL> url;
    std::optional<std::string> actor;  // the triggering actor, else the actor

    // Nothing unless `json` is an object with a numeric "id" and an ISO 8601
    // "created_at"; every other key falls back to its default.
    static std::optional<WorkflowRun> fromJSON(const JSON& json, const std::string& repo);

    // GitHub's conclusions of a finished run; a text GitHub adds later reads as other.
    enum class Conclusion {
        success,
        failure,
        neutral,
        cancelled,
        skipped,
        timedOut,
        actionRequired,
        startupFailure,
        stale,
        other
    };
    // `conclusion` read as a Conclusion (exact, lower-case as GitHub writes
    // it); nothing while the run has none.
    std::optional<Conclusion> conclusionValue() const;

    bool isCompleted() const { return status == "completed"; }
    bool isSuccess() const { return conclusionValue() == Conclusion::success; }
    bool isFailure() const;  // failure, timed out or start-up failure
    bool isSkipped() const { return conclusionValue() == Conclusion::skipped; }
    bool isCancelled() const { return conclusionValue() == Conclusion::cancelled; }
    // Seconds from start to last update of a completed run; nothing unless
    // the update is later than the start.
    std::optional<double> duration() const;
    // Seconds a first attempt waited before it started (never negative).
    std::optional<double> queueWait() const;

    JSON encode() const;
    static WorkflowRun decode(const JSON& json);
    friend bool operator==(const WorkflowRun&, const WorkflowRun&) = default;
};

}  // namespace ovellin

template <>
struct std::hash<ovellin::ActivityEvent> {
    std::size_t operator()(const ovellin::ActivityEvent& value) const noexcept;
};
template <>
struct std::hash<ovellin::WorkflowRun> {
    std::size_t operator()(const ovellin::WorkflowRun& value) const noexcept;
};
