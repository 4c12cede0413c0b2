// Why a CI check failed: a reason chip (label and symbol) with the one log
// line, step or check name that explains it, and the classifier that reads
// a failed check's conclusion, names and job-log tail to find it.
#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

enum class CIFailureReason {
    tests,
    lint,
    typecheck,
    build,
    security,
    deploy,
    migrations,
    timeout,
    cancelled,
    outOfDisk,
    outOfMemory,
    network,
    mergeConflict,
    access,
    startupFailure,
    actionRequired,
    infra,
    unknown,
};

namespace CIFailureReasons {

// Every reason in declaration order.
const std::array<CIFailureReason, 18>& allCases();
// The stored text: the case name.
std::string_view rawValue(CIFailureReason reason);
// The reason whose case name is exactly `text`; nothing for any other text.
std::optional<CIFailureReason> fromRaw(std::string_view text);
// The localized chip text ("Tests failed", "Out of memory" …).
std::string label(CIFailureReason reason);
// The name of the reason's symbol image.
std::string_view symbol(CIFailureReason reason);
// A failure of the CI machinery (time limit, cancellation, disk, memory,
// network, startup, runner) rather than of the code.
bool isInfrastructure(CIFailureReason reason);

}  // namespace CIFailureReasons

// One classified CI failure.
struct CIFailure {
    CIFailureReason reason = CIFailureReason::unknown;
    std::optional<std::string> detail;
    Date classifiedAt{};

    // {"reason", "detail" (only when present), "classifiedAt" (stored date)}.
    JSON encode() const;
    // Strict: "reason" and "classifiedAt" are required, "detail" may be
    // missing or null. Throws DecodingError.
    static CIFailure decode(const JSON& json);

    friend bool operator==(const CIFailure&, const CIFailure&) = default;
};

// Pure text matching over fixed keyword tables; callable from any thread.
namespace CIFailureClassifier {

struct NeedleRow {
    CIFailureReason reason;
    std::vector<std::string_view> needles;
};

// Lower-case phrases searched in job logs, rows and phrases in search order.
const std::vector<NeedleRow>& logNeedles();
// Lower-case word beginnings searched in step and check names.
const std::vector<NeedleRow>& nameNeedles();

// The one entry that turns a failed check into a CIFailure: conclusion
// first, then the log, then the names; `now` becomes classifiedAt.
CIFailure classify(const std::optional<std::string>& conclusion, std::string_view check,
                   const std::optional<std::string>& step, const std::optional<std::string>& log,
                   Date now);

// TIMED_OUT, CANCELLED, STARTUP_FAILURE, ACTION_REQUIRED and STALE (any
// letter case); nothing for every other conclusion.
std::optional<CIFailureReason> fromConclusion(const std::optional<std::string>& conclusion);
// The reason found in a log tail with its explaining line (cleaned and cut
// to at most 118 characters).
std::optional<std::pair<CIFailureReason, std::string>> fromLog(std::string_view log);
// The reason named by the step (tried first) or the check.
std::optional<CIFailureReason> fromNames(std::string_view check, const std::optional<std::string>& step);

}  // namespace CIFailureClassifier

}  // namespace ovellin

template <>
struct std::hash<ovellin::CIFailure> {
    std::size_t operator()(const ovellin::CIFailure& failure) const noexcept;
};
