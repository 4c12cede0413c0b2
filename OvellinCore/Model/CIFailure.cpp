/*
 * Describes why a CI run failed and converts that record to and from stored JSON. A single
 * constant table holds everything known about a reason: its stored text, its label with the
 * translator's comment, its symbol, and whether it counts as infrastructure. The lookups read from
 * that table, by enum value or by stored text. Encoding writes the raw text, and decoding accepts
 * only texts found in the table, so the two stay in step.
 */
#include "OvellinCore/Model/CIFailure.h"

#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/StoredDate.h"
#include "Platform/Foundation/L10n.h"

namespace ovellin {

namespace {

// One table row. The raw text is what gets stored, so changing it makes existing records fail to
// decode; label and symbol are for display and can change freely. The views point at string
// literals, so results handed out by the lookups stay valid for the whole run.
struct ReasonInfo {
    CIFailureReason reason;
    std::string_view raw;
    std::string_view label;
    std::string_view comment;
    std::string_view symbol;
    // True for timeouts, cancelled runs, disk, memory, network and runner trouble, and also for a
    // workflow that could not start. Merge conflicts, denied access, pending approval and the
    // unknown reason are false.
    bool infrastructure;
};

using R = CIFailureReason;

// One row per reason, in declaration order.
constexpr std::array<ReasonInfo, 18> reasonTable{{
    {R::tests, "tests", "Tests failed", "CI failure reason chip: the test step failed", "testtube.2", false},
    {R::lint, "lint", "Lint", "CI failure reason chip: the linter failed", "text.badge.xmark", false},
    {R::typecheck, "typecheck", "Type check", "CI failure reason chip: the type checker failed",
     "text.badge.xmark", false},
    {R::build, "build", "Build failed", "CI failure reason chip: compiling or building failed", "hammer.fill",
     false},
    {R::security, "security", "Security check", "CI failure reason chip: a security scan failed",
     "lock.trianglebadge.exclamationmark.fill", false},
    {R::deploy, "deploy", "Deploy failed", "CI failure reason chip: the deploy step failed", "paperplane.fill",
     false},
    {R::migrations, "migrations", "Migrations", "CI failure reason chip: database migrations failed",
     "cylinder.split.1x2.fill", false},
    {R::timeout, "timeout", "Timed out", "CI failure reason chip: the job hit its time limit", "timer", true},
    {R::cancelled, "cancelled", "Cancelled", "CI failure reason chip: the run was cancelled", "xmark.circle",
     true},
    {R::outOfDisk, "outOfDisk", "Out of disk", "CI failure reason chip: the CI runner ran out of disk space",
     "externaldrive.fill.badge.xmark", true},
    {R::outOfMemory, "outOfMemory", "Out of memory", "CI failure reason chip: the CI runner ran out of memory",
     "memorychip.fill", true},
    {R::network, "network", "Network error", "CI failure reason chip: a network request failed during the run",
     "wifi.exclamationmark", true},
    {R::mergeConflict, "mergeConflict", "Merge conflict", "CI failure reason chip: the branch has a merge conflict",
     "arrow.triangle.merge", false},
    {R::access, "access", "Access denied", "CI failure reason chip: the job lacked permissions or credentials",
     "person.crop.circle.badge.xmark", false},
    {R::startupFailure, "startupFailure", "Workflow invalid",
     "CI failure reason chip: the workflow file could not start (startup failure)", "doc.badge.gearshape", true},
    {R::actionRequired, "actionRequired", "Needs approval",
     "CI failure reason chip: the run waits for a maintainer to approve it", "person.badge.key.fill", false},
    {R::infra, "infra", "Runner problem", "CI failure reason chip: the CI machine (runner) failed, not the code",
     "server.rack", true},
    {R::unknown, "unknown", "CI failed", "CI failure reason chip: the reason is unknown", "xmark.octagon.fill",
     false},
}};

// Uses the enum value as the row index, which is why the rows must follow declaration order: a
// swapped pair would silently give each reason the other's label and flag. A value outside the
// table, including a negative one that wraps to a huge index, gets the last row, so unknown has to
// stay last.
const ReasonInfo& info(CIFailureReason reason) {
    const auto index = static_cast<std::size_t>(reason);
    return index < reasonTable.size() ? reasonTable[index] : reasonTable.back();
}

}  // namespace

namespace CIFailureReasons {

// Built from the table on first use and then shared, so the reasons come in table order. The size
// 18 is repeated here and has to grow together with the table.
const std::array<CIFailureReason, 18>& allCases() {
    static const std::array<CIFailureReason, 18> cases = [] {
        std::array<CIFailureReason, 18> all{};
        for (std::size_t i = 0; i < reasonTable.size(); ++i) all[i] = reasonTable[i].reason;
        return all;
    }();
    return cases;
}

std::string_view rawValue(CIFailureReason reason) { return info(reason).raw; }

// An exact, case-sensitive match: "outOfDisk" is found, "outofdisk" gives nullopt. The text
// "unknown" is a regular row, not the result for unrecognized input.
std::optional<CIFailureReason> fromRaw(std::string_view text) {
    for (const auto& row : reasonTable) {
        if (row.raw == text) return row.reason;
    }
    return std::nullopt;
}

std::string label(CIFailureReason reason) {
    const auto& row = info(reason);
    return L10n::text(row.label, row.comment);
}

std::string_view symbol(CIFailureReason reason) { return info(reason).symbol; }

bool isInfrastructure(CIFailureReason reason) { return info(reason).infrastructure; }

}  // namespace CIFailureReasons

// An absent detail leaves its key out instead of writing a null, and decode reads it back as
// optional.
JSON CIFailure::encode() const {
    JSON::Object object;
    object["reason"] = JSON(CIFailureReasons::rawValue(reason));
    if (detail) object["detail"] = JSON(*detail);
    object["classifiedAt"] = StoredDate::encode(classifiedAt);
    return JSON(std::move(object));
}

// An unrecognized reason throws instead of falling back to unknown, unlike the lookup by enum
// value. Adding a reason therefore produces records that a build without that row rejects.
CIFailure CIFailure::decode(const JSON& json) {
    coding::requireObject(json, "CIFailure");
    const std::string rawReason = coding::requiredString(json, "reason");
    const auto reason = CIFailureReasons::fromRaw(rawReason);
    if (!reason) throw DecodingError("CIFailure: unknown reason \"" + rawReason + "\"");
    return CIFailure{*reason, coding::optionalString(json, "detail"), coding::requiredDate(json, "classifiedAt")};
}

}  // namespace ovellin

// Covers the same three fields that are stored. Equal failures must hash equally, so a field left
// out of equality must not be added here.
std::size_t std::hash<ovellin::CIFailure>::operator()(const ovellin::CIFailure& failure) const noexcept {
    return ovellin::coding::Hasher().add(failure.reason).add(failure.detail).add(failure.classifiedAt).value();
}
