/*
 * Turns GitHub's alert JSON of three sources into one alert type, stores alerts and the
 * surrounding security data as JSON, and narrows them to watched repositories. Reading from GitHub
 * is lenient: an entry without its essentials is skipped and missing texts get fallbacks. Reading
 * back stored data is strict and throws instead. Throughout, an absent list stays distinct from an
 * empty one, so that "not read" is not mistaken for "no alerts".
 */
#include "OvellinCore/GitHub/Security.h"

#include <initializer_list>
#include <set>
#include <utility>

#include "OvellinCore/Coding/Coding.h"
#include "OvellinCore/Coding/JSONReading.h"
#include "Platform/Foundation/Unicode.h"

namespace ovellin {

namespace {

// The first of the paths that leads to a text.
std::optional<std::string> firstText(const JSON& json, std::initializer_list<std::initializer_list<const char*>> paths) {
    // The order of the paths is the order of preference: one that does not end in a text is passed
    // over for the next.
    for (const auto& path : paths) {
        const JSON* value = &json;
        for (const char* key : path) value = &(*value)[key];
        if (auto text = value->stringValue()) return text;
    }
    return std::nullopt;
}

// `watched` must hold lower-cased names, since only the alert's side is lowered here. The settings
// get the name as written.
std::optional<std::vector<SecurityAlert>> alertsOfWatchedRepos(const std::optional<std::vector<SecurityAlert>>& alerts,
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
    // No default case, so compilers can warn when a new source is not handled; the return after
    // the switch serves values outside the enumeration.
    switch (source) {
        case Source::dependabot: return "dependabot";
        case Source::codeScanning: return "codeScanning";
        case Source::secretScanning: return "secretScanning";
    }
    return "dependabot";
}

// Searches through rawValue, so both directions share one spelling. The match is exact, case
// included, and a source left out of allSources would not be found.
std::optional<SecurityAlert::Source> SecurityAlert::sourceFromRaw(std::string_view raw) {
    for (Source source : allSources())
        if (rawValue(source) == raw) return source;
    return std::nullopt;
}

const std::array<SecurityAlert::Source, 3>& SecurityAlert::allSources() {
    static const std::array<Source, 3> sources{Source::dependabot, Source::codeScanning, Source::secretScanning};
    return sources;
}

// Unknown and empty words land on low, while parse puts "medium" where GitHub gave no word, so a
// missing severity ranks above an unrecognised one.
SecurityAlert::Level SecurityAlert::level() const {
    const std::string word = Unicode::lowercased(severity);
    if (word == "critical") return Level::critical;
    if (word == "high" || word == "error") return Level::high;
    if (word == "medium" || word == "moderate" || word == "warning") return Level::medium;
    return Level::low;
}

// Number, creation time and repository name are required because nothing could stand in for them;
// the other fields have fallbacks or may stay empty.
std::optional<SecurityAlert> SecurityAlert::parse(const JSON& json, Source source) {
    if (!isNonEmptyObject(json)) return std::nullopt;
    const auto number = wholeNumberOf(json["number"]);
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
            // Without an advisory summary the name of the affected package serves as the text.
            alert.summary = firstText(json, {{"security_advisory", "summary"}, {"dependency", "package", "name"}})
                                .value_or("Vulnerable dependency");
            break;
        case Source::codeScanning:
            // The security level is preferred to the rule's general severity. A rule with only
            // "error" keeps that word, which level() later ranks as high.
            alert.severity =
                firstText(json, {{"rule", "security_severity_level"}, {"rule", "severity"}}).value_or("medium");
            alert.summary = firstText(json, {{"rule", "description"}}).value_or("Code scanning alert");
            break;
        case Source::secretScanning:
            // No severity is read for secrets; each one counts as high.
            alert.severity = "high";
            alert.summary = firstText(json, {{"secret_type_display_name"}}).value_or("Exposed secret");
            break;
    }
    // A missing link leaves the address empty and the alert is still returned.
    if (auto link = json["html_url"].stringValue()) alert.url = URL::parse(*link);
    return alert;
}

// Stores the severity word rather than the level, so a change to the scale in level() also applies
// to alerts already stored. The keys must match those decode reads.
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

// An unknown source throws rather than falling back to the default, which would pass the alert off
// as a dependabot one.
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
    // Starts from a full copy, so members, collaborators and notes carry over, and then replaces
    // just the three alert lists.
    SecurityData selected = *this;
    selected.dependabot = alertsOfWatchedRepos(dependabot, settings, watched);
    selected.codeScanning = alertsOfWatchedRepos(codeScanning, settings, watched);
    selected.secretScanning = alertsOfWatchedRepos(secretScanning, settings, watched);
    return selected;
}

// An absent list writes no key, while an empty one is written as an empty list; this keeps the two
// apart in the stored form. Notes are written even when empty, as decode requires them.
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

}  // namespace ovellin

// Covers the fields that the defaulted equality compares, so equal alerts hash alike. A field left
// out of equality must not be added here.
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
