/*
 * Collects the deployments, releases and merged pull requests of the last 30 days into one
 * DeliveryData. load first narrows the repositories to those pushed within the window, then asks
 * for their deployments and releases in batches, and finally runs one search for merged pull
 * requests across the organization. The same window start filters all of these, with a strict
 * comparison. Single unusable deployments or releases are dropped, but a failed request or an
 * answer of the wrong shape throws, so the caller gets no partial data.
 */
#include "OvellinCore/Loaders/DeliveryLoader.h"

#include <algorithm>
#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/ISODate.h"
#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/Queries.h"
#include "OvellinCore/Loaders/MyWorkLoader.h"
#include "OvellinCore/Loaders/OrgActivityLoader.h"
#include "OvellinCore/Model/Durations.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

// MARK: Loader

namespace DeliveryLoader {

namespace {

constexpr double window = Durations::days(30);

// Builds a deployment from its node, or nothing when the creation date is missing, since the
// window test in load depends on that date.
std::optional<Deployment> deployment(const JSON& node, const std::string& repo) {
    if (node.kind() != JSON::Kind::object) return std::nullopt;
    const auto createdAt = node["createdAt"].date();
    if (!createdAt) return std::nullopt;
    Deployment d;
    d.repo = repo;
    d.createdAt = *createdAt;
    const JSON& statuses = node["statuses"];
    const JSON& statusNodes = statuses["nodes"];
    // Tells an empty status history from one that did not arrive: both leave successAt unset, but
    // only the first sets this flag.
    d.statusHistoryFetched = statuses.kind() == JSON::Kind::object && statusNodes.kind() == JSON::Kind::array;
    for (const JSON& status : statusNodes.array()) {
        if (status.kind() != JSON::Kind::object) continue;
        const auto state = status["state"].stringValue();
        if (!state || !Deployment::isSucceeded(Deployment::stateFromRaw(*state))) continue;
        const auto at = status["createdAt"].date();
        // Keeps the earliest success whatever order the statuses come in: successes at 10:05 and
        // 10:02 give 10:02.
        if (at && (!d.successAt || *at < *d.successAt)) d.successAt = at;
    }
    d.environment = node["environment"].stringValue().value_or("");
    const JSON& latest = node["latestStatus"];
    d.state = latest["state"].stringValue();
    d.stateAt = latest["createdAt"].date();
    return d;
}

std::optional<Release> release(const JSON& node, const std::string& repo) {
    if (node.kind() != JSON::Kind::object) return std::nullopt;
    const auto createdAt = node["createdAt"].date();
    if (!createdAt) return std::nullopt;
    // Comparing with true lets a release through when a flag is absent; only an explicit true
    // excludes it.
    if (node["isDraft"].boolValue() == true || node["isPrerelease"].boolValue() == true) return std::nullopt;
    return Release{repo, *createdAt, node["tagName"].stringValue().value_or("")};
}

// Recognizes the one GraphQL error that load tolerates, by its message text.
bool isUnresolvedRepository(const std::string& message) {
    return Unicode::containsIgnoringCase(message, "could not resolve to a repository");
}

}  // namespace

DeliveryData load(const GitHubClient& client, const OvellinSettings& settings, const std::vector<RepoInfo>& repos,
                  Date now, std::stop_token token) {
    const Date windowStart = addingSeconds(now, -window);
    // Checks the login before anything is sent.
    const std::string scope = searchScope(settings.org, {});

    DeliveryData data;
    for (const RepoInfo& repo : repos)
        if (repo.pushedAt && *repo.pushedAt > windowStart) data.repos.push_back(repo);

    JSON::Array environments;
    for (const std::string& environment : settings.rules.productionEnvironments) environments.emplace_back(environment);
    // The same variables serve every batch; only the repository names in the document change.
    const JSON::Object variables{{"org", JSON(settings.org)}, {"envs", JSON(environments)}};

    // With 23 repositories the batches hold 10, 10 and 3 names.
    for (std::size_t start = 0; start < data.repos.size(); start += reposPerRequest) {
        const std::size_t end = std::min(start + reposPerRequest, data.repos.size());
        std::vector<std::string> names;
        for (std::size_t i = start; i < end; ++i) names.push_back(data.repos[i].name);
        const auto document = Queries::deliveryRepos(names);
        if (!document) continue;  // only for an empty batch, which never occurs

        const GitHubClient::GraphQLResponse response = client.graphQL(*document, variables, token);
        // A repository that is gone or not visible must not cost the others their data, so its
        // error is passed over; one error of another sort rejects the whole answer.
        for (const std::string& message : response.errors)
            if (!isUnresolvedRepository(message)) throw GitHubError::graphQL(response.errors);

        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string& repo = names[i];
            // The alias counts from zero within the batch, not within data.repos: the first name
            // of the second batch is "r0" again.
            const JSON& block = response.data["r" + Number::integer(static_cast<std::int64_t>(i))];
            // Errors that got this far are all about unresolved repositories, so they explain an
            // empty block. Without them the answer is malformed.
            if (block.isNull()) {
                if (!response.errors.empty()) continue;
                throw GitHubError::invalidResponse();
            }
            const JSON& deploymentNodes = block["deployments"]["nodes"];
            const JSON& releaseNodes = block["releases"]["nodes"];
            if (deploymentNodes.kind() != JSON::Kind::array || releaseNodes.kind() != JSON::Kind::array)
                throw GitHubError::invalidResponse();
            for (const JSON& node : deploymentNodes.array())
                if (auto d = deployment(node, repo); d && d->createdAt > windowStart) data.deployments.push_back(*d);
            for (const JSON& node : releaseNodes.array())
                if (auto r = release(node, repo); r && r->createdAt > windowStart) data.releases.push_back(*r);
        }
    }

    // The scope names no repositories, so the search covers the whole organization and
    // includesRepo has to select among the results.
    const std::string query =
        scope + " is:pr is:merged archived:false merged:>=" + ISODate::day(windowStart) + " sort:updated-desc";
    OrgActivityLoader::SearchResult merged =
        OrgActivityLoader::searchPRs(client, query, mergedSearchPages, mergedSearchPageSize, token);
    // Four pages of 50 make the 200 in the text, which has to change with those limits. They are
    // counted before the repository filter, so fewer may remain.
    if (merged.truncated)
        data.notes.push_back(L10n::text("Only the 200 most recent merged PRs of the last 30 days are counted",
                                        "Watcher note: the merged pull request search was cut off at its page limit"));
    // The search matches whole UTC days, so merges from earlier on the
    // window's first day come back too; only merges inside the window count.
    for (PullRequest& pullRequest : merged.pullRequests)
        if (settings.includesRepo(pullRequest.repo) && pullRequest.mergedAt && *pullRequest.mergedAt > windowStart)
            data.mergedPRs.push_back(std::move(pullRequest));
    return data;
}

}  // namespace DeliveryLoader

}  // namespace ovellin
