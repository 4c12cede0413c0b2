// One repository of the organization as the repository picker lists it.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "OvellinCore/Coding/JSON.h"
#include "Platform/Foundation/Date.h"

namespace ovellin {

struct RepoSummary {
    std::string name;
    bool isPrivate = false;
    bool isArchived = false;
    std::optional<Date> pushedAt;
    std::optional<std::string> description;

    // A list of summaries is keyed by repository name.
    const std::string& id() const { return name; }

    // Absent optionals are left out. A pushedAt is written in the stored
    // date form (whole seconds, UTC).
    JSON encode() const;
    // Strict: name, isPrivate and isArchived are required; pushedAt and
    // description may be missing or null. Throws DecodingError.
    static RepoSummary decode(const JSON& json);

    friend bool operator==(const RepoSummary&, const RepoSummary&) = default;
};

}  // namespace ovellin

template <>
struct std::hash<ovellin::RepoSummary> {
    std::size_t operator()(const ovellin::RepoSummary& summary) const noexcept;
};
