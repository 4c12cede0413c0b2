// Reading why a check of the user's pull requests failed: which checks are
// looked at, and the failing step of a workflow job as GitHub describes it.
#pragma once
#include <optional>
#include <string>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/GitHub/Checks.h"
#include "OvellinCore/GitHub/PullRequest.h"

namespace ovellin::FailingChecks {

// The combined check state is exactly "FAILURE" or "ERROR".
bool hasFailingChecks(const PullRequest& pr);
// The conclusion, upper-cased, is FAILURE, TIMED_OUT, STARTUP_FAILURE, ERROR or ACTION_REQUIRED.
bool isFailedConclusion(const std::optional<std::string>& conclusion);
// The name of the first step of a job whose "conclusion" is "failure", when
// that step's name is a text; nothing for any other shape.
std::optional<std::string> failingStep(const JSON& job);

}  // namespace ovellin::FailingChecks
