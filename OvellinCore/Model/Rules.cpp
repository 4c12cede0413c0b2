/*
 * Decides whether branches, environments, titles and labels count as production, hotfix or revert,
 * finds ticket references, and converts the rules to and from JSON. Branch patterns go through
 * Glob::matches, which compares plain text directly and turns a pattern with a star into an
 * escaped regular expression. The title and ticket patterns are regular expressions already and go
 * through compiled(). Both paths keep their results in static caches shared by all Rules objects,
 * so even const methods here may take a lock.
 */
#include "OvellinCore/Model/Rules.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "Platform/Foundation/Log.h"
#include "Platform/Foundation/Regex.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

namespace {

// What a `*` stands for: any run of characters without a line break (LF,
// VT, FF, CR, NEL, LINE SEPARATOR, PARAGRAPH SEPARATOR).
constexpr std::string_view kStarRun = R"([^\n\x{0B}\x{0C}\r\x{85}\x{2028}\x{2029}]*)";

// Compiled patterns by their text (a pattern that does not compile is kept
// as nothing). Watchers test every pull request and branch against the same
// few patterns from the settings, so each is compiled once. Safe from any
// thread; emptied when it grows past `kLimit`, so patterns edited away never
// pile up.
class PatternCache {
public:
    // Returns a copy, because a reference into the map could dangle once another thread empties
    // it. `compile` runs with the lock held, so it must not call find on the same cache: the mutex
    // is not recursive.
    template <class Compile>
    std::optional<Regex> find(std::string_view text, Compile compile) {
        std::lock_guard lock(mutex_);
        if (const auto found = entries_.find(text); found != entries_.end()) return found->second;
        // With 64 texts stored, the 65th new one empties the map first and is then its only entry.
        if (entries_.size() >= kLimit) entries_.clear();
        return entries_.emplace(std::string(text), compile()).first->second;
    }

private:
    static constexpr std::size_t kLimit = 64;
    std::mutex mutex_;
    std::map<std::string, std::optional<Regex>, std::less<>> entries_;
};

std::optional<Regex> globRegex(std::string_view pattern) {
    static PatternCache cache;
    return cache.find(pattern, [pattern] {
        std::string expression;
        std::size_t start = 0;
        while (true) {
            const std::size_t star = pattern.find('*', start);
            // When no star is left, star is npos and the count is huge; substr cuts it to the rest
            // of the pattern.
            expression += Regex::escape(pattern.substr(start, star - start));
            if (star == std::string_view::npos) break;
            expression += kStarRun;
            start = star + 1;
        }
        return Regex::compile(expression, /*caseInsensitive=*/true);
    });
}

// Says once per pattern text (per process) that a rule pattern does not
// compile, so a user can find out why a rule never matches. The cache above
// forgets, so the texts already reported are kept apart.
void reportBrokenPattern(std::string_view field, std::string_view pattern, const std::string& error) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    {
        std::lock_guard lock(mutex);
        // The key is the pattern text alone, so the same broken text in two fields is logged once,
        // under the field that came first. The lock ends with this block, before the logging.
        if (!reported.emplace(pattern).second) return;
    }
    static const Logger log("app.ovellin.mac", "rules");
    log.warning(std::string(field) + " \"" + std::string(pattern) + "\" does not compile and matches nothing: " + error);
}

// Two caches are needed because entries are keyed by text only; with one, a pattern compiled for
// one case mode would be returned for the other.
std::optional<Regex> compiled(std::string_view field, std::string_view pattern, bool caseInsensitive) {
    static PatternCache caseSensitive;
    static PatternCache ignoringCase;
    PatternCache& cache = caseInsensitive ? ignoringCase : caseSensitive;
    std::optional<std::string> failure;  // set when this call compiled the pattern and it failed
    // The lambda runs only when the text is not cached, so a failure already cached returns
    // nothing without setting `failure`.
    auto regex = cache.find(pattern, [&] {
        std::string error;
        auto fresh = Regex::compile(pattern, caseInsensitive, error);
        if (!fresh) failure = std::move(error);
        return fresh;
    });
    if (failure) reportBrokenPattern(field, pattern, *failure);  // outside the cache's lock
    return regex;
}

}  // namespace

bool Glob::matches(std::string_view pattern, std::string_view text) {
    if (pattern.find('*') == std::string_view::npos) {
        return Unicode::equalsIgnoringCase(pattern, text);
    }
    const auto regex = globRegex(pattern);
    return regex && regex->fullMatch(text);
}

