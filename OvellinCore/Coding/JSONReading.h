// Small shape checks that the readers of GitHub's answers share, beside the
// JSON value's own accessors (a date is JSON::date()).
#pragma once
#include "OvellinCore/Coding/JSON.h"

namespace ovellin {

// An object with at least one member: GitHub answers an object it could not
// fill with null or {}, and neither holds anything to read.
inline bool isNonEmptyObject(const JSON& json) { return json.kind() == JSON::Kind::object && !json.object().empty(); }

}  // namespace ovellin
