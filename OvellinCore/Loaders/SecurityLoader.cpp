#include "OvellinCore/Loaders/SecurityLoader.h"

#include <cmath>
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

constexpr int pageSize = 100;
constexpr int maxPages = 3;

// A JSON number as a whole number, its fraction dropped; nothing when it is
// not finite or lies outside the 64-bit range.
std::optional<std::int64_t> wholeNumber(const JSON& json) {
    const auto value = json.doubleValue();
    if (!value || !std::isfinite(*value)) return std::nullopt;
    const double whole = std::trunc(*value);
    // 2^63 itself does not fit; -2^63 does.
    if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

// The first of the paths that leads to a text.
std::optional<std::string> firstText(const JSON& json, std::initializer_list<std::initializer_list<const char*>> paths) {
    for (const auto& path : paths) {
        const JSON* value = &json;
        for (const char* key : path) value = &(*value)[key];
        if (auto text = value->stringValue()) return text;
    }
    return std::nullopt;
}

struct SourceInfo {
    SecurityAlert::Source source;
    const char* path;  // below orgs/<org>/
    std::string displayName;
};

std::string sourceName(const char* name) { return L10n::text(name, "Security check name"); }

std::optional<std::vector<SecurityAlert>> loadAlerts(const GitHubClient& client, const std::string& org,
                                                     const SourceInfo& info, std::vector<std::string>& notes,
                                                     std::stop_token token) {
    GitHubClient::PagedJSON pages;
    try {
        const URL url = client.makeURL(GitHubNames::orgPath(org) + "/" + info.path,
                                       {{"state", "open"}, {"per_page", Number::integer(pageSize)}});
        pages = client.fetchPages(url, std::nullopt, maxPages, token);
    } catch (const CancellationError&) {
        throw;
    } catch (const GitHubError& error) {
        if (GitHubError::rejectsToken(error)) throw;
        if (error.isUnavailable())
            notes.push_back(L10n::format("%@: not enabled, or the account lacks access",
                                         "Watcher note: the named alert source was not readable",
                                         {info.displayName}));
        else
            notes.push_back(info.displayName + ": " + error.errorDescription());
        return std::nullopt;
    } catch (const std::exception& error) {
        // A rate limit, server or transport failure says what went wrong
        // rather than blaming the organization's setup.
        notes.push_back(info.displayName + ": " + error.what());
        return std::nullopt;
    }

    std::vector<SecurityAlert> alerts;
    alerts.reserve(pages.items.size());
    for (const JSON& item : pages.items) {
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

std::optional<std::vector<std::string>> loadMembers(const GitHubClient& client, const std::string& org,
                                                    std::vector<std::string>& notes, std::stop_token token) {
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
        if (GitHubError::rejectsToken(error)) throw;
        return unreadable();
    }
    if (!response.errors.empty()) return unreadable();
    const JSON& organization = response.data["organization"];
    if (!isNonEmptyObject(organization)) return unreadable();
    const JSON& members = organization["membersWithRole"];
    if (!isNonEmptyObject(members)) return unreadable();
    const JSON& nodes = members["nodes"];
    if (nodes.kind() != JSON::Kind::array) return unreadable();
    const auto totalCount = wholeNumber(members["totalCount"]);
    if (!totalCount) return unreadable();
    std::vector<std::string> logins;
    for (const JSON& node : nodes.array()) {
        auto login = node["login"].stringValue();
        if (node.kind() != JSON::Kind::object || !login) return unreadable();
        logins.push_back(std::move(*login));
    }
    if (static_cast<std::int64_t>(logins.size()) < *totalCount) {
        notes.push_back(L10n::text("Organization members: only the first 100 are available",
                                   "Watcher note: the members query was truncated"));
        return std::nullopt;
    }
    return logins;
}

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
        if (GitHubError::rejectsToken(error)) throw;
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

std::optional<std::vector<SecurityAlert>> selecting(const std::optional<std::vector<SecurityAlert>>& alerts,
                                                    const OvellinSettings& settings,
                                                    const std::set<std::string>& watched) {
    if (!alerts) return std::nullopt;
    std::vector<SecurityAlert> kept;
    for (const SecurityAlert& alert : *alerts)
        if (settings.includesRepo(alert.repo) && watched.contains(Unicode::lowercased(alert.repo)))
            kept.push_back(alert);
    return kept;
}

}  // namespace

// MARK: SecurityAlert

std::string_view SecurityAlert::rawValue(Source source) {
    switch (source) {
        case Source::dependabot: return "dependabot";
        case Source::codeScanning: return "codeScanning";
        case Source::secretScanning: return "secretScanning";
    }
    return "dependabot";
}

std::optional<SecurityAlert::Source> SecurityAlert::sourceFromRaw(std::string_view raw) {
    for (Source source : allSources())
        if (rawValue(source) == raw) return source;
    return std::nullopt;
}

const std::array<SecurityAlert::Source, 3>& SecurityAlert::allSources() {
    static const std::array<Source, 3> sources{Source::dependabot, Source::codeScanning, Source::secretScanning};
    return sources;
}

SecurityAlert::Level SecurityAlert::level() const {
    const std::string word = Unicode::lowercased(severity);
    if (word == "critical") return Level::critical;
    if (word == "high" || word == "error") return Level::high;
    if (word == "medium" || word == "moderate" || word == "warning") return Level::medium;
    return Level::low;
}

std::optional<SecurityAlert> SecurityAlert::parse(const JSON& json, Source source) {
    if (!isNonEmptyObject(json)) return std::nullopt;
    const auto number = wholeNumber(json["number"]);
    const auto createdAt = json["created_at"].date();
    const auto repo = json["repository"]["name"].stringValue();
    if (!number || !createdAt || !repo) return std::nullopt;

    SecurityAlert alert;
    alert.source = source;
    alert.repo = *repo;
    alert.number = *number;
    alert.createdAt = *createdAt;
    switch (source) {
        case Source::dependabot:
            alert.severity = firstText(json, {{"security_advisory", "severity"}, {"security_vulnerability", "severity"}})
                                 .value_or("medium");
            alert.summary = firstText(json, {{"security_advisory", "summary"}, {"dependency", "package", "name"}})
                                .value_or("Vulnerable dependency");
            break;
        case Source::codeScanning:
            alert.severity =
                firstText(json, {{"rule", "security_severity_level"}, {"rule", "severity"}}).value_or("medium");
            alert.summary = firstText(json, {{"rule", "description"}}).value_or("Code scanning alert");
            break;
        case Source::secretScanning:
            alert.severity = "high";
            alert.summary = firstText(json, {{"secret_type_display_name"}}).value_or("Exposed secret");
            break;
    }
    if (auto link = json["html_url"].stringValue()) alert.url = URL::parse(*link);
    return alert;
}

JSON SecurityAlert::encode() const {
    JSON::Object o;
    coding::put(o, "source", std::string(rawValue(source)));
    coding::put(o, "repo", repo);
    coding::put(o, "number", number);
    coding::put(o, "severity", severity);
    coding::put(o, "summary", summary);
    coding::put(o, "createdAt", createdAt);
    coding::put(o, "url", url);
    return JSON(std::move(o));
}

SecurityAlert SecurityAlert::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "SecurityAlert");
    SecurityAlert alert;
    const std::string raw = coding::requiredString(o, "source");
    const auto source = sourceFromRaw(raw);
    if (!source) throw DecodingError("SecurityAlert: unknown source \"" + raw + "\"");
    alert.source = *source;
    alert.repo = coding::requiredString(o, "repo");
    alert.number = coding::requiredInt(o, "number");
    alert.severity = coding::requiredString(o, "severity");
    alert.summary = coding::requiredString(o, "summary");
    alert.createdAt = coding::requiredDate(o, "createdAt");
    alert.url = coding::optionalURL(o, "url");
    return alert;
}

