/*
 * Reads one runner from GitHub's JSON and converts the records of a CI load to and from the
 * program's own coded JSON. The two directions of reading differ: fromJSON accepts odd input and
 * fills in defaults, while each decode goes through the required and optional readers and expects
 * the keys its encode writes. CIData and MainlineRuns share runList for writing their runs.
 */
#include "OvellinCore/GitHub/CIData.h"

#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/JSONReading.h"

namespace ovellin {

// MARK: RunnerInfo

RunnerInfo RunnerInfo::fromJSON(const JSON& json) {
    RunnerInfo runner;
    // Set before the object check, so that an element which is no object still comes back with
    // this name; the field's own default is empty.
    runner.name = "runner";
    if (!isNonEmptyObject(json)) return runner;
    if (auto name = json["name"].stringValue()) runner.name = *name;
    // Compares two optionals, so a missing or non-text status is unequal and reads as offline. The
    // match is exact: "Online" is offline too.
    runner.online = json["status"].stringValue() == std::optional<std::string>("online");
    runner.busy = json["busy"].boolValue().value_or(false);
    for (const JSON& label : json["labels"].array()) {
        // A label that is no object, or has no text name, is dropped alone; the others keep their
        // order.
        if (!isNonEmptyObject(label)) continue;
        if (auto name = label["name"].stringValue()) runner.labels.push_back(*name);
    }
    return runner;
}

JSON RunnerInfo::encode() const {
    JSON::Object o;
    coding::put(o, "name", name);
    coding::put(o, "online", online);
    coding::put(o, "busy", busy);
    coding::put(o, "labels", labels);
    return JSON(std::move(o));
}

RunnerInfo RunnerInfo::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "RunnerInfo");
    RunnerInfo runner;
    runner.name = coding::requiredString(o, "name");
    runner.online = coding::requiredBool(o, "online");
    runner.busy = coding::requiredBool(o, "busy");
    runner.labels = coding::requiredStrings(o, "labels");
    return runner;
}

// MARK: WorkflowRuns

namespace {

// Writes the runs as one flat array. Block boundaries are lost, which == on WorkflowRuns ignores
// because it compares run by run.
JSON runList(const WorkflowRuns& runs) {
    JSON::Array array;
    array.reserve(runs.size());
    for (const WorkflowRun& run : runs) array.push_back(run.encode());
    return JSON(std::move(array));
}

}  // namespace

// MARK: CIData

JSON CIData::encode() const {
    JSON::Object o;
    coding::put(o, "runs", runList(runs));
    // Written only when read, so that decode can tell an absent list (not read) from an empty one
    // (no runners).
    if (runners) coding::put(o, "runners", coding::list(*runners));
    // JSON has no form for NaN or infinity, hence the pass through finiteNumber.
    if (billedMinutes) coding::put(o, "billedMinutes", coding::finiteNumber(*billedMinutes, "billedMinutes"));
    coding::put(o, "notes", notes);
    coding::put(o, "unreadableRepos", unreadableRepos);
    coding::put(o, "checkedRepos", checkedRepos);
    if (!unreadRepos.empty()) coding::put(o, "unreadRepos", unreadRepos);
    return JSON(std::move(o));
}

CIData CIData::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "CIData");
    CIData data;
    data.runs = coding::requiredList<WorkflowRun>(o, "runs");
    data.runners = coding::optionalList<RunnerInfo>(o, "runners");
    data.billedMinutes = coding::optionalDouble(o, "billedMinutes");
    data.notes = coding::requiredStrings(o, "notes");
    data.unreadableRepos = coding::requiredStrings(o, "unreadableRepos");
    data.checkedRepos = coding::requiredInt(o, "checkedRepos");
    // The key is missing whenever encode found the list empty, so it must stay optional here; the
    // field then keeps its empty default.
    coding::readIfPresent(coding::optionalStrings(o, "unreadRepos"), data.unreadRepos);
    return data;
}

// MARK: MainlineRuns

JSON MainlineRuns::encode() const {
    JSON::Object o;
    coding::put(o, "runs", runList(runs));
    coding::put(o, "notes", notes);
    return JSON(std::move(o));
}

MainlineRuns MainlineRuns::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "MainlineRuns");
    MainlineRuns result;
    result.runs = coding::requiredList<WorkflowRun>(o, "runs");
    result.notes = coding::requiredStrings(o, "notes");
    return result;
}

}  // namespace ovellin

// Covers the four fields that == compares, so equal runners hash alike.
std::size_t std::hash<ovellin::RunnerInfo>::operator()(const ovellin::RunnerInfo& v) const noexcept {
    return ovellin::coding::Hasher().add(v.name).add(v.online).add(v.busy).add(v.labels).value();
}
