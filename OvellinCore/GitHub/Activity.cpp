/*
 * Turns GitHub's repository activity and workflow run records into plain values, answers questions
 * about them, and converts them to and from a JSON form of their own. The fromJSON functions read
 * GitHub's field names and give nothing when an essential field is missing, while optional fields
 * get defaults or stay empty. The encode and decode functions form a separate pair with different
 * keys, so encoded records must go back through decode, not fromJSON. Type and conclusion stay as
 * raw text and are interpreted only when asked, which lets values unknown to this code survive a
 * round trip. The hashes cover the same fields that encode writes.
 */
#include "OvellinCore/GitHub/Activity.h"

#include <string_view>
#include <utility>

#include "OvellinCore/GitHub/RecordCoding.h"
#include "OvellinCore/Coding/Coding.h"

namespace ovellin {
namespace rc = RecordCoding;

namespace {

constexpr std::string_view branchPrefix = "refs/heads/";

std::optional<std::string> loginOf(const JSON& user) { return user["login"].stringValue(); }

}  // namespace

// MARK: - ActivityEvent

std::optional<ActivityEvent> ActivityEvent::fromJSON(const JSON& json, const std::string& repo) {
    if (json.kind() != JSON::Kind::object) return std::nullopt;
    auto id = json["id"].intValue();
    auto ref = json["ref"].stringValue();
    auto timestamp = json["timestamp"].date();
    auto type = json["activity_type"].stringValue();
    // Without one of these four the event cannot be identified, placed or classified, so it is
    // skipped rather than filled with defaults. The dereferences below rely on this check.
    if (!id || !ref || !timestamp || !type) return std::nullopt;

    ActivityEvent event;
    event.id = *id;
    event.repo = repo;
    // Only the branch prefix is cut: "refs/heads/feature/x" becomes "feature/x", with its inner
    // slash kept. Another ref, such as "refs/tags/v1", stays whole and so cannot be mistaken for a
    // branch named "v1".
    event.branch = std::string_view(*ref).starts_with(branchPrefix) ? ref->substr(branchPrefix.size()) : *ref;
    event.timestamp = *timestamp;
    event.type = std::move(*type);
    event.actor = loginOf(json["actor"]).value_or("unknown");
    event.before = json["before"].stringValue().value_or("");
    event.after = json["after"].stringValue().value_or("");
    return event;
}

// Matching is exact and case-sensitive. A type not listed, such as "pr_merge", gives other, and
// isPush is then false for it; the original text remains in type.
ActivityEvent::Kind ActivityEvent::kind() const {
    if (type == "push") return Kind::push;
    if (type == "force_push") return Kind::forcePush;
    if (type == "branch_creation") return Kind::branchCreation;
    if (type == "branch_deletion") return Kind::branchDeletion;
    return Kind::other;
}

bool ActivityEvent::isPush() const {
    const Kind k = kind();
    return k == Kind::push || k == Kind::forcePush;
}

JSON ActivityEvent::encode() const {
    JSON::Object o;
    coding::put(o, "id", id);
    coding::put(o, "repo", repo);
    coding::put(o, "branch", branch);
    coding::put(o, "timestamp", timestamp);
    coding::put(o, "type", type);
    coding::put(o, "actor", actor);
    coding::put(o, "before", before);
    coding::put(o, "after", after);
    return JSON(std::move(o));
}

// Every key is required, including those fromJSON may have filled with "unknown" or an empty
// string. A new field has to be added to encode, decode and the hash together, and records encoded
// before it lack the key.
ActivityEvent ActivityEvent::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "ActivityEvent");
    ActivityEvent event;
    event.id = coding::requiredInt(o, "id");
    event.repo = coding::requiredString(o, "repo");
    event.branch = coding::requiredString(o, "branch");
    event.timestamp = coding::requiredDate(o, "timestamp");
    event.type = coding::requiredString(o, "type");
    event.actor = coding::requiredString(o, "actor");
    event.before = coding::requiredString(o, "before");
    event.after = coding::requiredString(o, "after");
    return event;
}

// MARK: - WorkflowRun

std::optional<WorkflowRun> WorkflowRun::fromJSON(const JSON& json, const std::string& repo) {
    if (json.kind() != JSON::Kind::object) return std::nullopt;
    auto id = json["id"].intValue();
    auto createdAt = json["created_at"].date();
    // Only the id and creation time are essential. A run that has not started or finished is still
    // accepted, with the matching fields left empty.
    if (!id || !createdAt) return std::nullopt;

    WorkflowRun run;
    run.id = *id;
    run.repo = repo;
    run.name = json["name"].stringValue().value_or("workflow");
    run.workflowID = json["workflow_id"].intValue().value_or(0);
    run.headBranch = json["head_branch"].stringValue().value_or("");
    run.headSHA = json["head_sha"].stringValue().value_or("");
    run.event = json["event"].stringValue().value_or("");
    // A record without a status counts as completed, but its conclusion can still be empty, so the
    // two have to be checked separately.
    run.status = json["status"].stringValue().value_or("completed");
    run.conclusion = json["conclusion"].stringValue();
    // A missing attempt number counts as the first attempt, which lets queueWait give a value for
    // the run.
    run.attempt = json["run_attempt"].intValue().value_or(1);
    run.createdAt = *createdAt;
    run.startedAt = json["run_started_at"].date();
    run.updatedAt = json["updated_at"].date();
    run.url = rc::urlValue(json["html_url"]);
    // On a re-run, the triggering actor is the user who started it again, while actor is the one
    // behind the first run. The latter serves only as a fallback.
    run.actor = loginOf(json["triggering_actor"]);
    if (!run.actor) run.actor = loginOf(json["actor"]);
    return run;
}

