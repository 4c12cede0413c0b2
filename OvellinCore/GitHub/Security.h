// The organization's open security alerts (dependencies, code scanning,
// secret scanning), its members and its outside collaborators.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OvellinCore/Coding/JSON.h"
#include "OvellinCore/GitHub/RepoInfo.h"
#include "OvellinCore/Model/Settings.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/URL.h"

namespace ovellin {

struct SecurityAlert {
    enum class Source { dependabot, codeScanning, secretScanning };
    static std::string_view rawValue(Source source);
    static std::optional<Source> sourceFromRaw(std::string_view raw);
    static const std::array<Source, 3>& allSources();

    Source source = Source::dependabot;
    std::string repo;
    std::int64_t number = 0;
    std::string severity;  // GitHub's word, or the source's fallback
    std::string summary;
    Date createdAt;
    std::optional<URL> url;

    // GitHub's severity word, lower-cased, on one scale: critical; high or
    // error; medium, moderate or warning; anything else low.
    enum class Level { low, medium, high, critical };
    Level level() const;

    // One alert of `source`'s REST list; nothing without a finite number
    // within 64 bits, an ISO 8601 "created_at" and a repository name.
    static std::optional<SecurityAlert> parse(const JSON& json, Source source);

    JSON encode() const;
    static SecurityAlert decode(const JSON& json);
    friend bool operator==(const SecurityAlert&, const SecurityAlert&) = default;
};

// An absent list was not read (in full); an empty one was read and is empty.
struct SecurityData {
    std::optional<std::vector<SecurityAlert>> dependabot;
    std::optional<std::vector<SecurityAlert>> codeScanning;
    std::optional<std::vector<SecurityAlert>> secretScanning;
    std::optional<std::vector<std::string>> members;
    std::optional<std::vector<std::string>> outsideCollaborators;
    std::vector<std::string> notes;

    // The alerts of repositories that are both watched (names compared
    // ignoring case) and admitted by the settings; everything else unchanged.
    SecurityData selectingRepositories(const OvellinSettings& settings,
                                       const std::vector<RepoInfo>& watchedRepos) const;

    JSON encode() const;
    static SecurityData decode(const JSON& json);
    friend bool operator==(const SecurityData&, const SecurityData&) = default;
};

}  // namespace ovellin

template <>
struct std::hash<ovellin::SecurityAlert> {
    std::size_t operator()(const ovellin::SecurityAlert& value) const noexcept;
};
