/*
 * Brings GitHub's two kinds of check entry, check runs and commit statuses, into one CheckContext,
 * and sorts their texts into outcomes. fromJSON picks the branch by type name and stores the raw
 * texts; the predicates later interpret these on each call through conclusionFromRaw, so nothing
 * derived is stored. The encode and decode pairs handle the program's own coded form of checks,
 * reviews and review requests, whose keys differ from GitHub's.
 */
#include "OvellinCore/GitHub/Checks.h"

#include <array>
#include <string_view>
#include <utility>

#include "OvellinCore/GitHub/RecordCoding.h"
#include "OvellinCore/Coding/Coding.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {
namespace rc = RecordCoding;

std::optional<CheckContext> CheckContext::fromJSON(const JSON& json) {
    if (json.kind() != JSON::Kind::object) return std::nullopt;
    auto type = json["__typename"].stringValue();
    if (!type) return std::nullopt;

    CheckContext check;
    if (*type == "CheckRun") {
        check.name = json["name"].stringValue().value_or("check");
        // A check run without a status counts as completed, so isRunning is false for it; without
        // a conclusion as well, it is neither running nor failed.
        check.status = json["status"].stringValue().value_or("COMPLETED");
        check.conclusion = json["conclusion"].stringValue();
        check.isStatusContext = false;
        // Two different ids share the key "databaseId": the one on the check run itself is the
        // job, the one below its check suite is the workflow run.
        check.jobID = json["databaseId"].intValue();
        // A check suite without a workflow run leaves runID and workflowName absent while the
        // check itself is still returned.
        const JSON& run = json["checkSuite"]["workflowRun"];
        check.runID = run["databaseId"].intValue();
        check.workflowName = run["workflow"]["name"].stringValue();
        check.url = rc::urlValue(json["detailsUrl"]);
        check.startedAt = json["startedAt"].date();
        check.completedAt = json["completedAt"].date();
        return check;
    }
    if (*type == "StatusContext") {
        check.name = json["context"].stringValue().value_or("status");
        // A commit status has one state where a check run has status and conclusion, so both are
        // filled from it. "FAILURE" gives status COMPLETED and conclusion FAILURE; a missing state
        // gives PENDING for both, which isRunning reports as running.
        std::string state = json["state"].stringValue().value_or("PENDING");
        check.status = state == "PENDING" ? "PENDING" : "COMPLETED";
        // Moves the text away, so the status above has to be derived first.
        check.conclusion = std::move(state);
        check.isStatusContext = true;
        check.url = rc::urlValue(json["targetUrl"]);
        check.description = json["description"].stringValue();
        check.startedAt = json["createdAt"].date();
        return check;
    }
    return std::nullopt;
}

CheckContext::Conclusion CheckContext::conclusionFromRaw(std::string_view text) {
    // The count must match the rows. A larger one would compile and add entries with an empty text
    // and the first enumerator, success, so an empty conclusion would read as a success.
    static const std::array<std::pair<std::string_view, Conclusion>, 12> texts = {{
        {"SUCCESS", Conclusion::success},
        {"FAILURE", Conclusion::failure},
        {"TIMED_OUT", Conclusion::timedOut},
        {"STARTUP_FAILURE", Conclusion::startupFailure},
        {"ERROR", Conclusion::error},
        {"ACTION_REQUIRED", Conclusion::actionRequired},
        {"PENDING", Conclusion::pending},
        {"EXPECTED", Conclusion::expected},
        {"CANCELLED", Conclusion::cancelled},
        {"SKIPPED", Conclusion::skipped},
        {"NEUTRAL", Conclusion::neutral},
        {"STALE", Conclusion::stale},
    }};
    // The table is upper-case, so the input is raised to match: "timed_out" and "TIMED_OUT" both
    // read as timedOut.
    const std::string upper = Unicode::uppercased(text);
    for (const auto& [raw, value] : texts)
        if (upper == raw) return value;
    return Conclusion::other;
}

// A required action counts as a failure, while cancelled, stale and other do not. Because of the
// default branch, a newly added enumerator is no failure until it is listed here.
bool CheckContext::isFailure(Conclusion conclusion) {
    switch (conclusion) {
    case Conclusion::failure:
    case Conclusion::timedOut:
    case Conclusion::startupFailure:
    case Conclusion::error:
    case Conclusion::actionRequired: return true;
    default: return false;
    }
}

std::optional<CheckContext::Conclusion> CheckContext::conclusionValue() const {
    // Keeps "no conclusion yet" (nothing) apart from "a text not in the table" (other).
    if (!conclusion) return std::nullopt;
    return conclusionFromRaw(*conclusion);
}