// An empty result means the run has no conclusion yet or none was given. A text outside the table
// gives other instead, so callers can tell the two cases apart.
std::optional<WorkflowRun::Conclusion> WorkflowRun::conclusionValue() const {
    if (!conclusion) return std::nullopt;
    static const std::pair<std::string_view, Conclusion> texts[] = {
        {"success", Conclusion::success},
        {"failure", Conclusion::failure},
        {"neutral", Conclusion::neutral},
        {"cancelled", Conclusion::cancelled},
        {"skipped", Conclusion::skipped},
        {"timed_out", Conclusion::timedOut},
        {"action_required", Conclusion::actionRequired},
        {"startup_failure", Conclusion::startupFailure},
        {"stale", Conclusion::stale},
    };
    for (const auto& [text, value] : texts)
        if (*conclusion == text) return value;
    return Conclusion::other;
}

bool WorkflowRun::isFailure() const {
    const auto value = conclusionValue();
    // An empty optional equals none of these values, so a run without a conclusion is not a
    // failure. Cancelled, stale and action_required runs do not count either.
    return value == Conclusion::failure || value == Conclusion::timedOut || value == Conclusion::startupFailure;
}

std::optional<double> WorkflowRun::duration() const {
    if (!isCompleted() || !startedAt || !updatedAt) return std::nullopt;
    // The last update stands in for the end time. Started at 10:00 and updated at 10:05 gives five
    // minutes; equal or reversed times give nothing rather than zero or a negative length.
    if (*updatedAt <= *startedAt) return std::nullopt;
    return timeInterval(*updatedAt, *startedAt);
}

std::optional<double> WorkflowRun::queueWait() const {
    // GitHub keeps the creation time on a re-run but moves the start time. A run created at 10:00
    // and started again at 12:00 would otherwise show a two-hour queue.
    if (attempt != 1 || !startedAt) return std::nullopt;
    double wait = timeInterval(*startedAt, createdAt);
    // A start recorded slightly before the creation time counts as no wait. Unlike duration, this
    // needs no completed run, so it also works while the run is in progress.
    return wait < 0 ? 0.0 : wait;
}

JSON WorkflowRun::encode() const {
    JSON::Object o;
    coding::put(o, "id", id);
    coding::put(o, "repo", repo);
    coding::put(o, "name", name);
    coding::put(o, "workflowID", workflowID);
    coding::put(o, "headBranch", headBranch);
    coding::put(o, "headSHA", headSHA);
    coding::put(o, "event", event);
    coding::put(o, "status", status);
    coding::put(o, "conclusion", conclusion);
    coding::put(o, "attempt", attempt);
    coding::put(o, "createdAt", createdAt);
    coding::put(o, "startedAt", startedAt);
    coding::put(o, "updatedAt", updatedAt);
    coding::put(o, "url", url);
    coding::put(o, "actor", actor);
    return JSON(std::move(o));
}

// The fields that can be empty in the struct, namely conclusion, start, update, URL and actor, are
// read as optional; the others must be present. Making one of those required would reject encoded
// runs that had no value for it.
WorkflowRun WorkflowRun::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "WorkflowRun");
    WorkflowRun run;
    run.id = coding::requiredInt(o, "id");
    run.repo = coding::requiredString(o, "repo");
    run.name = coding::requiredString(o, "name");
    run.workflowID = coding::requiredInt(o, "workflowID");
    run.headBranch = coding::requiredString(o, "headBranch");
    run.headSHA = coding::requiredString(o, "headSHA");
    run.event = coding::requiredString(o, "event");
    run.status = coding::requiredString(o, "status");
    run.conclusion = coding::optionalString(o, "conclusion");
    run.attempt = coding::requiredInt(o, "attempt");
    run.createdAt = coding::requiredDate(o, "createdAt");
    run.startedAt = coding::optionalDate(o, "startedAt");
    run.updatedAt = coding::optionalDate(o, "updatedAt");
    run.url = coding::optionalURL(o, "url");
    run.actor = coding::optionalString(o, "actor");
    return run;
}

}  // namespace ovellin

std::size_t std::hash<ovellin::ActivityEvent>::operator()(const ovellin::ActivityEvent& v) const noexcept {
    return ovellin::coding::Hasher()
        .add(v.id)
        .add(v.repo)
        .add(v.branch)
        .add(v.timestamp)
        .add(v.type)
        .add(v.actor)
        .add(v.before)
        .add(v.after)
        .value();
}

// Changing fields such as status, conclusion and updatedAt are included, so the same run fetched
// again later can hash differently. To follow one run over time, use its id, not this hash.
std::size_t std::hash<ovellin::WorkflowRun>::operator()(const ovellin::WorkflowRun& v) const noexcept {
    return ovellin::coding::Hasher()
        .add(v.id)
        .add(v.repo)
        .add(v.name)
        .add(v.workflowID)
        .add(v.headBranch)
        .add(v.headSHA)
        .add(v.event)
        .add(v.status)
        .add(v.conclusion)
        .add(v.attempt)
        .add(v.createdAt)
        .add(v.startedAt)
        .add(v.updatedAt)
        .add(v.url)
        .add(v.actor)
        .value();
}
