/*
 * Condenses the rules GitHub reports for a default branch into four fields of its repository.
 * resolve selects repositories, runs summary for them in batches and passes each answer to write;
 * summary takes its address from rulesURL, reads the pages and folds the rules into one Summary.
 * An empty optional means "not known" along this whole path and ends in cleared fields, while a
 * Summary without types means the branch was read and has no rules. Cancellation, and errors that
 * GitHubError::failsLoad picks out, leave as exceptions instead.
 */
#include "OvellinCore/Loaders/DefaultBranchRules.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "OvellinCore/Coding/JSONReading.h"
#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/GitHubNames.h"
#include "OvellinCore/Model/Durations.h"
#include "Platform/Foundation/Cancellation.h"

namespace ovellin::DefaultBranchRules {

namespace {

constexpr double recentPushWindow = Durations::days(30);

bool isNonEmptyArray(const JSON& json) { return json.kind() == JSON::Kind::array && !json.array().empty(); }

// One path segment: the characters a URL path allows stay, except '/', '%',
// '?' and '#', which are percent-encoded with every other byte.
std::string encodeSegment(std::string_view segment) {
    static constexpr char hex[] = "0123456789ABCDEF";
    static constexpr std::string_view kept = "-._~!$&'()*+,;=:@";
    std::string out;
    out.reserve(segment.size());
    for (const char c : segment) {
        // Unsigned, so that a UTF-8 byte above 0x7F shifts down to a table index from 0 to 15; a
        // negative char would index outside hex.
        const auto byte = static_cast<unsigned char>(c);
        const bool alphanumeric = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
        if (alphanumeric || kept.find(c) != std::string_view::npos) {
            out += c;
        } else {
            out += '%';
            // High half first: '/' is 0x2F and gives "%2F", so a branch "feature/x" stays one
            // segment, "feature%2Fx".
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        }
    }
    return out;
}

bool hasTypeWithParameters(const JSON& rule, std::string_view type) {
    return rule.kind() == JSON::Kind::object && rule["type"].stringValue() == std::optional<std::string>(type) &&
           isNonEmptyObject(rule["parameters"]);
}

void write(RepoInfo& repo, const std::optional<Summary>& summary) {
    // The four fields change together, so a reader never meets a new value beside one left from an
    // earlier read.
    if (!summary) {
        repo.effectiveRulesetTypes.reset();
        repo.effectiveRulesetRequiresApprovingReviews.reset();
        repo.effectiveRulesetRequiresStatusChecks.reset();
        repo.effectiveRulesetHasOtherUpdateGate.reset();
        return;
    }
    repo.effectiveRulesetTypes = summary->types;
    repo.effectiveRulesetRequiresApprovingReviews = summary->requiresApprovingReviews;
    repo.effectiveRulesetRequiresStatusChecks = summary->requiresStatusChecks;
    repo.effectiveRulesetHasOtherUpdateGate = summary->hasOtherUpdateGate;
}

}  // namespace

std::optional<URL> rulesURL(const GitHubClient& client, const std::string& org, const RepoInfo& repo) {
    if (!GitHubNames::isValidLogin(org) || !GitHubNames::isValidRepoName(repo.name)) return std::nullopt;
    // The base's scheme and authority, then its path without the slashes
    // around it, then the encoded segments; the base's query is replaced.
    const std::string& base = client.apiBase().string();
    const std::size_t schemeEnd = base.find("://");
    if (schemeEnd == std::string::npos) return std::nullopt;
    // Starts behind "://" so that its slashes are not taken for the path. Without a path or query
    // the search finds nothing, and min turns npos into the length of the base.
    const std::size_t authorityEnd = std::min(base.find_first_of("/?#", schemeEnd + 3), base.size());
    std::string basePath = client.apiBase().path();
    const std::size_t first = basePath.find_first_not_of('/');
    // "/api/v3/" has its first other character at 1 and its last at 6, so six characters remain:
    // "api/v3". A path of slashes alone becomes empty and adds no segment below.
    basePath = first == std::string::npos ? std::string() : basePath.substr(first, basePath.find_last_not_of('/') - first + 1);

    std::string text = base.substr(0, authorityEnd) + "/";
    if (!basePath.empty()) text += basePath + "/";
    // The branch name has passed no name check, unlike the other two, so it relies on the encoding
    // alone to stay within its segment.
    text += "repos/" + encodeSegment(org) + "/" + encodeSegment(repo.name) + "/rules/branches/" +
            encodeSegment(repo.defaultBranch) + "?per_page=100";
    return URL::parse(text);
}

bool isOtherUpdateGate(const JSON& rule) {
    if (!isNonEmptyObject(rule)) return false;
    const auto type = rule["type"].stringValue();
    const JSON& parameters = rule["parameters"];
    // A gate counts only when its parameters name something: a "workflows" rule with an empty list
    // returns false.
    if (!type || !isNonEmptyObject(parameters)) return false;
    if (*type == "required_deployments") return isNonEmptyArray(parameters["required_deployment_environments"]);
    if (*type == "code_scanning") return isNonEmptyArray(parameters["code_scanning_tools"]);
    if (*type == "workflows") return isNonEmptyArray(parameters["workflows"]);
    return false;
}

std::optional<Summary> summary(const GitHubClient& client, const std::string& org, const RepoInfo& repo,
                               std::stop_token token) {
    const auto url = rulesURL(client, org, repo);
    if (!url) return std::nullopt;
    GitHubClient::PagedJSON pages;
    try {
        pages = client.fetchPages(*url, std::nullopt, maxPages, token);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        // These errors concern more than one branch's rules, so they go to the caller instead of
        // becoming "not known".
        if (GitHubError::failsLoad(error)) throw;
        return std::nullopt;
    }
    // A cut-off list could lack the very rule that matters, so it counts as not known rather than
    // as a smaller set.
    if (pages.truncated) return std::nullopt;

    Summary result;
    for (const JSON& rule : pages.items) {
        const auto type = isNonEmptyObject(rule) ? rule["type"].stringValue() : std::nullopt;
        // One rule without a readable type discards the whole summary, for the same reason.
        if (!type) return std::nullopt;
        result.types.insert(*type);
        if (hasTypeWithParameters(rule, "pull_request")) {
            // A pull_request rule may ask for 0 approvals; its type is still recorded, but the
            // approval flag stays false.
            const auto count = rule["parameters"]["required_approving_review_count"].doubleValue();
            if (count && *count >= 1) result.requiresApprovingReviews = true;
        }
        if (hasTypeWithParameters(rule, "required_status_checks") &&
            isNonEmptyArray(rule["parameters"]["required_status_checks"]))
            result.requiresStatusChecks = true;
        if (isOtherUpdateGate(rule)) result.hasOtherUpdateGate = true;
    }
    return result;
}

std::vector<RepoInfo> resolve(const GitHubClient& client, const std::string& org, const std::vector<RepoInfo>& repos,
                              Date now, std::stop_token token) {
    const Date cutoff = addingSeconds(now, -recentPushWindow);
    // Positions in repos, which also fit result because that is a copy in the same order.
    std::vector<std::size_t> selected;
    for (std::size_t i = 0; i < repos.size(); ++i) {
        const RepoInfo& repo = repos[i];
        if (repo.hasDefaultBranch && repo.rulesetCount > 0 && repo.pushedAt && *repo.pushedAt > cutoff)
            selected.push_back(i);
    }
    // Repositories that are not selected keep the field values they arrived with.
    std::vector<RepoInfo> result = repos;
    // Twelve selected repositories give batches of 5, 5 and 2.
    for (std::size_t start = 0; start < selected.size(); start += batchSize) {
        const std::size_t count = std::min(batchSize, selected.size() - start);
        const auto summaries = fanOutMap<std::optional<Summary>>(
            count, batchSize, token,
            [&](std::size_t i, std::stop_token childToken) {
                return summary(client, org, repos[selected[start + i]], childToken);
            });
        for (std::size_t i = 0; i < count; ++i) write(result[selected[start + i]], summaries[i]);
    }
    return result;
}

}  // namespace ovellin::DefaultBranchRules
