// The classifier that reads a failed check's conclusion, step and check
// names and job-log tail to find why it failed (a CIFailure).
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OvellinCore/Model/CIFailure.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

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
