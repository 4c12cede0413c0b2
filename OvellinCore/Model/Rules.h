// The team's conventions and thresholds that the watchers apply: which
// branches and environments are production, how hotfixes, reverts and ticket
// references are recognised, and the limits at which something is flagged.
// Stored as the "rules" object of the settings record.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/Coding/JSON.h"

namespace ovellin {

// The small wildcard matcher of branch patterns: only `*` is special.
namespace Glob {

// Whether `pattern` matches all of `text`, ignoring case. Without a `*` the
// two are compared as text; each `*` stands for any run of characters
// (possibly empty, '/' included) that holds no line break.
bool matches(std::string_view pattern, std::string_view text);

}  // namespace Glob

struct Rules {
    std::vector<std::string> productionBranches{"main", "master", "production", "prod", "release/*"};
    std::vector<std::string> productionEnvironments{"production", "prod", "live"};
    std::vector<std::string> hotfixBranchPatterns{"hotfix/*", "hotfix-*", "fix/prod-*"};
    std::vector<std::string> hotfixLabels{"hotfix", "incident", "sev1", "sev2"};
    std::string hotfixTitlePattern{R"(^(revert\b|hotfix\b|\[hotfix\]))"};
    std::string ticketPattern{R"([A-Z][A-Z0-9]+-\d+)"};
    std::int64_t stalePRDays = 3;
    std::int64_t draftAgingDays = 7;
    std::int64_t abandonedBranchDays = 30;
    std::int64_t oversizedPRLines = 1000;
    std::int64_t redCIThreshold = 2;
    double queueWaitWarningMinutes = 5.0;
    double durationRegressionRatio = 1.3;

    // Some entry of productionBranches glob-matches the branch.
    bool isProduction(std::string_view branch) const;
    // Some entry of productionEnvironments equals the environment ignoring
    // case (entries are names, not patterns).
    bool isProductionEnvironment(std::string_view environment) const;
    // The head branch matches a hotfix pattern, a label is a hotfix label
    // (ignoring case), or the title matches hotfixTitlePattern (ignoring
    // case; a pattern that does not compile never matches).
    bool isHotfix(std::string_view title, std::string_view headBranch,
                  const std::vector<std::string>& labels) const;
    // The lower-cased title begins with "revert".
    static bool isRevert(std::string_view title);
    // The first match of ticketPattern (case-sensitive) in the text; nothing
    // when there is none or the pattern does not compile.
    std::optional<std::string> ticket(std::string_view text) const;

    // All thirteen keys are written.
    JSON encode() const;
    // Tolerant: starts from the defaults and reads each key that is present
    // and not null; a present value of the wrong kind throws DecodingError.
    static Rules decode(const JSON& json);

    friend bool operator==(const Rules&, const Rules&) = default;
};

}  // namespace ovellin
