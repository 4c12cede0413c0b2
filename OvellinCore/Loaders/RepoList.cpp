/*
 * Pages through an organization's repositories over GraphQL and turns each usable node into a
 * summary. One cursor carries the loop from page to page, so the requests cannot run in parallel.
 * Bad nodes are skipped one by one, and results collected before a malformed page are kept and
 * returned.
 */
#include "OvellinCore/Loaders/RepoList.h"

#include <utility>

#include "OvellinCore/Coding/JSONReading.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/Queries.h"

namespace ovellin::RepoList {

namespace {

// Only the name is required. Missing flags read as false, while a missing push date or description
// stays absent.
std::optional<RepoSummary> summary(const JSON& node) {
    if (!isNonEmptyObject(node)) return std::nullopt;
    auto name = node["name"].stringValue();
    if (!name) return std::nullopt;
    RepoSummary repo;
    repo.name = std::move(*name);
    repo.isPrivate = node["isPrivate"].boolValue().value_or(false);
    repo.isArchived = node["isArchived"].boolValue().value_or(false);
    repo.pushedAt = node["pushedAt"].date();
    repo.description = node["description"].stringValue();
    return repo;
}

}  // namespace

std::vector<RepoSummary> load(const GitHubClient& client, const std::string& org, std::stop_token token) {
    std::vector<RepoSummary> result;
    JSON after;
    int pagesRead = 0;
    for (;;) {
        const auto response = client.graphQL(Queries::repoList(), {{"org", JSON(org)}, {"after", after}}, token);
        const JSON& organization = response.data["organization"];
        // Errors beside usable data are GitHub's remarks on parts of it; errors
        // that leave no organization explain why there is nothing to list.
        if (organization.isNull() && !response.errors.empty()) throw GitHubError::graphQL(response.errors);

        const JSON& repositories = organization["repositories"];
        if (isNonEmptyObject(organization) && isNonEmptyObject(repositories) &&
            repositories["nodes"].kind() == JSON::Kind::array) {
            for (const JSON& node : repositories["nodes"].array()) {
                if (auto repo = summary(node)) result.push_back(std::move(*repo));
            }
        }

        const JSON& pageInfo = repositories["pageInfo"];
        const auto cursor = pageInfo["endCursor"].stringValue();
        // A missing hasNextPage compares unequal to true and ends the loop like a last page; a
        // missing cursor does too, since repeating the old one would fetch the same page again.
        if (pageInfo["hasNextPage"].boolValue() != true || !cursor) break;
        // Counted after the page is stored, so the tenth page is kept and no eleventh is
        // requested.
        if (++pagesRead == maxPages) break;
        after = JSON(*cursor);
    }
    return result;
}

}  // namespace ovellin::RepoList
