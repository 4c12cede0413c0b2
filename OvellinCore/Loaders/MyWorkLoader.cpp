/*
 * Finds the open pull requests that await a person's review, were written by them or are assigned
 * to them. load turns the repository selection into search qualifiers and calls search, which
 * fetches the first page of the three lists in one request, then follows each list's cursor on its
 * own. Qualifiers only narrow what GitHub returns; includesRepo makes the final selection, so
 * dropping them costs precision in the search but not in the result. That is what allows load to
 * try again without them.
 */
#include "OvellinCore/Loaders/MyWorkLoader.h"

#include <set>
#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/GitHubNames.h"
#include "OvellinCore/GitHub/Queries.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

// MARK: - Search qualifiers

std::string repoQualifiers(const OvellinSettings& settings) {
    std::vector<std::string> qualifiers;
    switch (settings.repoSelectionMode) {
        case RepoSelectionMode::picked: {
            constexpr std::size_t limit = 25;
            // A shortened list would hide picked repositories from the search, so above 25 names
            // none are written and the filter selects instead.
            if (settings.repoAllowList.empty() || settings.repoAllowList.size() > limit) return {};
            for (const std::string& entry : settings.repoAllowList) {
                const std::string name = Unicode::trimmed(entry);
                // One name GitHub cannot hold: the repository filter alone selects.
                if (!GitHubNames::isValidRepoName(name)) return {};
                qualifiers.push_back("repo:" + GitHubNames::requireLogin(settings.org) + "/" + name);
            }
            break;
        }
        case RepoSelectionMode::all: {
            constexpr std::size_t limit = 10;
            for (const std::string& entry : settings.repoDenyList) {
                // The limit counts qualifiers written, so an invalid entry uses up no place. A
                // denied name left out here merely brings back more results for includesRepo to
                // remove.
                if (qualifiers.size() == limit) break;
                const std::string name = Unicode::trimmed(entry);
                if (!GitHubNames::isValidRepoName(name)) continue;
                qualifiers.push_back("-repo:" + GitHubNames::requireLogin(settings.org) + "/" + name);
            }
            break;
        }
    }
    return Unicode::joined(qualifiers, " ");
}

std::string searchScope(const std::string& org, const std::string& repoQualifiers) {
    // "repo:" qualifiers already carry the organization. Exclusions start with "-repo:" and do not
    // match, so they still get a scope: "org:acme -repo:acme/site".
    if (repoQualifiers.starts_with("repo:")) return repoQualifiers;
    std::string scope = "org:" + GitHubNames::requireLogin(org);
    if (!repoQualifiers.empty()) scope += " " + repoQualifiers;
    return scope;
}

// MARK: - Loader

