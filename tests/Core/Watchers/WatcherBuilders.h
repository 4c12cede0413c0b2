// Small builders of the loaded records that the watchers read, so each test
// states only the fields it is about. Times are given relative to one
// reference instant (`kNow`) in seconds, hours or days.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OvellinCore/GitHub/Activity.h"
#include "OvellinCore/GitHub/CIData.h"
#include "OvellinCore/GitHub/Delivery.h"
#include "OvellinCore/GitHub/OrgActivity.h"
#include "OvellinCore/GitHub/PullRequest.h"
#include "OvellinCore/GitHub/RepoInfo.h"
#include "OvellinCore/Model/Snapshot.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"
#include "tests/Core/TestURL.h"

namespace ovellin::testing {

// Wednesday 2024-06-12 10:00:00 UTC.
inline const Date kNow = Date{std::chrono::sys_days{std::chrono::year{2024} / 6 / 12}} + std::chrono::hours{10};

// All times hang off kNow, so equal spans give equal dates: hoursAgo(24) is daysAgo(1). A day is a
// fixed 86400 seconds whatever the local time zone, and a negative argument gives a time in the
// future.
inline Date secondsAgo(double seconds) { return addingSeconds(kNow, -seconds); }
inline Date hoursAgo(double hours) { return secondsAgo(hours * 3600); }
inline Date daysAgo(double days) { return secondsAgo(days * 86400); }

// MARK: - GitHub records

inline CommitInfo commit(const std::string& author, Date date, bool authorIsLogin = true) {
    CommitInfo c;
    // Depends on the author alone, so two commits by one author share it. Set the field afterwards
    // where a test needs them to differ.
    c.sha = "sha-" + author;
    c.date = date;
    c.author = author;
    c.authorIsLogin = authorIsLogin;
    return c;
}

inline BranchInfo branch(const std::string& name, std::optional<Date> lastCommitAt,
                         std::optional<std::string> lastAuthor) {
    BranchInfo b;
    b.name = name;
    b.lastCommitAt = lastCommitAt;
    b.lastAuthor = std::move(lastAuthor);
    return b;
}

inline RepoInfo repo(const std::string& name) {
    RepoInfo r;
    r.name = name;
    r.url = url("https://github.com/acme/" + name);
    r.pushedAt = hoursAgo(1);
    r.defaultBranch = "main";
    r.hasDefaultBranch = true;
    return r;
}

inline ActivityEvent event(const std::string& repo, const std::string& branch, const std::string& type,
                           const std::string& actor, Date at) {
    // One counter for the whole test program, so ids are unique and rise in the order of the
    // calls. The actual number depends on what ran before and should not be expected by a test.
    static std::int64_t nextID = 1;
    ActivityEvent e;
    e.id = nextID++;
    e.repo = repo;
    e.branch = branch;
    e.type = type;
    e.actor = actor;
    e.timestamp = at;
    return e;
}

// Takes the time before the state so that the state can default to an approval; the record itself
// holds them the other way round.
inline Review review(const std::string& author, Date at, const std::string& state = "APPROVED") {
    return Review{author, state, at};
}

// An open pull request without reviews, checks or a last commit, which tests add themselves. The
// number also feeds title, URL and head branch, so number 7 gives "Change 7" and "feature-7".
inline PullRequest pr(const std::string& repo, std::int64_t number, const std::string& author, Date createdAt) {
    PullRequest p;
    p.repo = repo;
    p.number = number;
    p.title = "Change " + std::to_string(number);
    p.url = url("https://github.com/acme/" + repo + "/pull/" + std::to_string(number));
    p.author = author;
    p.state = "OPEN";
    p.createdAt = createdAt;
    // Starts equal to the creation time; a test that must tell the two apart has to move one of
    // them.
    p.updatedAt = createdAt;
    p.headRef = "feature-" + std::to_string(number);
    p.baseRef = "main";
    return p;
}

// Works on its own copy and overwrites updatedAt with the merge time, so a different update time
// has to be set after this call.
inline PullRequest merged(PullRequest p, Date mergedAt) {
    p.state = "MERGED";
    p.mergedAt = mergedAt;
    p.updatedAt = mergedAt;
    return p;
}

// A finished push run on main without start or end times, which timed() adds. Passing no
// conclusion leaves the status "completed", so a run still in progress needs its status changed as
// well.
inline WorkflowRun run(const std::string& repo, const std::string& name, std::int64_t workflowID, Date createdAt,
                       std::optional<std::string> conclusion = std::string("success")) {
    // Counts separately from the event ids. The id goes into the SHA and the URL too, so both
    // differ from run to run.
    static std::int64_t nextID = 1000;
    WorkflowRun r;
    r.id = nextID++;
    r.repo = repo;
    r.name = name;
    r.workflowID = workflowID;
    r.headBranch = "main";
    r.headSHA = "sha" + std::to_string(r.id);
    r.event = "push";
    r.status = "completed";
    r.conclusion = std::move(conclusion);
    r.createdAt = createdAt;
    r.url = url("https://github.com/acme/" + repo + "/actions/runs/" + std::to_string(r.id));
    return r;
}

// A run that waited `queue` seconds and then ran for `duration` seconds.
inline WorkflowRun timed(WorkflowRun r, double queue, double duration) {
    // The start has to be set first because the end counts from it: a queue of 30 and a duration
    // of 120 end 150 seconds after creation.
    r.startedAt = addingSeconds(r.createdAt, queue);
    r.updatedAt = addingSeconds(*r.startedAt, duration);
    return r;
}

inline Deployment deployment(const std::string& repo, Date createdAt, std::optional<std::string> state,
                             const std::string& environment = "production") {
    Deployment d;
    d.repo = repo;
    d.createdAt = createdAt;
    d.environment = environment;
    d.state = std::move(state);
    d.stateAt = createdAt;
    // Reads d.state because the parameter has already been moved from. An empty state equals
    // neither text, so such a deployment gets no success time.
    if (d.state == "SUCCESS" || d.state == "ACTIVE") d.successAt = createdAt;
    d.statusHistoryFetched = true;
    return d;
}

inline Release release(const std::string& repo, Date createdAt) { return Release{repo, createdAt, "v1"}; }

// MARK: - Snapshot items

inline WatchItem item(const std::string& id, Severity severity, std::optional<Date> since = std::nullopt) {
    WatchItem i;
    i.id = id;
    i.severity = severity;
    i.title = id;
    i.since = since;
    return i;
}

// Keeps the order of the items, so comparing the result with a list checks the sorting as well as
// the contents.
inline std::vector<std::string> ids(const std::vector<WatchItem>& items) {
    std::vector<std::string> out;
    for (const WatchItem& i : items) out.push_back(i.id);
    return out;
}

inline std::vector<std::string> kpiValues(const std::vector<KPI>& kpis) {
    std::vector<std::string> out;
    for (const KPI& k : kpis) out.push_back(k.value);
    return out;
}

inline std::vector<std::string> kpiLabels(const std::vector<KPI>& kpis) {
    std::vector<std::string> out;
    for (const KPI& k : kpis) out.push_back(k.label);
    return out;
}

inline std::vector<Severity> kpiSeverities(const std::vector<KPI>& kpis) {
    std::vector<Severity> out;
    for (const KPI& k : kpis) out.push_back(k.severity);
    return out;
}

// Returns the first match, or null if there is none. The pointer leads into the caller's vector,
// so that vector must outlive it and must not be a temporary.
inline const WatchItem* find(const std::vector<WatchItem>& items, const std::string& id) {
    for (const WatchItem& i : items) {
        if (i.id == id) return &i;
    }
    return nullptr;
}

}  // namespace ovellin::testing
