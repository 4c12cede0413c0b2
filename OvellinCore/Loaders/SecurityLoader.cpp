/*
 * Collects an organization's security picture from five reads that share one list of notes. Three
 * alert sources go through the same paged REST routine, members come from a single GraphQL query,
 * and outside collaborators from another paged REST read. A part that cannot be read becomes an
 * absent optional plus a note, so an empty list means the read worked and found nothing.
 * Cancellation, and errors that GitHubError::failsLoad picks out, are rethrown instead and end the
 * whole load.
 */
#include "OvellinCore/Loaders/SecurityLoader.h"

#include <exception>
#include <set>
#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/JSONReading.h"
#include "OvellinCore/GitHub/GitHubClient.h"
#include "OvellinCore/GitHub/GitHubError.h"
#include "OvellinCore/GitHub/GitHubNames.h"
#include "OvellinCore/GitHub/Queries.h"
#include "Platform/Foundation/Cancellation.h"
#include "Platform/Foundation/L10n.h"
#include "Platform/Foundation/Number.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

namespace {

// Together these give the limit of 3 * 100 = 300 entries. The truncation notes below spell out 300
// in their text, so a change here has to be made there as well.
constexpr int pageSize = 100;
constexpr int maxPages = 3;

// What differs between the alert sources: the tag given to the parser, the REST path, and the
// translated name that begins each of the source's notes.
struct SourceInfo {
    SecurityAlert::Source source;
    const char* path;  // below orgs/<org>/
    std::string displayName;
};

std::string sourceName(const char* name) { return L10n::text(name, "Security check name"); }

// Returns the source's open alerts, or nullopt after adding exactly one note. A list cut off at
// the page limit is still returned, with a note beside it, because a partial set of alerts is
// useful; the member and collaborator reads below drop a partial list instead.
std::optional<std::vector<SecurityAlert>> loadAlerts(const GitHubClient& client, const std::string& org,
                                                     const SourceInfo& info, std::vector<std::string>& notes,
                                                     std::stop_token token) {
    GitHubClient::PagedJSON pages;
    try {
        const URL url = client.makeURL(GitHubNames::orgPath(org) + "/" + info.path,
                                       {{"state", "open"}, {"per_page", Number::integer(pageSize)}});
        pages = client.fetchPages(url, std::nullopt, maxPages, token);
    } catch (const CancellationError&) {
        // Handled first so that no later handler can turn a stopped token into a note and let the
        // remaining reads go on.
        throw;
    } catch (const GitHubError& error) {
        // Checked before any note is written: such an error concerns the load as a whole, not this
        // one source. Of the rest, only unavailable ones get the wording about setup and access.
        if (GitHubError::failsLoad(error)) throw;
        if (error.isUnavailable())
            notes.push_back(L10n::format("%@: not enabled, or the account lacks access",
                                         "Watcher note: the named alert source was not readable",
                                         {info.displayName}));
        else
            notes.push_back(info.displayName + ": " + error.errorDescription());
        return std::nullopt;
    } catch (const std::exception& error) {
        if (GitHubError::failsLoad(error)) throw;
        // A rate limit, server or transport failure says what went wrong
        // rather than blaming the organization's setup.
        notes.push_back(info.displayName + ": " + error.what());
        return std::nullopt;
    }

    std::vector<SecurityAlert> alerts;
    alerts.reserve(pages.items.size());
    for (const JSON& item : pages.items) {
        // One unreadable alert discards the whole source, including alerts already parsed. With 40
        // items and a bad one at position 12, the result is nullopt and a single note, not 39
        // alerts that would pass for the full set.
        auto alert = SecurityAlert::parse(item, info.source);
        if (!alert) {
            notes.push_back(L10n::format("%@: GitHub returned incomplete alert data",
                                         "Watcher note: one or more alerts from the named source were not readable",
                                         {info.displayName}));
            return std::nullopt;
        }
        alerts.push_back(std::move(*alert));
    }
    if (pages.truncated)
        notes.push_back(L10n::format("%@: only the first 300 alerts were checked",
                                     "Watcher note: GitHub returned more than three pages of open alerts",
                                     {info.displayName}));
    return alerts;
}

// Returns member logins only when the list is provably complete. Every missing or mistyped level
// of the answer, and any GraphQL error even beside usable data, leads to the same note and
// nullopt. This is stricter than the repository list, which accepts errors next to data.
std::optional<std::vector<std::string>> loadMembers(const GitHubClient& client, const std::string& org,
                                                    std::vector<std::string>& notes, std::stop_token token) {
    // Adds the note and hands back nullopt, so each check can fail in one return statement. Call
    // it only when returning, or the note appears twice.
    const auto unreadable = [&notes] {
        notes.push_back(L10n::text("Organization members: not visible, or GitHub did not return a complete list",
                                   "Watcher note: organization membership was not readable"));
        return std::nullopt;
    };
    GitHubClient::GraphQLResponse response;
    try {
        response = client.graphQL(Queries::orgMembers(), {{"org", JSON(org)}}, token);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        if (GitHubError::failsLoad(error)) throw;
        return unreadable();
    }
    if (!response.errors.empty()) return unreadable();
    const JSON& organization = response.data["organization"];
    if (!isNonEmptyObject(organization)) return unreadable();
    const JSON& members = organization["membersWithRole"];
    if (!isNonEmptyObject(members)) return unreadable();
    const JSON& nodes = members["nodes"];
    if (nodes.kind() != JSON::Kind::array) return unreadable();
    const auto totalCount = wholeNumberOf(members["totalCount"]);
    if (!totalCount) return unreadable();
    std::vector<std::string> logins;
    for (const JSON& node : nodes.array()) {
        // The lookup comes before the kind check, so it relies on JSON's operator[] accepting a
        // node that is not an object.
        auto login = node["login"].stringValue();
        if (node.kind() != JSON::Kind::object || !login) return unreadable();
        logins.push_back(std::move(*login));
    }
    // The query asks for no further page, so the total reported by GitHub reveals a cut-off list:
    // 100 logins against a total of 140 give the note and nullopt, while 100 against 100 pass.
    if (static_cast<std::int64_t>(logins.size()) < *totalCount) {
        notes.push_back(L10n::text("Organization members: only the first 100 are available",
                                   "Watcher note: the members query was truncated"));
        return std::nullopt;
    }
    return logins;
}

// Same all-or-nothing rule as for members, but completeness is judged by the pager's truncated
// flag, as there is no total to compare with. A malformed entry is reported as unreadable before
// truncation is looked at, so only one of the two notes is written.
std::optional<std::vector<std::string>> loadOutsideCollaborators(const GitHubClient& client, const std::string& org,
                                                                 std::vector<std::string>& notes,
                                                                 std::stop_token token) {
    const auto unreadable = [&notes] {
        notes.push_back(L10n::text("Outside collaborators: unavailable or incomplete",
                                   "Watcher note: the outside-collaborator list was not readable in full"));
        return std::nullopt;
    };
    GitHubClient::PagedJSON pages;
    try {
        const URL url = client.makeURL(GitHubNames::orgPath(org) + "/outside_collaborators",
                                       {{"per_page", Number::integer(pageSize)}});
        pages = client.fetchPages(url, std::nullopt, maxPages, token);
    } catch (const CancellationError&) {
        throw;
    } catch (const std::exception& error) {
        if (GitHubError::failsLoad(error)) throw;
        return unreadable();
    }
    std::vector<std::string> logins;
    for (const JSON& item : pages.items) {
        auto login = item["login"].stringValue();
        if (item.kind() != JSON::Kind::object || !login) return unreadable();
        logins.push_back(std::move(*login));
    }
    if (pages.truncated) {
        notes.push_back(L10n::text("Outside collaborators: only the first 300 are available",
                                   "Watcher note: the outside-collaborator list reached its page limit"));
        return std::nullopt;
    }
    return logins;
}

}  // namespace

// MARK: Loader

namespace SecurityLoader {

// The reads run in sequence and append to the same notes, so the notes keep this order. If one of
// them throws, the parts already gathered are lost with the local data.
SecurityData load(const GitHubClient& client, const std::string& org, std::stop_token token) {
    SecurityData data;
    data.dependabot = loadAlerts(client, org,
                                 {SecurityAlert::Source::dependabot, "dependabot/alerts", sourceName("Dependabot alerts")},
                                 data.notes, token);
    data.codeScanning = loadAlerts(
        client, org, {SecurityAlert::Source::codeScanning, "code-scanning/alerts", sourceName("Code scanning")},
        data.notes, token);
    data.secretScanning = loadAlerts(
        client, org, {SecurityAlert::Source::secretScanning, "secret-scanning/alerts", sourceName("Secret scanning")},
        data.notes, token);
    data.members = loadMembers(client, org, data.notes, token);
    data.outsideCollaborators = loadOutsideCollaborators(client, org, data.notes, token);
    return data;
}

}  // namespace SecurityLoader

}  // namespace ovellin