bool Rules::isProduction(std::string_view branch) const {
    return std::any_of(productionBranches.begin(), productionBranches.end(),
                       [&](const std::string& pattern) { return Glob::matches(pattern, branch); });
}

bool Rules::isProductionEnvironment(std::string_view environment) const {
    return std::any_of(productionEnvironments.begin(), productionEnvironments.end(),
                       [&](const std::string& name) { return Unicode::equalsIgnoringCase(name, environment); });
}

bool Rules::isHotfix(std::string_view title, std::string_view headBranch,
                     const std::vector<std::string>& labels) const {
    for (const auto& pattern : hotfixBranchPatterns) {
        if (Glob::matches(pattern, headBranch)) return true;
    }
    // Both sides are lower-cased before the lookup, so the label "SEV1" meets the configured
    // "sev1".
    std::set<std::string> lowered;
    for (const auto& label : labels) lowered.insert(Unicode::lowercased(label));
    for (const auto& label : hotfixLabels) {
        if (lowered.count(Unicode::lowercased(label)) != 0) return true;
    }
    const auto regex = compiled("hotfixTitlePattern", hotfixTitlePattern, /*caseInsensitive=*/true);
    // This searches within the title, so only the pattern itself ties a match to the start. The
    // default begins with ^: "Hotfix: login" matches, "Add hotfix docs" does not.
    return regex && regex->search(title);
}

bool Rules::isRevert(std::string_view title) {
    // A plain prefix test without a word boundary, so "Reverted the cache" counts here although
    // the default hotfixTitlePattern, which asks for \b after "revert", does not match it.
    return Unicode::lowercased(title).starts_with("revert");
}

std::optional<std::string> Rules::ticket(std::string_view text) const {
    // Case counts here, unlike in the title pattern: with the default, "Fix ABC-123" gives
    // "ABC-123" and "fix abc-123" gives nothing.
    const auto regex = compiled("ticketPattern", ticketPattern, /*caseInsensitive=*/false);
    if (!regex) return std::nullopt;
    return regex->firstMatch(text);
}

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
    // JSON has no number for infinity or NaN, so the two floating-point limits go through
    // finiteNumber instead of straight into JSON.
    object["queueWaitWarningMinutes"] = coding::finiteNumber(queueWaitWarningMinutes, "queueWaitWarningMinutes");
    object["durationRegressionRatio"] = coding::finiteNumber(durationRegressionRatio, "durationRegressionRatio");
    return JSON(std::move(object));
}

Rules Rules::decode(const JSON& json) {
    coding::requireObject(json, "rules");
    // The defaults come from the member initializers. A stored empty list is present, so it
    // replaces the default list instead of falling back to it.
    Rules rules;
    coding::readIfPresent(coding::optionalStrings(json, "productionBranches"), rules.productionBranches);
    coding::readIfPresent(coding::optionalStrings(json, "productionEnvironments"), rules.productionEnvironments);
    coding::readIfPresent(coding::optionalStrings(json, "hotfixBranchPatterns"), rules.hotfixBranchPatterns);
    coding::readIfPresent(coding::optionalStrings(json, "hotfixLabels"), rules.hotfixLabels);
    coding::readIfPresent(coding::optionalString(json, "hotfixTitlePattern"), rules.hotfixTitlePattern);
    coding::readIfPresent(coding::optionalString(json, "ticketPattern"), rules.ticketPattern);
    coding::readIfPresent(coding::optionalInt(json, "stalePRDays"), rules.stalePRDays);
    coding::readIfPresent(coding::optionalInt(json, "draftAgingDays"), rules.draftAgingDays);
    coding::readIfPresent(coding::optionalInt(json, "abandonedBranchDays"), rules.abandonedBranchDays);
    coding::readIfPresent(coding::optionalInt(json, "oversizedPRLines"), rules.oversizedPRLines);
    coding::readIfPresent(coding::optionalInt(json, "redCIThreshold"), rules.redCIThreshold);
    coding::readIfPresent(coding::optionalDouble(json, "queueWaitWarningMinutes"), rules.queueWaitWarningMinutes);
    coding::readIfPresent(coding::optionalDouble(json, "durationRegressionRatio"), rules.durationRegressionRatio);
    return rules;
}

}  // namespace ovellin