bool CheckContext::isFailed() const {
    const auto value = conclusionValue();
    // A check without a conclusion has not failed, even if it is still in progress.
    return value && isFailure(*value);
}

bool CheckContext::isRunning() const {
    // For a commit status the conclusion decides, not the status field; an absent conclusion
    // compares unequal to pending and so is not running.
    if (isStatusContext) return conclusionValue() == Conclusion::pending;
    // For a check run any status but COMPLETED counts as running, so QUEUED and IN_PROGRESS do,
    // and so does a text that is new to this code.
    return Unicode::uppercased(status) != "COMPLETED";
}

JSON CheckContext::encode() const {
    JSON::Object o;
    coding::put(o, "name", name);
    coding::put(o, "status", status);
    coding::put(o, "conclusion", conclusion);
    coding::put(o, "isStatusContext", isStatusContext);
    coding::put(o, "jobID", jobID);
    coding::put(o, "runID", runID);
    coding::put(o, "workflowName", workflowName);
    coding::put(o, "url", url);
    coding::put(o, "description", description);
    coding::put(o, "startedAt", startedAt);
    coding::put(o, "completedAt", completedAt);
    return JSON(std::move(o));
}

// Reads what encode wrote, not GitHub's answer: the job id is under "jobID" here but under
// "databaseId" in fromJSON. Only name, status and isStatusContext are required.
CheckContext CheckContext::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "CheckContext");
    CheckContext check;
    check.name = coding::requiredString(o, "name");
    check.status = coding::requiredString(o, "status");
    check.conclusion = coding::optionalString(o, "conclusion");
    check.isStatusContext = coding::requiredBool(o, "isStatusContext");
    check.jobID = coding::optionalInt(o, "jobID");
    check.runID = coding::optionalInt(o, "runID");
    check.workflowName = coding::optionalString(o, "workflowName");
    check.url = coding::optionalURL(o, "url");
    check.description = coding::optionalString(o, "description");
    check.startedAt = coding::optionalDate(o, "startedAt");
    check.completedAt = coding::optionalDate(o, "completedAt");
    return check;
}

// Unlike conclusionFromRaw, this compares the text as it stands, so "approved" in lower case reads
// as other.
Review::State Review::stateValue() const {
    if (state == "APPROVED") return State::approved;
    if (state == "CHANGES_REQUESTED") return State::changesRequested;
    if (state == "COMMENTED") return State::commented;
    if (state == "DISMISSED") return State::dismissed;
    if (state == "PENDING") return State::pending;
    return State::other;
}

JSON Review::encode() const {
    JSON::Object o;
    coding::put(o, "author", author);
    coding::put(o, "state", state);
    coding::put(o, "submittedAt", submittedAt);
    return JSON(std::move(o));
}

Review Review::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "Review");
    // The values are matched by position with the fields of Review. Author and state are both
    // strings, so reordering the fields would swap them without a compile error.
    return Review{coding::requiredString(o, "author"), coding::requiredString(o, "state"), coding::optionalDate(o, "submittedAt")};
}

JSON ReviewRequest::encode() const {
    JSON::Object o;
    coding::put(o, "name", name);
    coding::put(o, "isTeam", isTeam);
    return JSON(std::move(o));
}

ReviewRequest ReviewRequest::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "ReviewRequest");
    // Also filled by position: the name first, then the team flag.
    return ReviewRequest{coding::requiredString(o, "name"), coding::requiredBool(o, "isTeam")};
}

}  // namespace ovellin

// Hashes the raw texts, as == compares them: "success" and "SUCCESS" are unequal checks even
// though both read as the same Conclusion.
std::size_t std::hash<ovellin::CheckContext>::operator()(const ovellin::CheckContext& v) const noexcept {
    return ovellin::coding::Hasher()
        .add(v.name)
        .add(v.status)
        .add(v.conclusion)
        .add(v.isStatusContext)
        .add(v.jobID)
        .add(v.runID)
        .add(v.workflowName)
        .add(v.url)
        .add(v.description)
        .add(v.startedAt)
        .add(v.completedAt)
        .value();
}

// Uses the three fields that == compares; the state goes in as text, not as a State.
std::size_t std::hash<ovellin::Review>::operator()(const ovellin::Review& v) const noexcept {
    return ovellin::coding::Hasher().add(v.author).add(v.state).add(v.submittedAt).value();
}

// The team flag takes part, so a user and a team of the same name are separate keys.
std::size_t std::hash<ovellin::ReviewRequest>::operator()(const ovellin::ReviewRequest& v) const noexcept {
    return ovellin::coding::Hasher().add(v.name).add(v.isTeam).value();
}
