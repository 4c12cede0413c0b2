// GitHub answers for the loader tests: repository, pull-request and activity
// nodes, and GraphQL handlers for the fake GitHub that page by cursor the
// way GitHub does.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OvellinCore/Coding/ISODate.h"
#include "OvellinCore/Model/Settings.h"
#include "Platform/Foundation/Date.h"
#include "tests/fakes/FakeGitHub.h"

namespace ovellin::testing {

using nlohmann::json;

inline Date date(const std::string& iso) { return *ISODate::parse(iso); }
inline std::string daysBefore(Date now, double days) { return ISODate::string(addingSeconds(now, -days * 86400)); }

inline OvellinSettings settingsFor(const std::string& org, RepoSelectionMode mode = RepoSelectionMode::all,
                                   std::vector<std::string> allow = {}, std::vector<std::string> deny = {}) {
    OvellinSettings settings;
    settings.org = org;
    settings.repoSelectionMode = mode;
    settings.repoAllowList = std::move(allow);
    settings.repoDenyList = std::move(deny);
    return settings;
}

// A repository node as OrgRepos and PickedRepo deliver it.
inline json repoNode(const std::string& name, std::optional<std::string> pushedAt, bool archived = false) {
    json node{{"name", name}, {"url", "https://github.com/acme/" + name}, {"isPrivate", false},
              {"isArchived", archived}};
    node["pushedAt"] = pushedAt ? json(*pushedAt) : json(nullptr);
    return node;
}

// A search hit read with the PR fragment.
inline json prNode(const std::string& repo, long long number, const std::string& updatedAt = "2025-03-10T00:00:00Z") {
    return json{{"number", number},
                {"title", repo + " change " + std::to_string(number)},
                {"repository", {{"name", repo}}},
                {"author", {{"login", "dev"}}},
                {"createdAt", "2025-03-01T00:00:00Z"},
                {"updatedAt", updatedAt}};
}

inline json prNodes(const std::string& repo, long long first, std::size_t count) {
    json nodes = json::array();
    for (std::size_t i = 0; i < count; ++i) nodes.push_back(prNode(repo, first + static_cast<long long>(i)));
    return nodes;
}

// One item of a repository's REST activity list.
inline json activityItem(long long id, const std::string& timestamp, const std::string& type = "push") {
    return json{{"id", id},
                {"ref", "refs/heads/main"},
                {"timestamp", timestamp},
                {"activity_type", type},
                {"actor", {{"login", "dev"}}},
                {"before", "a"},
                {"after", "b"}};
}

inline json connection(const json& nodes, bool hasNextPage, const std::string& cursor) {
    return json{{"pageInfo", {{"hasNextPage", hasNextPage}, {"endCursor", hasNextPage ? json(cursor) : json(nullptr)}}},
                {"nodes", nodes}};
}

// The page index a request asks for: page 0 without a cursor, else the
// number in the cursor "c<n>".
inline std::size_t requestedPage(const fakes::FakeRequest& request, const std::string& variable = "after") {
    const json& after = request.graphQLVariables.value(variable, json(nullptr));
    if (!after.is_string()) return 0;
    return static_cast<std::size_t>(std::stoul(after.get<std::string>().substr(1)));
}

// A search that answers page n of `pages` for the cursor "c<n>", with a next
// page while more pages remain (and after the last one when `endless`).
inline fakes::FakeHandler searchPages(std::vector<json> pages, bool endless = false) {
    return [pages = std::move(pages), endless](const fakes::FakeRequest& request) {
        const std::size_t page = requestedPage(request);
        const json nodes = page < pages.size() ? pages[page] : json::array();
        const bool more = endless || page + 1 < pages.size();
        return fakes::FakeResponse::json(
            {{"data", {{"search", connection(nodes, more, "c" + std::to_string(page + 1))}}}});
    };
}

// The OrgRepos listing of `repos` (most recently pushed first), paged by the
// request's own pageSize; the cursor is the offset of the next page.
inline fakes::FakeHandler orgRepos(std::vector<json> repos) {
    return [repos = std::move(repos)](const fakes::FakeRequest& request) {
        const std::size_t offset = requestedPage(request);
        const std::size_t size = request.graphQLVariables.value("pageSize", 10);
        json nodes = json::array();
        for (std::size_t i = offset; i < repos.size() && i < offset + size; ++i) nodes.push_back(repos[i]);
        const std::size_t end = offset + nodes.size();
        return fakes::FakeResponse::json(
            {{"data",
              {{"organization", {{"repositories", connection(nodes, end < repos.size(), "c" + std::to_string(end))}}},
               {"rateLimit", {{"cost", 1}, {"remaining", 4999}, {"resetAt", "2025-03-15T02:00:00Z"}}}}}});
    };
}

}  // namespace ovellin::testing
