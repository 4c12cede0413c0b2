// What one organization's GitHub Actions read gives: its workflow runs,
// self-hosted runners and billed minutes, and the latest mainline runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/GitHub/Activity.h"

namespace ovellin {

// One self-hosted runner of the organization.
struct RunnerInfo {
    std::string name;
    bool online = false;
    bool busy = false;
    std::vector<std::string> labels;  // GitHub's order

    // One element of "runners"; never fails (an odd element is an offline
    // runner named "runner" without labels).
    static RunnerInfo fromJSON(const JSON& json);

    JSON encode() const;
    static RunnerInfo decode(const JSON& json);
    friend bool operator==(const RunnerInfo&, const RunnerInfo&) = default;
};

// The result of one CI data load. An absent list or value was not read; an
// empty one was read and holds nothing.
struct CIData {
    std::vector<WorkflowRun> runs;  // 14 days, at most 200 per repository
    std::optional<std::vector<RunnerInfo>> runners;
    std::optional<double> billedMinutes;  // this month's Actions minutes; always finite
    std::vector<std::string> notes;
    std::vector<std::string> unreadableRepos;  // runs refused or not found, ascending
    std::int64_t checkedRepos = 0;             // repositories whose runs were requested
    // Every repository whose runs could not be read for any reason (refused,
    // not found, rate limit, server or transport failure, a bad page),
    // ascending. When it equals the checked count nothing was read at all.
    // Left out of the coded form when empty.
    std::vector<std::string> unreadRepos;

    // Keys are the field names; absent optionals and an empty unreadRepos
    // are left out and read back as absent / empty.
    JSON encode() const;
    static CIData decode(const JSON& json);
    friend bool operator==(const CIData&, const CIData&) = default;
};

// The latest mainline runs and the notes about what could not be read.
struct MainlineRuns {
    std::vector<WorkflowRun> runs;
    std::vector<std::string> notes;

    JSON encode() const;
    static MainlineRuns decode(const JSON& json);
    friend bool operator==(const MainlineRuns&, const MainlineRuns&) = default;
};

}  // namespace ovellin

template <>
struct std::hash<ovellin::RunnerInfo> {
    std::size_t operator()(const ovellin::RunnerInfo& value) const noexcept;
};
