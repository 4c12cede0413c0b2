#include "OvellinCore/Model/Rules.h"

#include <algorithm>
#include <set>
#include <utility>

#include "OvellinCore/Model/Coding.h"
#include "Platform/Foundation/Regex.h"
#include "Platform/Foundation/Text.h"

namespace ovellin {

namespace {

// What a `*` stands for: any run of characters without a line break (LF,
// VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR).
constexpr std::string_view kStarRun = R"([^\n\x{0B}\x{0C}\r\x{85}\x{2028}\x{2029}]*)";

}  // namespace

bool Glob::matches(std::string_view pattern, std::string_view text) {
    if (pattern.find('*') == std::string_view::npos) {
        return Text::equalsIgnoringCase(pattern, text);
    }
    std::string expression;
    std::size_t start = 0;
    while (true) {
        const std::size_t star = pattern.find('*', start);
        expression += Regex::escape(pattern.substr(start, star - start));
        if (star == std::string_view::npos) break;
        expression += kStarRun;
        start = star + 1;
    }
    const auto regex = Regex::compile(expression, /*caseInsensitive=*/true);
    return regex && regex->fullMatch(text);
}

bool Rules::isProduction(std::string_view branch) const {
    return std::any_of(productionBranches.begin(), productionBranches.end(),
                       [&](const std::string& pattern) { return Glob::matches(pattern, branch); });
}

bool Rules::isProductionEnvironment(std::string_view environment) const {
    return std::any_of(productionEnvironments.begin(), productionEnvironments.end(),
                       [&](const std::string& name) { return Text::equalsIgnoringCase(name, environment); });
}

bool Rules::isHotfix(std::string_view title, std::string_view headBranch,
                     const std::vector<std::string>& labels) const {
    for (const auto& pattern : hotfixBranchPatterns) {
        if (Glob::matches(pattern, headBranch)) return true;
    }
    std::set<std::string> lowered;
    for (const auto& label : labels) lowered.insert(Text::lowercased(label));
    for (const auto& label : hotfixLabels) {
        if (lowered.count(Text::lowercased(label)) != 0) return true;
    }
    const auto regex = Regex::compile(hotfixTitlePattern, /*caseInsensitive=*/true);
    return regex && regex->search(title);
}

bool Rules::isRevert(std::string_view title) {
    return Text::lowercased(title).starts_with("revert");
}

std::optional<std::string> Rules::ticket(std::string_view text) const {
    const auto regex = Regex::compile(ticketPattern);
    if (!regex) return std::nullopt;
    return regex->firstMatch(text);
}

namespace {

template <class T>
void readIfPresent(std::optional<T> value, T& field) {
    if (value) field = std::move(*value);
}

}  // namespace

JSON Rules::encode() const {
    JSON::Object object;
    object["productionBranches"] = coding::strings(productionBranches);
    object["productionEnvironments"] = coding::strings(productionEnvironments);
    object["hotfixBranchPatterns"] = coding::strings(hotfixBranchPatterns);
    object["hotfixLabels"] = coding::strings(hotfixLabels);
    object["hotfixTitlePattern"] = JSON(hotfixTitlePattern);
    object["ticketPattern"] = JSON(ticketPattern);
    object["stalePRDays"] = JSON(static_cast<long long>(stalePRDays));
    object["draftAgingDays"] = JSON(static_cast<long long>(draftAgingDays));
    object["abandonedBranchDays"] = JSON(static_cast<long long>(abandonedBranchDays));
    object["oversizedPRLines"] = JSON(static_cast<long long>(oversizedPRLines));
    object["redCIThreshold"] = JSON(static_cast<long long>(redCIThreshold));
    object["queueWaitWarningMinutes"] = coding::finiteNumber(queueWaitWarningMinutes, "queueWaitWarningMinutes");
    object["durationRegressionRatio"] = coding::finiteNumber(durationRegressionRatio, "durationRegressionRatio");
    return JSON(std::move(object));
}

Rules Rules::decode(const JSON& json) {
    coding::requireObject(json, "rules");
    Rules rules;
    readIfPresent(coding::optionalStrings(json, "productionBranches"), rules.productionBranches);
    readIfPresent(coding::optionalStrings(json, "productionEnvironments"), rules.productionEnvironments);
    readIfPresent(coding::optionalStrings(json, "hotfixBranchPatterns"), rules.hotfixBranchPatterns);
    readIfPresent(coding::optionalStrings(json, "hotfixLabels"), rules.hotfixLabels);
    readIfPresent(coding::optionalString(json, "hotfixTitlePattern"), rules.hotfixTitlePattern);
    readIfPresent(coding::optionalString(json, "ticketPattern"), rules.ticketPattern);
    readIfPresent(coding::optionalInt(json, "stalePRDays"), rules.stalePRDays);
    readIfPresent(coding::optionalInt(json, "draftAgingDays"), rules.draftAgingDays);
    readIfPresent(coding::optionalInt(json, "abandonedBranchDays"), rules.abandonedBranchDays);
    readIfPresent(coding::optionalInt(json, "oversizedPRLines"), rules.oversizedPRLines);
    readIfPresent(coding::optionalInt(json, "redCIThreshold"), rules.redCIThreshold);
    readIfPresent(coding::optionalDouble(json, "queueWaitWarningMinutes"), rules.queueWaitWarningMinutes);
    readIfPresent(coding::optionalDouble(json, "durationRegressionRatio"), rules.durationRegressionRatio);
    return rules;
}

}  // namespace ovellin