namespace MyWorkLoader {

namespace {

// One of the three lists: alias finds its first page in the shared answer, text and pageSize ask
// for the pages after it.
struct ListSearch {
    MyWorkList list;
    std::string text;
    int pageSize;
    const char* alias;
};

void throwOnErrors(const GitHubClient::GraphQLResponse& response) {
    if (!response.errors.empty()) throw GitHubError::graphQL(response.errors);
}

}  // namespace

SearchPage parseSearchPage(const JSON& connection) {
    if (connection.kind() != JSON::Kind::object || connection.object().empty() ||
        connection["nodes"].kind() != JSON::Kind::array) {
        throw GitHubError::invalidResponse();
    }
    SearchPage page;
    for (const JSON& node : connection["nodes"].array()) {
        auto pullRequest = PullRequest::fromJSON(node);
        // One unreadable node fails the page, because skipping it would silently shorten the list.
        if (!pullRequest) throw GitHubError::invalidResponse();
        page.pullRequests.push_back(std::move(*pullRequest));
    }
    const JSON& pageInfo = connection["pageInfo"];
    // Missing page information counts as the last page here, so no cursor is set and the caller's
    // loop ends.
    if (pageInfo.kind() == JSON::Kind::object && !pageInfo.object().empty() &&
        pageInfo["hasNextPage"].boolValue() == true) {
        auto cursor = pageInfo["endCursor"].stringValue();
        // Another page without a cursor cannot be fetched; returning what is there would pass for
        // a complete list.
        if (!cursor) throw GitHubError::invalidResponse();
        page.nextCursor = std::move(cursor);
    }
    return page;
}

MyWork search(const GitHubClient& client, const OvellinSettings& settings, const std::optional<std::string>& login,
              const std::string& repoQualifiers, std::stop_token token) {
    // The login becomes part of each search text, so it must be one GitHub allows.
    const std::string searched = login ? GitHubNames::requireLogin(*login) : std::string("@me");
    const std::string base = "is:pr is:open archived:false " + searchScope(settings.org, repoQualifiers);
    // The assigned search excludes the person's own pull requests, which the authored list already
    // holds. The variables below pick the texts by position, so the order of these entries
    // matters.
    const ListSearch searches[] = {
        {MyWorkList::reviewRequested, base + " review-requested:" + searched + " sort:updated-desc", 50,
         "reviewRequested"},
        {MyWorkList::authored, base + " author:" + searched + " sort:updated-desc", 50, "authored"},
        {MyWorkList::assigned, base + " assignee:" + searched + " -author:" + searched + " sort:updated-desc", 30,
         "assigned"},
    };

    const auto first = client.graphQL(Queries::myWork(),
                                      {{"review", JSON(searches[0].text)},
                                       {"authored", JSON(searches[1].text)},
                                       {"assigned", JSON(searches[2].text)}},
                                      token);
    throwOnErrors(first);

    MyWork work;
    if (login) work.viewer = *login;
    else work.viewer = first.data["viewer"]["login"].stringValue().value_or("me");

    for (const ListSearch& search : searches) {
        SearchPage page = parseSearchPage(first.data[search.alias]);
        std::vector<PullRequest> collected = std::move(page.pullRequests);
        // The shared request has already delivered page one, so each list makes at most two more
        // requests.
        int pagesRead = 1;
        while (page.nextCursor) {
            if (pagesRead == maxPages) {
                // Records how many were read before filtering and only when a further page exists;
                // a list that ends exactly on its third page is not marked.
                work.truncated[search.list] = static_cast<std::int64_t>(collected.size());
                break;
            }
            const auto response = client.graphQL(Queries::myWorkPage(),
                                                 {{"q", JSON(search.text)},
                                                  {"after", JSON(*page.nextCursor)},
                                                  {"pageSize", JSON(search.pageSize)}},
                                                 token);
            throwOnErrors(response);
            page = parseSearchPage(response.data["search"]);
            for (PullRequest& pullRequest : page.pullRequests) collected.push_back(std::move(pullRequest));
            ++pagesRead;
        }

        std::vector<PullRequest> kept;
        // Results sorted by update time can shift between two page requests and bring a pull
        // request back twice; the first copy stays. The set is per list, so one may still appear
        // in two lists.
        std::set<std::string> seen;
        for (PullRequest& pullRequest : collected) {
            if (!settings.includesRepo(pullRequest.repo)) continue;
            if (!seen.insert(pullRequest.id()).second) continue;
            kept.push_back(std::move(pullRequest));
        }
        switch (search.list) {
            case MyWorkList::reviewRequested: work.reviewRequested = std::move(kept); break;
            case MyWorkList::authored: work.authored = std::move(kept); break;
            case MyWorkList::assigned: work.assigned = std::move(kept); break;
        }
    }
    return work;
}

MyWork load(const GitHubClient& client, const OvellinSettings& settings, const std::optional<std::string>& login,
            std::stop_token token) {
    // An empty pick would yield no qualifiers and so search the whole organization, only for the
    // filter to discard everything.
    if (settings.repoSelectionMode == RepoSelectionMode::picked && settings.repoAllowList.empty()) {
        throw GitHubError::nothingSelected();
    }
    const std::string qualifiers = repoQualifiers(settings);
    try {
        return search(client, settings, login, qualifiers, token);
    } catch (const GitHubError& error) {
        // Without qualifiers a second run would send the same searches again, and other kinds of
        // error do not point to the search text.
        if (error.kind() != GitHubError::Kind::graphQL || qualifiers.empty()) throw;
    }
    // Starts over with all three lists; nothing from the rejected run is kept.
    return search(client, settings, login, {}, token);
}

}  // namespace MyWorkLoader

}  // namespace ovellin
