// Small readers that the readers of GitHub's answers share, beside the
// JSON value's own accessors (a date is JSON::date()).
#pragma once
#include <cmath>
#include <cstdint>
#include <optional>

#include "OvellinCore/Coding/JSON.h"

namespace ovellin {

// An object with at least one member: GitHub answers an object it could not
// fill with null or {}, and neither holds anything to read.
inline bool isNonEmptyObject(const JSON& json) { return json.memberCount() > 0; }

// A JSON number as a whole number, its fraction dropped; nothing when it is
// not finite or lies outside the 64-bit range.
inline std::optional<std::int64_t> wholeNumberOf(const JSON& json) {
    const auto value = json.doubleValue();
    if (!value || !std::isfinite(*value)) return std::nullopt;
    const double whole = std::trunc(*value);
    // 2^63 itself does not fit; -2^63 does.
    if (whole >= 9223372036854775808.0 || whole < -9223372036854775808.0) return std::nullopt;
    return static_cast<std::int64_t>(whole);
}

}  // namespace ovellin