// MARK: SecurityData

SecurityData SecurityData::selectingRepositories(const OvellinSettings& settings,
                                                 const std::vector<RepoInfo>& watchedRepos) const {
    std::set<std::string> watched;
    for (const RepoInfo& repo : watchedRepos) watched.insert(Unicode::lowercased(repo.name));
    SecurityData selected = *this;
    selected.dependabot = selecting(dependabot, settings, watched);
    selected.codeScanning = selecting(codeScanning, settings, watched);
    selected.secretScanning = selecting(secretScanning, settings, watched);
    return selected;
}

JSON SecurityData::encode() const {
    JSON::Object o;
    if (dependabot) coding::put(o, "dependabot", coding::list(*dependabot));
    if (codeScanning) coding::put(o, "codeScanning", coding::list(*codeScanning));
    if (secretScanning) coding::put(o, "secretScanning", coding::list(*secretScanning));
    if (members) coding::put(o, "members", *members);
    if (outsideCollaborators) coding::put(o, "outsideCollaborators", *outsideCollaborators);
    coding::put(o, "notes", notes);
    return JSON(std::move(o));
}

SecurityData SecurityData::decode(const JSON& json) {
    const JSON& o = coding::requireObject(json, "SecurityData");
    SecurityData data;
    data.dependabot = coding::optionalList<SecurityAlert>(o, "dependabot");
    data.codeScanning = coding::optionalList<SecurityAlert>(o, "codeScanning");
    data.secretScanning = coding::optionalList<SecurityAlert>(o, "secretScanning");
    data.members = coding::optionalStrings(o, "members");
    data.outsideCollaborators = coding::optionalStrings(o, "outsideCollaborators");
    data.notes = coding::requiredStrings(o, "notes");
    return data;
}

// MARK: Loader

namespace SecurityLoader {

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

std::size_t std::hash<ovellin::SecurityAlert>::operator()(const ovellin::SecurityAlert& v) const noexcept {
    return ovellin::coding::Hasher()
        .add(static_cast<int>(v.source))
        .add(v.repo)
        .add(v.number)
        .add(v.severity)
        .add(v.summary)
        .add(v.createdAt)
        .add(v.url)
        .value();
}
